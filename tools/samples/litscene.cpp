// The lit sample scene, written record by record with the scene writer: face sets of
// several topologies and bindings under two materials, and the lights.
#include "litscene.h"

#include <math.h>

#include <array>

namespace {

using qelwrite::Colour;
using qelwrite::Vec3;
using qelwrite::Words;

constexpr float kPi = 3.14159265f;
constexpr int kSegments = 24;

Vec3 Normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  return {n[0] / len, n[1] / len, n[2] / len};
}

// A hue around the colour circle, k of n.
Colour Hue(int k, int n) {
  float h = 6.0f * float(k % n) / float(n);
  auto channel = [h](float offset) {
    float x = fabsf(fmodf(h + offset, 6.0f) - 3.0f) - 1.0f;
    return uint8_t(255.0f * fminf(fmaxf(x, 0.0f), 1.0f));
  };
  return {channel(0), channel(4), channel(2), 255};
}

// Floor: a checkerboard of quads, one colour and one normal per face (bindings 0x08).
void Floor(qelwrite::SceneWriter& w) {
  Words q;
  for (int i = -3; i < 3; i++)
    for (int j = -3; j < 3; j++) {
      bool dark = (i + j) & 1;
      q.c(dark ? Colour{70, 90, 110, 255} : Colour{210, 215, 220, 255}).n(0, 1, 0);
      float x = float(i), z = float(j);
      q.v(x, 0, z + 1).v(x + 1, 0, z + 1).v(x + 1, 0, z).v(x, 0, z);
    }
  w.FaceSet(4, 0x08, q);
}

// A glossy column: a triangle strip with a normal per vertex (bindings 0x01, drawn from
// the payload as a vertex array), and a rainbow cap as a fan with a colour and a normal
// per vertex (bindings 0x05).
void Column(qelwrite::SceneWriter& w, float cx, float cz, float r, float h) {
  Words band;
  for (int k = 0; k <= kSegments; k++) {
    float a = 2 * kPi * float(k) / kSegments, x = cosf(a), z = -sinf(a);
    band.n(x, 0, z).v(cx + r * x, h, cz + r * z).n(x, 0, z).v(cx + r * x, 0, cz + r * z);
  }
  w.FaceSet(3, 0x01, band);
  Words cap;
  cap.c({255, 255, 255, 255}).n(0, 1, 0).v(cx, h, cz);
  for (int k = 0; k <= kSegments; k++) {
    float a = 2 * kPi * float(k) / kSegments;
    cap.c(Hue(k, kSegments)).n(0, 1, 0).v(cx + r * cosf(a), h, cz - r * sinf(a));
  }
  Words fan;  // the fan's word count, then its words
  fan.i(int32_t(cap.size()));
  for (uint32_t word : cap.words()) fan.u(word);
  w.FaceSet(6, 0x05, fan);
}

// A pyramid of triangles with one normal per face (bindings 0x00).
void Pyramid(qelwrite::SceneWriter& w, float cx, float cz, float s, float h) {
  const Vec3 apex{cx, h, cz};
  const std::array<Vec3, 4> base = {Vec3{cx - s, 0, cz + s}, Vec3{cx + s, 0, cz + s},
                                    Vec3{cx + s, 0, cz - s}, Vec3{cx - s, 0, cz - s}};
  Words t;
  for (int k = 0; k < 4; k++) {
    const Vec3 &a = base[size_t(k)], &b = base[size_t((k + 1) % 4)];
    Vec3 n = Normal(a, b, apex);
    t.n(n[0], n[1], n[2]).v(a[0], a[1], a[2]).v(b[0], b[1], b[2]).v(apex[0], apex[1], apex[2]);
  }
  w.FaceSet(2, 0x00, t);
}

// A low fence at the back: a quad strip with a colour and a normal per vertex (0x05).
void Fence(qelwrite::SceneWriter& w) {
  Words s;
  for (int k = 0; k <= 12; k++) {
    float x = -3 + 0.5f * float(k), z = -2.6f + 0.15f * sinf(float(k));
    Colour c = Hue(k, 12);
    s.c(c).n(0, 0, 1).v(x, 0.6f, z).c(c).n(0, 0, 1).v(x, 0, z);
  }
  w.FaceSet(5, 0x05, s);
}

// A golden star above the fence: one concave polygon with a face colour and a face normal
// (bindings 0x08), tessellated when drawn.
void Star(qelwrite::SceneWriter& w) {
  Words p;
  p.c({250, 200, 40, 255}).n(0, 0, 1);
  for (int k = 0; k < 10; k++) {
    float a = kPi / 2 + kPi * float(k) / 5, r = k % 2 ? 0.45f : 1.0f;
    p.v(r * cosf(a), 1.9f + r * sinf(a), -2.5f);
  }
  w.FaceSet(1, 0x08, p);
}

}  // namespace

qelwrite::SceneWriter LitSampleScene() {
  qelwrite::SceneWriter w;
  w.Header();
  // The whole scene tilted towards the viewer of the default camera, so that it is seen
  // from above, and lowered a little.
  const float tilt = 25 * kPi / 180, c = cosf(tilt), s = sinf(tilt);
  w.ProjectionMatrix({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, -1.0f, 0, 1});

  qelwrite::Light sun;
  sun.number = 1;
  sun.colour = {1.0f, 0.85f, 0.65f, 1.0f};
  sun.specular = {1, 1, 1, 1};
  sun.position = {-0.6f, 1.0f, 0.5f, 0.0f};
  w.Light(sun);

  Floor(w);
  Fence(w);
  Star(w);

  // A glossy blue column and a matte orange pyramid.
  w.Material(
      {{0.05f, 0.08f, 0.2f, 1}, {0.2f, 0.35f, 0.9f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0, 0, 0, 1}, 60});
  Column(w, -1.5f, 0.2f, 0.7f, 1.8f);
  w.Material(
      {{0.2f, 0.08f, 0.04f, 1}, {0.9f, 0.35f, 0.15f, 1}, {0.1f, 0.1f, 0.1f, 1}, {0, 0, 0, 1}, 8});
  Pyramid(w, 1.5f, 0.4f, 0.9f, 1.6f);
  return w;
}
