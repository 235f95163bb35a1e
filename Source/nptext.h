// Text drawn as flat, filled polygons with the three built-in fonts.
// The fonts are constant triangle tables generated at build time (times.cpp, frutiger.cpp,
// cour.cpp in the build tree); the layout lives in nptext.cpp and issues only geometry.
#ifndef QEL_NPTEXT_H
#define QEL_NPTEXT_H

#include <stdint.h>

enum PathType { Right = 0, Left = 1, Up = 2, Down = 3 };
enum HorAlignType { NormHoriz = 0, LeftAlign = 1, Ctr = 2, RightAlign = 3, ContHoriz = 4 };
enum VertAlignType { NormVert = 0, Top = 1, Cap = 2, Half = 3, Base = 4, Bottom = 5, ContVert = 6 };
enum textmodetype { NormMode = 0, RestrMode = 1 };

// The caller's text attributes; lengths are in model units.
struct textattrtype {
  int Fontindex;    // font number 0..2
  float Expansion;  // horizontal stretch of glyphs and advances
  float Spacing;    // extra gap between characters, a fraction of Height
  PathType Path;
  HorAlignType HorAlign;
  VertAlignType VertAlign;
  float ContHorAlign, ContVertAlign;
  float Position[2];  // where drawing starts; advanced to the end of the text
  float RestrSize[2];
  float Up[2], Base[2];
  float BaseUpRatio;
  float Height;  // em height
};

// Lays out and draws s with the attributes in *attr when final is non-zero, advances
// attr->Position to the end of the text and returns the number of triangles drawn; with
// final 0 it draws nothing, moves nothing and returns 0.
int GraphText(textattrtype* attr, const char* s, int final);
// The same, scaled uniformly so that the text fits attr->RestrSize.
int GraphRestrText(textattrtype* attr, const char* s, int final);

// ---- Font tables ----
// Coordinates are font units, y upwards, the baseline at y = 0. Triangles are stored
// clockwise and drawn v3, v2, v1, so that they face +z.
struct TextVertex {
  int16_t x, y;
};
struct Triangle {
  TextVertex v1, v2, v3;
};
struct TextBox {
  int16_t xmin, xmax, ymin, ymax;
};
// One glyph. TriangleCount > 0: that many triangles; 0: an empty glyph; < 0: a composite of
// -TriangleCount components, whose records reuse the Triangle layout: v1.x the component's
// glyph number in the same font, (v2.x, v2.y) its offset in the component's font units.
// Components are never composite themselves.
struct CharacterDef {
  int16_t UnitsPerEm;
  int16_t AdvanceWidth;
  TextBox BoundingBox;
  int32_t TriangleCount;
  const Triangle* TriangleList;
};
// A font: its glyphs, and the glyph number of every 8-bit character code (0, a hollow box,
// for codes the font does not draw).
struct PolygonFont {
  const CharacterDef* const* Glyph;
  const int32_t* Index;
  int32_t GlyphCount;
};

// The built-in fonts: 0 serif (2048 units per em), 1 sans serif (1000), 2 fixed width (2048).
extern const PolygonFont SerifFont, SansFont, MonoFont;
constexpr int kPolygonFonts = 3;
extern const PolygonFont* const TextFonts[kPolygonFonts];  // by font number

// ---- Layout ----
// One piece of a text laid out as one: the first piece's path, alignment, position and
// restriction box hold for the chain; each piece has its own font, height, expansion,
// spacing and ratio. `string` is an owned copy.
struct textstringtype {
  textattrtype attr;
  char* string;
  int len;
  textstringtype* next;
  textstringtype* previous;
};

// Receives every glyph the layout draws: n triangles at (xPos, yPos), scaled by xScale and
// yScale. The built-in sink issues them to OpenGL.
using GlyphSink = void (*)(void* ctx, const Triangle* v, int n, float xPos, float yPos,
                           float xScale, float yScale);
// The layout of a chain with the given fonts (indexed by Fontindex, which must be in range),
// each glyph handed to sink; advances the first piece's Position and returns the number of
// triangles drawn. Neither frees nor changes anything else.
int LayoutText(textstringtype* first, textmodetype mode, const PolygonFont* const* fonts,
               GlyphSink sink, void* ctx);

#endif
