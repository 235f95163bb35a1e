// Polygon-font text: lays a text out along a path, with alignment and spacing, and draws each
// glyph as triangles in the plane z = 0 of the current model space.
// The fonts are constant tables; the only state written is the caller's Position. The layout
// (LayoutText) hands glyphs to a sink, so that it runs and is tested without OpenGL.
#include "nptext.h"

#include <GL/gl.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

const PolygonFont* const TextFonts[kPolygonFonts] = {&SerifFont, &SansFont, &MonoFont};

namespace {

bool Horizontal(PathType p) { return p == Right || p == Left; }

const CharacterDef* GlyphNumber(const PolygonFont* f, int32_t g) {
  return f->Glyph[g >= 0 && g < f->GlyphCount ? g : 0];
}

const CharacterDef* GlyphOf(const PolygonFont* f, char c) {
  return GlyphNumber(f, f->Index[static_cast<unsigned char>(c)]);
}

const PolygonFont* FontOf(const PolygonFont* const* fonts, const textattrtype& a) {
  return fonts[std::clamp(a.Fontindex, 0, kPolygonFonts - 1)];
}

// The gap after each character of a piece.
float PieceSpacing(const textattrtype& a, bool horizontal) {
  float s = a.Height * a.Spacing;
  return horizontal ? s * a.BaseUpRatio : s;
}

float AdvanceOf(const CharacterDef* g, const textattrtype& a) {
  return float(g->AdvanceWidth) / float(g->UnitsPerEm) * a.Height * a.Expansion * a.BaseUpRatio;
}

// Hands one glyph, or each component of a composite, to the sink at (x, y); returns the
// number of triangles.
int PlaceGlyph(const PolygonFont* f, const CharacterDef* g, const textattrtype& a, float x, float y,
               GlyphSink sink, void* ctx) {
  if (g->TriangleCount > 0) {
    float sy = a.Height / float(g->UnitsPerEm);
    sink(ctx, g->TriangleList, g->TriangleCount, x, y, sy * a.Expansion, sy);
    return g->TriangleCount;
  }
  int sum = 0;
  for (int k = 0; k < -g->TriangleCount; k++) {
    const Triangle& part = g->TriangleList[k];
    const CharacterDef* c = GlyphNumber(f, part.v1.x);
    if (c->TriangleCount <= 0) continue;
    float sy = a.Height / float(c->UnitsPerEm), sx = sy * a.Expansion;
    sink(ctx, c->TriangleList, c->TriangleCount, x + float(part.v2.x) * sx,
         y + float(part.v2.y) * sy, sx, sy);
    sum += c->TriangleCount;
  }
  return sum;
}

// Issues n triangles to OpenGL, each vertex (x·xScale + xPos, y·yScale + yPos, 0), facing +z.
void Glyph(const Triangle* v, int n, float xPos, float yPos, float xScale, float yScale) {
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < n; i++) {
    glNormal3f(0.0f, 0.0f, 1.0f);
    glVertex2f(float(v[i].v3.x) * xScale + xPos, float(v[i].v3.y) * yScale + yPos);
    glVertex2f(float(v[i].v2.x) * xScale + xPos, float(v[i].v2.y) * yScale + yPos);
    glVertex2f(float(v[i].v1.x) * xScale + xPos, float(v[i].v1.y) * yScale + yPos);
  }
  glEnd();
}

void GLSink(void*, const Triangle* v, int n, float xPos, float yPos, float xScale, float yScale) {
  Glyph(v, n, xPos, yPos, xScale, yScale);
}

// Lays out and draws a chain with the built-in fonts; frees the string copies and every
// piece after the first.
int HersheyText(textstringtype* textstring, textmodetype textmode) {
  int n = LayoutText(textstring, textmode, TextFonts, GLSink, nullptr);
  for (textstringtype* p = textstring; p;) {
    textstringtype* next = p->next;
    free(p->string);
    p->string = nullptr;
    if (p != textstring) free(p);
    p = next;
  }
  textstring->next = nullptr;
  return n;
}

int DrawText(textattrtype* attr, const char* s, int final, textmodetype mode) {
  if (!final || !attr || !s) return 0;
  size_t len = strnlen(s, INT_MAX);
  textstringtype t{};
  t.attr = *attr;
  t.string = static_cast<char*>(malloc(len + 1));
  if (!t.string) return 0;
  memcpy(t.string, s, len);
  t.string[len] = '\0';
  t.len = int(len);
  int n = HersheyText(&t, mode);
  attr->Position[0] = t.attr.Position[0];
  attr->Position[1] = t.attr.Position[1];
  return n;
}

}  // namespace

