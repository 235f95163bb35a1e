/*
 * Drives Motif popup menus on a live X server by faking pointer motion and button 3, then checks
 * the outcome by asking the server which windows are viewable. PressMenu posts the popup and
 * leaves the button down, OpenCascade moves through pulldowns, and ReleaseOn or Dismiss ends the
 * gesture, so each successful press needs one of them afterwards. Waiting goes through PumpUntil,
 * which runs Xt events in the test's own thread until a condition holds. The rest reads widget
 * trees without input, counts widgets and windows, tabulates switches, and plays a remote server
 * on a loopback socket.
 */
#include "menutest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <X11/IntrinsicP.h>
#include <X11/CompositeP.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XTest.h>
#include <Xm/CascadeB.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "npdraw.h"
#include "npxwin.h"
#include "remote.h"

namespace {

// Seconds and microseconds are folded into milliseconds: 12 s and 345678 us give 12345. PumpUntil
// uses only differences between such values.
long NowMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}

// Climbs the parents to the nearest shell; a shell is its own answer, and null comes back for null
// or when no ancestor is a shell.
Widget ShellOf(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

// The client data is the address of the caller's counter, so that int must stay alive for as long
// as the callback is registered.
void CountReport(Widget, XtPointer client, XtPointer) { ++*static_cast<int*>(client); }

// The widget and the gadget are unrelated classes to Motif's type checks, so both must be asked.
bool IsToggleEntry(Widget w) { return XmIsToggleButton(w) || XmIsToggleButtonGadget(w); }

}  // namespace

void MenuTest::SetUp() {
  FrameTest::SetUp();
  // A fatal assertion in the base SetUp only leaves that function, so this check keeps the lines
  // below from using a display that was never opened.
  if (HasFatalFailure()) return;
  // Cascades show their pulldown as soon as the pointer is on them.
  XrmDatabase db = XtDatabase(display);
  // Xt reads resources when a widget is created, so this has to be in the database before any menu
  // is built.
  XrmPutLineResource(&db, "*mappingDelay: 0");
  // A release within the multi-click time of the press is a click, after which Motif keeps
  // the popup posted: the synthesised press and release follow each other faster than a hand.
  XtSetMultiClickTime(display, 1);
  // A button that a test left held (a crash skips TearDown) would swallow the next press.
  for (unsigned b = 1; b <= 3; b++) XTestFakeButtonEvent(display, b, False, CurrentTime);
  // Right of where the other tests' windows appear.
  XMoveWindow(display, XtWindow(top), 880, 80);
  SetWindow(kWidth, kHeight);
  XRaiseWindow(display, XtWindow(top));
  Pump();
  Window child;
  // MoveTo adds this origin to its coordinates, so it is taken after the window was moved; moving
  // the window later in a test would make it stale.
  XTranslateCoordinates(display, rec->Inline.window, DefaultRootWindow(display), 0, 0, &ox, &oy,
                        &child);
}

void MenuTest::TearDown() {
  // A button still held would keep the server's grab for the next test.
  if (display) {
    // Button 3 is the one PressMenu holds down. The display is null when the base SetUp failed
    // early.
    XTestFakeButtonEvent(display, 3, False, CurrentTime);
    XSync(display, False);
  }
  FrameTest::TearDown();
}

// The condition is tested after each round of events and before the clock, so it is tried at least
// once even with ms at 0, and once more after the deadline has passed.
bool MenuTest::PumpUntil(const std::function<bool()>& pred, int ms) {
  long deadline = NowMs() + ms;
  for (;;) {
    // The round trip makes the server handle the requests sent so far, so the events they cause
    // are already queued when the loop below looks.
    XSync(display, False);
    while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
    if (pred()) return true;
    if (NowMs() >= deadline) return false;
    // A short sleep keeps the wait from spinning while timers and the server catch up.
    usleep(2000);
  }
}

// With the drawing window's origin at (880, 80), the point (30, 30) becomes (910, 110) on the root
// window.
void MenuTest::MoveTo(int x, int y) {
  XTestFakeMotionEvent(display, DefaultScreen(display), ox + x, oy + y, CurrentTime);
  Pump();
}

