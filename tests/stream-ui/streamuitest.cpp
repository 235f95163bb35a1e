/*
 * Drives the popup menu and dialogs of one instance and watches the outcome from three sides: the
 * server's transcript, the instance's connection status and the Sequence toggles. Serve starts the
 * server first, because the script it then parses is built from that server. Actions and waits
 * pump the event loop in this same thread, so state changes only show up after a Pump.
 */
#include "streamuitest.h"

#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <X11/extensions/XTest.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "connection.h"
#include "npdraw.h"
#include "npxwin.h"

namespace {
long NowMs() {
  // Seconds and microseconds combine to milliseconds: 12 s and 345678 us give 12345.
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}
}  // namespace

void StreamUi::TearDown() {
  // The session ends with the instance; the server goes after it.
  MenuTest::TearDown();
  server.reset();
}

Widget StreamUi::BuildMenu() {
  // Destroying the parent takes the old menu with it, so widgets fetched from an earlier popup
  // must not be used after this call.
  if (rec->Popup.MainMenu) XtDestroyWidget(XtParent(rec->Popup.MainMenu));
  rec->Popup.MainMenu = CreatePopupMenuQEP(rec, rec->Inline.widget);
  return rec->Popup.MainMenu;
}

void StreamUi::Serve(int streams, const std::string& perStream, const std::string& tail,
                     const std::vector<std::string>& args) {
  // Enough frames that no play ends by itself while a test runs.
  std::vector<std::string> all = {"--frames", "100000"};
  all.insert(all.end(), args.begin(), args.end());
  server = std::make_unique<Server>(all);
  // A failed ASSERT leaves only this method: the script is not parsed, but the calling test goes
  // on.
  ASSERT_TRUE(server->ok()) << "qnpserver starts";
  Script(ScriptFor(*server, streams, perStream) + tail);
}

void StreamUi::Script(const std::string& text) {
  // The parser gets a writable copy with an explicit length and no terminating null.
  std::vector<char> copy(text.begin(), text.end());
  char error[512] = "";
  ASSERT_EQ(GetConParameter(rec, copy.data(), int(copy.size()), error), 1) << error;
  // As the document's first play (at the end of its stream) leaves it: later plays are
  // open at the end.
  rec->con.npt_to = -1.0f;
}

std::vector<std::string> StreamUi::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  if (!server) return out;
  for (const std::string& l : server->Transcript())
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Earlier matches count towards n, so a caller waiting for a new line passes the old count plus
// one.
bool StreamUi::WaitLines(const std::string& prefix, size_t n, int ms) {
  long deadline = NowMs() + ms;
  for (;;) {
    Pump();
    if (Lines(prefix).size() >= n) return true;
    if (NowMs() >= deadline) return false;
    usleep(5000);
  }
}

bool StreamUi::WaitStatus(int status, int ms) {
  return PumpUntil([&] { return rec->con.status == status; }, ms);
}

std::string StreamUi::Toggles() const {
  std::string out;
  const Connection& con = rec->con;
  for (auto [w, name] : {std::pair{con.playbutton, "play"}, std::pair{con.pausebutton, "pause"},
                         std::pair{con.stopbutton, "stop"}}) {
    // Null buttons are skipped; play and pause both set would give "play+pause".
    if (w && XmToggleButtonGetState(w)) out += (out.empty() ? "" : "+") + std::string(name);
  }
  return out;
}

Widget StreamUi::Descendant(Widget shell, const std::string& path) {
  Widget w = shell ? XtNameToWidget(shell, path.c_str()) : nullptr;
  EXPECT_NE(w, nullptr) << "no widget " << path;
  return w;
}

void StreamUi::Enter(Widget text, const std::string& value) {
  if (!text) return;
  XmTextSetString(text, const_cast<char*>(value.c_str()));
  XKeyEvent key{};
  key.type = KeyPress;
  key.display = display;
  key.window = XtWindow(text);
  key.time = CurrentTime;
  XtCallActionProc(text, "activate", reinterpret_cast<XEvent*>(&key), nullptr, 0);
  Pump();
}

void StreamUi::Slide(Widget scale, int value) {
  if (!scale) return;
  // Setting the value does not run the callbacks, so they are called by hand below.
  XmScaleSetValue(scale, value);
  XmScaleCallbackStruct cbs{};
  cbs.reason = XmCR_VALUE_CHANGED;
  cbs.value = value;
  XtCallCallbacks(scale, XmNvalueChangedCallback, &cbs);
  Pump();
}

void StreamUi::ClickAt(Widget w, double fx, double fy) {
  // Other tests' windows on the shared server may cover the dialog: it goes beside this
  // test's window (as MenuTest places it) and on top of every other, right before the click.
  Widget shell = w;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  if (shell && shell != top) {
    XMoveWindow(display, XtWindow(shell), 880, 400);
    XRaiseWindow(display, XtWindow(shell));
    // The move must be processed before the position is translated.
    Pump();
  }
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, NULL);
  int rx = 0, ry = 0;
  Window child;
  // XTest takes root coordinates: fx 0.5 of a width of 80 is x 40 in the widget, then shifted by
  // its place on the screen.
  XTranslateCoordinates(display, XtWindow(w), DefaultRootWindow(display), int(width * fx),
                        int(height * fy), &rx, &ry, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, CurrentTime);
  Pump();
  Button(1, true);
  Button(1, false);
}
