// Face sets and their draw procedures.
// A draw procedure reads only the words its payload holds: whole primitives are drawn, a
// partial one at the end is left out.
#include "npdraw_proc.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "npdraw.h"
#include "npdrawcb.h"
#include "npmaterial.h"
#include "npqelglobal.h"
#include "nptexture.h"

namespace {

using Bytes = const unsigned char*;

// ---- Sending one attribute from the payload ---------------------------------------------

void SendNormal(Bytes p) {
  float f[3];
  memcpy(f, p, sizeof f);
  glNormal3fv(f);
}

void SendVertex(Bytes p) {
  float f[3];
  memcpy(f, p, sizeof f);
  glVertex3fv(f);
}

void SendTexCoord(Bytes p) {
  float f[2];
  memcpy(f, p, sizeof f);
  glTexCoord2fv(f);
}

void SendColour(Bytes p) {
  uint32_t w;
  memcpy(&w, p, sizeof w);
  QelColour c = DecodeColour(w);
  glColor4ub(c.r, c.g, c.b, c.a);
}

void SendColourRGB(Bytes p) {
  uint32_t w;
  memcpy(&w, p, sizeof w);
  QelColour c = DecodeColour(w);
  glColor3ub(c.r, c.g, c.b);
}

// ---- Fixed layouts ----------------------------------------------------------------------
//
// A layout is a string of attribute letters in payload order: N normal (3 words), V vertex
// (3), T texture coordinate (2), c colour (1). Layouts are template arguments, so sending
// one is a fixed sequence of calls at constant offsets.

template <size_t L>
struct Layout {
  char s[L];
  constexpr Layout(const char (&a)[L]) {
    for (size_t i = 0; i < L; i++) s[i] = a[i];
  }
  static constexpr size_t letters = L - 1;
  static constexpr int Width(char k) { return k == 'c' ? 1 : k == 'T' ? 2 : 3; }
  constexpr int words() const {
    int w = 0;
    for (size_t i = 0; i < letters; i++) w += Width(s[i]);
    return w;
  }
  constexpr int vertices() const {
    int v = 0;
    for (size_t i = 0; i < letters; i++) v += s[i] == 'V';
    return v;
  }
  constexpr int offset(size_t k) const {
    int w = 0;
    for (size_t i = 0; i < k; i++) w += Width(s[i]);
    return w;
  }
};

template <char K>
void SendOne(Bytes p) {
  if constexpr (K == 'N')
    SendNormal(p);
  else if constexpr (K == 'V')
    SendVertex(p);
  else if constexpr (K == 'T')
    SendTexCoord(p);
  else if constexpr (K == 'c')
    SendColour(p);
  else
    static_assert(K == 'N', "unknown layout letter");
}

template <Layout S>
void Send(Bytes p) {
  [p]<size_t... I>(std::index_sequence<I...>) { (SendOne<S.s[I]>(p + 4 * S.offset(I)), ...); }
  (std::make_index_sequence<S.letters>{});
}

// A payload: its first byte and its word count.
struct Payload {
  Bytes p;
  size_t words;
  Payload(Bytes first, size_t n) : p(first), words(first ? n : 0) {}
  Payload(const int32_t* ml, int n)
      : p(reinterpret_cast<Bytes>(ml)), words(ml && n > 0 ? size_t(n) : 0) {}
  Bytes word(size_t k) const { return p + 4 * k; }
};

// The vertices of `v` that a primitive draws whole (for strips and fans: none below 3).
int WholeVertices(int mode, int v) {
  switch (mode) {
    case GL_TRIANGLES:
      return v - v % 3;
    case GL_QUADS:
      return v - v % 4;
    case GL_QUAD_STRIP:
      return v < 4 ? 0 : v - v % 2;
    default:
      return v < 3 ? 0 : v;
  }
}

// Triangles of v whole vertices: a quad counts two, a strip or fan of k vertices k - 2.
int TrianglesOf(int mode, int v) {
  switch (mode) {
    case GL_TRIANGLES:
      return v / 3;
    case GL_QUADS:
      return v / 4 * 2;
    default:
      return v < 3 ? 0 : v - 2;
  }
}

// `Once` once, then `Unit` for as many whole primitives as fit, in one glBegin/glEnd pair.
template <Layout Once, Layout Unit>
int Repeat(int mode, Payload d) {
  constexpr size_t once = Once.words(), unit = Unit.words();
  constexpr int perUnit = Unit.vertices();
  if (d.words < once) return 0;
  int v = WholeVertices(mode, int((d.words - once) / unit) * perUnit);
  if (v == 0) return 0;
  Bytes p = d.word(once);
  glBegin(GLenum(mode));
  if constexpr (once > 0) Send<Once>(d.p);
  for (int k = v / perUnit; k > 0; k--, p += 4 * unit) Send<Unit>(p);
  glEnd();
  return TrianglesOf(mode, v);
}

template <Layout Unit>
int Faces(int mode, Payload d) {
  return Repeat<"", Unit>(mode, d);
}

// Strips and fans drawn as separate triangles, so that each triangle carries its own
// per-triangle words `Per`: the first unit is Per and three vertices (each `Vert`), every
// further unit Per and one vertex. A strip's triangle k is (k, k+1, k+2) for even k and
// (k+1, k, k+2) for odd k, which keeps the strip's orientation; a fan's is (centre,
// previous, new). Returns the triangles drawn.
template <Layout Per, Layout Vert, bool Fan>
int AsTriangles(Payload d) {
  constexpr size_t per = Per.words(), vert = Vert.words(), first = per + 3 * vert,
                   further = per + vert;
  if (d.words < first) return 0;
  int triangles = 1 + int((d.words - first) / further);
  auto triangle = [](Bytes attrs, Bytes a, Bytes b, Bytes c) {
    if constexpr (per > 0) Send<Per>(attrs);
    Send<Vert>(a);
    Send<Vert>(b);
    Send<Vert>(c);
  };
  Bytes p = d.p, a = p + 4 * per, b = a + 4 * vert, c = b + 4 * vert;
  glBegin(GL_TRIANGLES);
  triangle(p, a, b, c);
  p += 4 * first;
  for (int k = 1; k < triangles; k++, p += 4 * further) {
    Bytes next = p + 4 * per;
    if constexpr (Fan) {
      triangle(p, a, c, next);
    } else {
      if (k % 2)
        triangle(p, c, b, next);
      else
        triangle(p, b, c, next);
      a = b;
      b = c;
    }
    c = next;
  }
  glEnd();
  return triangles;
}

// Calls f(fan) for each fan of a record: a count word, then that many words of the fan. A
// fan owns at most the words that remain; a negative count owns none.
template <class F>
void ForEachFan(Payload d, F f) {
  size_t w = 0;
  while (w < d.words) {
    int32_t count;
    memcpy(&count, d.word(w), sizeof count);
    w++;
    size_t owned = std::min(size_t(std::max(count, 0)), d.words - w);
    f(Payload(d.word(w), owned));
    w += owned;
  }
}

template <Layout Per, Layout Vert>
int StripAsTriangles(Payload d) {
  return AsTriangles<Per, Vert, false>(d);
}

template <Layout Per, Layout Vert>
int FansAsTriangles(Payload d) {
  int triangles = 0;
  ForEachFan(d, [&](Payload fan) { triangles += AsTriangles<Per, Vert, true>(fan); });
  return triangles;
}

// Fans drawn with GL_TRIANGLE_FAN, one glBegin/glEnd pair per fan.
template <Layout Vert>
int Fans(Payload d) {
  int triangles = 0;
  ForEachFan(d, [&](Payload fan) { triangles += Repeat<"", Vert>(GL_TRIANGLE_FAN, fan); });
  return triangles;
}

// The empty glBegin/glEnd pair of two rows.
int EmptyPair(int mode) {
  glBegin(GLenum(mode));
  glEnd();
  return 0;
}

// ---- Vertex arrays ----------------------------------------------------------------------

// The vertex-array extension's entry points, looked up once (they are not part of the
// OpenGL library's fixed interface).
struct ExtVertexArrayCalls {
  PFNGLNORMALPOINTEREXTPROC normalPointer;
  PFNGLVERTEXPOINTEREXTPROC vertexPointer;
  PFNGLTEXCOORDPOINTEREXTPROC texCoordPointer;
  PFNGLDRAWARRAYSEXTPROC drawArrays;
  bool ok() const { return normalPointer && vertexPointer && texCoordPointer && drawArrays; }
};

const ExtVertexArrayCalls& ExtCalls() {
  static const ExtVertexArrayCalls calls = [] {
    auto get = [](const char* name) {
      return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    ExtVertexArrayCalls c;
    c.normalPointer = reinterpret_cast<PFNGLNORMALPOINTEREXTPROC>(get("glNormalPointerEXT"));
    c.vertexPointer = reinterpret_cast<PFNGLVERTEXPOINTEREXTPROC>(get("glVertexPointerEXT"));
    c.texCoordPointer = reinterpret_cast<PFNGLTEXCOORDPOINTEREXTPROC>(get("glTexCoordPointerEXT"));
    c.drawArrays = reinterpret_cast<PFNGLDRAWARRAYSEXTPROC>(get("glDrawArraysEXT"));
    return c;
  }();
  return calls;
}

// The per-vertex layouts N V and T N V are OpenGL's interleaved formats, so the payload
// itself is the array. Arrays are disabled again after the draw, so that none is left
// enabled with a pointer into a scene buffer that may be released. False when neither
// vertex-array interface is switched on or the payload is not aligned for floats.
template <bool Textured>
bool DrawArrays(int mode, Bytes p, int vertices) {
  const QelGlobalRecord& G = qelGlobal;
  if (!G.OpenglVertexArray && !G.ExtVertexArray) return false;
  if (reinterpret_cast<uintptr_t>(p) % alignof(float) != 0) return false;
  constexpr int stride = Textured ? 32 : 24, normal = Textured ? 2 : 0, vertex = normal + 3;
  const float* f = reinterpret_cast<const float*>(p);
  if (G.OpenglVertexArray) {
    glInterleavedArrays(Textured ? GL_T2F_N3F_V3F : GL_N3F_V3F, 0, f);
    glDrawArrays(GLenum(mode), 0, vertices);
    if constexpr (Textured) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    return true;
  }
  const ExtVertexArrayCalls& ext = ExtCalls();
  if (!ext.ok()) return false;
  ext.normalPointer(GL_FLOAT, stride, vertices, f + normal);
  ext.vertexPointer(3, GL_FLOAT, stride, vertices, f + vertex);
  if constexpr (Textured) {
    ext.texCoordPointer(2, GL_FLOAT, stride, vertices, f);
    glEnable(GL_TEXTURE_COORD_ARRAY_EXT);
  } else {
    glDisable(GL_TEXTURE_COORD_ARRAY_EXT);
  }
  glEnable(GL_NORMAL_ARRAY_EXT);
  glEnable(GL_VERTEX_ARRAY_EXT);
  ext.drawArrays(GLenum(mode), 0, vertices);
  glDisable(GL_TEXTURE_COORD_ARRAY_EXT);
  glDisable(GL_NORMAL_ARRAY_EXT);
  glDisable(GL_VERTEX_ARRAY_EXT);
  return true;
}

// Triangles and triangle strips of the layouts N V (or T N V) per vertex: one array call
// when vertex arrays are on, else the immediate loop.
template <bool Textured>
int PerVertexArray(int mode, Payload d) {
  constexpr size_t unit = Textured ? 8 : 6;
  int v = WholeVertices(mode, int(d.words / unit));
  if (v == 0) return 0;
  if (!DrawArrays<Textured>(mode, d.p, v)) {
    Payload whole(d.p, size_t(v) * unit);
    if constexpr (Textured)
      Repeat<"", "TNV">(mode, whole);
    else
      Repeat<"", "NV">(mode, whole);
  }
  return TrianglesOf(mode, v);
}

}  // namespace

// ---- The draw procedures, by binding ----------------------------------------------------

int draw_m0_n0(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
      return Faces<"NVVV">(mode, Payload(ml, n));
    case GL_QUADS:
      return Faces<"NVVVV">(mode, Payload(ml, n));
    case GL_TRIANGLE_STRIP:
      return StripAsTriangles<"N", "V">(Payload(ml, n));
    case GL_TRIANGLE_FAN:
      return FansAsTriangles<"N", "V">(Payload(ml, n));
    default:
      return 0;
  }
}

