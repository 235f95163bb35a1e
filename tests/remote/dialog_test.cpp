// The cooperation widgets on a real X server: the Remote Configuration dialog's toggles and
// peer list, the menu and dialog widgets that show received values, all set without running
// callbacks, and the lines written into the log area.
// clang-format off
#include "remotetest.h"  // GoogleTest before the X headers
// clang-format on

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "npdraw.h"
#include "npdrawcb.h"
#include "remote.h"
#include "sendercases.h"
#include "tools.h"

namespace {

// Xt hands a callback no fixture pointer here, since the closures are registered as null, so the
// count lives at file scope. SetUp zeroes it for each test, and a test that reads 0 at its end has
// shown that widgets were set without notification.
int gCallbacks = 0;
void CountCallback(Widget, XtPointer, XtPointer) { gCallbacks++; }

// A test makes an instance first and then calls MakeWidgets, or builds and attaches a
// ValueWidgets, because SetUp provides just the display and an empty top shell. All widgets hang
// below top, so destroying it in TearDown frees them together.
class DialogTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    AllowHosts({"localhost"});
    // The static initializer runs once per process, so the connection opened by the first test
    // serves the later ones and is not closed between them. If opening fails, the null stays and
    // each later test stops at the assertion below.
    static Display* dpy = [this] {
      int argc = 0;
      return XtOpenDisplay(app, nullptr, "remotetest", "RemoteTest", nullptr, 0, &argc, nullptr);
    }();
    display = dpy;
    ASSERT_NE(display, nullptr) << "no X server";
    top = XtAppCreateShell("remotetest", "RemoteTest", applicationShellWidgetClass, display,
                           nullptr, 0);
    gCallbacks = 0;
  }

  void TearDown() override {
    // The base teardown goes first, so whatever it does with the instances still finds their
    // widgets alive. GoogleTest calls TearDown even when SetUp failed, and top is then still null.
    RemoteTest::TearDown();
    if (top) XtDestroyWidget(top);
  }

  // Gives the instance a Remote Configuration dialog with the widget names the cooperation
  // code looks up, and a log area.
  void MakeWidgets(PluginInstance* This) {
    // The shells are never popped up: Motif keeps toggle states, list items and text in the
    // widgets, so they can be set and read back without a window on the screen.
    Widget shell = XtCreatePopupShell("remote_shell", topLevelShellWidgetClass, top, nullptr, 0);
    Widget form = XmCreateForm(shell, const_cast<char*>("remote_form"), nullptr, 0);
    Widget f1 = XmCreateFrame(form, const_cast<char*>("remote_frame1"), nullptr, 0);
    Widget r1 = XmCreateRowColumn(f1, const_cast<char*>("remote_rowcol1"), nullptr, 0);
    active = XmCreateToggleButton(r1, const_cast<char*>("Active"), nullptr, 0);
    Widget f2 = XmCreateFrame(form, const_cast<char*>("remote_client_frame"), nullptr, 0);
    Widget r2 = XmCreateRowColumn(f2, const_cast<char*>("remote_rowcol2"), nullptr, 0);
    connected = XmCreateToggleButton(r2, const_cast<char*>("Connected"), nullptr, 0);
    for (Widget t : {active, connected})
      XtAddCallback(t, XmNvalueChangedCallback, CountCallback, nullptr);
    // XmCreateScrolledList returns the list itself, not the ScrolledWindow it puts around it, so
    // this widget can go straight into RemoteDialog.List and be asked for its items.
    Widget list = XmCreateScrolledList(form, const_cast<char*>("remote_list"), nullptr, 0);
    for (Widget w : {f1, r1, active, f2, r2, connected, list}) XtManageChild(w);
    XtManageChild(form);
    This->RemoteDialog.Shell = shell;
    This->RemoteDialog.List = list;

    Widget logShell = XtCreatePopupShell("log_shell", topLevelShellWidgetClass, top, nullptr, 0);
    Arg args[1];
    // A text widget is single-line by default; the log needs lines separated by newlines, which
    // LogLines splits again.
    XtSetArg(args[0], XmNeditMode, XmMULTI_LINE_EDIT);
    Widget log = XmCreateText(logShell, const_cast<char*>("log_area"), args, 1);
    XtManageChild(log);
    This->InfoDialog.LogArea = log;
  }

  static bool IsSet(Widget t) { return XmToggleButtonGetState(t); }

  static std::vector<std::string> Items(PluginInstance* This) {
    XmStringTable items = nullptr;
    int count = 0;
    // XmNitems yields the list's own array, not a copy, so it must not be freed here. The text
    // that XmStringUnparse makes from each item does belong to the caller, hence the XtFree in the
    // loop.
    XtVaGetValues(This->RemoteDialog.List, XmNitems, &items, XmNitemCount, &count, NULL);
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) {
      char* text = static_cast<char*>(XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT,
                                                      XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
      out.push_back(text ? text : "");
      XtFree(text);
    }
    return out;
  }

  static std::string Log(PluginInstance* This) {
    // XmTextGetString returns a fresh copy of the whole text, which is freed once the std::string
    // holds it.
    char* text = XmTextGetString(This->InfoDialog.LogArea);
    std::string s = text ? text : "";
    XtFree(text);
    return s;
  }

  // Log lines without their time stamps.
  static std::vector<std::string> LogLines(PluginInstance* This) {
    std::vector<std::string> lines;
    std::string all = Log(This);
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find('\n', at);
      // A last line without a newline ends at the end of the text. A final newline adds no empty
      // line, because at then equals the size and the loop stops.
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(at, end - at);
      // The stamp is whatever stands before the first colon followed by a space, on a line that
      // starts with a digit: "12:34:56: abc" becomes "abc", as the inner colons have no space
      // after them. Indented continuation lines start with a space and stay whole, so their indent
      // can be checked.
      size_t colon = line.find(": ");
      bool stamped =
          !line.empty() && line[0] >= '0' && line[0] <= '9' && colon != std::string::npos;
      lines.push_back(stamped ? line.substr(colon + 2) : line);
      at = end + 1;
    }
    return lines;
  }

  // Compares whole lines, not parts of them, and reads the widget afresh on each call, so it can
  // serve as a condition while the event loop is pumped.
  static int CountLines(PluginInstance* This, const std::string& text) {
    int n = 0;
    for (auto& l : LogLines(This)) n += l == text;
    return n;
  }

  Display* display = nullptr;
  Widget top = nullptr, active = nullptr, connected = nullptr;
};

