// Vector fonts: the .glf reader (one bounded cursor over the file's bytes), the font table and
// the drawing of strings as solids: a back face at z = 1, a front face at z = 1 + depth and
// walls along every contour, optionally outlined.
// Owns the font table and the drawing settings; nothing else writes them.
#include "glf.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

// ---- Reading ----

constexpr size_t kHeaderBytes = 128;
// The largest file the counts can announce: 255 symbols of 255 vertices, facets and contours.
constexpr size_t kMaxFileBytes = kHeaderBytes + 255 * (4 + 255 * 8 + 255 * 3 + 255);

struct Cursor {
  const uint8_t* p;
  size_t left;
  bool Take(void* out, size_t n) {
    if (left < n) return false;
    memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
  bool Skip(size_t n) {
    if (left < n) return false;
    p += n;
    left -= n;
    return true;
  }
};

// A little-endian float.
float FloatLE(const uint8_t b[4]) {
  uint32_t w = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  float f;
  memcpy(&f, &w, sizeof f);
  return f;
}

// One symbol after its code; false when the bytes run out or an index is out of range.
bool ReadSymbol(Cursor& c, GlfSymbol& s) {
  uint8_t counts[3];
  if (!c.Take(counts, 3)) return false;
  const int v = counts[0], f = counts[1], l = counts[2];
  std::vector<uint8_t> raw(size_t(v) * 8);
  s.facets.resize(size_t(f) * 3);
  s.contourEnds.resize(size_t(l));
  if (!c.Take(raw.data(), raw.size()) || !c.Take(s.facets.data(), s.facets.size()) ||
      !c.Take(s.contourEnds.data(), s.contourEnds.size()))
    return false;
  for (uint8_t i : s.facets)
    if (i >= v) return false;
  int previous = -1;
  for (uint8_t e : s.contourEnds) {
    if (e >= v || e <= previous) return false;
    previous = e;
  }
  s.vertices.resize(size_t(v) * 2);
  s.left = s.top = 10;
  s.right = s.bottom = -10;
  for (int i = 0; i < v; i++) {
    float x = FloatLE(&raw[size_t(i) * 8]), y = FloatLE(&raw[size_t(i) * 8 + 4]);
    s.vertices[size_t(i) * 2] = x;
    s.vertices[size_t(i) * 2 + 1] = y;
    s.left = std::min(s.left, x);
    s.right = std::max(s.right, x);
    s.top = std::min(s.top, y);
    s.bottom = std::max(s.bottom, y);
  }
  return true;
}

// ---- Font table and settings ----

constexpr int kMaxFonts = 16;

struct Settings {
  std::unique_ptr<GlfFont> fonts[kMaxFonts];
  int current = -1;
  float depth = 0.2f;
  float space = 0.2f;
  bool texturing = false;
  bool contouring = false;
  float contourColour[4] = {0, 0, 0, 1};
};
Settings g;

const GlfFont* Font(int font) {
  return font >= 0 && font < kMaxFonts ? g.fonts[font].get() : nullptr;
}

bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  out->resize(kMaxFileBytes);
  size_t n = fread(out->data(), 1, out->size(), f);
  fclose(f);
  out->resize(n);
  return true;
}

// ---- Drawing ----

constexpr float kSpaceSize = 2.0f;

void Vertex(const GlfSymbol& s, int i, float dx, float z) {
  float x = s.vertices[size_t(i) * 2], y = s.vertices[size_t(i) * 2 + 1];
  if (g.texturing) {
    float w = s.right - s.left, h = s.bottom - s.top;
    glTexCoord2f(w > 0 ? (x - s.left) / w : 0, h > 0 ? (y - s.top) / h : 0);
  }
  glVertex3f(x + dx, y, z);
}

// Calls f(first, last) for the vertex range of each contour.
template <typename F>
void ForEachContour(const GlfSymbol& s, F f) {
  int first = 0;
  for (uint8_t end : s.contourEnds) {
    f(first, int(end));
    first = end + 1;
  }
}

void DrawFaces(const GlfSymbol& s, float dx, float back, float front) {
  glBegin(GL_TRIANGLES);
  glNormal3f(0, 0, -1);
  for (size_t t = 0; t + 2 < s.facets.size(); t += 3)
    for (int k = 2; k >= 0; k--) Vertex(s, s.facets[t + size_t(k)], dx, back);
  glNormal3f(0, 0, 1);
  for (size_t t = 0; t + 2 < s.facets.size(); t += 3)
    for (int k = 0; k < 3; k++) Vertex(s, s.facets[t + size_t(k)], dx, front);
  glEnd();
}

// Joins consecutive vertices of each contour (the last back to the first) between the planes;
// the normal at a vertex is (x, y, 0).
void DrawWalls(const GlfSymbol& s, float dx, float back, float front) {
  glBegin(GL_QUADS);
  ForEachContour(s, [&](int first, int last) {
    for (int i = first; i <= last; i++) {
      int j = i == last ? first : i + 1;
      const float* a = &s.vertices[size_t(i) * 2];
      const float* b = &s.vertices[size_t(j) * 2];
      glNormal3f(a[0], a[1], 0);
      Vertex(s, i, dx, back);
      glNormal3f(b[0], b[1], 0);
      Vertex(s, j, dx, back);
      Vertex(s, j, dx, front);
      glNormal3f(a[0], a[1], 0);
      Vertex(s, i, dx, front);
    }
  });
  glEnd();
}