// Menus live in shells of their own, so ox and oy do not apply here; the server translates the
// point from the window that the entry is drawn in.
void MenuTest::MoveOnto(Widget w, int dx, int dy) {
  Position x = 0, y = 0;
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, NULL);
  // A gadget lies in its parent's window at its position.
  Window win = XtIsWidget(w) ? XtWindow(w) : XtWindow(XtParent(w));
  // A widget's window starts at its own corner, but a gadget's position must be added. A gadget at
  // (2, 40) of size 100 x 20 gives (52, 50) in its parent.
  int wx = width / 2 + dx + (XtIsWidget(w) ? 0 : x), wy = height / 2 + dy + (XtIsWidget(w) ? 0 : y);
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(display, win, DefaultRootWindow(display), wx, wy, &rx, &ry, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, CurrentTime);
  Pump();
}

// XTest presses at the current pointer position, so the pointer has to be moved first.
void MenuTest::Button(unsigned button, bool down) {
  XTestFakeButtonEvent(display, button, down, CurrentTime);
  Pump();
}

Widget MenuTest::PressMenu(int x, int y) {
  // Another window on top would receive the press instead of the drawing area.
  XRaiseWindow(display, XtWindow(top));
  MoveTo(x, y);
  Button(3, true);
  // The menu field is read afresh on each pass, because the press itself may create the menu.
  PumpUntil([&] { return rec->Popup.MainMenu && IsShown(rec->Popup.MainMenu); });
  Widget menu = rec->Popup.MainMenu;
  EXPECT_TRUE(menu && IsShown(menu)) << "the right button shows the popup";
  return menu && IsShown(menu) ? menu : nullptr;
}

// A key such as "=Lighting" is compared with the labels, any other key with widget names. When
// labels repeat, the first child in the list wins.
Widget MenuTest::Child(Widget menu, const std::string& key) {
  if (!menu) return nullptr;
  if (key.empty() || key[0] != '=') return XtNameToWidget(menu, key.c_str());
  WidgetList kids = nullptr;
  Cardinal n = 0;
  // The child list belongs to the menu widget and must not be freed or kept across changes to the
  // menu.
  XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, NULL);
  for (Cardinal i = 0; i < n; i++)
    if (!XmIsSeparator(kids[i]) && LabelOf(kids[i]) == key.substr(1)) return kids[i];
  return nullptr;
}

Widget MenuTest::OpenCascade(Widget menu, const char* name) {
  // A missing entry gives null here, which SubMenu passes on, so one check below covers both a
  // wrong name and an entry without a pulldown.
  Widget cascade = Child(menu, name);
  Widget sub = SubMenu(cascade);
  EXPECT_NE(sub, nullptr) << "no cascade \"" << name << "\" with a pulldown";
  if (!sub) return nullptr;
  MoveOnto(cascade);
  EXPECT_TRUE(PumpUntil([&] { return IsShown(sub); })) << "the pulldown of " << name << " shows";
  return IsShown(sub) ? sub : nullptr;
}

// The pointer must be on the entry before the button goes up, since the release activates what
// lies under it.
void MenuTest::ReleaseOn(Widget entry) {
  MoveOnto(entry);
  Button(3, false);
  Widget popup = rec->Popup.MainMenu;
  EXPECT_TRUE(PumpUntil([&] { return !popup || !IsShown(popup); })) << "the popup goes away";
}

Widget MenuTest::OpenPath(const std::vector<std::string>& path) {
  Widget menu = PressMenu();
  // An empty path returns the popup itself, which Choose relies on for entries at the top level. A
  // failed step yields null and ends the walk.
  for (const std::string& name : path) {
    if (!menu) break;
    menu = OpenCascade(menu, name.c_str());
  }
  return menu;
}

bool MenuTest::Choose(const std::vector<std::string>& path, int* reports) {
  // The path needs at least one key. {"lights", "headLight"} splits into the cascade "lights" and
  // the entry "headLight".
  std::vector<std::string> cascades(path.begin(), path.end() - 1);
  Widget menu = OpenPath(cascades);
  Widget entry = Child(menu, path.back());
  if (!entry) {
    ADD_FAILURE() << "no entry \"" << path.back() << "\"";
    // The button may still be down with menus posted, which would spoil the next press.
    Dismiss();
    return false;
  }
  // Toggles report a change of value while push buttons report activation, so the counter must go
  // on the list that fits the entry.
  const char* list = IsToggleEntry(entry) ? XmNvalueChangedCallback : XmNactivateCallback;
  if (reports) XtAddCallback(entry, list, CountReport, reports);
  ReleaseOn(entry);
  // Xt removes a callback only when both function and client data match. Taking it off here keeps
  // the caller's counter from being used after this call.
  if (reports) XtRemoveCallback(entry, list, CountReport, reports);
  return true;
}

