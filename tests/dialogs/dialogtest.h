// Fixture of the dialog tests: an instance with a real drawing widget in a Motif application
// on the private X server (the popup-menu tests' fixture), its dialogs opened as the user
// opens them, through the popup's entries, real widgets found by their names, pointer and
// keys synthesised with XTest, and the toolkit's warnings collected.
#ifndef QEL_DIALOGTEST_H
#define QEL_DIALOGTEST_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../menu/menutest.h"

enum class Dialog { Info, Views, Sequence, Remote, Intensities };

class DialogTest : public MenuTest {
 public:
  using MenuTest::LabelOf;
  static std::string TextOf(Widget w);  // of a text or text field
  // Warnings of the toolkit since the test began.
  static std::vector<std::string>& Warnings();

 protected:
  void SetUp() override;

  // Makes the instance anew with these embed parameters and gives it its window.
  void Recreate(const std::vector<std::pair<const char*, const char*>>& params);

  // Opens the dialog and waits until it shows; its shell (null when none came). byMenu:
  // chosen from its popup entry (the Sequence entry exists only with a sequence, and the
  // Information entry's command comes with the other information commands: those two are
  // then opened by what their entry calls); otherwise by that call. The dialog is moved
  // where the pointer of this test may reach it.
  Widget Open(Dialog d, bool byMenu = true);
  Widget ShellOf(Dialog d) const;

  // The widget at path below the shell; a test failure when there is none.
  static Widget At(Widget shell, const char* path);
  static std::string Title(Widget shell);
  // Viewable top-level windows of this test's client whose name is title.
  int WindowsTitled(const std::string& title) const;

  // Pointer and keys through XTest.
  void Click(Widget w);
  // Empties a text field, clicks into it, types the text and presses Return.
  void TypeInto(Widget field, const std::string& text);
  // Asks a shell's window to close, as the window manager's close button does.
  void CloseByWindowManager(Widget shell);

 private:
  void Key(unsigned long keysym, bool down);
};

#endif
