// The streaming popup menu and the transport commands: the tree against its table, the
// Sequence toggles in every play state, Play, Pause and Stop chosen with XTest from the
// popup and the Player's buttons (what the server and a cooperation peer receive), a peer's
// commands, and a server that dies.
#include <gtest/gtest.h>  // before the X headers, which define None

#include <arpa/inet.h>
#include <string.h>

#include <sstream>

#include <Xm/PushB.h>
#include <Xm/Scale.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "connection.h"
#include "npdraw.h"
#include "npxwin.h"
#include "npxwinqep.h"
#include "remote.h"
#include "streamuitest.h"

namespace {

// Rows of a dump without the entries of the pulldowns below the top level.
std::string TopLevel(const std::string& dump) {
  std::istringstream in(dump);
  std::string out, line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != ' ') out += line + "\n";
  return out;
}

// The rows of the pulldown below the top-level cascade `name`, unindented once.
std::string PulldownRows(const std::string& dump, const std::string& name) {
  std::istringstream in(dump);
  std::string out, line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != ' ') {
      inside = line.rfind("C " + name + " ", 0) == 0;
      continue;
    }
    if (inside) out += line.substr(2) + "\n";
  }
  return out;
}

TEST_F(StreamUi, PopupTreeFollowsItsTable) {
  const std::string dump = Dump(BuildMenu(), false);
  EXPECT_EQ(TopLevel(dump),
            "P openQEL \"Quelmar 1.8.3\"\n"
            "S separator\n"
            "C pointerMode \"Pointer Mode\"\n"
            "C views \"Views\"\n"
            "C sequence \"Sequence\"\n"
            "C lights \"Lights\"\n"
            "C presentation \"Presentation\"\n"
            "C options \"Options\"\n"
            "C info \"Info\"\n"
            "S separator\n"
            "P openKRD \"Made by the Quelmar developers\"\n");
  EXPECT_EQ(PulldownRows(dump, "sequence"),
            "[Quelmar Pulldown radio]\n"
            "T play \"Play\" d=0\n"
            "T pause \"Pause\" d=0\n"
            "T stop \"Stop\" d=0\n"
            "S separator\n"
            "P streamingControl \"Streaming Control\"\n"
            "S separator\n"
            "P streamingControl \"Steering Control\"\n");
  Widget popup = rec->Popup.MainMenu;
  EXPECT_EQ(XtName(popup), std::string("QuelmarS Popup"));
  // The shared pulldowns are the scene popup's, found by other commands through the fields.
  EXPECT_EQ(rec->Popup.Views, SubMenu(Child(popup, "views")));
  EXPECT_EQ(rec->Popup.Lights, SubMenu(Child(popup, "lights")));
  EXPECT_NE(Child(rec->Popup.Lights, "headLight"), nullptr);
}

TEST_F(StreamUi, TimeSensorOnlyWithTimeSensorsSequenceAlways) {
  rec->SceneCount = 0;
  EXPECT_EQ(Child(BuildMenu(), "timeSensor"), nullptr);
  EXPECT_NE(Child(rec->Popup.MainMenu, "sequence"), nullptr);
  rec->MaxTimeSensor = 1;
  Widget menu = BuildMenu();
  ASSERT_NE(Child(menu, "timeSensor"), nullptr);
  EXPECT_NE(Child(menu, "sequence"), nullptr);
  rec->MaxTimeSensor = 0;
}

TEST_F(StreamUi, TogglesShowEveryPlayState) {
  struct Case {
    int status;
    const char* shown;
  } cases[] = {{STREAM_STOPPED, "stop"},
               {STREAM_PAUSED, "pause"},
               {STREAM_PLAYING, "play"},
               {STREAM_CACHE_PLAYING, ""}};
  for (const Case& c : cases) {
    rec->con.status = c.status;
    Widget sequence = SubMenu(Child(BuildMenu(), "sequence"));
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(rec->con.playbutton, Child(sequence, "play"));
    EXPECT_EQ(rec->con.pausebutton, Child(sequence, "pause"));
    EXPECT_EQ(rec->con.stopbutton, Child(sequence, "stop"));
    EXPECT_EQ(Toggles(), c.shown) << "status " << c.status;
  }
  rec->con.status = STREAM_STOPPED;
  // The toggles go with their pulldown: the next popup's replace them, the instance's end
  // clears them.
  Widget old = rec->con.playbutton;
  BuildMenu();
  EXPECT_NE(rec->con.playbutton, old);
  DestroyMenuPulldowns(rec);
  EXPECT_EQ(rec->con.playbutton, nullptr);
  EXPECT_EQ(rec->con.pausebutton, nullptr);
  EXPECT_EQ(rec->con.stopbutton, nullptr);
}

