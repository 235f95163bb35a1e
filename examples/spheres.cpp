// Writes the sphere-set sample document: one Sphere record of 48 spheres of several radii and
// colours on a rising spiral, each with two meta values (its place along the spiral and its
// height, for the meta filter) and a polyline of 24 vertices that winds out of it, its
// colours fading from the sphere's colour to white; before a dark background.
//   qelexample_spheres FILE
#include <math.h>
#include <stdio.h>

#include "sample.h"

namespace {

constexpr int kSpheres = 48;
constexpr int kVertices = 24;

// A colour of the hue h (0 to 1), fully saturated.
qelwrite::Colour Hue(float h) {
  float r = fabsf(h * 6 - 3) - 1, g = 2 - fabsf(h * 6 - 2), b = 2 - fabsf(h * 6 - 4);
  auto byte = [](float x) { return uint8_t(255 * fminf(fmaxf(x, 0), 1)); };
  return {byte(r), byte(g), byte(b), 255};
}

qelwrite::Colour Mix(const qelwrite::Colour& a, float t) {
  auto mix = [t](uint8_t x) { return uint8_t(float(x) + (255 - float(x)) * t); };
  return {mix(a.r), mix(a.g), mix(a.b), 255};
}

// Flags: a radius and a colour per sphere, a count word, a colour per polyline vertex and
// the meta word.
constexpr uint8_t kFlags = 0x01 | 0x02 | 0x04 | 0x08 | 0x10;

qelwrite::Words SphereSet() {
  qelwrite::Words w;
  w.f(0.3f);                // the first sphere's radius
  w.u(2u << 8);             // two meta values per sphere
  for (int i = 0; i < kSpheres; i++) {
    float t = float(i) / float(kSpheres - 1);
    float a = t * 4 * float(M_PI);
    float x = 2.6f * cosf(a), y = -2.2f + 4.4f * t, z = 2.6f * sinf(a);
    if (i > 0) w.f(0.12f + 0.22f * (0.5f + 0.5f * sinf(float(i) * 1.7f)));
    w.f(t).f(y);              // meta values: place along the spiral, height
    qelwrite::Colour c = Hue(t);
    w.c(c);
    w.i(kVertices);
    w.v(x, y, z);
    // The polyline winds about the spiral's tangent and widens outwards.
    for (int k = 1; k <= kVertices; k++) {
      float s = float(k) / kVertices;
      float b = a + float(k) * 0.45f;
      float r = 0.15f + 0.6f * s;
      w.c(Mix(c, s));
      w.v(x + r * cosf(b) * cosf(a), y + 0.9f * s, z + r * cosf(b) * sinf(a) + 0.4f * s * sinf(b));
    }
  }
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  return sample::WriteScene(argc, argv, [](qelwrite::SceneWriter& w) {
    w.Keyword("BackgroundColor", "0.05 0.06 0.12");
    w.Material(sample::Shiny(qelwrite::Material(), 0.5f, 40));
    w.SphereSet(kFlags, 0, SphereSet());
  });
}