void MenuTest::Dismiss() {
  // This is the lower left corner of the drawing window, (5, 255). Unlike ReleaseOn, a popup that
  // stays up is not reported as a failure.
  MoveTo(5, kHeight - 5);
  Button(3, false);
  Widget popup = rec->Popup.MainMenu;
  PumpUntil([&] { return !popup || !IsShown(popup); });
}

Widget MenuTest::SubMenu(Widget cascade) {
  if (!cascade) return nullptr;
  // Xt leaves the variable untouched when the widget has no such resource, so it must start as
  // null.
  Widget sub = nullptr;
  XtVaGetValues(cascade, XmNsubMenuId, &sub, NULL);
  return sub;
}

// Only looks things up; nothing is posted and no pointer moves. All keys but the last step into a
// pulldown: {"options", "renderingQuality", "coneHQ"} passes through two and returns the toggle.
// An empty path returns the menu.
Widget MenuTest::Find(Widget menu, const std::vector<std::string>& path) {
  Widget w = menu;
  for (size_t i = 0; w && i < path.size(); i++) {
    w = Child(w, path[i]);
    if (w && i + 1 < path.size()) w = SubMenu(w);
  }
  return w;
}

bool MenuTest::IsShown(Widget w) {
  Widget shell = ShellOf(w);
  // An unrealized shell has no window yet, and asking the server about it would raise an X error.
  if (!shell || !XtIsRealized(shell)) return false;
  XWindowAttributes wa;
  // The server is asked, not the toolkit, so true means that the shell and all its ancestors are
  // mapped.
  return XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &wa) &&
         wa.map_state == IsViewable;
}

// Null counts as not set, so a failed Child or Find can be passed straight in.
bool MenuTest::IsSet(Widget toggle) {
  return toggle && XmToggleButtonGetState(toggle);
}

Widget MenuTest::ScrollBarOf(Widget scale) {
  Widget bar = nullptr;
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(scale, XmNchildren, &kids, XmNnumChildren, &n, NULL);
  for (Cardinal i = 0; i < n; i++)
    if (XmIsScrollBar(kids[i])) bar = kids[i];
  return bar;
}

std::string MenuTest::LabelOf(Widget w) {
  XmString s = nullptr;
  // Motif hands out a copy of the label string, which is why it is freed below.
  XtVaGetValues(w, XmNlabelString, &s, NULL);
  if (!s) return "";
  char* text = static_cast<char*>(
      XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  XmStringFree(s);
  // The text is copied before its buffer is released; XtFree accepts null.
  std::string out = text ? text : "";
  XtFree(text);
  return out;
}

Widget MenuTest::BuildMenu() {
  // The popup's parent is the menu shell made for it; destroying only the menu would leave that
  // shell behind and raise CountWidgets. Widgets fetched from the earlier menu are invalid
  // afterwards.
  if (rec->Popup.MainMenu) XtDestroyWidget(XtParent(rec->Popup.MainMenu));
  rec->Popup.MainMenu = CreatePopupMenu(rec, rec->Inline.widget);
  return rec->Popup.MainMenu;
}

std::string MenuTest::Dump(Widget menu, bool states, int depth) {
  std::string out;
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, NULL);
  for (Cardinal i = 0; i < n; i++) {
    Widget w = kids[i];
    // Motif adds this child itself for tear-off menus; it is no entry of the menu.
    if (!strcmp(XtName(w), "TearOffControl")) continue;
    std::string row(size_t(depth) * 2, ' ');
    // The label test comes last because cascade, toggle and push buttons are subclasses of the
    // label and would all show as L.
    char kind = XmIsCascadeButton(w)         ? 'C'
                : XmIsToggleButton(w)        ? 'T'
                : XmIsToggleButtonGadget(w)  ? 'G'
                : XmIsPushButton(w)          ? 'P'
                : XmIsSeparator(w)           ? 'S'
                : XmIsLabel(w)               ? 'L'
                                             : '?';
    row += kind;
    row += " ";
    row += XtName(w);
    if (kind != 'S') row += " \"" + LabelOf(w) + "\"";
    if (kind == 'T' || kind == 'G') {
      XtPointer data = nullptr;
      XtVaGetValues(w, XmNuserData, &data, NULL);
      // The pointer-sized user data carries a plain number, printed as an integer.
      row += " d=" + std::to_string(intptr_t(data));
      if (states && IsSet(w)) row += " set";
    }
    if (!XtIsSensitive(w)) row += " insensitive";
    if (!XtIsManaged(w)) row += " unmanaged";
    // At depth 1, a set toggle headLight labelled "Head" with user data 3 gives the row: T
    // headLight "Head" d=3 set, indented by two spaces.
    out += row + "\n";
    if (kind == 'C') {
      Widget sub = SubMenu(w);
      if (!sub) continue;
      Boolean radio = False;
      XtVaGetValues(sub, XmNradioBehavior, &radio, NULL);
      // The pulldown's own name is printed at the same indent as its entries, with a mark when its
      // toggles exclude each other.
      out += std::string(size_t(depth + 1) * 2, ' ') + "[" + XtName(sub) + (radio ? " radio" : "") +
             "]\n";
      out += Dump(sub, states, depth + 1);
    }
  }
  return out;
}

