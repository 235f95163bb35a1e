// Fixture of the dialog tests: an instance with a real drawing widget in a Motif application
// on the private X server (the frame tests' fixture), its dialogs opened as the user opens
// them, real widgets found by their names, pointer and keys synthesised with XTest, and the
// toolkit's warnings collected.
#ifndef QEL_DIALOGTEST_H
#define QEL_DIALOGTEST_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../frame/frametest.h"

enum class Dialog { Info, Views, Sequence, Remote, Intensities };

class DialogTest : public FrameTest {
 public:
  static std::string LabelOf(Widget w);
  static std::string TextOf(Widget w);  // of a text or text field
  // Warnings of the toolkit since the test began.
  static std::vector<std::string>& Warnings();

 protected:
  static constexpr int kWidth = 320, kHeight = 240;

  void SetUp() override;
  void TearDown() override;

  // Makes the instance anew with these embed parameters and gives it its window.
  void Recreate(const std::vector<std::pair<const char*, const char*>>& params);

  // Opens the dialog as its menu entry does and waits until it shows; its shell (null when
  // none came). The dialog is moved where the pointer of this test may reach it.
  Widget Open(Dialog d);
  Widget ShellOf(Dialog d) const;

  // Runs events and timers until pred holds, at most ms milliseconds; returns pred().
  bool PumpUntil(const std::function<bool()>& pred, int ms = 5000);

  // The widget at path below the shell; a test failure when there is none.
  static Widget At(Widget shell, const char* path);
  static bool IsShown(Widget w);  // the widget's shell is viewable
  static std::string Title(Widget shell);
  // Viewable top-level windows of this test's client whose name is title.
  int WindowsTitled(const std::string& title) const;

  // Pointer and keys through XTest.
  void MoveOnto(Widget w, int dx = 0, int dy = 0);  // the centre of a widget or gadget
  void Button(unsigned button, bool down);
  void Click(Widget w);
  // Empties a text field, clicks into it, types the text and presses Return.
  void TypeInto(Widget field, const std::string& text);
  // Asks a shell's window to close, as the window manager's close button does.
  void CloseByWindowManager(Widget shell);

 private:
  void Key(unsigned long keysym, bool down);
  int lock_ = -1;
};

#endif