int draw_m0_n1(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
    case GL_TRIANGLE_STRIP:
      return PerVertexArray<false>(mode, Payload(ml, n));
    case GL_QUADS:
      return Faces<"NV">(mode, Payload(ml, n));
    case GL_TRIANGLE_FAN:
      return Fans<"NV">(Payload(ml, n));
    default:
      return 0;
  }
}

int draw_m0_n2(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
      return Faces<"NVVV">(mode, Payload(ml, n));
    case GL_QUADS:
      return Faces<"NVVVV">(mode, Payload(ml, n));
    default:
      return 0;
  }
}

int draw_m1_n0(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
      return Faces<"NcVcVcV">(mode, Payload(ml, n));
    case GL_QUADS:
      return Faces<"NcVcVcVcV">(mode, Payload(ml, n));
    case GL_TRIANGLE_STRIP:
      return StripAsTriangles<"N", "cV">(Payload(ml, n));
    default:
      return 0;
  }
}

int draw_m1_n1(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
    case GL_QUADS:
    case GL_TRIANGLE_STRIP:
    case GL_QUAD_STRIP:
      return Faces<"cNV">(mode, Payload(ml, n));
    case GL_TRIANGLE_FAN:
      return Fans<"cNV">(Payload(ml, n));
    default:
      return 0;
  }
}