namespace {

int CountTree(Widget w) {
  int n = 1;
  if (!XtIsWidget(w)) return n;  // a gadget has neither popups nor children
  // Popup shells are kept in a list apart from the ordinary children, so a walk over the children
  // alone would miss the menus.
  for (Cardinal i = 0; i < w->core.num_popups; i++) n += CountTree(w->core.popup_list[i]);
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; i++) n += CountTree(c->composite.children[i]);
  }
  return n;
}

// Descends through windows of other clients too, since a window manager may have put this client's
// windows inside its frames.
int CountOwnWindows(Display* d, Window w, XID base, XID mask) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  // With base 0x400000 and mask 0x1fffff, window 0x40001a reduces to 0x400000 and counts, while
  // 0x60001a reduces to 0x600000 and does not.
  int count = (w & ~mask) == base ? 1 : 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return count;
  for (unsigned i = 0; i < n; i++) count += CountOwnWindows(d, kids[i], base, mask);
  // The list is null for a window without children.
  if (kids) XFree(kids);
  return count;
}

}  // namespace

int MenuTest::CountWidgets() const { return CountTree(top); }

int MenuTest::CountWindows() const {
  // The server gives each client a range of ids: the bits outside the mask name the client.
  return CountOwnWindows(display, DefaultRootWindow(display), display->resource_base,
                         display->resource_mask);
}

bool MenuTest::WindowExists(Window w) const {
  // Errors from earlier requests are delivered here, to the normal handler, so that the silent one
  // below cannot hide them.
  XSync(display, False);
  // Xlib's default handler ends the process on an error, and a destroyed window is an expected
  // answer here.
  XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes wa;
  bool exists = XGetWindowAttributes(display, w, &wa) != 0;
  XSync(display, False);
  XSetErrorHandler(old);
  return exists;
}

// Each accessor returns a reference, so a test can set a switch as well as read it. The two vertex
// array entries ignore the instance and reach qelGlobal, so a change there outlives the instance
// and is seen by others.
const std::vector<MenuSwitch>& MenuSwitches() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<MenuSwitch> switches = {
      {{"views", "camerasReplay"}, [](PluginInstance* p) -> int& { return p->PlayCameras; }},
      {{"lights", "Lighting"}, [](PluginInstance* p) -> int& { return p->Lighting; }},
      {{"lights", "localHeadLight"}, [](PluginInstance* p) -> int& { return p->HeadLightLocal; }},
      {{"lights", "headLight"}, [](PluginInstance* p) -> int& { return p->HeadLight; }},
      {{"lights", "sceneLight"}, [](PluginInstance* p) -> int& { return p->SceneLight; }},
      {{"lights", "ambientLight"}, [](PluginInstance* p) -> int& { return p->AmbientLight; }},
      {{"lights", "specularLight"}, [](PluginInstance* p) -> int& { return p->SpecularLight; }},
      {{"options", "normalizeNormals"}, [](PluginInstance* p) -> int& { return p->Normalize; }},
      {{"options", "twoSidedLighting"}, [](PluginInstance* p) -> int& { return p->TwoSide; }},
      {{"options", "sortTransparency"},
       [](PluginInstance* p) -> int& { return p->SortTransparency; }},
      {{"options", "enableTransparency"},
       [](PluginInstance* p) -> int& { return p->Transparency; }},
      {{"options", "illuminatedLines"},
       [](PluginInstance* p) -> int& { return p->IlluminateLines; }},
      {{"options", "illuminatedLinesSpecular"},
       [](PluginInstance* p) -> int& { return p->IlluminateLinesSpecular; }},
      {{"options", "haloedLines"}, [](PluginInstance* p) -> int& { return p->HaloedLines; }},
      {{"options", "generalCulling"}, [](PluginInstance* p) -> int& { return p->Culling; }},
      {{"options", "sphereCulling"}, [](PluginInstance* p) -> int& { return p->Sphere.Culling; }},
      {{"options", "cullFrontface"}, [](PluginInstance* p) -> int& { return p->CullFrontface; }},
      {{"options", "ccwFrontface"}, [](PluginInstance* p) -> int& { return p->CCWFrontFace; }},
      {{"options", "renderingOptimization", "renderingActivate"},
       [](PluginInstance* p) -> int& { return p->RenderingActive; }},
      {{"options", "renderingOptimization", "optimizedRoutines"},
       [](PluginInstance* p) -> int& { return p->RenderingOptimization; }},
      {{"options", "renderingOptimization", "useOpenglVertexArray"},
       [](PluginInstance*) -> int& { return qelGlobal.OpenglVertexArray; }},
      {{"options", "renderingOptimization", "useExtVertexArrays"},
       [](PluginInstance*) -> int& { return qelGlobal.ExtVertexArray; }},
      {{"options", "renderingOptimization", "useDisplayList"},
       [](PluginInstance* p) -> int& { return p->DisplayList; }},
      {{"options", "renderingQuality", "antialiasingEnable"},
       [](PluginInstance* p) -> int& { return p->AntiAliasing; }},
      {{"options", "renderingQuality", "coneHQ"},
       [](PluginInstance* p) -> int& { return p->Cone.Quality; }},
      {{"options", "renderingQuality", "cylinderHQ"},
       [](PluginInstance* p) -> int& { return p->Cylinder.Quality; }},
      {{"options", "renderingQuality", "diskHQ"},
       [](PluginInstance* p) -> int& { return p->Disk.Quality; }},
      {{"options", "renderingQuality", "enableTexturing"},
       [](PluginInstance* p) -> int& { return p->Texturing; }},
  };
  return switches;
}

