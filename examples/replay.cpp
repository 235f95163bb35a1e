// Writes the replay sample: a document with a floor and five named cameras on an arc
// around it, and five frame documents of a block that grows and changes colour from frame to
// frame. The page replays the frames in a loop, and the camera follows them: frame k is seen
// from camera k.
//   qelexample_replay DIR    writes DIR/replay.qel and DIR/replay-frame1.qel .. 5
#include <math.h>
#include <stdio.h>

#include <string>

#include "sample.h"

namespace {

constexpr int kFrames = 5;

using sample::At;
using sample::Save;

qelwrite::Material Paint(float r, float g, float b) {
  return sample::Shiny(sample::Paint(r, g, b), 0.3f, 30);
}

// A camera at distance d from the origin, looking at it from `tilt` radians above the floor
// and turned by `angle` about the vertical axis: the orientation is the turn about y after
// the tilt about x, as one axis and angle.
qelwrite::Camera OnTheArc(float angle, float tilt, float d) {
  const float cy = cosf(angle / 2), sy = sinf(angle / 2), cx = cosf(-tilt / 2), sx = sinf(-tilt / 2);
  const float w = cy * cx, x = cy * sx, y = sy * cx, z = -sy * sx;  // q_y(angle) q_x(-tilt)
  const float s = sqrtf(x * x + y * y + z * z);
  qelwrite::Camera c;
  c.axis = s > 0 ? qelwrite::Vec3{x / s, y / s, z / s} : qelwrite::Vec3{0, 0, 1};
  c.angle = 2 * atan2f(s, w);
  c.position = {d * cosf(tilt) * sinf(angle), d * sinf(tilt), d * cosf(tilt) * cosf(angle)};
  c.focalDistance = d;
  c.height = 0.7f;
  return c;
}

bool WriteDocument(const std::string& dir) {
  qelwrite::SceneWriter w;
  w.Header();
  for (int k = 1; k <= kFrames; k++) {
    w.CameraName("View " + std::to_string(k));
    w.Camera(OnTheArc(float(M_PI) * (float(k - 1) / float(kFrames - 1) - 0.5f) * 0.8f, 0.45f, 12));
  }
  w.Material(Paint(0.35f, 0.4f, 0.45f));
  w.ProjectionMatrix(At(0, -1.5f, 0));
  w.Cube(8, 0.2f, 8);  // the floor
  return Save(w, dir + "/replay.qel");
}

bool WriteFrame(const std::string& dir, int k) {
  const float t = float(k - 1) / float(kFrames - 1);
  const float side = 1.0f + 1.5f * t;
  qelwrite::SceneWriter w;
  w.Header();
  w.Material(Paint(0.9f - 0.6f * t, 0.3f + 0.4f * t, 0.2f + 0.7f * t));
  w.ProjectionMatrix(At(0, -1.4f + side / 2, 0));  // standing on the floor
  w.Cube(side, side, side);
  return Save(w, dir + "/replay-frame" + std::to_string(k) + ".qel");
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = sample::Argument(argc, argv, "DIR");
  if (!dir) return 2;
  if (!WriteDocument(dir)) return 1;
  for (int k = 1; k <= kFrames; k++)
    if (!WriteFrame(dir, k)) return 1;
  return 0;
}
