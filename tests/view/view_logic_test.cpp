// Frustum bounds and antialiasing jitter of the view set-up.
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>

#include "npdraw.h"
#include "npview.h"

namespace {
void SetWall(qelFrustum& f, float hw, float hh, float tx, float ty, float tz) {
  memset(&f, 0, sizeof f);
  f.matrix[0] = f.matrix[5] = f.matrix[10] = f.matrix[15] = 1;
  f.matrix[12] = tx, f.matrix[13] = ty, f.matrix[14] = tz;
  f.half_width = hw;
  f.half_height = hh;
}
}  // namespace

TEST(Jitter, Tables) {
  float x, y;
  JitterOffset(8, 4, &x, &y);
  EXPECT_FLOAT_EQ(x, 0.8124f);
  EXPECT_FLOAT_EQ(y, 0.1875f);
  JitterOffset(8, 5, &x, &y);
  EXPECT_FLOAT_EQ(x, 0.9376f);
  JitterOffset(3, 1, &x, &y);  // no table of three: no jitter
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, 0.5f);
  JitterOffset(16, 15, &x, &y);
  EXPECT_FLOAT_EQ(x, 0.625f);
  EXPECT_FLOAT_EQ(y, 0.8125f);
  JitterOffset(4, 7, &x, &y);  // a pass beyond the table does not read past it
  EXPECT_EQ(x, 0.5f);
}

TEST(Frustum, MonoAndJitterByViewportPixels) {
  static WNDPROP t{};
  qelGlobal.viewDist = 35;
  t.width = 800, t.height = 400;
  t.AccSampleCount = 1;
  FrustumBounds f = ComputeFrustum(&t, 0, 0, 90.0, 2.0, 0.05, 50, 800, 400);
  EXPECT_NEAR(f.nearPlane, 1.75, 1e-9);
  EXPECT_NEAR(f.farPlane, 1750, 1e-9);
  EXPECT_NEAR(f.top, 1.75, 1e-9);
  EXPECT_NEAR(f.right, 3.5, 1e-9);
  EXPECT_EQ(f.zhead, 35);
  // Pass 4 of 8 moves by -0.3124 pixel horizontally and +0.3125 vertically of the viewport;
  // with a viewport half the window's width the shift is twice as large in frustum units.
  t.AccSampleCount = 8, t.AccSampleNumber = 4;
  FrustumBounds j = ComputeFrustum(&t, 0, 0, 90.0, 2.0, 0.05, 50, 400, 400);
  double px = (f.right - f.left) / 400, py = (f.top - f.bottom) / 400;
  EXPECT_NEAR(j.left - f.left, -0.3124 * px, 1e-9);
  EXPECT_NEAR(j.top - f.top, 0.3125 * py, 1e-9);
}

TEST(Frustum, StereoEyesOnAWall) {
  static WNDPROP t{};
  qelGlobal.viewDist = 35;
  qelGlobal.viewShift = 0;
  qelGlobal.eyeDist = 6.5f;
  SetWall(qelGlobal.frustum[0], 17.5f, 14, 0, 0, 0);
  t.AccSampleCount = 1;
  FrustumBounds l = ComputeFrustum(&t, 0, 1, 45, 1.25, 0.05, 50, 100, 100);
  FrustumBounds r = ComputeFrustum(&t, 1, 1, 45, 1.25, 0.05, 50, 100, 100);
  EXPECT_NEAR(l.xhead, 3.25, 1e-6);  // eye 0 shifted by +half the eye distance
  EXPECT_NEAR(r.xhead, -3.25, 1e-6);
  EXPECT_NEAR(l.zhead, 35, 1e-6);
  double ratio = 1.75 / 35;
  EXPECT_NEAR(l.left, (-3.25 - 1.25 * 14) * ratio, 1e-6);
  EXPECT_NEAR(l.right, (1.25 * 14 - 3.25) * ratio, 1e-6);
  EXPECT_NEAR(l.top, 14 * ratio, 1e-6);
  // The eye on the wall plane: no division by zero, the near plane's ratio is 1.
  SetWall(qelGlobal.frustum[0], 17.5f, 14, 0, 0, -35);
  FrustumBounds z = ComputeFrustum(&t, 0, 1, 45, 1.25, 0.05, 50, 100, 100);
  EXPECT_EQ(z.zhead, 0);
  EXPECT_NEAR(z.top, 14, 1e-6);
  // A wall matrix whose homogeneous row is zero does not divide by it.
  SetWall(qelGlobal.frustum[0], 17.5f, 14, 0, 0, 0);
  qelGlobal.frustum[0].matrix[15] = 0;
  FrustumBounds w = ComputeFrustum(&t, 0, 1, 45, 1.25, 0.05, 50, 100, 100);
  EXPECT_TRUE(std::isfinite(w.left) && std::isfinite(w.top));
}
