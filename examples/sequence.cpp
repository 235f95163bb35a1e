// Writes the sequence sample: a scene seen by three named cameras, a plate with a post at
// each corner, and the two frames of its sequence, a red cube on the plate and a blue cone,
// each a document of its own beside the scene.
//   qelexample_sequence DIR   writes DIR/sequence.qel, DIR/frame1.qel and DIR/frame2.qel
#include <math.h>
#include <stdio.h>

#include <string>

#include "qelwrite.h"

namespace {

qelwrite::Material Paint(float r, float g, float b) {
  qelwrite::Material m;
  m.ambient = {r * 0.3f, g * 0.3f, b * 0.3f, 1};
  m.diffuse = {r, g, b, 1};
  m.emission = {r * 0.2f, g * 0.2f, b * 0.2f, 1};
  return m;
}

// A camera at distance d from the origin along the view axis turned by angle about axis.
void NamedCamera(qelwrite::SceneWriter& w, const char* name, qelwrite::Vec3 axis, float angle,
                 float d) {
  w.CameraName(name);
  qelwrite::Camera c;
  c.axis = axis;
  c.angle = angle;
  float s = sinf(angle), k = 1 - cosf(angle);
  float ax = axis[0], ay = axis[1], az = axis[2];
  float view[3] = {k * ax * az + s * ay, k * ay * az - s * ax, 1 - k * (ax * ax + ay * ay)};
  c.position = {d * view[0], d * view[1], d * view[2]};
  c.focalDistance = d;
  c.height = 0.7f;
  w.Camera(c);
}

qelwrite::Matrix At(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

bool Save(const qelwrite::SceneWriter& w, const std::string& path) {
  if (w.Save(path)) return true;
  perror(path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];

  qelwrite::SceneWriter scene;
  scene.Header();
  NamedCamera(scene, "Front", {1, 0, 0}, -0.4f, 12);
  NamedCamera(scene, "Left", {0, 1, 0}, -float(M_PI / 2), 12);
  NamedCamera(scene, "Above", {1, 0, 0}, -1.2f, 12);
  qelwrite::Material plate = Paint(0.6f, 0.6f, 0.55f);
  plate.emission = {0.3f, 0.3f, 0.28f, 1};
  scene.Material(plate);
  scene.FaceSet(4, 0x0A, qelwrite::Words()
                             .c({150, 150, 140, 255})
                             .n(0, 1, 0)
                             .v(-3, -1, 3)
                             .v(3, -1, 3)
                             .v(3, -1, -3)
                             .v(-3, -1, -3));
  scene.Material(Paint(0.9f, 0.8f, 0.3f));
  for (float x : {-2.6f, 2.6f})
    for (float z : {-2.6f, 2.6f}) {
      scene.ProjectionMatrix(At(x, -0.5f, z));
      scene.Cylinder(0.15f, 1.0f);
    }
  scene.ProjectionMatrix(At(0, 0, 0));

  qelwrite::SceneWriter first;
  first.Header();
  first.Material(Paint(0.9f, 0.2f, 0.15f));
  first.Cube(1.6f, 1.6f, 1.6f);

  qelwrite::SceneWriter second;
  second.Header();
  second.Material(Paint(0.2f, 0.35f, 0.9f));
  second.Cone(1.0f, 2.0f);

  return Save(scene, dir + "/sequence.qel") && Save(first, dir + "/frame1.qel") &&
                 Save(second, dir + "/frame2.qel")
             ? 0
             : 1;
}