TEST_F(DialogTest, TogglesFollowTheConnectionsWithoutCallbacks) {
  PluginInstance* This = NewInstance();
  MakeWidgets(This);
  ASSERT_EQ(OpenServer(This), 0);
  EXPECT_TRUE(IsSet(active));
  Remote_ShutdownServer(Wp(This));
  EXPECT_FALSE(IsSet(active));

  // The last argument, notify, is False, so this preparation does not itself add to gCallbacks.
  XmToggleButtonSetState(connected, True, False);  // as the user's click left it
  int server = -1;
  int up = AddUpstream(This, &server);
  Remote_CloseClientSocket(Wp(This));
  close(up);
  EXPECT_FALSE(IsSet(connected));
  EXPECT_EQ(gCallbacks, 0);
  close(server);
}

TEST_F(DialogTest, PeerListHasOneItemPerPeer) {
  PluginInstance* This = NewInstance();
  MakeWidgets(This);
  int a = AddPeer(This);
  int b = AddPeer(This);
  RemoteServer& S = This->Remote.Server;
  // The strings are copied while the slots are filled, because the item text of slot 0 is needed
  // again after that peer has gone.
  std::string itemA = std::string(S.c_host[0]) + " (" + std::to_string(S.c_port[0]) + ")";
  std::string itemB = std::string(S.c_host[1]) + " (" + std::to_string(S.c_port[1]) + ")";
  EXPECT_EQ(Items(This), (std::vector<std::string>{itemA, itemB}));

  close(a);
  // The instance learns of the close through its event loop, so the list is looked at once the
  // slot is marked free.
  ASSERT_TRUE(PumpUntil([&] { return S.connected[0] == 0; }));
  EXPECT_EQ(Items(This), std::vector<std::string>{itemB});
  EXPECT_EQ(CountLines(This, "Deleting slot 0 (" + itemA + ") from list"), 1);

  Remote_ShutdownServer(Wp(This));
  EXPECT_TRUE(Items(This).empty());
  close(b);
}

TEST_F(DialogTest, ItemShowsAHighPortUnsigned) {
  PluginInstance* This = NewInstance();
  MakeWidgets(This);
  RemoteServer& S = This->Remote.Server;
  S.c_host[2] = MapStrdup("alpha");
  // 40000 is above 32767: held or printed as a signed 16-bit number it would appear as -25536.
  S.c_port[2] = 40000;
  Remote_AddToList(Wp(This), 2);
  EXPECT_EQ(Items(This), std::vector<std::string>{"alpha (40000)"});
  // Deleting acts only for a connected slot.
  Remote_DeleteFromList(Wp(This), 2);
  EXPECT_EQ(Items(This).size(), 1u);
  S.connected[2] = 1;
  Remote_DeleteFromList(Wp(This), 2);
  EXPECT_TRUE(Items(This).empty());
  // Takes the hand-made slot apart again: it never had a socket, so it must not look connected at
  // teardown, and the host string was allocated by this test.
  S.connected[2] = 0;
  MapStrFree(S.c_host[2]);
  S.c_host[2] = nullptr;
  S.c_port[2] = 0;
}

