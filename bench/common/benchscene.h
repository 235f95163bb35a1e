// Scene documents for benchmarks, in the byte order of a file (records still to be
// converted): records of typical sizes, and one large face set that fills a window.
#ifndef QEL_BENCHSCENE_H
#define QEL_BENCHSCENE_H

#include <random>
#include <string>
#include <vector>

#include "qelwrite.h"

// About `bytes` bytes of the records a scene holds: face sets of a few to a few hundred
// triangles with a normal per vertex, and the small state records between them.
inline std::vector<char> TypicalDocument(size_t bytes) {
  qelwrite::SceneWriter w;
  for (int triangles : {2, 16, 64, 200, 500}) {
    qelwrite::Words p;
    for (int v = 0; v < 3 * triangles; v++) p.n(0, 0, 1).v(float(v), 1, 2);
    w.Material(qelwrite::Material());
    w.FaceSet(2, 0x01, p);
    w.Cube(1, 2, 3);
    w.TextLine("label");
  }
  const std::vector<uint8_t>& chunk = w.data();
  std::vector<char> d;
  d.reserve(bytes);
  while (d.size() + chunk.size() <= bytes) d.insert(d.end(), chunk.begin(), chunk.end());
  return d;
}

// A Header and one FaceSet of `triangles` small triangles with a normal per vertex (bindings
// 0x01) spread over the default camera's view (from z = 10, 45 degrees): in a 640x480 window
// each covers a few dozen pixels, about a hundred layers in all for 10^6 of them.
inline std::string SpreadTriangles(int triangles) {
  qelwrite::Words p;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(-4.5f, 4.5f), y(-3.4f, 3.4f), z(-1, 1), off(-0.1f, 0.1f);
  for (int t = 0; t < triangles; t++) {
    float cx = x(rng), cy = y(rng), cz = z(rng);
    for (int k = 0; k < 3; k++) p.n(0, 0, 1).v(cx + off(rng), cy + off(rng), cz);
  }
  qelwrite::SceneWriter w;
  w.Header();
  w.FaceSet(2, 0x01, p);
  return w.str();
}

#endif
