/*
 * Turns one build function into a finished document: WriteScene takes the file name from Argument,
 * writes the header before build runs, and hands the writer to Save. The other helpers compute
 * materials, matrices and cameras that build functions pass to the writer.
 */
#include "sample.h"

#include <math.h>
#include <stdio.h>

namespace sample {

const char* Argument(int argc, char** argv, const char* what) {
  if (argc == 2) return argv[1];
  fprintf(stderr, "usage: %s %s\n", argc > 0 ? argv[0] : "sample", what);
  return nullptr;
}

bool Save(const qelwrite::SceneWriter& w, const std::string& path) {
  if (w.Save(path)) return true;
  perror(path.c_str());
  return false;
}

int WriteScene(int argc, char** argv, const std::function<void(qelwrite::SceneWriter&)>& build) {
  const char* file = Argument(argc, argv, "FILE");
  if (!file) return 2;
  qelwrite::SceneWriter w;
  w.Header();
  build(w);
  return Save(w, file) ? 0 : 1;
}

qelwrite::Material Paint(float r, float g, float b, float glow) {
  qelwrite::Material m;
  m.ambient = {r * 0.3f, g * 0.3f, b * 0.3f, 1};
  m.diffuse = {r, g, b, 1};
  m.emission = {r * glow, g * glow, b * glow, 1};
  return m;
}

qelwrite::Material Shiny(qelwrite::Material m, float specular, float shininess) {
  m.specular = {specular, specular, specular, 1};
  m.shininess = shininess;
  return m;
}

qelwrite::Matrix At(float x, float y, float z) {
  // The translation stands in the last four of the sixteen values.
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

qelwrite::Camera Looking(qelwrite::Vec3 axis, float angle, float d, float height) {
  qelwrite::Camera c;
  c.axis = axis;
  c.angle = angle;
  const float s = sinf(angle), k = 1 - cosf(angle);
  const float ax = axis[0], ay = axis[1], az = axis[2];
  // This is the third column of the axis-angle rotation matrix, so axis must have length 1. For
  // axis (1, 0, 0), angle -0.4 and d 12 it is (0, 0.39, 0.92), and the camera stands at about (0,
  // 4.7, 11.1).
  const float view[3] = {k * ax * az + s * ay, k * ay * az - s * ax, 1 - k * (ax * ax + ay * ay)};
  c.position = {d * view[0], d * view[1], d * view[2]};
  c.focalDistance = d;
  c.height = height;
  return c;
}

void NamedCamera(qelwrite::SceneWriter& w, const std::string& name, qelwrite::Vec3 axis,
                 float angle, float d) {
  w.CameraName(name);
  w.Camera(Looking(axis, angle, d));
}

}  // namespace sample
