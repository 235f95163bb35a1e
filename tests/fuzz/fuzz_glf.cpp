// The vector-font reader over any bytes: it never reads beyond the input, and a font it
// accepts holds only indices inside each symbol's vertices, so drawing it cannot leave them.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "fuzzutil.h"
#include "glf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy: a read beyond the input is a read beyond the buffer.
  std::vector<uint8_t> bytes(data, data + size);
  GlfFont font;
  if (glfParseFont(bytes.data(), bytes.size(), &font) != GlfRead::Ok) {
    for (const auto& s : font.symbols) Require(s == nullptr);
    return 0;
  }
  char text[257];
  for (int c = 1; c < 256; c++) text[c - 1] = char(c);
  text[255] = '\0';
  for (const auto& s : font.symbols) {
    if (!s) continue;
    size_t v = s->vertices.size() / 2;
    Require(s->vertices.size() % 2 == 0 && s->facets.size() % 3 == 0);
    for (uint8_t i : s->facets) Require(i < v);
    int previous = -1;
    for (uint8_t e : s->contourEnds) {
      Require(e < v && e > previous);
      previous = e;
    }
  }
  for (const GlfPlacement& p : glfLayout(font, text, 0.5f))
    Require(font.symbols[p.code] != nullptr);
  return 0;
}
