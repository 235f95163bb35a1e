// The Sequence and Time Sensor pulldowns of the popup menu, chosen with XTest on an instance
// with a real drawing widget: the sequence entries request their frames from the browser,
// the frames that arrive through the intake are swapped in and painted; a time sensor started
// from the menu moves its Transform in the picture, Stop holds it and Reset brings it back.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <Xm/TextF.h>

#include "../intake/intaketest.h"
#include "../frame/pictures.h"
#include "../timesensor/animationtest.h"
#include "sequencetest.h"
#include "coretest.h"
#include "menutest.h"
#include "npdraw.h"
#include "npsequence.h"
#include "qelwrite.h"
#include "symqel.h"

namespace {

enum Hue { RED, GREEN, BLUE };

// A frame: a cube lit in one colour.
std::string ColouredCube(Hue hue) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Material m;
  m.ambient = {0, 0, 0, 1};
  m.diffuse = {hue == RED ? 0.9f : 0.05f, hue == GREEN ? 0.9f : 0.05f, hue == BLUE ? 0.9f : 0.05f,
               1};
  w.Material(m);
  w.Cube(1.5f, 1.5f, 1.5f);
  return w.str();
}

// The hue most of the drawn pixels show; -1 when the picture is only background (its top
// left corner).
int ShownHue(const Picture& p) {
  long count[3] = {0, 0, 0};
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      if (Near(p, x, y, p.at(0, 0, 0), p.at(0, 0, 1), p.at(0, 0, 2), 8)) continue;
      int c = 0;
      for (int k = 1; k < 3; k++)
        if (p.at(x, y, k) > p.at(x, y, c)) c = k;
      count[c]++;
    }
  int best = 0;
  for (int k = 1; k < 3; k++)
    if (count[k] > count[best]) best = k;
  return count[best] > 200 ? best : -1;
}

}  // namespace

// An instance made again with embed parameters, under the recording browser, in the menu
// fixture's drawing widget.
class SequenceMenuTest : public MenuTest {
 protected:
  // The document (a blue cube) with these parameters is painted; its first complete paint
  // asks for the sequence's first frame, which arrives as `first` and is shown.
  void Start(const std::vector<std::pair<const char*, const char*>>& params, const char* url,
             Hue first) {
    NPP_SetWindow(&npp, nullptr);
    NPP_Destroy(&npp, nullptr);
    rec = nullptr;
    StartRecordingBrowser();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar", params), NPERR_NO_ERROR);
    rec = Record(&npp);
    ASSERT_NE(rec, nullptr);
    SetWindow(kWidth, kHeight);
    if (before_) before_();
    Deliver(ColouredCube(BLUE));
    Redraw(rec->WndProp);
    ASSERT_EQ(ShownHue(Now()), BLUE) << "the document shows";
    ASSERT_EQ(Requested(), std::vector<std::string>{url}) << "the first paint asks for it";
    Arrive(first);
    ASSERT_EQ(ShownHue(Now()), first);
  }
  // The URLs asked for since the last call.
  std::vector<std::string> Requested() {
    std::vector<std::string> r = TakeRequests();
    if (!r.empty()) last_ = r.back();
    return r;
  }
  // The frame asked for last arrives through the intake; runs the loop until it is swapped
  // in and painted.
  void Arrive(Hue hue) {
    Requested();
    ASSERT_FALSE(last_.empty()) << "no frame was asked for";
    {
      Stream s(&npp, "http://h/" + last_);
      ASSERT_EQ(s.opened(), NPERR_NO_ERROR);
      s.Send(ColouredCube(hue), {4096});
    }
    EXPECT_EQ(rec->list[1].pending, 0) << "the frame is no longer on its way";
    ASSERT_TRUE(PumpUntil([&] {
      return !rec->DelayedSwapScenesTimer && !rec->SwapScenesRedraw && !rec->DelayedRedrawTimer;
    }));
  }
  Picture Now() {
    PumpUntil([&] { return rec->DelayedRedrawTimer == 0; });
    return Shown();
  }
  std::string last_;
  std::function<void()> before_;  // run once the window is there, before the document
};

