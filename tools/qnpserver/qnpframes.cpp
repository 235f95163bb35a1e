// qnpframes: writes the frames of a turning pyramid as scene files for qnpserver --dir, one
// file a frame, each a streamed frame (a Header carrying its number) under a named camera
// and one scene light.
//   qnpframes DIR [FRAMES]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "qelwrite.h"
#include "toolcli.h"

namespace {

using qelwrite::Vec3;

// Turned by `a` about the vertical axis, then tipped towards the viewer by 15 degrees.
Vec3 Place(Vec3 p, float a) {
  const float tip = 15.0f * float(M_PI) / 180.0f;
  float x = cosf(a) * p[0] - sinf(a) * p[2];
  float z = sinf(a) * p[0] + cosf(a) * p[2];
  return {x, cosf(tip) * p[1] - sinf(tip) * z, sinf(tip) * p[1] + cosf(tip) * z};
}

Vec3 FaceNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  Vec3 n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  float l = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  return {n[0] / l, n[1] / l, n[2] / l};
}

// Four sides of their own colour over a grey square base.
void Pyramid(qelwrite::SceneWriter& w, float a) {
  const Vec3 apex = Place({0.0f, 1.8f, 0.0f}, a);
  Vec3 base[4];
  for (int k = 0; k < 4; k++) {
    float t = float(M_PI) / 2.0f * float(k);
    base[k] = Place({1.6f * cosf(t), -1.2f, 1.6f * sinf(t)}, a);
  }
  const qelwrite::Colour sides[4] = {{230, 60, 40, 255}, {250, 200, 30, 255}, {40, 170, 80, 255},
                                     {50, 90, 220, 255}};
  qelwrite::Words tris;
  for (int k = 0; k < 4; k++) {
    const Vec3& p = base[(k + 1) % 4];
    const Vec3& q = base[k];
    Vec3 n = FaceNormal(q, p, apex);
    tris.c(sides[k]).n(n[0], n[1], n[2]);
    tris.v(q[0], q[1], q[2]).v(p[0], p[1], p[2]).v(apex[0], apex[1], apex[2]);
  }
  w.FaceSet(2, 0x0A, tris);
  qelwrite::Words floor;
  Vec3 n = FaceNormal(base[0], base[1], base[2]);
  floor.c({140, 140, 140, 255}).n(n[0], n[1], n[2]);
  for (const Vec3& b : base) floor.v(b[0], b[1], b[2]);
  w.FaceSet(4, 0x0A, floor);
}

}  // namespace

const char kUsage[] =
    "usage: qnpframes [--] DIR [FRAMES]\n"
    "Writes FRAMES (default 72, at most 100000) frames of a turning pyramid into the\n"
    "existing directory DIR as frame00000.qel, frame00001.qel, ..., for qnpserver --dir.\n"
    "  --help     this text\n"
    "  --version  the version\n";

int main(int argc, char** argv) {
  std::vector<const char*> args;
  if (int rc = toolcli::Operands(argc, argv, "qnpframes", "DIR [FRAMES]", kUsage, 1, 2, &args);
      rc >= 0)
    return rc;
  long frames = 72;
  if (args.size() == 2 && !toolcli::Number(args[1], 1, 100000, &frames))
    return toolcli::Refuse("qnpframes", "FRAMES must be a number from 1 to 100000");
  for (int i = 0; i < frames; i++) {
    qelwrite::SceneWriter w;
    w.Header(i);
    w.CameraName("Front");
    qelwrite::Camera camera;
    camera.position = {0.0f, 0.0f, 9.0f};
    camera.focalDistance = 9.0f;
    camera.height = 0.7f;
    w.Camera(camera);
    qelwrite::Light light;
    light.position = {0.4f, 0.6f, 1.0f, 0.0f};
    w.Light(light);
    w.MaxLight(1);
    Pyramid(w, 2.0f * float(M_PI) * float(i) / float(frames));
    char name[32];
    snprintf(name, sizeof name, "/frame%05d.qel", i);
    std::string path = std::string(args[0]) + name;
    if (!w.Save(path)) {
      perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
