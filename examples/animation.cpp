// Writes the animation sample: a cube inside one Transform, moved round an octagon above a
// floor by one interpolator and turned about its vertical axis by another, both driven by one
// looping time sensor of 4 seconds. Until the animation is started (Time Sensor > Animate in
// the popup menu) the cube rests at the centre.
//   qelexample_animation FILE
#include <math.h>
#include <stdio.h>

#include <vector>

#include "sample.h"

namespace {

qelwrite::Material Paint(float r, float g, float b) {
  return sample::Shiny(sample::Paint(r, g, b), 0.4f, 40);
}

void Animation(qelwrite::SceneWriter& w) {
  qelwrite::Camera c;
  c.axis = {1, 0, 0};
  c.angle = -0.5f;  // from above and in front
  c.position = {0, 12 * sinf(0.5f), 12 * cosf(0.5f)};
  c.focalDistance = 12;
  w.CameraName("Above");
  w.Camera(c);
  // The floor, one unit down: placed by a ProjectionMatrix record until the animation starts,
  // by a Transform record from then on (each kind is ignored while the other is in force).
  w.Material(Paint(0.35f, 0.45f, 0.4f));
  w.ProjectionMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1});
  qelwrite::Transform down;
  down.translation = qelwrite::Vec3{0, -1, 0};
  w.Transform(down);
  w.Cube(8, 0.2f, 8);
  w.TransformEnd();
  // Until then the cube rests on the floor at the centre.
  w.ProjectionMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.3f, 0, 1});

  w.Material(Paint(0.95f, 0.55f, 0.15f));
  qelwrite::Transform t;
  t.translation = qelwrite::Vec3{0, 0, 0};
  t.rotation = qelwrite::Vec4{0, 1, 0, 0};
  qelwrite::TransformFields f = w.Transform(t);
  w.Cube(1.2f, 1.2f, 1.2f);
  w.TransformEnd();

  // Round an octagon of radius 2.5, back to the start at the end of the cycle.
  std::vector<qelwrite::Key> path, turn;
  for (int k = 0; k <= 8; k++) {
    const float a = float(M_PI) * float(k) / 4;
    path.push_back({float(k) / 8, {2.5f * sinf(a), -0.3f, 2.5f * cosf(a)}});
  }
  // One whole turn about the vertical axis per cycle.
  turn.push_back({0, {0, 1, 0, 0}});
  turn.push_back({1, {0, 1, 0, float(2 * M_PI)}});
  const size_t drives[] = {w.Interpolator(true, f.translation, path),
                           w.Interpolator(false, f.rotation, turn)};
  w.TimeSensor(0, true, drives, 4.0f);
}

}  // namespace

int main(int argc, char** argv) { return sample::WriteScene(argc, argv, Animation); }