int draw_m1_n2(int mode, int32_t*, int) { return EmptyPair(mode); }

int draw_m1_n3(int mode, int32_t* ml, int n) {
  return mode == GL_TRIANGLE_STRIP ? Repeat<"N", "cV">(mode, Payload(ml, n)) : 0;
}

int draw_m2_n0(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
      return Faces<"cNVVV">(mode, Payload(ml, n));
    case GL_QUADS:
      return Faces<"cNVVVV">(mode, Payload(ml, n));
    default:
      return 0;
  }
}

int draw_m2_n1(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
      return Faces<"cNVNVNV">(mode, Payload(ml, n));
    case GL_QUADS:
      return Faces<"cNVNVNVNV">(mode, Payload(ml, n));
    case GL_TRIANGLE_STRIP:
      return StripAsTriangles<"c", "NV">(Payload(ml, n));
    default:
      return 0;
  }
}

int draw_m2_n2(int mode, int32_t* ml, int n) {
  return mode == GL_QUADS ? Faces<"cNVVVV">(mode, Payload(ml, n)) : 0;
}

int tdraw_m0_n0(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
      return Faces<"NTVTVTV">(mode, Payload(ml, n));
    case GL_QUADS:
      return Faces<"NTVTVTVTV">(mode, Payload(ml, n));
    case GL_TRIANGLE_STRIP:
      return StripAsTriangles<"N", "TV">(Payload(ml, n));
    default:
      return 0;
  }
}

