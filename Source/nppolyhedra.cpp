// The sphere substitutes of sphere sets: a quadric display list, a point, or a regular
// polyhedron drawn from the compile-time tables of nppolyhedra.h.
#include "nppolyhedra.h"

#include <GL/gl.h>

#include "npqelglobal.h"
#include "nptexture.h"

namespace {

// Faces of K vertices as one block of `mode` (triangles or quadrilaterals).
template <int K, size_t F>
void DrawFaces(GLenum mode, const std::array<PolyFace<K>, F>& faces) {
  glBegin(mode);
  for (const PolyFace<K>& f : faces) {
    glNormal3fv(f.n);
    for (const auto& v : f.v) glVertex3fv(v);
  }
  glEnd();
}

}  // namespace

int QuadricSlices(int quality) {
  return quality ? qelGlobal.quadricResolution.HQ : qelGlobal.quadricResolution.LQ;
}

void Tetrahedron() { DrawFaces(GL_TRIANGLES, kTetrahedron); }
void Octahedron() { DrawFaces(GL_TRIANGLES, kOctahedron); }
void Hexahedron() { DrawFaces(GL_QUADS, kHexahedron); }
void Icosahedron() { DrawFaces(GL_TRIANGLES, kIcosahedron); }

void Dodecahedron() {
  for (const PolyFace<5>& f : kDodecahedron) {
    glBegin(GL_TRIANGLE_STRIP);
    glNormal3fv(f.n);
    for (int k : kDodecahedronStrip) glVertex3fv(f.v[k]);
    glEnd();
  }
}

int RenderSphere(int rendering, int quality, int hq, int lq) {
  switch (rendering) {
    case 0: {
      int list = quality ? hq : lq;
      if (list <= 0) return 0;
      CallQuadricList(list);
      int res = QuadricSlices(quality);
      return int(int64_t(res) * res / 2);
    }
    case 1:
      glBegin(GL_POINTS);
      glVertex3f(0, 0, 0);
      glEnd();
      return 1;
    case 2: Tetrahedron(); return 4;
    case 3: Octahedron(); return 8;
    case 4: Hexahedron(); return 12;
    case 5: Icosahedron(); return 20;
    case 6: Dodecahedron(); return 36;
    default: return 0;
  }
}
