// The animation in a real drawing widget: a sensor's interpolator moves a Transform, the
// picture follows, and the frame loop ticks the sensor until its cycle ends.
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "../frame/frametest.h"
#include "../frame/pictures.h"
#include "animationtest.h"
#include "npdraw.h"
#include "nptimesensor.h"
#include "qelwrite.h"

namespace {

class AnimationTest : public FrameTest {
 protected:
  float X(size_t offset) {
    float v;
    memcpy(&v, rec->list[0].start + offset, sizeof v);
    return v;
  }
  double Column() {
    PaintInline();
    return MeanColumn(Shown());
  }
};

}  // namespace

TEST_F(AnimationTest, AnInterpolatorMovesTheCube) {
  SetWindow(160, 120);
  Animation a = MovingCube(1.0f, false);
  Deliver(a.doc);
  const double still = Column();
  ASSERT_GT(still, 0) << "the cube shows";
  EXPECT_NEAR(still, 80, 4);

  UpdateInterpolatorsAt(rec, SENSOR_PLAY, 100);
  EXPECT_EQ(X(a.translation), -2.0f);
  const double left = Column();
  UpdateInterpolatorsAt(rec, SENSOR_TICK, 100.5);
  EXPECT_EQ(X(a.translation), 0.0f);
  const double middle = Column();
  UpdateInterpolatorsAt(rec, SENSOR_TICK, 101.5);
  EXPECT_EQ(X(a.translation), 2.0f);
  EXPECT_EQ(rec->TimeSensor[0].enabled, 0);
  const double right = Column();
  EXPECT_LT(left, middle - 20);
  EXPECT_NEAR(middle, still, 2);
  EXPECT_GT(right, middle + 20);
  EXPECT_NEAR(middle - left, right - middle, 3);
}

// Played on the engine's clock, the frame loop ticks after every painted frame while sensor 0
// runs: the cube ends at the right, and the ticking stops with the cycle.
TEST_F(AnimationTest, TheFrameLoopTicksUntilTheCycleEnds) {
  SetWindow(160, 120);
  Animation a = MovingCube(0.3f, false);
  Deliver(a.doc);
  PaintInline();
  ASSERT_EQ(rec->MaxTimeSensor, 1);
  const int before = Mark();
  UpdateInterpolators(rec, SENSOR_PLAY);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (rec->TimeSensor[0].enabled && std::chrono::steady_clock::now() < end) RunFor(20);
  ASSERT_EQ(rec->TimeSensor[0].enabled, 0) << "the cycle ended";
  EXPECT_EQ(X(a.translation), 2.0f);
  RunFor(100);
  int paints = 0;
  for (int e : Events(before)) paints += e == MD_PAINT_START;
  EXPECT_GE(paints, 2) << "every tick asked for a picture";
  const int settled = Mark();
  RunFor(200);
  EXPECT_EQ(Mark(), settled) << "no more frames once the sensor stopped";
  EXPECT_GT(MeanColumn(Shown()), 100);
}