TEST_F(DialogTest, LogLines) {
  PluginInstance* This = NewInstance();
  MakeWidgets(This);

  // The recent-server list in one entry: the first line, then nine lines indented by 31.
  int server = -1;
  int up = AddUpstream(This, &server);
  int port = This->Remote.Client.port;
  auto lines = LogLines(This);
  auto it = std::find(lines.begin(), lines.end(),
                      "Remote Server List: 127.0.0.1:" + std::to_string(port));
  ASSERT_NE(it, lines.end());
  for (int i = 1; i <= 9; i++) {
    // Stops at the first missing line. Since it + i moves one step per round, it meets end()
    // exactly and is never dereferenced or advanced beyond it.
    ASSERT_NE(it + i, lines.end());
    EXPECT_EQ(*(it + i), std::string(31, ' ') + qelGlobal.RemoteDestinationHost[i] + ":" +
                             std::to_string(qelGlobal.RemoteDestinationPort[i]));
  }
  Remote_CloseClientSocket(Wp(This));
  close(up);
  close(server);

  // A text too long to send: one line, nothing sent.
  int peer = AddPeer(This);
  Pump(50);
  // Empties the socket of anything sent on joining, so that the empty read after the overlong text
  // shows that this call sent nothing.
  ReadBytes(peer, -1, 50);
  std::string longText(2000, 'u');
  Remote_StringMsg(Wp(This), RC_URL, longText.c_str());
  EXPECT_EQ(CountLines(This, "Remote_Msg: code 20: text longer than 1007 bytes, not sent"), 1);
  EXPECT_TRUE(ReadBytes(peer, -1, 50).empty());

  // A peer that sends 10 bytes of a header and leaves.
  Bytes part = RawMsg(40, Bytes(8, 1));
  // A header is 16 bytes, so the cut removes the whole payload and the last 6 header bytes.
  part.resize(10);
  WriteAll(peer, part);
  // Shutting down the sending side gives the instance an end of file after the 10 bytes, while the
  // test keeps its descriptor until the close below.
  shutdown(peer, SHUT_WR);
  ASSERT_TRUE(PumpUntil([&] { return This->Remote.Server.connected[0] == 0; }));
  EXPECT_EQ(CountLines(This, "Remote_Receive: msg header too short: 10 bytes"), 1);
  close(peer);

  // A refused peer.
  AllowHosts({"192.0.2.7"});
  int refused = ConnectTo(This->Remote.Server.port);
  // The TCP connect can succeed before the instance has looked at the address; the refusal appears
  // after the event loop has accepted the connection, hence the wait for the log line.
  ASSERT_TRUE(PumpUntil([&] { return CountLines(This, "Remote peer 127.0.0.1 refused") == 1; }));
  EXPECT_TRUE(HasStatus("Remote peer 127.0.0.1 refused"));
  close(refused);
}

// Popup shells with the widget names the receiver looks up, each toggle and scale counting
// its callbacks.
struct ValueWidgets {
  // lights is the RowColumn that holds the toggles, while intensities, views and player are
  // shells. Paths therefore start at different depths: "Lighting" below lights, but
  // "intensities_rowcol0.headlight" below intensities. Names are case-sensitive, and headLight and
  // headlight are two widgets.
  Widget lights, intensities, views, player, slider;

  static Widget Shell(Widget top, const char* name) {
    return XtCreatePopupShell(name, topLevelShellWidgetClass, top, nullptr, 0);
  }
  static Widget RowCol(Widget parent, const char* name) {
    Widget w = XmCreateRowColumn(parent, const_cast<char*>(name), nullptr, 0);
    XtManageChild(w);
    return w;
  }
  static void Toggles(Widget parent, std::initializer_list<const char*> names) {
    for (const char* n : names) {
      Widget t = XmCreateToggleButton(parent, const_cast<char*>(n), nullptr, 0);
      XtAddCallback(t, XmNvalueChangedCallback, CountCallback, nullptr);
      XtManageChild(t);
    }
  }
  static Widget Scale(Widget parent, const char* name, int max) {
    Arg args[2];
    XtSetArg(args[0], XmNminimum, 0);
    XtSetArg(args[1], XmNmaximum, max);
    Widget w = XmCreateScale(parent, const_cast<char*>(name), args, 2);
    // Motif reports a released slider and a moving one through separate callback lists, so both
    // are counted.
    XtAddCallback(w, XmNvalueChangedCallback, CountCallback, nullptr);
    XtAddCallback(w, XmNdragCallback, CountCallback, nullptr);
    XtManageChild(w);
    return w;
  }