// Play, Pause, Play, Stop chosen in the popup, in this order: each sends one request, the
// peer gets only the chosen command's code, and the toggles show the new state.
TEST_F(StreamUi, TransportFromThePopup) {
  Serve(1, "FRAMES=400\nFRAMES_P_SEC=20\n");
  LoopbackPeer peer(rec);
  ASSERT_TRUE(peer.connected());
  rec->con.npt_from = 3.0f;
  struct Step {
    const char* entry;
    const char* request;
    int status;
    int code;
    const char* shown;
  } steps[] = {
      {"play", "PLAY ", STREAM_PLAYING, RC_PLAY_STREAM, "play"},
      {"pause", "PAUSE ", STREAM_PAUSED, RC_PAUSE_STREAM, "pause"},
      {"play", "PLAY ", STREAM_PLAYING, RC_PLAY_STREAM, "play"},
      {"stop", "TEARDOWN ", STREAM_STOPPED, RC_STOP_STREAM, "stop"},
  };
  for (const Step& s : steps) {
    const size_t before = Lines(s.request).size();
    int reports = 0;
    ASSERT_TRUE(Choose({"sequence", s.entry}, &reports)) << s.entry;
    EXPECT_TRUE(WaitStatus(s.status)) << s.entry;
    EXPECT_TRUE(WaitLines(s.request, before + 1)) << s.entry;
    EXPECT_EQ(Lines(s.request).size(), before + 1) << "one request for " << s.entry;
    EXPECT_EQ(peer.Codes(), std::vector<int>{s.code}) << "the peer gets only " << s.entry;
    if (s.code == RC_PLAY_STREAM) {
      ASSERT_EQ(peer.Payloads().size(), 1u);
      float from = ntohf(htonl(uint32_t(peer.Payloads()[0][0])));
      EXPECT_EQ(from, 3.0f) << "the peer gets the start position";
    }
    EXPECT_EQ(Toggles(), s.shown) << s.entry;
  }
  EXPECT_EQ(Lines("SETUP ").size(), 1u) << "a play while paused sets nothing up";
}

// The Player's PLAY button with the slider at 12500: the instance plays from 12.5 s while
// the peer gets the position it had before; PAUSE and STOP act on every press.
TEST_F(StreamUi, TransportFromThePlayerButtons) {
  Serve(1, "FRAMES=400\nFRAMES_P_SEC=20\n");
  LoopbackPeer peer(rec);
  ASSERT_TRUE(peer.connected());
  rec->con.npt_from = 2.0f;
  BuildMenu();  // the Sequence toggles exist
  PopupPlayer(rec);
  Widget shell = rec->PlayerDialog.Shell;
  ASSERT_NE(shell, nullptr);
  Pump();
  XmScaleSetValue(rec->PlayerDialog.Slider, 12500);
  Widget play = Descendant(shell, "*PLAY");
  ASSERT_NE(play, nullptr);
  ClickAt(play, 0.5, 0.5);
  ASSERT_TRUE(WaitStatus(STREAM_PLAYING));
  EXPECT_EQ(rec->con.npt_from, 12.5f);
  EXPECT_TRUE(WaitLines("Range: npt=12-", 1)) << "PLAY from 12.5 s";
  std::vector<int> codes = peer.Codes();
  ASSERT_EQ(codes, std::vector<int>{RC_PLAY_STREAM});
  EXPECT_EQ(ntohf(htonl(uint32_t(peer.Payloads()[0][0]))), 2.0f) << "the previous position";
  EXPECT_EQ(Toggles(), "play");

  ClickAt(Descendant(shell, "*PAUSE"), 0.5, 0.5);
  EXPECT_TRUE(WaitStatus(STREAM_PAUSED));
  EXPECT_EQ(peer.Codes(), std::vector<int>{RC_PAUSE_STREAM});
  EXPECT_EQ(Toggles(), "pause");
  ClickAt(Descendant(shell, "*STOP"), 0.5, 0.5);
  EXPECT_TRUE(WaitStatus(STREAM_STOPPED));
  EXPECT_EQ(peer.Codes(), std::vector<int>{RC_STOP_STREAM});
  EXPECT_EQ(Toggles(), "stop");
}

// A peer's Play, Pause and Stop: the same commands, nothing is sent back, and a Play without
// the Player dialog starts at the instance's own start position, not at the peer's.
TEST_F(StreamUi, CommandsOfAPeer) {
  Serve(1, "FRAMES=400\nFRAMES_P_SEC=20\n");
  LoopbackPeer peer(rec);
  ASSERT_TRUE(peer.connected());
  BuildMenu();
  rec->con.npt_from = 7.0f;
  auto apply = [&](uint8_t code, float value) {
    uint8_t msg[REMOTE_HEADER_SIZE + 4];
    Remote_Header(rec->WndProp, reinterpret_cast<Remote_Cmd*>(msg), code, 4);
    // From another instance: its own origin.
    reinterpret_cast<Remote_Cmd*>(msg)->addr = htonl(0x7f000063);
    uint32_t w = htonf(value);
    memcpy(msg + REMOTE_HEADER_SIZE, &w, 4);
    Remote_Apply(rec->WndProp, REMOTE_UPSTREAM, msg, int(sizeof msg));
    Pump();
  };
  apply(RC_PLAY_STREAM, 99.0f);
  EXPECT_EQ(rec->con.status, STREAM_PLAYING);
  EXPECT_EQ(rec->con.npt_from, 7.0f);
  EXPECT_TRUE(WaitLines("Range: npt=7-", 1));
  EXPECT_EQ(Toggles(), "play");
  apply(RC_PAUSE_STREAM, 0);
  EXPECT_EQ(rec->con.status, STREAM_PAUSED);
  EXPECT_EQ(Toggles(), "pause");
  apply(RC_STOP_STREAM, 0);
  EXPECT_EQ(rec->con.status, STREAM_STOPPED);
  EXPECT_EQ(Toggles(), "stop");
  EXPECT_TRUE(peer.Codes().empty()) << "a peer's command is not sent back";
}

TEST_F(StreamUi, AServerThatDiesLeavesStopSet) {
  Serve(1, "FRAMES=4000\nFRAMES_P_SEC=20\n");
  ASSERT_TRUE(Choose({"sequence", "play"}));
  ASSERT_TRUE(WaitStatus(STREAM_PLAYING));
  BuildMenu();  // a fresh pulldown shows Play
  EXPECT_EQ(Toggles(), "play");
  server->Kill();
  EXPECT_TRUE(WaitStatus(STREAM_STOPPED));
  EXPECT_EQ(Toggles(), "stop");
}

}  // namespace
