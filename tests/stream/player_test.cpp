// The reader's messages through the Xt event loop into real Motif widgets: the Player
// dialog's slider and frame fields, the growth notice in the log area, the Sequence
// toggles at the end of a session, the cache toggle, and the TIFF names of the frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>  // before the X headers, which define None

#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>

#include <X11/Shell.h>
#include <Xm/Frame.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "../core/coretest.h"
#include "connection.h"
#include "framedata.h"
#include "npdraw.h"
#include "streamtest.h"
#include "tools.h"

using ::testing::MatchesRegex;

namespace {

using Clock = std::chrono::steady_clock;

std::string Text(Widget w) {
  char* s = XmTextGetString(w);
  std::string r = s ? s : "";
  XtFree(s);
  return r;
}

int ScaleValue(Widget w, const char* resource) {
  int v = 0;
  XtVaGetValues(w, resource, &v, NULL);
  return v;
}

void CountCB(Widget, XtPointer client, XtPointer) { ++*static_cast<int*>(client); }

// An application with the widgets the handler updates, and a streaming instance that uses
// its application context.
class PlayerApp {
 public:
  PlayerApp() {
    int argc = 0;
    top_ = XtVaOpenApplication(&app_, "PlayerTest", nullptr, 0, &argc, nullptr, nullptr,
                               applicationShellWidgetClass, XmNwidth, 300, XmNheight, 200, NULL);
    if (!top_) return;
    Widget rc = XmCreateRowColumn(top_, const_cast<char*>("rc"), nullptr, 0);
    XtManageChild(rc);
    Arg args[1];
    XtSetArg(args[0], XmNeditMode, XmMULTI_LINE_EDIT);
    log_ = XmCreateScrolledText(rc, const_cast<char*>("log_area"), args, 1);
    XtManageChild(log_);
    for (Widget* t : {&stop_, &play_, &pause_}) {
      *t = XmCreateToggleButton(rc, const_cast<char*>("toggle"), nullptr, 0);
      XtManageChild(*t);
    }
    // The dialog's parts that the handler looks for by name; a frame named like the frame
    // field comes first, as in the dialog.
    player_ = XtVaCreatePopupShell("playerDialog", topLevelShellWidgetClass, top_, NULL);
    Widget prc = XmCreateRowColumn(player_, const_cast<char*>("player_rowcol"), nullptr, 0);
    XtManageChild(prc);
    Widget frame = XmCreateFrame(prc, const_cast<char*>("Frame"), nullptr, 0);
    XtManageChild(frame);
    Widget inner = XmCreateRowColumn(frame, const_cast<char*>("Row"), nullptr, 0);
    XtManageChild(inner);
    slider_ = XtVaCreateManagedWidget("slider", xmScaleWidgetClass, inner, XmNminimum, 0, XmNmaximum, 1000,
                                      XmNorientation, XmHORIZONTAL, NULL);
    frameText_ = XmCreateText(inner, const_cast<char*>("Frame"), nullptr, 0);
    framesText_ = XmCreateText(inner, const_cast<char*>("Frames"), nullptr, 0);
    cache_ = XmCreateToggleButton(inner, const_cast<char*>("Cache size (MB)"), nullptr, 0);
    for (Widget w : {frameText_, framesText_, cache_}) XtManageChild(w);
    XtAddCallback(cache_, XmNvalueChangedCallback, CountCB, &cacheCalls);
    XtRealizeWidget(top_);
    XtRealizeWidget(player_);

    PluginInstance* This = inst_.get();
    This->appContext = app_;
    This->NetscapeShell = top_;
    This->InfoDialog.LogArea = log_;
    This->PlayerDialog.Shell = player_;
    This->PlayerDialog.Slider = slider_;
    This->PlayerDialog.Frame = frameText_;
    This->PlayerDialog.MaxFrames = framesText_;
    This->con.stopbutton = stop_;
    This->con.playbutton = play_;
    This->con.pausebutton = pause_;
    This->con.ec = cache_;
  }
  ~PlayerApp() {
    PluginInstance* This = inst_.get();
    StopStream(This);
    This->InfoDialog.LogArea = nullptr;
    This->PlayerDialog = {};
    This->con.stopbutton = This->con.playbutton = This->con.pausebutton = This->con.ec = nullptr;
    This->appContext = nullptr;
    This->NetscapeShell = nullptr;
    if (top_) XtDestroyWidget(top_);
  }
  bool ok() const { return top_ != nullptr; }
  PluginInstance* get() const { return inst_.get(); }
  PluginInstance* operator->() const { return inst_.get(); }
  StreamInstance& instance() { return inst_; }

