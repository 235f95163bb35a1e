// Fixture of the popup-menu tests: an instance with a real drawing widget in a Motif
// application on the private X server (the frame tests' fixture), real menus posted by a
// right-button press synthesised with XTest, walked by moving the pointer onto cascades and
// entries found by name through the cascades' "subMenuId", and chosen by releasing the
// button. Also: a dump of a menu tree, a loopback peer, and counts of widgets and windows.
#ifndef QEL_MENUTEST_H
#define QEL_MENUTEST_H

#include <functional>
#include <string>
#include <vector>

#include "../frame/frametest.h"
#include "testutil.h"

class MenuTest : public FrameTest {
 protected:
  static constexpr int kWidth = 360, kHeight = 260;

  void SetUp() override;
  void TearDown() override;

  // Runs events and timers until pred holds, at most ms milliseconds; returns pred().
  bool PumpUntil(const std::function<bool()>& pred, int ms = 5000);

  // Pointer and buttons through XTest. Positions are in the drawing window.
  void MoveTo(int x, int y);
  // The centre of a widget or gadget, moved by (dx, dy).
  void MoveOnto(Widget w, int dx = 0, int dy = 0);
  void Button(unsigned button, bool down);

  // Presses the right button at (x, y) and waits until the popup it posts is shown; the
  // button stays held. Null when no popup came.
  Widget PressMenu(int x = 30, int y = 30);
  // With the button held: moves onto the cascade entry `name` of menu and waits until its
  // pulldown is shown; returns the pulldown (null when it did not come).
  Widget OpenCascade(Widget menu, const char* name);
  // With the button held: moves onto the entry and releases the button; waits until the
  // popup is gone.
  void ReleaseOn(Widget entry);
  // Posts the popup and walks the path of keys (see Child): cascades, then the entry chosen.
  // The entry's activate or value-changed reports while it is chosen are counted in
  // *reports (when given). False (with a test failure) when a step was not found.
  bool Choose(const std::vector<std::string>& path, int* reports = nullptr);
  // Posts the popup, walks the cascades of path, and returns the last pulldown shown with
  // the button still held (null when a step failed). The caller releases.
  Widget OpenPath(const std::vector<std::string>& path);
  // Releases the button away from every menu, which unposts it.
  void Dismiss();

  // The pulldown of a cascade entry; an entry of a menu by its widget name, or by its label
  // written "=label" (several entries may share a name); an entry below a menu by a path of
  // such keys (cascades, then the entry).
  static Widget SubMenu(Widget cascade);
  static Widget Child(Widget menu, const std::string& key);
  static Widget Find(Widget menu, const std::vector<std::string>& path);
  static bool IsShown(Widget w);  // the widget's shell is viewable
  static bool IsSet(Widget toggle);
  static Widget ScrollBarOf(Widget scale);  // the scroll bar inside a scale; null: none
  static std::string LabelOf(Widget w);

  // Builds the popup as a right-button press does, without showing it.
  Widget BuildMenu();

  // A row per entry of the menu, its pulldowns indented below their cascades: kind (P push,
  // T toggle, G toggle gadget, C cascade, S separator, L label), widget name, label, the
  // toggles' user data and, with states, "set"; "insensitive" where it is.
  static std::string Dump(Widget menu, bool states = true, int depth = 0);

  // Widgets in the tree of the test's top-level shell, popups included, and the windows of
  // this client on the server.
  int CountWidgets() const;
  int CountWindows() const;
  // Whether a window still exists on the server.
  bool WindowExists(Window w) const;

  // The drawing window's origin on the root window.
  int ox = 0, oy = 0;

 private:
  InputLock lock_;
};

// The entries that show a plain switch of the instance (or of qelGlobal), with the switch.
struct MenuSwitch {
  std::vector<std::string> path;  // cascades from the popup, then the entry
  std::function<int&(PluginInstance*)> field;
};
const std::vector<MenuSwitch>& MenuSwitches();

// A peer on the loopback interface that the instance connects to as its upstream server.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(PluginInstance* This);
  ~LoopbackPeer();
  bool connected() const { return fd_ >= 0; }
  // The codes of the messages that arrive until nothing more has come for quietMs.
  std::vector<int> Codes(int quietMs = 150);
  // The payload words (host order) of the messages read by the last Codes call.
  const std::vector<std::vector<int32_t>>& Payloads() const { return payloads_; }

 private:
  int listen_ = -1, fd_ = -1;
  std::vector<std::vector<int32_t>> payloads_;
};

#endif