// First, Next and Previous Frame request the frames they name, one at a time; each arrives
// and shows; Next at the last and Previous at the first frame ask for nothing.
TEST_F(SequenceMenuTest, StepsThroughTheFrames) {
  Start({{"SEQUENCE", "f%02d.qel;1-3"}, {"BGCOLOR", "#000000"}}, "f01.qel", RED);
  struct Step {
    const char* entry;
    std::vector<std::string> urls;  // none: nothing is asked for
    Hue arrives;
  };
  const Step steps[] = {
      {"frameNext", {"f02.qel"}, GREEN}, {"frameNext", {"f03.qel"}, RED},
      {"frameNext", {}, RED},            {"framePrev", {"f02.qel"}, BLUE},
      {"firstFrame", {"f01.qel"}, GREEN}, {"framePrev", {}, GREEN},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.entry);
    ASSERT_TRUE(Choose({"sequence", s.entry}));
    ASSERT_EQ(Requested(), s.urls);
    if (s.urls.empty()) {
      EXPECT_EQ(rec->list[1].pending, 0);
      RunFor(100);
      EXPECT_EQ(ShownHue(Now()), s.arrives) << "the frame stays";
      continue;
    }
    EXPECT_EQ(rec->list[1].pending, 1);
    // While the frame is on its way, the entries ask for nothing more.
    ASSERT_TRUE(Choose({"sequence", "frameNext"}));
    ASSERT_TRUE(Choose({"sequence", "firstFrame"}));
    EXPECT_TRUE(Requested().empty());
    Arrive(s.arrives);
    EXPECT_EQ(ShownHue(Now()), s.arrives);
  }
}

// Replay Sequence asks for every frame after the one before was painted and ends on the
// last; its toggle follows.
TEST_F(SequenceMenuTest, ReplayEndsOnTheLastFrame) {
  Start({{"SEQUENCE", "r%d.qel;1-4"}, {"BGCOLOR", "#000000"}}, "r1.qel", RED);
  ASSERT_TRUE(Choose({"sequence", "framesReplay"}));
  EXPECT_EQ(rec->PlaySequence, 1);
  EXPECT_TRUE(IsSet(Find(BuildMenu(), {"sequence", "framesReplay"})));
  EXPECT_EQ(Requested(), std::vector<std::string>{"r2.qel"});
  const Hue hues[] = {GREEN, BLUE, RED};
  std::vector<std::string> asked;
  for (Hue hue : hues) {
    Arrive(hue);
    EXPECT_EQ(ShownHue(Now()), hue);
    // The painted frame asked for the next one.
    PumpUntil([&] { return RequestsWaiting() || !rec->PlaySequence; }, 3000);
    std::vector<std::string> r = Requested();
    asked.insert(asked.end(), r.begin(), r.end());
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"r3.qel", "r4.qel"}));
  EXPECT_EQ(rec->PlaySequence, 0) << "replay ended on the last frame";
  EXPECT_EQ(rec->list[1].nr, 4);
  EXPECT_FALSE(IsSet(Find(BuildMenu(), {"sequence", "framesReplay"})));
}

// With LOOPSEQUENCE, replay goes on past the last frame with the first one; switched off
// from the menu it asks for nothing more after the frame on its way.
TEST_F(SequenceMenuTest, LoopingReplaySwitchedOffStops) {
  Start({{"SEQUENCE", "s%d.qel;1-2"}, {"LOOPSEQUENCE", nullptr}, {"BGCOLOR", "#000000"}},
        "s1.qel", RED);
  ASSERT_TRUE(Choose({"sequence", "framesReplay"}));
  ASSERT_EQ(Requested(), std::vector<std::string>{"s2.qel"});
  Arrive(GREEN);
  ASSERT_TRUE(PumpUntil([&] { return RequestsWaiting(); }, 3000));
  ASSERT_EQ(Requested(), std::vector<std::string>{"s1.qel"}) << "the loop starts again";
  EXPECT_EQ(rec->PlaySequence, 1);
  ASSERT_TRUE(Choose({"sequence", "framesReplay"}));
  EXPECT_EQ(rec->PlaySequence, 0);
  Arrive(BLUE);
  EXPECT_EQ(ShownHue(Now()), BLUE);
  RunFor(200);
  EXPECT_TRUE(Requested().empty());
}

// Every frame request shows the first entry's frame number in the Sequence Control dialog's
// field (a text field of the test's stands in for it).
TEST_F(SequenceMenuTest, TheDialogsFieldFollowsTheRequests) {
  Widget field = nullptr;
  before_ = [&] {
    field = XtVaCreateWidget("text1", xmTextFieldWidgetClass, form, NULL);
    rec->SequenceDialog.FrameText = field;
  };
  auto text = [&] {
    char* t = XmTextFieldGetString(field);
    std::string s = t ? t : "";
    XtFree(t);
    return s;
  };
  Start({{"SEQUENCE", "d%d.qel;4-6"}}, "d4.qel", RED);
  EXPECT_EQ(text(), "4");
  ASSERT_TRUE(Choose({"sequence", "frameNext"}));
  EXPECT_EQ(text(), "5");
  Arrive(GREEN);
  ASSERT_TRUE(Choose({"sequence", "framePrev"}));
  EXPECT_EQ(text(), "4");
  Arrive(RED);
  rec->SequenceDialog.FrameText = nullptr;
  XtDestroyWidget(field);
}