  // Runs the event loop until done or ms passed.
  bool Run(int ms, const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (done()) return true;
      if (XtAppPending(app_))
        XtAppProcessEvent(app_, XtIMAll);
      else
        usleep(2000);
    }
    return done();
  }

  Widget slider_ = nullptr, frameText_ = nullptr, framesText_ = nullptr, cache_ = nullptr;
  Widget log_ = nullptr, stop_ = nullptr, play_ = nullptr, pause_ = nullptr;
  int cacheCalls = 0;

 private:
  StreamInstance inst_;
  XtAppContext app_ = nullptr;
  Widget top_ = nullptr, player_ = nullptr;
};

TEST(Player, ASessionMovesTheDialogAndEndsWithTheStopToggle) {
  Server server({"--frames", "30"});
  ASSERT_TRUE(server.ok());
  PlayerApp app;
  ASSERT_TRUE(app.ok());
  ASSERT_EQ(app.instance().Parse(ScriptFor(server, 1, "FRAMES=30\nFRAMES_P_SEC=20\n")), 1);
  PluginInstance* This = app.get();
  PlayStream(This);
  ASSERT_EQ(This->con.status, STREAM_PLAYING);
  EXPECT_NE(This->con.datainputid, 0u);
  SetSequenceToggles(This);
  EXPECT_TRUE(XmToggleButtonGetState(app.play_));

  // The frame count of the Steering record sets the dialog's range.
  ASSERT_TRUE(app.Run(5000, [&] { return Text(app.framesText_) == "30"; }));
  EXPECT_EQ(ScaleValue(app.slider_, XmNmaximum), 1500);
  // Frames move the slider to the play time and show the frame number counted from 1.
  ASSERT_TRUE(app.Run(5000, [&] { return This->con.frame[0] >= 10; }));
  int32_t f = This->con.frame[0];
  EXPECT_EQ(Text(app.frameText_), std::to_string(f + 1));
  EXPECT_EQ(ScaleValue(app.slider_, XmNvalue), QepToInt(This->con.time[0] * 1000.0 + 0.5));
  // A held slider is left alone.
  This->con.sliderdrag = 1;
  XtVaSetValues(app.slider_, XmNvalue, 7, NULL);
  ASSERT_TRUE(app.Run(5000, [&] { return This->con.frame[0] >= f + 3; }));
  EXPECT_EQ(ScaleValue(app.slider_, XmNvalue), 7);
  This->con.sliderdrag = 0;

  // The server's stream ends after its 30 frames: the session ends by itself.
  ASSERT_TRUE(app.Run(10000, [&] { return This->con.status == STREAM_STOPPED; }));
  EXPECT_EQ(This->con.kpid, 0);
  EXPECT_EQ(This->con.datainputid, 0u);
  EXPECT_TRUE(XmToggleButtonGetState(app.stop_));
  EXPECT_FALSE(XmToggleButtonGetState(app.play_));
  EXPECT_FALSE(XmToggleButtonGetState(app.pause_));
  EXPECT_EQ(Text(app.frameText_), "30");
}

