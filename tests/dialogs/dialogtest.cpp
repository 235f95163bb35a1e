#include "dialogtest.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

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

// Where the dialogs of this test go: right of where the other tests' windows appear and
// below the instance's own window.
constexpr int kTopX = 880, kTopY = 80, kDialogX = 880, kDialogY = 380;

long NowMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}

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

std::vector<std::string>& DialogTest::Warnings() {
  static std::vector<std::string> warnings;
  return warnings;
}

void DialogTest::SetUp() {
  // The pointer and the keyboard focus of the server are shared by every test that runs on
  // it at the same time: a test that synthesises input holds this lock while it runs.
  const char* f = getenv("QEL_XVFB_FILE");
  std::string path = f ? std::string(f) + ".input.lock" : "/tmp/qel-input.lock";
  lock_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ >= 0) flock(lock_, LOCK_EX);

  FrameTest::SetUp();
  if (HasFatalFailure()) return;
  Warnings().clear();
  XtAppSetWarningHandler(app, Warn);
  XtAppSetWarningMsgHandler(app, WarnMsg);
  int ev, err, major, minor;
  ASSERT_TRUE(XTestQueryExtension(display, &ev, &err, &major, &minor));
  // A release within the multi-click time of the press would count as a double click.
  XtSetMultiClickTime(display, 1);
  for (unsigned b = 1; b <= 3; b++) XTestFakeButtonEvent(display, b, False, CurrentTime);
  XMoveWindow(display, XtWindow(top), kTopX, kTopY);
  SetWindow(kWidth, kHeight);
  XRaiseWindow(display, XtWindow(top));
  Pump();
}

void DialogTest::TearDown() {
  if (display) {
    for (unsigned b = 1; b <= 3; b++) XTestFakeButtonEvent(display, b, False, CurrentTime);
    XSync(display, False);
  }
  FrameTest::TearDown();
  if (lock_ >= 0) close(lock_);
}

void DialogTest::Recreate(const std::vector<std::pair<const char*, const char*>>& params) {
  NPP_SetWindow(&npp, nullptr);
  NPP_Destroy(&npp, nullptr);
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

Widget DialogTest::Open(Dialog d) {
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
  Widget shell = ShellOf(d);
  EXPECT_NE(shell, nullptr) << "the dialog is built";
  if (!shell) return nullptr;
  XtVaSetValues(shell, XmNx, kDialogX, XmNy, kDialogY, NULL);
  EXPECT_TRUE(PumpUntil([&] { return IsShown(shell); })) << "the dialog shows";
  XRaiseWindow(display, XtWindow(shell));
  Pump();
  return shell;
}

bool DialogTest::PumpUntil(const std::function<bool()>& pred, int ms) {
  long deadline = NowMs() + ms;
  for (;;) {
    XSync(display, False);
    while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
    if (pred()) return true;
    if (NowMs() >= deadline) return false;
    usleep(2000);
  }
}

Widget DialogTest::At(Widget shell, const char* path) {
  Widget w = shell ? XtNameToWidget(shell, path) : nullptr;
  EXPECT_NE(w, nullptr) << "no widget at " << path;
  return w;
}

bool DialogTest::IsShown(Widget w) {
  Widget shell = NearestShell(w);
  if (!shell || !XtIsRealized(shell)) return false;
  XWindowAttributes wa;
  return XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &wa) &&
         wa.map_state == IsViewable;
}

std::string DialogTest::Title(Widget shell) {
  char* title = nullptr;
  XtVaGetValues(shell, XmNtitle, &title, NULL);
  return title ? title : "";
}

std::string DialogTest::LabelOf(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, NULL);
  if (!s) return "";
  char* text = static_cast<char*>(
      XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  XmStringFree(s);
  std::string out = text ? text : "";
  XtFree(text);
  return out;
}

std::string DialogTest::TextOf(Widget w) {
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
  const XID mine = XtWindow(top) & ~display->resource_mask;
  for (unsigned i = 0; i < n; i++) {
    if ((kids[i] & ~display->resource_mask) != mine) continue;
    XWindowAttributes wa;
    char* name = nullptr;
    if (XGetWindowAttributes(display, kids[i], &wa) && wa.map_state == IsViewable &&
        XFetchName(display, kids[i], &name) && name && title == name)
      count++;
    if (name) XFree(name);
  }
  if (kids) XFree(kids);
  return count;
}

void DialogTest::MoveOnto(Widget w, int dx, int dy) {
  Position x = 0, y = 0;
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, NULL);
  // A gadget lies in its parent's window at its position.
  bool gadget = !XtIsWidget(w);
  Window win = gadget ? XtWindow(XtParent(w)) : XtWindow(w);
  int wx = width / 2 + dx + (gadget ? x : 0), wy = height / 2 + dy + (gadget ? y : 0);
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(display, win, DefaultRootWindow(display), wx, wy, &rx, &ry, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, CurrentTime);
  Pump();
}

void DialogTest::Button(unsigned button, bool down) {
  XTestFakeButtonEvent(display, button, down, CurrentTime);
  Pump();
}

void DialogTest::Click(Widget w) {
  XRaiseWindow(display, XtWindow(NearestShell(w)));
  MoveOnto(w);
  Button(1, true);
  Button(1, false);
}

void DialogTest::Key(unsigned long keysym, bool down) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down, CurrentTime);
  Pump();
}

void DialogTest::TypeInto(Widget field, const std::string& text) {
  XmTextFieldSetString(field, const_cast<char*>(""));
  Click(field);
  XSetInputFocus(display, XtWindow(NearestShell(field)), RevertToPointerRoot, CurrentTime);
  XmProcessTraversal(field, XmTRAVERSE_CURRENT);
  Pump();
  for (char c : text) {
    char name[2] = {c, 0};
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
  XSendEvent(display, XtWindow(shell), False, NoEventMask, &e);
  Pump();
}
