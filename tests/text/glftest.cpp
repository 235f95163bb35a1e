/*
 * Builds vector-font files in memory for the reader's tests. A 128-byte header (magic, padded
 * name, symbol count, 28 zero bytes) is followed by each symbol's code, three counts, coordinates
 * and indexes.
 */
#include "glftest.h"

#include <string.h>

std::string GlfBytes(const std::vector<SymbolSpec>& symbols, int count, const char* magic) {
  std::string f(magic, 3);
  std::string name = "test font";
  name.resize(96, '\0');
  f += name;
  // A negative count writes the real number; any other is written as given, so a file can announce
  // more symbols than it holds.
  f.push_back(char(count < 0 ? int(symbols.size()) : count));
  f.append(28, '\0');
  for (const SymbolSpec& s : symbols) {
    f.push_back(char(s.code));
    f.push_back(char(s.xy.size() / 2));
    f.push_back(char(s.facets.size() / 3));
    f.push_back(char(s.contourEnds.size()));
    for (float v : s.xy) {
      uint32_t w;
      memcpy(&w, &v, 4);
      // Lowest byte first on any machine: 1.0f becomes 00 00 80 3F.
      for (int i = 0; i < 4; i++) f.push_back(char((w >> (8 * i)) & 0xFF));
    }
    for (int i : s.facets) f.push_back(char(i));
    for (int e : s.contourEnds) f.push_back(char(e));
  }
  return f;
}

SymbolSpec TriangleSymbol(int code, float x0, float w, float h) {
  return {code, {x0, 0, x0 + w, 0, x0, h}, {0, 1, 2}, {2}};
}