TEST(Player, TheGrowthOfTheBuffersIsLoggedByTheBrowserProcess) {
  Server server({"--frames", "2", "--frame-bytes", "1500000"});
  ASSERT_TRUE(server.ok());
  PlayerApp app;
  ASSERT_TRUE(app.ok());
  ASSERT_EQ(app.instance().Parse(ScriptFor(server, 1)), 1);
  PluginInstance* This = app.get();
  ASSERT_EQ(This->listr[0].allocated, 1048576);
  PlayStream(This);
  ASSERT_EQ(This->con.status, STREAM_PLAYING);
  ASSERT_TRUE(app.Run(10000, [&] { return This->con.status == STREAM_STOPPED; }));
  EXPECT_THAT(Text(app.log_), MatchesRegex("[0-9]+\\.[0-9]{6}: Increased list: 2097152 bytes\\.\n"));
  EXPECT_EQ(This->list[0].allocated, 2097152);
  EXPECT_EQ(This->con.framenr[0], 1);
}

TEST(Player, AFullCacheSwitchesTheToggleOffWithoutItsCallback) {
  Server server({"--frames", "1000", "--frame-bytes", "300000"});
  ASSERT_TRUE(server.ok());
  PlayerApp app;
  ASSERT_TRUE(app.ok());
  ASSERT_EQ(app.instance().Parse(ScriptFor(server, 1, "FRAMES_P_SEC=50\n")), 1);
  PluginInstance* This = app.get();
  This->con.enable_cache = 1;
  This->con.cache_size = 1;
  XmToggleButtonSetState(app.cache_, True, False);
  testing::internal::CaptureStderr();
  PlayStream(This);
  ASSERT_EQ(This->con.status, STREAM_PLAYING);
  ASSERT_TRUE(app.Run(10000, [&] { return This->con.status == STREAM_STOPPED; }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quelmar: Cache full - disable caching\n");
  EXPECT_FALSE(XmToggleButtonGetState(app.cache_));
  EXPECT_EQ(app.cacheCalls, 0);
  EXPECT_EQ(This->con.enable_cache, 0);
  EXPECT_EQ(This->con.c[0].is_cached, nullptr);  // released by the error exit
  EXPECT_EQ(This->con.kpid, 0);
}

TEST(Player, EveryShownFrameIsNamedForItsTiffFile) {
  Server server({"--frames", "1000"});
  ASSERT_TRUE(server.ok());
  PlayerApp app;
  ASSERT_TRUE(app.ok());
  ASSERT_EQ(app.instance().Parse(ScriptFor(server, 1, "FRAMES_P_SEC=20\n")), 1);
  PluginInstance* This = app.get();
  Connection& con = This->con;
  con.writetiff = 1;
  snprintf(con.tiff_name, sizeof con.tiff_name, "frame");
  snprintf(con.tiff_end, sizeof con.tiff_end, ".tif");
  con.tiffcounter = 4;
  StatusLines().clear();
  PlayStream(This);
  ASSERT_EQ(con.status, STREAM_PLAYING);
  ASSERT_TRUE(app.Run(5000, [&] { return con.frame[0] >= 5; }));
  // Nothing paints here, so the newest name is pending; each name is that of the frame shown
  // before the counters moved on.
  ASSERT_NE(This->SaveAsFile, nullptr);
  EXPECT_THAT(This->SaveAsFile, MatchesRegex("frame[0-9]{4}\\.tif"));
  int named = 0;
  for (const std::string& l : StatusLines())
    if (l.rfind("Frame Nr. ", 0) == 0) {
      named++;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, std::regex("Frame Nr\\. ([0-9]+): frame([0-9]{4,})\\.tif"))) << l;
      EXPECT_EQ(std::stoi(m[1]), std::stoi(m[2])) << l;
    }
  EXPECT_GE(named, 4);
  StopStream(This);
  MapStrFree(This->SaveAsFile);
  This->SaveAsFile = nullptr;
}

}  // namespace
