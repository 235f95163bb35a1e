// Writes the sample scene document: a turned cube of six coloured faces inside a ring of
// coloured triangles, seen by a named camera under one scene light.
//   qelexample_scene FILE
#include <math.h>
#include <stdio.h>

#include <array>

#include "sample.h"

namespace {

using qelwrite::Vec3;

// The cube is turned by 30 degrees about y and then 20 degrees about x, so three faces show.
Vec3 Turn(Vec3 p) {
  const float a = 30.0f * float(M_PI) / 180.0f, b = 20.0f * float(M_PI) / 180.0f;
  float x = cosf(a) * p[0] + sinf(a) * p[2], z = -sinf(a) * p[0] + cosf(a) * p[2];
  float y = cosf(b) * p[1] - sinf(b) * z;
  z = sinf(b) * p[1] + cosf(b) * z;
  return {x, y, z};
}

void Cube(qelwrite::SceneWriter& w, float s) {
  struct Face {
    Vec3 normal;
    std::array<Vec3, 4> corners;
    qelwrite::Colour colour;
  } faces[] = {
      {{0, 0, 1}, {{{-s, -s, s}, {s, -s, s}, {s, s, s}, {-s, s, s}}}, {220, 40, 40, 255}},
      {{0, 0, -1}, {{{s, -s, -s}, {-s, -s, -s}, {-s, s, -s}, {s, s, -s}}}, {40, 180, 60, 255}},
      {{1, 0, 0}, {{{s, -s, s}, {s, -s, -s}, {s, s, -s}, {s, s, s}}}, {40, 80, 220, 255}},
      {{-1, 0, 0}, {{{-s, -s, -s}, {-s, -s, s}, {-s, s, s}, {-s, s, -s}}}, {230, 200, 40, 255}},
      {{0, 1, 0}, {{{-s, s, s}, {s, s, s}, {s, s, -s}, {-s, s, -s}}}, {200, 60, 200, 255}},
      {{0, -1, 0}, {{{-s, -s, -s}, {s, -s, -s}, {s, -s, s}, {-s, -s, s}}}, {40, 200, 200, 255}},
  };
  // Quadrilaterals, one colour and one normal per face.
  qelwrite::Words quads;
  for (const Face& f : faces) {
    Vec3 n = Turn(f.normal);
    quads.c(f.colour).n(n[0], n[1], n[2]);
    for (const Vec3& c : f.corners) {
      Vec3 p = Turn(c);
      quads.v(p[0], p[1], p[2]);
    }
  }
  w.FaceSet(4, 0x0A, quads);
}

void Ring(qelwrite::SceneWriter& w, int count, float radius, float size) {
  // Triangles, one colour and one normal per face, facing the camera.
  qelwrite::Words tris;
  for (int i = 0; i < count; i++) {
    float a = 2.0f * float(M_PI) * float(i) / float(count);
    float x = radius * cosf(a), y = radius * sinf(a);
    auto hue = [&](float shift) {
      return uint8_t(127.5f + 127.5f * cosf(a + shift));
    };
    tris.c({hue(0.0f), hue(2.094f), hue(4.189f), 255}).n(0, 0, 1);
    tris.v(x - size, y - size, -1.0f).v(x + size, y - size, -1.0f).v(x, y + size, -1.0f);
  }
  w.FaceSet(2, 0x0A, tris);
}

}  // namespace

int main(int argc, char** argv) {
  return sample::WriteScene(argc, argv, [](qelwrite::SceneWriter& w) {
    sample::NamedCamera(w, "Front", {0, 0, 1}, 0, 9);
    qelwrite::Light light;
    light.position = {0.4f, 0.6f, 1.0f, 0.0f};
    w.Light(light);
    w.MaxLight(1);
    Cube(w, 1.2f);
    Ring(w, 12, 3.3f, 0.45f);
  });
}