  explicit ValueWidgets(Widget top) {
    lights = RowCol(Shell(top, "lights_shell"), "lights");
    Toggles(lights, {"Lighting", "headLight", "sceneLight", "ambientLight", "specularLight"});
    intensities = Shell(top, "intensities_shell");
    Widget rc = RowCol(intensities, "intensities_rowcol0");
    Toggles(rc, {"headlight", "scenelight", "ambientlight", "specularlight", "background"});
    for (const char* n : {"HeadlightScale", "ScenelightScale", "AmbientlightScale",
                          "SpecularlightScale", "BackgroundScale"})
      Scale(rc, n, 100);
    views = Shell(top, "views_shell");
    Toggles(RowCol(RowCol(views, "views_col"), "views_rowcol"),
            {"LoopCameras", "InterpolateCameras"});
    player = Shell(top, "playerDialog");
    Widget form = RowCol(player, "Form");
    Toggles(RowCol(form, "rowcol9"), {"force_speed", "reduce_complexity", "track_end"});
    slider = Scale(form, "slider", 100000);
  }

  // Stores pointers without passing on ownership. The widgets belong to the top shell, so they
  // outlive this struct, which has no destructor.
  void Attach(PluginInstance* This) const {
    This->Popup.Lights = lights;
    This->IntensitiesDialog.Shell = intensities;
    This->ViewsDialog.Shell = views;
    This->PlayerDialog.Shell = player;
    This->PlayerDialog.Slider = slider;
  }
};

// A path with dots names each level, and a leading asterisk skips levels, as in "*force_speed". A
// missing widget is recorded as a failure and reads as not set, so the test goes on instead of
// crashing.
bool ToggleSet(Widget parent, const char* path) {
  Widget w = XtNameToWidget(parent, path);
  EXPECT_NE(w, nullptr) << path;
  return w && XmToggleButtonGetState(w);
}

int ScaleValue(Widget parent, const char* path) {
  Widget w = XtNameToWidget(parent, path);
  EXPECT_NE(w, nullptr) << path;
  // -1 lies outside the scales' ranges, which begin at 0, so a missing widget cannot pass for a
  // real value.
  int v = -1;
  if (w) XmScaleGetValue(w, &v);
  return v;
}