int tdraw_m0_n1(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
    case GL_TRIANGLE_STRIP:
      return PerVertexArray<true>(mode, Payload(ml, n));
    case GL_QUADS:
      return Faces<"TNV">(mode, Payload(ml, n));
    default:
      return 0;
  }
}

int tdraw_m0_n2(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
      return Faces<"NTVTVTV">(mode, Payload(ml, n));
    case GL_TRIANGLE_STRIP:
      return StripAsTriangles<"N", "TV">(Payload(ml, n));
    default:
      return 0;
  }
}

int tdraw_m1_n0(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
      return Faces<"NcTVcTVcTV">(mode, Payload(ml, n));
    case GL_QUADS:
      return Faces<"NcTVcTVcTVcTV">(mode, Payload(ml, n));
    case GL_TRIANGLE_STRIP:
      return StripAsTriangles<"N", "cTV">(Payload(ml, n));
    default:
      return 0;
  }
}

int tdraw_m1_n1(int mode, int32_t* ml, int n) {
  switch (mode) {
    case GL_TRIANGLES:
    case GL_QUADS:
    case GL_TRIANGLE_STRIP:
    case GL_QUAD_STRIP:
      return Faces<"TcNV">(mode, Payload(ml, n));
    case GL_TRIANGLE_FAN:
      return Fans<"TcNV">(Payload(ml, n));
    default:
      return 0;
  }
}

int tdraw_m2_n0(int mode, int32_t* ml, int n) {
  return mode == GL_TRIANGLES ? Faces<"cTNVTVTV">(mode, Payload(ml, n)) : 0;
}

int tdraw_m2_n1(int mode, int32_t*, int) { return EmptyPair(mode); }

