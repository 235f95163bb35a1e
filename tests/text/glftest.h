// Font files built in the tests: symbols written out in the .glf layout, so that each test
// can make the font, or the damaged font, it needs.
#ifndef QEL_GLFTEST_H
#define QEL_GLFTEST_H

#include <stdint.h>

#include <string>
#include <vector>

struct SymbolSpec {
  int code;
  std::vector<float> xy;    // vertex pairs
  std::vector<int> facets;  // three indices per triangle
  std::vector<int> contourEnds;
};

// The bytes of a font file with these symbols; count < 0 writes the number of symbols.
std::string GlfBytes(const std::vector<SymbolSpec>& symbols, int count = -1,
                     const char* magic = "GLF");
// A triangle with corners (x0, 0), (x0 + w, 0), (x0, h), one contour.
SymbolSpec TriangleSymbol(int code, float x0, float w, float h);

#endif