// Received switches and values set the popup's and the dialogs' widgets that show them, and
// none of their callbacks runs.
TEST_F(DialogTest, ReceivedValuesSetTheirWidgetsWithoutCallbacks) {
  PluginInstance* This = NewInstance();
  ValueWidgets w(top);
  w.Attach(This);
  struct Shown {
    Widget parent;
    const char* path;
  };
  // The cases share one set of widgets, so their order counts. Toggles start off and are switched
  // on first; the last two cases switch lights off again, which would prove nothing without the
  // earlier ones. Likewise the background scale shows 46 before 500 arrives and must end at its
  // maximum, 100.
  struct Case {
    int code;
    int value;
    std::vector<Shown> toggles;
    std::vector<Shown> scales;
    int shown;  // the scales' value
  } cases[] = {
      {RC_TOGGLE_LIGHTING, 1, {{w.lights, "Lighting"}}, {}, 0},
      {RC_TOGGLE_HEAD_LIGHT, 1, {{w.lights, "headLight"}, {w.intensities, "intensities_rowcol0.headlight"}}, {}, 0},
      {RC_TOGGLE_SCENE_LIGHT, 1, {{w.lights, "sceneLight"}, {w.intensities, "intensities_rowcol0.scenelight"}}, {}, 0},
      {RC_TOGGLE_AMBIENT_LIGHT, 1, {{w.lights, "ambientLight"}, {w.intensities, "intensities_rowcol0.ambientlight"}}, {}, 0},
      {RC_TOGGLE_SPECULAR_LIGHT, 1, {{w.lights, "specularLight"}, {w.intensities, "intensities_rowcol0.specularlight"}}, {}, 0},
      {RC_TOGGLE_BACKGROUND, 1, {{w.intensities, "intensities_rowcol0.background"}}, {}, 0},
      {RC_LOOP_CAMERAS, 1, {{w.views, "views_col.views_rowcol.LoopCameras"}}, {}, 0},
      {RC_INTERPOLATE_CAMERAS, 1, {{w.views, "views_col.views_rowcol.InterpolateCameras"}}, {}, 0},
      {RC_TOGGLE_COMPLEXITY, 1, {{w.player, "*reduce_complexity"}}, {}, 0},
      {RC_TOGGLE_FORCE_SPEED, 1, {{w.player, "*force_speed"}}, {}, 0},
      {RC_HEAD_LIGHT_INTENSITY, 42, {}, {{w.intensities, "intensities_rowcol0.HeadlightScale"}}, 42},
      {RC_SCENE_LIGHT_INTENSITY, 43, {}, {{w.intensities, "intensities_rowcol0.ScenelightScale"}}, 43},
      {RC_AMBIENT_LIGHT_INTENSITY, 44, {}, {{w.intensities, "intensities_rowcol0.AmbientlightScale"}}, 44},
      {RC_SPECULAR_LIGHT_INTENSITY, 45, {}, {{w.intensities, "intensities_rowcol0.SpecularlightScale"}}, 45},
      {RC_BACKGROUND_INTENSITY, 46, {}, {{w.intensities, "intensities_rowcol0.BackgroundScale"}}, 46},
      {RC_BACKGROUND_INTENSITY, 500, {}, {{w.intensities, "intensities_rowcol0.BackgroundScale"}}, 100},
      {RC_TOGGLE_LIGHTING, 0, {{w.lights, "Lighting"}}, {}, 0},
      {RC_TOGGLE_HEAD_LIGHT, 0, {{w.lights, "headLight"}, {w.intensities, "intensities_rowcol0.headlight"}}, {}, 0},
  };
  int peer = AttachPair(This, 0);
  for (auto& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " value " + std::to_string(c.value));
    WriteAll(peer, RawMsg(uint8_t(c.code), IntWords({c.value})));
    // Calls the receiver directly on slot 0's socket, so each message has been handled when the
    // widgets are checked, without pumping the event loop.
    Remote_Receive(Wp(This), This->Remote.Server.sock[0]);
    for (auto& t : c.toggles) EXPECT_EQ(ToggleSet(t.parent, t.path), c.value != 0) << t.path;
    for (auto& sc : c.scales) EXPECT_EQ(ScaleValue(sc.parent, sc.path), c.shown) << sc.path;
  }
  EXPECT_EQ(gCallbacks, 0);
  close(peer);
}

// Play from a peer starts at this instance's own Player slider (milliseconds), not at the
// position the peer sent.
TEST_F(DialogTest, PlayFromAPeerStartsAtTheOwnSlider) {
  PluginInstance* This = NewInstance();
  ValueWidgets w(top);
  w.Attach(This);
  // XmScaleSetValue runs no callbacks, so the count stays at 0. 12500 ms is 12.5 s, which a float
  // holds exactly, so the equality below is sound; a start taken from the message would read 99.
  XmScaleSetValue(w.slider, 12500);
  int peer = AttachPair(This, 0);
  WriteAll(peer, RawMsg(RC_PLAY_STREAM, FloatWords({99.0f})));
  Remote_Receive(Wp(This), This->Remote.Server.sock[0]);
  EXPECT_EQ(This->con.npt_from, 12.5f);
  EXPECT_EQ(gCallbacks, 0);
  close(peer);
}

// Without a connection no sender writes a log line.
TEST_F(DialogTest, SendersWithoutConnectionLogNothing) {
  PluginInstance* This = NewInstance();
  MakeWidgets(This);
  SetPoses(This);
  for (auto& c : SenderCases()) c.send(Wp(This));
  EXPECT_EQ(Log(This), "");
  // With a peer, each one logs.
  int peer = AddPeer(This);
  // Joining may have written lines of its own, so the log is emptied before the senders' lines are
  // counted.
  XmTextSetString(This->InfoDialog.LogArea, const_cast<char*>(""));
  ViewCamRemote(Wp(This), 4);
  EXPECT_EQ(CountLines(This, "ViewCamRemote(4)"), 1);
  // The call passes just the 3; the 2.500000 in the logged line comes from state set beforehand,
  // not from an argument.
  SetScaleRemote(Wp(This), 3);
  EXPECT_EQ(CountLines(This, "SetScaleRemote(2.500000,3)"), 1);
  close(peer);
}

}  // namespace