// Bindings without a procedure draw nothing.
int draw_m0_n3(int, int32_t*, int) { return 0; }
int draw_m2_n3(int, int32_t*, int) { return 0; }
int draw_m3_n0(int, int32_t*, int) { return 0; }
int draw_m3_n1(int, int32_t*, int) { return 0; }
int draw_m3_n2(int, int32_t*, int) { return 0; }
int draw_m3_n3(int, int32_t*, int) { return 0; }
int tdraw_m0_n3(int, int32_t*, int) { return 0; }
int tdraw_m1_n2(int, int32_t*, int) { return 0; }
int tdraw_m1_n3(int, int32_t*, int) { return 0; }
int tdraw_m2_n2(int, int32_t*, int) { return 0; }
int tdraw_m2_n3(int, int32_t*, int) { return 0; }
int tdraw_m3_n0(int, int32_t*, int) { return 0; }
int tdraw_m3_n1(int, int32_t*, int) { return 0; }
int tdraw_m3_n2(int, int32_t*, int) { return 0; }
int tdraw_m3_n3(int, int32_t*, int) { return 0; }

// Rows with n = 2 use the procedure of n = 0, except row 6.
const DrawProc qelxDraw_proc[QEL_DRAW_PROCS] = {
    {draw_m0_n0, 1, 0, 0},  {draw_m0_n1, 0, 0, 0},  {draw_m0_n0, 0, 0, 0},  {draw_m0_n3, 0, 0, 0},
    {draw_m1_n0, 0, 1, 0},  {draw_m1_n1, 0, 1, 0},  {draw_m1_n2, 0, 1, 0},  {draw_m1_n3, 0, 1, 0},
    {draw_m2_n0, 0, 1, 0},  {draw_m2_n1, 0, 1, 0},  {draw_m2_n0, 0, 1, 0},  {draw_m2_n3, 0, 1, 0},
    {draw_m3_n0, 0, 1, 0},  {draw_m3_n1, 0, 1, 0},  {draw_m3_n0, 0, 1, 0},  {draw_m3_n3, 0, 1, 0},
    {tdraw_m0_n0, 1, 0, 1}, {tdraw_m0_n1, 0, 0, 1}, {tdraw_m0_n0, 0, 0, 1}, {tdraw_m0_n3, 0, 0, 1},
    {tdraw_m1_n0, 0, 1, 1}, {tdraw_m1_n1, 0, 1, 1}, {tdraw_m1_n0, 0, 1, 1}, {tdraw_m1_n3, 0, 1, 1},
    {tdraw_m2_n0, 0, 1, 1}, {tdraw_m2_n1, 0, 1, 1}, {tdraw_m2_n0, 0, 1, 1}, {tdraw_m2_n3, 0, 1, 1},
    {tdraw_m3_n0, 0, 1, 1}, {tdraw_m3_n1, 0, 1, 1}, {tdraw_m3_n2, 0, 1, 1}, {tdraw_m3_n3, 0, 1, 1},
};

int FaceSetPrimitive(int topology) {
  static constexpr int kPrimitive[7] = {-1,       GL_POLYGON,    GL_TRIANGLES,   GL_TRIANGLE_STRIP,
                                        GL_QUADS, GL_QUAD_STRIP, GL_TRIANGLE_FAN};
  return topology >= 1 && topology <= 6 ? kPrimitive[topology] : -1;
}

// ---- The general layout -----------------------------------------------------------------

namespace {

// How a general reader places the optional words. The face set interpreter, the polygon
// layout and the diagnostic reader differ only in these.
struct GeneralStyle {
  bool texture;           // [T if t != 0] per vertex
  bool stripFaceNormal2;  // for strips and fans, n = 2 is one normal per strip, not per vertex
  bool partNormal;        // n = 3 is one normal per part
  bool alpha;             // colours are sent with their alpha
};

constexpr GeneralStyle kInterpreter{true, false, true, true};
constexpr GeneralStyle kPolygon{false, true, false, false};
constexpr GeneralStyle kDiagnostic{false, true, true, true};

struct GeneralLayout {
  bool partNormal, faceColour, faceNormal, vertexTex, vertexColour, vertexNormal;
  size_t face, vertex;  // words per face (before its vertices) and per vertex