int LayoutText(textstringtype* first, textmodetype mode, const PolygonFont* const* fonts,
               GlyphSink sink, void* ctx) {
  textattrtype& A = first->attr;
  const PathType path = A.Path;
  const bool horizontal = Horizontal(path);

  // Extent: along a horizontal path the sum of advances and gaps by the tallest piece, along
  // a vertical one the widest character by the sum of heights and gaps; no trailing gap.
  float xoff = 0, yoff = 0, lastGap = 0;
  bool any = false;
  for (textstringtype* p = first; p; p = p->next) {
    const textattrtype& a = p->attr;
    const PolygonFont* f = FontOf(fonts, a);
    lastGap = PieceSpacing(a, horizontal);
    if (horizontal) yoff = std::max(yoff, a.Height);
    for (int i = 0; i < p->len; i++) {
      float w = AdvanceOf(GlyphOf(f, p->string[i]), a);
      if (horizontal) {
        xoff += w + lastGap;
      } else {
        xoff = std::max(xoff, w);
        yoff += a.Height + lastGap;
      }
      any = true;
    }
  }
  if (any) (horizontal ? xoff : yoff) -= lastGap;

  // Restricted text is scaled uniformly into the box; an extent of 0 or less keeps scale 1.
  float xfac = 1, yfac = 1;
  if (mode == RestrMode) {
    xfac = xoff > 0 ? fabsf(A.RestrSize[0] / xoff) : 1.0f;
    yfac = yoff > 0 ? fabsf(A.RestrSize[1] / yoff) : 1.0f;
    xfac = yfac = std::min(xfac, yfac);
  }

  float c = path == Left ? xoff * xfac : -xoff * xfac;
  HorAlignType h = A.HorAlign;
  if (h == NormHoriz) h = path == Right ? LeftAlign : path == Left ? RightAlign : Ctr;
  switch (h) {
    case LeftAlign:
      if (path != Left) c = 0;
      break;
    case Ctr:
      c /= 2;
      break;
    case RightAlign:
      if (path == Left) c = 0;
      break;
    case ContHoriz:
      c *= A.ContHorAlign;
      break;
    default:
      break;
  }

  float d = path == Down ? yoff * yfac : -yoff * yfac;
  VertAlignType v = A.VertAlign;
  if (v == NormVert) v = path == Down ? Top : Base;
  if (horizontal) {
    d = v == ContVert ? A.ContVertAlign * d : 0;
  } else {
    switch (v) {
      case Top:
      case Cap:
        if (path == Down) d = 0;
        break;
      case Half:
        d /= 2;
        break;
      case Base:
      case Bottom:
        if (path != Down) d = 0;
        break;
      case ContVert:
        d *= A.ContVertAlign;
        break;
      default:
        break;
    }
  }

  int sum = 0;
  for (textstringtype* p = first; p; p = p->next) {
    const textattrtype& a = p->attr;
    const PolygonFont* f = FontOf(fonts, a);
    const float s = PieceSpacing(a, horizontal);
    for (int i = 0; i < p->len; i++) {
      const CharacterDef* g = GlyphOf(f, p->string[i]);
      const float w = AdvanceOf(g, a);
      if (path == Left) c -= xfac * w;
      if (path == Down) d -= yfac * a.Height;
      if (!horizontal) {
        switch (h) {
          case LeftAlign:
            c = 0;
            break;
          case Ctr:
            c = -0.5f * xfac * w;
            break;
          case RightAlign:
            c = -xfac * w;
            break;
          case ContHoriz:
            c = -A.ContHorAlign * w;
            break;
          default:
            break;
        }
      }
      sum += PlaceGlyph(f, g, a, A.Position[0] + c, A.Position[1] + d, sink, ctx);
      switch (path) {
        case Right:
          c += xfac * (w + s);
          break;
        case Left:
          c -= xfac * s;
          break;
        case Up:
          d += yfac * (s + a.Height);
          break;
        case Down:
          d -= yfac * s;
          break;
      }
    }
  }
  if (any) {
    switch (path) {
      case Right:
        c -= xfac * lastGap;
        break;
      case Left:
        c += xfac * lastGap;
        break;
      case Up:
        d -= yfac * lastGap;
        break;
      case Down:
        d += yfac * lastGap;
        break;
    }
  }

  // The glyphs lie at (c, d) from the position; Base and Up turn only the final advance.
  A.Position[0] += c * A.Base[0] + d * A.Up[0];
  A.Position[1] += c * A.Base[1] + d * A.Up[1];
  return sum;
}

int GraphText(textattrtype* attr, const char* s, int final) {
  return DrawText(attr, s, final, NormMode);
}

int GraphRestrText(textattrtype* attr, const char* s, int final) {
  return DrawText(attr, s, final, RestrMode);
}