class TimeSensorMenuTest : public MenuTest {
 protected:
  float X() {
    float v;
    memcpy(&v, rec->list[0].start + anim.translation, sizeof v);
    return v;
  }
  double Column() {
    PumpUntil([&] { return rec->DelayedRedrawTimer == 0; });
    return MeanColumn(Shown());
  }
  void Load(float interval, bool loop) {
    anim = MovingCube(interval, loop);
    Deliver(anim.doc);
    Redraw(rec->WndProp);
    still = Column();
    ASSERT_NEAR(still, kWidth / 2, 6) << "before it starts the cube stands in the middle";
    ASSERT_EQ(rec->MaxTimeSensor, 1) << "the walk registered the sensor";
  }
  Animation anim;
  double still = 0;
};

// Animate runs the sensor's cycle in the frame loop: the cube ends at the right and the
// loop stops asking for frames; the toggles follow the sensor.
TEST_F(TimeSensorMenuTest, AnimateMovesTheCube) {
  Load(0.4f, false);
  ASSERT_TRUE(Choose({"timeSensor", "playTimeSensorCB"}));
  ASSERT_TRUE(PumpUntil([&] { return rec->TimeSensor[0].enabled == 0; }, 10000))
      << "the cycle ended";
  EXPECT_EQ(X(), 2.0f);
  const double right = Column();
  EXPECT_GT(right, still + 30) << "the cube moved to the right";
  const int settled = Mark();
  RunFor(200);
  EXPECT_EQ(Mark(), settled) << "no more frames once the sensor stopped";
  Widget menu = BuildMenu();
  EXPECT_FALSE(IsSet(Find(menu, {"timeSensor", "playTimeSensorCB"})));
  EXPECT_TRUE(IsSet(Find(menu, {"timeSensor", "stopTimeSensorCB"})));
}

// Stop holds a looping animation where it is; Reset brings the cube back to its first key
// and shows it there; Animate starts it again.
TEST_F(TimeSensorMenuTest, StopHoldsAndResetReturns) {
  Load(4.0f, true);
  ASSERT_TRUE(Choose({"timeSensor", "playTimeSensorCB"}));
  EXPECT_EQ(rec->TimeSensor[0].enabled, 1);
  EXPECT_TRUE(IsSet(Find(BuildMenu(), {"timeSensor", "playTimeSensorCB"})));
  ASSERT_TRUE(PumpUntil([&] { return X() > -1.5f; }, 5000)) << "the cube moves";
  ASSERT_TRUE(Choose({"timeSensor", "stopTimeSensorCB"}));
  EXPECT_EQ(rec->TimeSensor[0].enabled, 0);
  const float held = X();
  const double heldColumn = Column();
  RunFor(300);
  EXPECT_EQ(X(), held) << "stopped, the sensor writes nothing";
  EXPECT_NEAR(Column(), heldColumn, 1);

  ASSERT_TRUE(Choose({"timeSensor", "resetTimeSensor"}));
  EXPECT_EQ(X(), -2.0f);
  const double left = Column();
  EXPECT_LT(left, still - 30) << "the cube stands at the left";
  EXPECT_LT(left, heldColumn - 5);

  ASSERT_TRUE(Choose({"timeSensor", "playTimeSensorCB"}));
  ASSERT_TRUE(PumpUntil([&] { return X() > -1.5f; }, 5000)) << "it moves again";
  ASSERT_TRUE(Choose({"timeSensor", "stopTimeSensorCB"}));
}


namespace {

// Pixels that differ between two pictures of one size by more than a little.
long Changed(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++)
      n += !Near(b, x, y, a.at(x, y, 0), a.at(x, y, 1), a.at(x, y, 2), 24);
  return n;
}

}  // namespace

// The sample page's animation starts from the Time Sensor pulldown and moves its cube.
TEST_F(TimeSensorMenuTest, TheSampleAnimationStartsFromTheMenu) {
  const std::string doc = ReadFile(QEL_BUILD_DIR "/share/quelmar/examples/animation.qel");
  ASSERT_FALSE(doc.empty());
  Deliver(doc);
  Redraw(rec->WndProp);
  PumpUntil([&] { return rec->DelayedRedrawTimer == 0; });
  ASSERT_GT(rec->MaxTimeSensor, 0);
  const Picture before = Shown();
  ASSERT_TRUE(Choose({"timeSensor", "playTimeSensorCB"}));
  EXPECT_TRUE(PumpUntil([&] { return Changed(before, Shown()) > 500; }, 5000))
      << "the cube moves";
  ASSERT_TRUE(Choose({"timeSensor", "stopTimeSensorCB"}));
  EXPECT_EQ(rec->TimeSensor[0].enabled, 0);
}