// ---- LoopbackPeer ----------------------------------------------------------------------

LoopbackPeer::LoopbackPeer(PluginInstance* This) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;  // any free port
  socklen_t len = sizeof a;
  // Binding to port 0 lets the kernel choose; getsockname then writes the chosen port back into
  // the address, where it is read below. On failure fd_ stays -1, so connected() is false and
  // Codes returns nothing.
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_, 1) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ADD_FAILURE() << "no loopback listener";
    return;
  }
  snprintf(This->Remote.Client.host, sizeof This->Remote.Client.host, "127.0.0.1");
  This->Remote.Client.port = ntohs(a.sin_port);
  // One thread can play both ends, because the kernel completes a connection to a listening socket
  // and queues it until accept takes it.
  EXPECT_EQ(Remote_OpenClientSocket(This->WndProp), 0);
  fd_ = accept(listen_, nullptr, nullptr);
  EXPECT_GE(fd_, 0);
  Codes(100);  // whatever a new connection is told first
}

LoopbackPeer::~LoopbackPeer() {
  if (fd_ >= 0) close(fd_);
  if (listen_ >= 0) close(listen_);
}

// Gathers raw bytes first and splits them afterwards, since a read may end in the middle of a
// message. Each arrival restarts the quiet period, so the call takes at least quietMs while the
// connection stays open.
std::vector<int> LoopbackPeer::Codes(int quietMs) {
  std::vector<uint8_t> bytes;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, quietMs) <= 0) break;
    uint8_t buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    // Zero means that the other end closed; what came before is still parsed.
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  std::vector<int> codes;
  payloads_.clear();
  for (size_t at = 0; at + REMOTE_HEADER_SIZE <= bytes.size();) {
    // The payload length is big-endian in header bytes 10 and 11: 0x01 0x04 means 260 bytes.
    size_t length = size_t(bytes[at + 10]) << 8 | bytes[at + 11];
    // A message whose payload has not fully arrived ends the parse and is left out of the result.
    if (at + REMOTE_HEADER_SIZE + length > bytes.size()) break;
    codes.push_back(bytes[at + 1]);
    std::vector<int32_t> words;
    // Only whole words are taken: a payload of 10 bytes gives two words and its last two bytes are
    // skipped.
    for (size_t k = 0; k + 4 <= length; k += 4) {
      const uint8_t* w = &bytes[at + REMOTE_HEADER_SIZE + k];
      // Assembled unsigned and converted at the end, so a set top bit gives a negative number: FF
      // FF FF FE becomes -2.
      words.push_back(int32_t(uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 |
                              uint32_t(w[3])));
    }
    // A message without payload adds an empty entry, which keeps Payloads() index for index with
    // the returned codes.
    payloads_.push_back(words);
    at += REMOTE_HEADER_SIZE + length;
  }
  return codes;
}
