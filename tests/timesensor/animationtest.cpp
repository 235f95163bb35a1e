/*
 * Writes a document in which sensor 0 slides a cube along x, and reduces a painted picture to one
 * column number, so tests can compare where the cube stands.
 */
#include "../frame/pictures.h"
#include "animationtest.h"
#include "qelwrite.h"

Animation MovingCube(float interval, bool loop) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Transform t;
  t.translation = qelwrite::Vec3{0, 0, 0};
  qelwrite::TransformFields f = w.Transform(t);
  w.Cube(1.5f, 1.5f, 1.5f);
  w.TransformEnd();
  const qelwrite::Key keys[] = {{0, {-2, 0, 0}}, {1, {2, 0, 0}}};
  // The interpolator is written first because the sensor's record needs its offset.
  const size_t drives[] = {w.Interpolator(true, f.translation, keys)};
  w.TimeSensor(0, loop, drives, interval);
  return {w.str(), f.translation};
}

double MeanColumn(const Picture& p) {
  double sum = 0;
  long n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      if (!Near(p, x, y, p.at(0, 0, 0), p.at(0, 0, 1), p.at(0, 0, 2), 8)) {
        sum += x;
        n++;
      }
  return n ? sum / double(n) : -1;
}
