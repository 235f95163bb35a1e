/*
 * Turns short token strings into payload words and expected vertices, records what a draw callback
 * sends through OpenGL feedback, and compares the two. Words and Expected read the same palette
 * tables, so an index means the same data on both sides. Expected does by hand the viewport and
 * lighting arithmetic that Capture has OpenGL do, which ties its formulas to the state set there:
 * a change to one needs the same change in the other. Malformed tokens throw
 * std::invalid_argument, while drawing problems come back in the Captured record.
 */
#include "geomtest.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <bit>
#include <sstream>
#include <stdexcept>

namespace {

// Every coordinate lies strictly between -1 and 1, so under identity matrices nothing is clipped
// and a triangle keeps its three vertices.
const float kVertices[10][3] = {{-0.8f, -0.6f, 0.1f}, {0.7f, -0.5f, -0.2f}, {0.1f, 0.9f, 0.3f},
                                {0.6f, 0.6f, -0.4f},  {-0.6f, 0.5f, 0.5f},  {-0.2f, -0.9f, -0.6f},
                                {0.9f, 0.1f, 0.2f},   {-0.9f, 0.2f, -0.1f}, {0.3f, -0.3f, 0.4f},
                                {-0.4f, -0.2f, -0.3f}};
const uint8_t kColours[8][4] = {{255, 0, 0, 128},   {0, 255, 0, 200},  {0, 0, 255, 64},
                                {255, 255, 0, 255}, {0, 255, 255, 32}, {255, 0, 255, 160},
                                {128, 64, 32, 96},  {16, 32, 64, 224}};
// The defaults match no palette entry, so an attribute that was wrongly sent or left out shows up
// in the comparison.
const float kDefaultColour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
const float kDefaultTex[2] = {0.95f, 0.05f};
const float kDefaultNormalZ = 0.05f;

// Indices 0 to 7 give 0.9 down to 0.2; staying above zero keeps the diffuse term from being
// clamped.
float NormalZ(int k) { return 0.9f - 0.1f * float(k); }
// Builds a unit vector with the given z, since Capture turns GL_NORMALIZE off and a longer or
// shorter normal would scale the lit colour.
void NormalOf(float z, float n[3]) {
  n[0] = 0;
  n[1] = sqrtf(1 - z * z);
  n[2] = z;
}
void TexOf(int k, float t[2]) {
  t[0] = 0.1f * float(k + 1);
  t[1] = 1.0f - 0.1f * float(k + 1);
}

// Parsing stops at the first non-digit, which lets Expected read several numbers out of one token;
// limit itself is out of range, so V10 throws.
int Index(const std::string& tok, size_t from, int limit) {
  char* end = nullptr;
  long k = strtol(tok.c_str() + from, &end, 10);
  if (end == tok.c_str() + from || k < 0 || k >= limit)
    throw std::invalid_argument("bad token " + tok);
  return int(k);
}

uint32_t FloatWord(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace

std::vector<uint32_t> Words(const std::string& tokens) {
  std::vector<uint32_t> w;
  std::istringstream in(tokens);
  std::string tok;
  while (in >> tok) {
    switch (tok[0]) {
      case 'V':
        for (float f : kVertices[Index(tok, 1, 10)]) w.push_back(FloatWord(f));
        break;
      case 'N': {
        float n[3];
        NormalOf(NormalZ(Index(tok, 1, 8)), n);
        for (float f : n) w.push_back(FloatWord(f));
        break;
      }
      case 'C': {
        const uint8_t* c = kColours[Index(tok, 1, 8)];
        // Red goes into the lowest byte: C0 becomes 0x800000FF.
        w.push_back(uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 |
                    uint32_t(c[3]) << 24);
        break;
      }
      case 'T': {
        float t[2];
        TexOf(Index(tok, 1, 8), t);
        w.push_back(FloatWord(t[0]));
        w.push_back(FloatWord(t[1]));
        break;
      }
      case '#':
        // Negative numbers wrap to their two's complement word, so #-1 gives 0xFFFFFFFF.
        w.push_back(uint32_t(int32_t(atol(tok.c_str() + 1))));
        break;
      case 'F':
        w.push_back(FloatWord(strtof(tok.c_str() + 1, nullptr)));
        break;
      default:
        throw std::invalid_argument("bad token " + tok);
    }
  }
  return w;
}

Triangles Expected(const std::string& expectation, bool lit) {
  Triangles out;
  std::istringstream in(expectation);
  std::string tok;
  while (in >> tok) {
    if (tok == "|") continue;
    size_t pos = 0;
    // For 3c1t2 this reads vertex 3, then the loop below takes c with 1 and t with 2, moving pos
    // past the digits each time.
    int v = Index(tok, 0, 10);
    while (pos < tok.size() && isdigit(static_cast<unsigned char>(tok[pos]))) pos++;
    int c = -1, t = -1, n = -1;
    while (pos < tok.size()) {
      char kind = tok[pos++];
      int k = Index(tok, pos, 8);
      while (pos < tok.size() && isdigit(static_cast<unsigned char>(tok[pos]))) pos++;
      if (kind == 'c')
        c = k;
      else if (kind == 't')
        t = k;
      else if (kind == 'n')
        n = k;
      else
        throw std::invalid_argument("bad vertex " + tok);
    }
    FbVertex f{};
    const float* p = kVertices[v];
    // The viewport transform with the default depth range: palette vertex 0 at (-0.8, -0.6, 0.1)
    // lands at (20, 40, 0.55).
    f.x = (p[0] + 1) * kFeedbackSize / 2;
    f.y = (p[1] + 1) * kFeedbackSize / 2;
    f.z = (p[2] + 1) / 2;
    if (lit) {
      // White light along +z on a white material leaves just the normal's z; a colour index has no
      // effect here because GL_COLOR_MATERIAL is off.
      f.r = f.g = f.b = n < 0 ? kDefaultNormalZ : NormalZ(n);
      f.a = 1;
    } else {
      if (c < 0) {
        f.r = kDefaultColour[0], f.g = kDefaultColour[1], f.b = kDefaultColour[2];
        f.a = kDefaultColour[3];
      } else {
        f.r = kColours[c][0] / 255.0f, f.g = kColours[c][1] / 255.0f;
        f.b = kColours[c][2] / 255.0f, f.a = kColours[c][3] / 255.0f;
      }
    }
    float tex[2] = {kDefaultTex[0], kDefaultTex[1]};
    if (t >= 0) TexOf(t, tex);
    f.s = tex[0], f.t = tex[1];
    out.push_back(f);
  }
  if (out.size() % 3) throw std::invalid_argument("expectation is not whole triangles: " + expectation);
  return out;
}

Captured Capture(const std::function<int()>& draw, bool lit) {
  static GLfloat buffer[1 << 16];
  glViewport(0, 0, kFeedbackSize, kFeedbackSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  // Modelview comes last so that it is the current matrix when draw runs, and it must be identity
  // before the light position is set, which OpenGL transforms by it.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // A culled triangle would leave no trace in the feedback.
  glDisable(GL_CULL_FACE);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_NORMALIZE);
  glShadeModel(GL_SMOOTH);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (lit) {
    const float zero[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, dir[4] = {0, 0, 1, 0};
    glEnable(GL_LIGHTING);
    for (int i = 0; i < 8; i++) glDisable(GLenum(GL_LIGHT0 + i));
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, zero);
  } else {
    glDisable(GL_LIGHTING);
  }
  glColor4fv(kDefaultColour);
  glTexCoord2fv(kDefaultTex);
  float n[3];
  NormalOf(kDefaultNormalZ, n);
  glNormal3fv(n);

  // OpenGL requires the buffer to be set before feedback mode is entered.
  glFeedbackBuffer(GLsizei(sizeof buffer / sizeof buffer[0]), GL_3D_COLOR_TEXTURE, buffer);
  glRenderMode(GL_FEEDBACK);
  Captured c;
  c.result = draw();
  // Leaving feedback mode returns the number of floats written, or a negative value when they did
  // not fit.
  GLint used = glRenderMode(GL_RENDER);
  glDisable(GL_LIGHTING);
  if (used < 0) {
    c.onlyTriangles = false;  // overflow
    return c;
  }
  for (GLint i = 0; i < used;) {
    GLint token = GLint(buffer[i++]);
    // A triangle takes 35 floats: the token, the count 3, and three vertices of 11 (x y z, r g b
    // a, s t r q). Other records have other lengths, so reading stops there and keeps the
    // triangles found so far.
    if (token != GL_POLYGON_TOKEN || i >= used || GLint(buffer[i]) != 3) {
      c.onlyTriangles = false;
      break;
    }
    i++;
    for (int k = 0; k < 3; k++, i += 11) {
      const GLfloat* b = buffer + i;
      c.triangles.push_back(FbVertex{b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]});
    }
  }
  return c;
}

std::string Compare(const Triangles& got, const Triangles& want) {
  char msg[256];
  if (got.size() != want.size()) {
    snprintf(msg, sizeof msg, "%zu triangles, expected %zu", got.size() / 3, want.size() / 3);
    return msg;
  }
  for (size_t i = 0; i < got.size(); i++) {
    const FbVertex &g = got[i], &w = want[i];
    const float a[9] = {g.x, g.y, g.z, g.r, g.g, g.b, g.a, g.s, g.t};
    const float b[9] = {w.x, w.y, w.z, w.r, w.g, w.b, w.a, w.s, w.t};
    // The colour tolerance just covers rounding to 8 bits (half of 1/255 is about 0.00196) yet
    // still catches a difference of one full step.
    const float tol[9] = {0.01f, 0.01f, 1e-4f, 2e-3f, 2e-3f, 2e-3f, 2e-3f, 1e-5f, 1e-5f};
    static const char* names[9] = {"x", "y", "z", "r", "g", "b", "a", "s", "t"};
    for (int k = 0; k < 9; k++) {
      if (fabsf(a[k] - b[k]) > tol[k]) {
        snprintf(msg, sizeof msg, "triangle %zu vertex %zu: %s is %g, expected %g", i / 3, i % 3,
                 names[k], a[k], b[k]);
        return msg;
      }
    }
  }
  return "";
}

double Area(const Triangles& t) {
  double sum = 0;
  for (size_t i = 0; i + 2 < t.size(); i += 3) {
    const FbVertex &a = t[i], &b = t[i + 1], &c = t[i + 2];
    // The absolute value is taken per triangle so that opposite windings do not cancel; (0,0),
    // (10,0), (0,10) adds 100, twice its area of 50.
    sum += fabs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y));
  }
  return sum;
}
