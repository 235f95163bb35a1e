// Writes the sample scene of the popup menu: an open box seen by three named cameras, with
// a see-through pane, faces whose normals are three times too long, a cone, a cylinder and
// a set of spheres trailing coloured lines, so that each Options entry changes the picture:
// two-sided lighting and culling act on the box's inner faces, transparency on the pane,
// normalisation on the long normals, the quality entries on the cone, the cylinder and the
// spheres, and the line entries on the spheres' lines.
//   qelexample_menu FILE
#include <math.h>
#include <stdio.h>

#include <array>

#include "sample.h"

namespace {

using qelwrite::Colour;
using qelwrite::Vec3;
using qelwrite::Words;

constexpr float kPi = 3.14159265f;


// A box of side 2s open towards the viewer: its five faces face outwards, so from the front
// the viewer sees their back faces inside.
void OpenBox(qelwrite::SceneWriter& w, float s) {
  struct Face {
    Vec3 normal;
    std::array<Vec3, 4> corners;
    Colour colour;
  } faces[] = {
      {{0, 0, -1}, {{{s, -s, -s}, {-s, -s, -s}, {-s, s, -s}, {s, s, -s}}}, {60, 170, 90, 255}},
      {{1, 0, 0}, {{{s, -s, s}, {s, -s, -s}, {s, s, -s}, {s, s, s}}}, {60, 100, 210, 255}},
      {{-1, 0, 0}, {{{-s, -s, -s}, {-s, -s, s}, {-s, s, s}, {-s, s, -s}}}, {220, 190, 60, 255}},
      {{0, 1, 0}, {{{-s, s, s}, {s, s, s}, {s, s, -s}, {-s, s, -s}}}, {190, 70, 190, 255}},
      {{0, -1, 0}, {{{-s, -s, -s}, {s, -s, -s}, {s, -s, s}, {-s, -s, s}}}, {60, 190, 190, 255}},
  };
  Words quads;
  for (const Face& f : faces) {
    quads.c(f.colour).n(f.normal[0], f.normal[1], f.normal[2]);
    for (const Vec3& c : f.corners) quads.v(c[0], c[1], c[2]);
  }
  w.FaceSet(4, 0x0A, quads);
}

// A half-transparent red pane in front of the box.
void Pane(qelwrite::SceneWriter& w) {
  Words q;
  q.c({230, 40, 40, 128}).n(0, 0, 1);
  q.v(-0.6f, -2.2f, 1.8f).v(2.6f, -2.2f, 1.8f).v(2.6f, -0.6f, 1.8f).v(-0.6f, -0.6f, 1.8f);
  w.FaceSet(4, 0x0A, q);
}

// A fan of triangles to the left whose normals are three times too long: too bright until
// the normals are normalised.
void LongNormals(qelwrite::SceneWriter& w) {
  Words t;
  for (int i = 0; i < 6; i++) {
    float a = 2 * kPi * float(i) / 6, b = 2 * kPi * float(i + 1) / 6;
    t.c({200, 200, 200, 255}).n(0, 0, 3);
    t.v(-3.2f, 1.6f, 0).v(-3.2f + 0.7f * cosf(a), 1.6f + 0.7f * sinf(a), 0);
    t.v(-3.2f + 0.7f * cosf(b), 1.6f + 0.7f * sinf(b), 0);
  }
  w.FaceSet(2, 0x0A, t);
}

// Six spheres on a ring, each with its colour and a spiral of eight coloured vertices.
void Spheres(qelwrite::SceneWriter& w) {
  constexpr int kSpheres = 6, kVertices = 8;
  Words p;
  p.f(0.18f);  // the radius of every sphere
  for (int i = 0; i < kSpheres; i++) {
    float a = 2 * kPi * float(i) / kSpheres;
    float cx = 3.0f + 0.6f * cosf(a), cy = -1.4f + 0.6f * sinf(a);
    p.c({uint8_t(120 + 20 * i), 80, uint8_t(240 - 30 * i), 255}).i(kVertices).v(cx, cy, 0.3f);
    for (int k = 1; k <= kVertices; k++) {
      float t = float(k) / kVertices, b = a + 3.0f * t;
      p.c({255, uint8_t(255 * t), 60, 255});
      p.v(cx + 0.5f * t * cosf(b), cy + 0.5f * t * sinf(b), 0.3f + 1.2f * t);
    }
  }
  w.SphereSet(0x02 | 0x04 | 0x08, 0, p);
}

}  // namespace

int main(int argc, char** argv) {
  return sample::WriteScene(argc, argv, [](qelwrite::SceneWriter& w) {
    sample::NamedCamera(w, "Front", {0, 0, 1}, 0, 9);
    sample::NamedCamera(w, "Side", {0, 1, 0}, kPi / 2, 9);
    sample::NamedCamera(w, "Above", {1, 0, 0}, -kPi / 2, 9);
    OpenBox(w, 1.2f);
    LongNormals(w);
    w.Cone(0.5f, 1.0f);
    w.Cylinder(0.3f, 1.4f);
    Spheres(w);
    Pane(w);
  });
}
