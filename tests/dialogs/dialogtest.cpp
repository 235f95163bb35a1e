/*
 * Drives the dialogs from the outside and reads back what they show. SetUp extends the menu
 * fixture and routes toolkit warnings into one shared list. Open brings a dialog up and returns
 * its shell, the starting point from which At finds the widgets that Click, TypeInto and TextOf
 * work on. Shells are looked up through rec, which Recreate replaces, so fetch shells and widgets
 * again after calling it.
 */
#include "dialogtest.h"

#include <string.h>

#include <X11/IntrinsicP.h>
#include <X11/Xatom.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "coretest.h"
#include "npdraw.h"
#include "npxdialog.h"
#include "npxwin.h"

namespace {

// Where the dialogs of this test go: below the instance's own window, clear of the popup.
constexpr int kDialogX = 880, kDialogY = 380;

// The search starts at w itself, so a shell is its own nearest shell; null comes back when no
// ancestor is one.
Widget NearestShell(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

void Warn(String text) { DialogTest::Warnings().push_back(text ? text : ""); }
void WarnMsg(String name, String type, String, String text, String*, Cardinal*) {
  DialogTest::Warnings().push_back(std::string(name ? name : "") + " " + (type ? type : "") +
                                   ": " + (text ? text : ""));
}

}  // namespace

// Static because the toolkit calls the handlers as plain functions, with no argument that could
// carry the fixture.
std::vector<std::string>& DialogTest::Warnings() {
  static std::vector<std::string> warnings;
  return warnings;
}

void DialogTest::SetUp() {
  MenuTest::SetUp();
  // A failed ASSERT in the base SetUp leaves only that function, so without this check the code
  // below would run on a half-built fixture.
  if (HasFatalFailure()) return;
  // The list outlives each fixture object; without this, warnings of an earlier test in the same
  // process would count here.
  Warnings().clear();
  XtAppSetWarningHandler(app, Warn);
  XtAppSetWarningMsgHandler(app, WarnMsg);
  int ev, err, major, minor;
  ASSERT_TRUE(XTestQueryExtension(display, &ev, &err, &major, &minor));
}

void DialogTest::Recreate(const std::vector<std::pair<const char*, const char*>>& params) {
  NPP_SetWindow(&npp, nullptr);
  NPP_Destroy(&npp, nullptr);
  // The ASSERT below can return early, and rec would then still point at the record of the
  // destroyed instance.
  rec = nullptr;
  Pump();
  ASSERT_EQ(NewInstance(&npp, DocumentType(), params), NPERR_NO_ERROR);
  rec = Record(&npp);
  SetWindow(kWidth, kHeight);
}

Widget DialogTest::ShellOf(Dialog d) const {
  switch (d) {
    case Dialog::Info:
      return rec->InfoDialog.Shell;
    case Dialog::Views:
      return rec->ViewsDialog.Shell;
    case Dialog::Sequence:
      return rec->SequenceDialog.Shell;
    case Dialog::Remote:
      return rec->RemoteDialog.Shell;
    case Dialog::Intensities:
      return rec->IntensitiesDialog.Shell;
  }
  return nullptr;
}

// The popup entry of each dialog: its cascade and its name.
static const std::vector<std::string>* MenuEntryOf(Dialog d) {
  // Static, so the pointers returned below stay valid after the call.
  static const std::vector<std::string> views = {"views", "viewsControl"},
                                        sequence = {"sequence", "sequenceControl"},
                                        remote = {"options", "remote_configuration"},
                                        intensities = {"lights", "intensity_settings"};
  switch (d) {
    case Dialog::Views:
      return &views;
    case Dialog::Sequence:
      return &sequence;
    case Dialog::Remote:
      return &remote;
    case Dialog::Intensities:
      return &intensities;
    case Dialog::Info:
      break;
  }
  return nullptr;
}

Widget DialogTest::Open(Dialog d, bool byMenu) {
  const std::vector<std::string>* entry = MenuEntryOf(d);
  // With one scene or none, the null entry sends Sequence to the direct call below even when
  // byMenu is set.
  if (d == Dialog::Sequence && rec->SceneCount <= 1) entry = nullptr;
  if (byMenu && entry) {
    EXPECT_TRUE(Choose(*entry)) << "the popup entry " << entry->back();
  } else {
    switch (d) {
      case Dialog::Info:
        PopupInfo(rec);
        break;
      case Dialog::Views:
        ViewsControlCB(nullptr, rec, nullptr);
        break;
      case Dialog::Sequence:
        SequenceControlCB(nullptr, rec, nullptr);
        break;
      case Dialog::Remote:
        RemoteControlCB(nullptr, rec, nullptr);
        break;
      case Dialog::Intensities:
        IntensitiesDialogCB(nullptr, rec, nullptr);
        break;
    }
  }
  Widget shell = ShellOf(d);
  EXPECT_NE(shell, nullptr) << "the dialog is built";
  if (!shell) return nullptr;
  // Placed before the wait, so the dialog is already requested at its final position when the
  // pointer is used on it.
  XtVaSetValues(shell, XmNx, kDialogX, XmNy, kDialogY, NULL);
  EXPECT_TRUE(PumpUntil([&] { return IsShown(shell); })) << "the dialog shows";
  XRaiseWindow(display, XtWindow(shell));
  Pump();
  return shell;
}

Widget DialogTest::At(Widget shell, const char* path) {
  Widget w = shell ? XtNameToWidget(shell, path) : nullptr;
  EXPECT_NE(w, nullptr) << "no widget at " << path;
  return w;
}

std::string DialogTest::Title(Widget shell) {
  char* title = nullptr;
  // The toolkit hands out its own string here, not a copy, so it is copied into the result and not
  // freed.
  XtVaGetValues(shell, XmNtitle, &title, NULL);
  return title ? title : "";
}

std::string DialogTest::TextOf(Widget w) {
  // Unlike the title, this string is allocated for the caller, hence the XtFree, which also
  // accepts null.
  char* s = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
  std::string out = s ? s : "";
  XtFree(s);
  return out;
}

int DialogTest::WindowsTitled(const std::string& title) const {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n)) return 0;
  // The bits outside resource_mask identify the client that created a window. With a mask of
  // 0x1fffff, window 0x400012 gives 0x400000, and so does every other window of that client.
  const XID mine = XtWindow(top) & ~display->resource_mask;
  for (unsigned i = 0; i < n; i++) {
    if ((kids[i] & ~display->resource_mask) != mine) continue;
    XWindowAttributes wa;
    char* name = nullptr;
    // The order matters: the name is fetched only for a viewable window, and stays null otherwise,
    // so the XFree below runs only on a fetched name.
    if (XGetWindowAttributes(display, kids[i], &wa) && wa.map_state == IsViewable &&
        XFetchName(display, kids[i], &name) && name && title == name)
      count++;
    if (name) XFree(name);
  }
  if (kids) XFree(kids);
  return count;
}