  // `faces`: triangles, quads and polygons, whose n = 2 normal is always one per face.
  GeneralLayout(Bindings b, const GeneralStyle& s, bool faces) {
    bool faceNormal2 = faces || s.stripFaceNormal2;
    partNormal = s.partNormal && b.n == BT_PART;
    faceColour = b.m == BT_FACE;
    faceNormal = b.n == BT_DEFAULT || (b.n == BT_FACE && faceNormal2);
    vertexTex = s.texture && b.t != BT_DEFAULT;
    vertexColour = b.m == BT_VERTEX;
    vertexNormal = b.n == BT_VERTEX || (b.n == BT_FACE && !faceNormal2);
    face = size_t(faceColour) + 3 * size_t(faceNormal);
    vertex = 2 * size_t(vertexTex) + size_t(vertexColour) + 3 * size_t(vertexNormal) + 3;
  }
};

struct GeneralCount {
  int faces = 0, vertices = 0;
};

// One part (a record, or one fan) in the general layout, with one glBegin/glEnd pair.
// faceVertices is 3 or 4 for triangles and quads (faces repeat while a whole face fits),
// 0 for strips, fans and polygons (one face of all the vertices that fit).
GeneralCount ReadGeneralPart(int mode, int faceVertices, const GeneralLayout& L, bool alpha,
                             Payload d) {
  GeneralCount count;
  void (*colour)(Bytes) = alpha ? SendColour : SendColourRGB;
  Bytes p = d.p;
  size_t left = d.words;
  auto take = [&](size_t words) {
    Bytes at = p;
    p += 4 * words;
    left -= words;
    return at;
  };
  glBegin(GLenum(mode));
  bool normalFits = !L.partNormal || left >= 3;
  if (L.partNormal && normalFits) SendNormal(take(3));
  while (normalFits && left >= L.face + size_t(faceVertices) * L.vertex &&
         (faceVertices > 0 || left > 0)) {
    if (L.faceColour) colour(take(1));
    if (L.faceNormal) SendNormal(take(3));
    for (int k = 0; (faceVertices == 0 || k < faceVertices) && left >= L.vertex; k++) {
      if (L.vertexTex) SendTexCoord(take(2));
      if (L.vertexColour) colour(take(1));
      if (L.vertexNormal) SendNormal(take(3));
      SendVertex(take(3));
      count.vertices++;
    }
    count.faces++;
    if (faceVertices == 0) break;
  }
  glEnd();
  return count;
}

// The general reader of the face set topologies; the result is the statistics count.
int ReadGeneral(int mode, Bindings b, const GeneralStyle& s, Payload d) {
  switch (mode) {
    case GL_TRIANGLES:
    case GL_QUADS:
      return ReadGeneralPart(mode, mode == GL_TRIANGLES ? 3 : 4, GeneralLayout(b, s, true), s.alpha,
                             d)
          .faces;
    case GL_TRIANGLE_STRIP:
    case GL_QUAD_STRIP:
    case GL_TRIANGLE_FAN: {
      GeneralLayout L(b, s, false);
      int v = 0;
      if (mode == GL_TRIANGLE_FAN) {
        ForEachFan(d,
                   [&](Payload fan) { v += ReadGeneralPart(mode, 0, L, s.alpha, fan).vertices; });
      } else {
        v = ReadGeneralPart(mode, 0, L, s.alpha, d).vertices;
      }
      return std::max(v - (mode == GL_QUAD_STRIP ? 3 : 2), 0);
    }
    default:
      return 0;
  }
}

}  // namespace

int DrawFaceSetGeneral(int mode, Bindings b, int32_t* ml, int nwords) {
  return ReadGeneral(mode, b, kInterpreter, Payload(ml, nwords));
}

// ---- Polygons ---------------------------------------------------------------------------

void TessBegin(GLenum type, QELX_TESS_POLYGON_DATA* polygon) {
  glBegin(type);
  if (polygon) polygon->first = 1;
}

void TessVertex(QELX_TESS_VERTEX_DATA* vertex, QELX_TESS_POLYGON_DATA* polygon) {
  if (!vertex || !polygon) return;
  const Bindings& b = polygon->binding;
  auto at = [](const void* base, int words) { return static_cast<Bytes>(base) + 4 * words; };
  if (polygon->first) {
    if (b.m == BT_FACE) SendColourRGB(at(polygon->c, 0));
    if (b.n == BT_DEFAULT) SendNormal(at(polygon->auto_normal, 0));
    if (b.n == BT_FACE) SendNormal(at(polygon->n, 0));
    polygon->first = 0;
  }
  if (b.m == BT_VERTEX) SendColourRGB(at(polygon->c, vertex->offset));
  if (b.n == BT_VERTEX) SendNormal(at(polygon->n, vertex->offset));
  SendVertex(at(polygon->v, vertex->offset));
}

void TessEnd() { glEnd(); }