// Each contour as a closed line in both planes and every vertex as a line between them, in
// the contour colour without lighting; the caller's colour and lighting come back after.
void DrawContours(const GlfSymbol& s, float dx, float back, float front) {
  glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
  glDisable(GL_LIGHTING);
  glColor4fv(g.contourColour);
  ForEachContour(s, [&](int first, int last) {
    for (float z : {back, front}) {
      glBegin(GL_LINE_LOOP);
      for (int i = first; i <= last; i++) Vertex(s, i, dx, z);
      glEnd();
    }
    glBegin(GL_LINES);
    for (int i = first; i <= last; i++) {
      Vertex(s, i, dx, back);
      Vertex(s, i, dx, front);
    }
    glEnd();
  });
  glPopAttrib();
}

}  // namespace

GlfRead glfParseFont(const uint8_t* data, size_t size, GlfFont* out) {
  Cursor c{data, data ? size : 0};
  uint8_t header[kHeaderBytes];
  if (!c.Take(header, sizeof header) || memcmp(header, "GLF", 3) != 0) return GlfRead::Format;
  GlfFont font;
  memcpy(font.name, header + 3, 96);
  font.name[96] = '\0';
  int count = header[99];
  for (int k = 0; k < count; k++) {
    uint8_t code;
    if (!c.Take(&code, 1)) return GlfRead::Format;
    if (font.symbols[code]) return GlfRead::Duplicate;
    auto s = std::make_unique<GlfSymbol>();
    if (!ReadSymbol(c, *s)) return GlfRead::Format;
    font.symbols[code] = std::move(s);
  }
  memcpy(out->name, font.name, sizeof font.name);
  for (int k = 0; k < 256; k++) out->symbols[k] = std::move(font.symbols[k]);
  return GlfRead::Ok;
}

std::vector<GlfPlacement> glfLayout(const GlfFont& font, const char* s, float gap) {
  std::vector<GlfPlacement> out;
  if (!s) return out;
  auto symbol = [&](char ch) { return font.symbols[static_cast<unsigned char>(ch)].get(); };
  float x = 0;
  if (s[0] != ' ' && symbol(s[0])) x = -(1 - fabsf(symbol(s[0])->left));
  for (size_t i = 0; s[i]; i++) {
    const GlfSymbol* a = symbol(s[i]);
    if (s[i] == ' ' || !a) {
      x += kSpaceSize;
      continue;
    }
    out.push_back({static_cast<unsigned char>(s[i]), x});
    if (!s[i + 1]) break;
    if (s[i + 1] == ' ')
      x += gap;
    else if (const GlfSymbol* b = symbol(s[i + 1]))
      x += fabsf(a->right) + fabsf(b->left) + gap;
  }
  return out;
}

void glfInit() { g = Settings{}; }

int glfLoadFont(const char* path) {
  if (!path) return GLF_ERROR;
  int slot = 0;
  while (slot < kMaxFonts && g.fonts[slot]) slot++;
  if (slot == kMaxFonts) return GLF_ERROR;
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return GLF_ERROR;
  auto font = std::make_unique<GlfFont>();
  switch (glfParseFont(bytes.data(), bytes.size(), font.get())) {
    case GlfRead::Ok:
      g.fonts[slot] = std::move(font);
      return slot;
    case GlfRead::Format:
      printf("Error reading font file: incorrect file format\n");
      break;
    case GlfRead::Duplicate:
      printf("Error reading font file: encountered symbols in font\n");
      break;
  }
  fflush(stdout);
  return GLF_ERROR;
}

void glfUnloadFont(int font) {
  if (!Font(font)) return;
  g.fonts[font].reset();
  if (g.current == font) g.current = -1;
}

int glfSetCurrentFont(int font) {
  if (!Font(font)) return GLF_ERROR;
  g.current = font;
  return GLF_OK;
}

void glfSetSymbolDepth(float depth) { g.depth = depth; }
void glfSetSymbolSpace(float space) { g.space = space; }

void glfEnable(int what) {
  if (what == GLF_TEXTURING) g.texturing = true;
  if (what == GLF_CONTOURING) g.contouring = true;
}

void glfDisable(int what) {
  if (what == GLF_TEXTURING) g.texturing = false;
  if (what == GLF_CONTOURING) g.contouring = false;
}

void glfSetContourColor(float r, float gr, float b, float a) {
  float c[4] = {r, gr, b, a};
  memcpy(g.contourColour, c, sizeof c);
}

void glfDraw3DSolidString(const char* s) {
  const GlfFont* font = Font(g.current);
  if (!font || !s) return;
  const float back = 1.0f, front = 1.0f + g.depth;
  for (const GlfPlacement& p : glfLayout(*font, s, g.space)) {
    const GlfSymbol& sym = *font->symbols[p.code];
    DrawFaces(sym, p.x, back, front);
    DrawWalls(sym, p.x, back, front);
    if (g.contouring) DrawContours(sym, p.x, back, front);
  }
}
