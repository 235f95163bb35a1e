// A sphere set as a list of spheres, and its payload as a producer writes it for every
// combination of the flags: the model the tests compare what the reader returns with.
#ifndef QEL_SPHEREMODEL_H
#define QEL_SPHEREMODEL_H

#include <stdint.h>

#include <array>
#include <vector>

#include "qelwrite.h"

struct ModelVertex {
  std::array<float, 3> p;
  qelwrite::Colour c;
};
struct ModelSphere {
  float radius;
  std::vector<float> meta;
  qelwrite::Colour colour;
  std::array<float, 3> centre;
  std::vector<ModelVertex> polyline;
};

// The payload words of `spheres` under `flags`. Without 0x01 every sphere is written with
// the first one's radius, without 0x04 each polyline must have `topology` vertices, and
// with 0x10 every sphere must carry k meta values. The word 0x20 adds per vertex is
// written as 0xDEADBEEF before the vertex.
inline qelwrite::Words SpherePayload(uint8_t flags, const std::vector<ModelSphere>& spheres,
                                     int k) {
  qelwrite::Words w;
  w.f(spheres.empty() ? 1.0f : spheres[0].radius);
  if (flags & 0x10) w.u(uint32_t(k) << 8 | 0x7u);  // the low bits are not read
  for (size_t i = 0; i < spheres.size(); i++) {
    const ModelSphere& s = spheres[i];
    if ((flags & 0x01) && i > 0) w.f(s.radius);
    if (flags & 0x10)
      for (int m = 0; m < k; m++) w.f(s.meta[size_t(m)]);
    if (flags & 0x02) w.c(s.colour);
    if (flags & 0x04) w.i(int32_t(s.polyline.size()));
    w.v(s.centre[0], s.centre[1], s.centre[2]);
    for (const ModelVertex& v : s.polyline) {
      if (flags & 0x20) w.u(0xDEADBEEFu);
      if (flags & 0x08) w.c(v.c);
      w.v(v.p[0], v.p[1], v.p[2]);
    }
  }
  return w;
}

// A polyline of n vertices from (x, y, z) in steps of d along x, each coloured by its index.
inline std::vector<ModelVertex> Polyline(int n, float x, float y, float z, float d = 0.1f) {
  std::vector<ModelVertex> p;
  for (int i = 1; i <= n; i++)
    p.push_back({{x + d * float(i), y, z},
                 {uint8_t(10 * i), uint8_t(255 - i), uint8_t(i * 3), uint8_t(200 + i % 50)}});
  return p;
}

#endif
