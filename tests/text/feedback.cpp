/*
 * Runs a drawing in OpenGL's feedback mode and decodes the returned floats into primitives in eye
 * coordinates. SetUpCatch has to run first, because Eye undoes exactly its viewport and box. The
 * caught list can then be filtered with OfKind and measured with Area2.
 */
#include "feedback.h"

// Shoelace sum; the modulo joins the last vertex to the first. (0,0), (1,0), (0,1) gives 0 + 1 + 0
// = 1, twice the area of 0.5.
double FbPrimitive::Area2() const {
  double a = 0;
  for (size_t i = 0; i < v.size(); i++) {
    const FbVertex &p = v[i], &q = v[(i + 1) % v.size()];
    a += double(p.x) * q.y - double(q.x) * p.y;
  }
  return a;
}

void SetUpCatch() {
  glViewport(0, 0, kWindow, kWindow);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-kBox, kBox, -kBox, kBox, -kBox, kBox);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

namespace {

// Window coordinates back to eye coordinates under SetUpCatch's box.
FbVertex Eye(const float* f) {
  FbVertex v;
  // Pixel 75 of 100 becomes 0.75 * 20 - 10 = 5. Depth runs the other way: 0, the near plane,
  // becomes z = 10.
  v.x = f[0] / kWindow * 2 * kBox - kBox;
  v.y = f[1] / kWindow * 2 * kBox - kBox;
  v.z = (0.5f - f[2]) * 2 * kBox;
  v.r = f[3], v.g = f[4], v.b = f[5], v.a = f[6];
  return v;
}

}  // namespace

std::vector<FbPrimitive> Catch(const std::function<void()>& draw) {
  static std::vector<GLfloat> buf(1 << 22);
  glFeedbackBuffer(GLsizei(buf.size()), GL_3D_COLOR, buf.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  // The number of floats written, or a negative number if the buffer overflowed; the loop then
  // does not run and the result is empty.
  GLint n = glRenderMode(GL_RENDER);
  std::vector<FbPrimitive> out;
  constexpr int kFloats = 7;
  for (GLint i = 0; i < n;) {
    GLint token = GLint(buf[size_t(i++)]);
    FbPrimitive p{FbPrimitive::Point, {}};
    int count = 0;
    switch (token) {
      case GL_POLYGON_TOKEN:
        p.kind = FbPrimitive::Polygon;
        // Only polygons carry their vertex count in the stream.
        count = int(buf[size_t(i++)]);
        break;
      case GL_LINE_TOKEN:
      case GL_LINE_RESET_TOKEN:
        p.kind = FbPrimitive::Line;
        count = 2;
        break;
      case GL_POINT_TOKEN:
        count = 1;
        break;
      case GL_PASS_THROUGH_TOKEN:
        i++;
        continue;
      default:  // bitmaps and pixel rectangles: one vertex, not kept
        i += kFloats;
        continue;
    }
    for (int k = 0; k < count; k++, i += kFloats) p.v.push_back(Eye(&buf[size_t(i)]));
    out.push_back(p);
  }
  return out;
}

std::vector<FbPrimitive> OfKind(const std::vector<FbPrimitive>& p, FbPrimitive::Kind kind) {
  std::vector<FbPrimitive> out;
  for (const FbPrimitive& x : p)
    if (x.kind == kind) out.push_back(x);
  return out;
}
