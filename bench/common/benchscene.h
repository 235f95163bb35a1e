// A scene document of about `bytes` bytes made of the records a scene holds: face sets of a
// few to a few hundred triangles with a normal per vertex, and the small state records
// between them; in the byte order of a file (records still to be converted).
#ifndef QEL_BENCHSCENE_H
#define QEL_BENCHSCENE_H

#include <vector>

#include "qelwrite.h"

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

#endif