void DialogTest::Click(Widget w) {
  // Raised first, so that another window does not cover w and take the click. The widget needs a
  // realized shell above it.
  XRaiseWindow(display, XtWindow(NearestShell(w)));
  MoveOnto(w);
  Button(1, true);
  Button(1, false);
}

void DialogTest::Key(unsigned long keysym, bool down) {
  // XTest sends key codes, not symbols, and no Shift is pressed: a capital letter would arrive as
  // its lower-case one.
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down, CurrentTime);
  Pump();
}

void DialogTest::TypeInto(Widget field, const std::string& text) {
  XmTextFieldSetString(field, const_cast<char*>(""));
  Click(field);
  // The X focus goes to the shell, then Motif's traversal picks the field inside it; keys need
  // both to reach the field.
  XSetInputFocus(display, XtWindow(NearestShell(field)), RevertToPointerRoot, CurrentTime);
  XmProcessTraversal(field, XmTRAVERSE_CURRENT);
  Pump();
  for (char c : text) {
    char name[2] = {c, 0};
    // XStringToKeysym expects symbol names. Letters and digits are their own names, but "." is
    // called "period", so punctuation is mapped by hand; other characters fail the check below,
    // before Return is pressed.
    KeySym k = c == ' ' ? XK_space : c == '.' ? XK_period : c == '-' ? XK_minus
                                                                       : XStringToKeysym(name);
    ASSERT_NE(k, NoSymbol) << "no key for " << c;
    Key(k, true);
    Key(k, false);
  }
  Key(XK_Return, true);
  Key(XK_Return, false);
}

void DialogTest::CloseByWindowManager(Widget shell) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = XtWindow(shell);
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events it selected.
  XSendEvent(display, XtWindow(shell), False, NoEventMask, &e);
  Pump();
}
