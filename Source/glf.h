// Vector fonts: .glf font files, loaded and drawn as solid, extruded 3-D strings for the
// annotation labels. The operations keep the names and numbers the labels call them by.
// Fonts are ordinary process memory: a forked child has the copy of its parent.
#ifndef QEL_GLF_H
#define QEL_GLF_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

constexpr int GLF_TEXTURING = 11;   // texture coordinates on the letters
constexpr int GLF_CONTOURING = 12;  // outlines in the contour colour
constexpr int GLF_ERROR = -1;
constexpr int GLF_OK = 0;

// Forgets every font and sets the defaults: no current font, symbol depth 0.2, symbol space
// 0.2, texturing and contours off, contour colour opaque black.
void glfInit();
// Reads a font file; returns its descriptor (0 or more), or -1 when the file cannot be
// opened, is not a valid font (a line on standard output says why) or no descriptor is free.
int glfLoadFont(const char* path);
// Frees a font's descriptor; a current font that is unloaded is current no more.
void glfUnloadFont(int font);
// Makes a loaded font current (GLF_OK); -1 or an unloaded descriptor changes nothing
// (GLF_ERROR).
int glfSetCurrentFont(int font);
void glfSetSymbolDepth(float depth);
void glfSetSymbolSpace(float space);
void glfEnable(int what);
void glfDisable(int what);
void glfSetContourColor(float r, float g, float b, float a);
// Draws s with the current font from the origin along +x; nothing without a current font.
void glfDraw3DSolidString(const char* s);

// ---- Font files ----
// Little-endian: "GLF", a 96-byte name, the symbol count (one byte), 28 reserved bytes; then
// per symbol its code, vertex count V, facet count F and contour count L (one byte each),
// V x,y pairs of floats, F triangles of three vertex indices, and L contour ends (the index
// of each contour's last vertex, rising).

struct GlfSymbol {
  std::vector<float> vertices;       // x, y pairs
  std::vector<uint8_t> facets;       // three vertex indices per triangle
  std::vector<uint8_t> contourEnds;  // last vertex of each contour
  float left, right, top, bottom;    // extents: smallest x, largest x, smallest y, largest y
};

struct GlfFont {
  char name[97];
  std::unique_ptr<GlfSymbol> symbols[256];  // by character code; null: no symbol
};

enum class GlfRead { Ok, Format, Duplicate };
// Parses a whole font file held in memory; reads no byte beyond what its counts announce.
// A short file, a bad magic, a facet or contour index outside the symbol's vertices or
// contour ends out of order are Format; a code given twice is Duplicate.
GlfRead glfParseFont(const uint8_t* data, size_t size, GlfFont* out);

// Where each symbol of s is drawn: its code and the x of its origin, with symbol space gap.
struct GlfPlacement {
  int code;
  float x;
};
std::vector<GlfPlacement> glfLayout(const GlfFont& font, const char* s, float gap);

#endif
