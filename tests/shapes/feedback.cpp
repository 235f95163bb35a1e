/*
 * Draws in OpenGL feedback mode and decodes the returned float stream into primitives, each a
 * token followed by its vertices, which Count then tallies by size.
 */
#include "feedback.h"

int Feedback::Count(int vertices) const {
  int n = 0;
  for (const FbPrimitive& p : primitives) n += p.vertices == vertices;
  return n;
}

Feedback Capture(const std::function<void()>& draw, const std::function<void()>& setup) {
  // 2^18 floats take 1 MiB, too much to put on the stack comfortably; each call overwrites the
  // same array.
  static GLfloat buffer[1 << 18];
  glViewport(0, 0, kView, kView);
  for (GLenum m : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
    glMatrixMode(m);
    glLoadIdentity();
  }
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColor4f(1, 1, 1, 1);
  glTexCoord4f(0, 0, 0, 1);
  if (setup) setup();
  glFeedbackBuffer(GLsizei(sizeof buffer / sizeof buffer[0]), GL_3D_COLOR_TEXTURE, buffer);
  glRenderMode(GL_FEEDBACK);
  draw();
  // Leaving feedback mode yields the number of floats written, or a negative value when they did
  // not fit.
  GLint used = glRenderMode(GL_RENDER);
  Feedback f;
  if (used < 0) {
    f.overflow = true;
    return f;
  }
  auto vertex = [&](GLint& i) {
    const GLfloat* b = buffer + i;
    // Three floats of position, four of colour and four of texture coordinate, so a triangle takes
    // 2 + 3 * 11 = 35 floats.
    i += 11;
    return FbVertex{b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10]};
  };
  for (GLint i = 0; i < used;) {
    GLint token = GLint(buffer[i++]);
    FbPrimitive p{};
    if (token == GL_POINT_TOKEN) {
      p.vertices = 1;
    } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      p.vertices = 2;
    } else if (token == GL_POLYGON_TOKEN) {
      p.vertices = GLint(buffer[i++]);
    } else {
      f.overflow = true;  // a token this capture does not read
      break;
    }
    for (int k = 0; k < p.vertices; k++) p.v.push_back(vertex(i));
    f.primitives.push_back(p);
  }
  return f;
}