void TessellatePolygon(Bindings b, int32_t* ml, int nwords) {
  GeneralLayout L(b, kPolygon, true);
  Payload d(ml, nwords);
  if (d.words < L.face) return;
  size_t count = (d.words - L.face) / L.vertex;
  if (count == 0) return;
  Bytes p = d.p, first = d.word(L.face);
  auto floats = [](Bytes q) { return reinterpret_cast<const float*>(q); };
  QELX_TESS_POLYGON_DATA data{};
  data.binding = b;
  data.v = floats(first + 4 * (size_t(L.vertexColour) + 3 * size_t(L.vertexNormal)));
  if (L.faceColour) data.c = reinterpret_cast<const int32_t*>(p);
  if (L.vertexColour) data.c = reinterpret_cast<const int32_t*>(first);
  if (b.n == BT_DEFAULT) data.auto_normal = floats(p + 4 * size_t(L.faceColour));
  if (b.n == BT_FACE) data.n = floats(p + 4 * size_t(L.faceColour));
  if (b.n == BT_VERTEX) data.n = floats(first + 4 * size_t(L.vertexColour));

  GLUtesselator* tess = gluNewTess();
  if (!tess) return;
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(TessBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(TessVertex));
  gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(TessEnd));
  std::vector<QELX_TESS_VERTEX_DATA> offsets(count);
  std::vector<GLdouble> coords(3 * count);
  gluTessBeginPolygon(tess, &data);
  gluTessBeginContour(tess);
  for (size_t i = 0; i < count; i++) {
    offsets[i].offset = int(i * L.vertex);
    float v[3];
    memcpy(v, reinterpret_cast<Bytes>(data.v) + 4 * i * L.vertex, sizeof v);
    for (int k = 0; k < 3; k++) coords[3 * i + k] = v[k];
    gluTessVertex(tess, &coords[3 * i], &offsets[i]);
  }
  gluTessEndContour(tess);
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
}

// ---- The record callback ----------------------------------------------------------------

namespace {
// Statistics grow for the life of a target: they wrap instead of overflowing.
void WrapAdd(int& field, int64_t value) { field = int(uint32_t(field) + uint32_t(value)); }
}  // namespace

void cbFaceSet(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !head) return;
  int topology = head->topology;
  int mode = FaceSetPrimitive(topology);
  if (mode < 0) return;
  PrimitiveCount& stats = WndProp->Primitives.FaceSet[topology][head->bindings];
  WrapAdd(stats.count, 1);
  WrapAdd(stats.size, int64_t(RecordLength(head)) + int64_t(QEL_HEADER_BYTES));
  Bindings b = DecodeBindings(head->bindings);
  const PluginInstance* This = WndProp->This;
  bool active = This && This->RenderingActive;

  int drawn = 0;
  if (mode == GL_POLYGON) {
    ChangeColorMaterial(WndProp, b.m != BT_DEFAULT, b.e);
    ChangeTexturing(WndProp, 0);
    if (!active) return;
    TessellatePolygon(b, ml, n);
    drawn = 1;
  } else {
    const DrawProc& row = qelxDraw_proc[head->bindings & 0x1F];
    ChangeColorMaterial(WndProp, row.colorMaterial, b.e);
    ChangeTexturing(WndProp, row.texturing);
    if (!active) return;
    drawn =
        This->RenderingOptimization ? row.func(mode, ml, n) : DrawFaceSetGeneral(mode, b, ml, n);
  }
  WrapAdd(stats.rendered, drawn);
  WrapAdd(WndProp->Primitives.sum, drawn);
}

// ---- Diagnostics ------------------------------------------------------------------------

void dump_geometry(RecordHeader* head, int32_t* ml, int nwords) {
  if (!head) return;
  static constexpr const char* kNames[7] = {nullptr, "polygon",    "triangles", "triangle strip",
                                            "quads", "quad strip", nullptr};
  int topology = head->topology;
  const char* name = topology < 7 ? kNames[topology] : nullptr;
  printf("geometry: %s.\n", name ? name : "unknown topology");
  if (!name) return;
  Bindings b = DecodeBindings(head->bindings);
  Payload d(ml, nwords);
  if (topology == 1)
    ReadGeneralPart(GL_POLYGON, 0, GeneralLayout(b, kPolygon, true), false, d);
  else
    ReadGeneral(FaceSetPrimitive(topology), b, kDiagnostic, d);
  if (b.m != BT_DEFAULT) glDisable(GL_COLOR_MATERIAL);
}
