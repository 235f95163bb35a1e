// Writes the text sample: lines in the three built-in fonts, left, centred and right
// justified, accented letters, and a line with two appended lines below it, each text block
// placed by a projection matrix and coloured by its material.
//   qelexample_text FILE
#include <stdio.h>

#include <string_view>

#include "sample.h"

namespace {

struct Block {
  float x, y;
  int32_t family, justification;  // justification: 0 left, 1 centred, 2 right
  float size;
  qelwrite::Vec4 colour;
  std::string_view text;
  std::string_view appended[2];
};

// Characters above 127 are ISO 8859-1.
// clang-format off
constexpr Block kBlocks[] = {
    {-3.9f, 2.5f, 0, 0, 0.5f, {0.1f, 0.1f, 0.5f, 1}, "Serif, left justified", {}},
    {0.0f, 1.6f, 1, 1, 0.5f, {0.1f, 0.45f, 0.1f, 1}, "Sans serif, centred", {}},
    {3.9f, 0.7f, 2, 2, 0.45f, {0.55f, 0.1f, 0.1f, 1}, "Fixed width, right", {}},
    {-3.9f, -0.4f, 1, 0, 0.45f, {0.3f, 0.1f, 0.4f, 1},
     "Accents: \xE0\xE9\xEE\xF5\xFC \xC4\xD6\xDC \xE7\xF1 \xDF", {}},
    {-3.9f, -1.5f, 0, 0, 0.4f, {0.2f, 0.2f, 0.2f, 1}, "A main line,",
     {"and a line appended below it,", "and one more, a line spacing lower."}},
};
// clang-format on

}  // namespace

int main(int argc, char** argv) {
  return sample::WriteScene(argc, argv, [](qelwrite::SceneWriter& w) {
    sample::NamedCamera(w, "Text", {0, 0, 1}, 0, 9);
    for (const Block& b : kBlocks) {
      w.ProjectionMatrix(sample::At(b.x, b.y, 0));
      qelwrite::Material m;
      m.ambient = m.diffuse = {0, 0, 0, 1};
      m.emission = b.colour;
      w.Material(m);
      w.TextLine(b.text);
      for (std::string_view line : b.appended)
        if (!line.empty()) w.TextLine(line, true);
      w.AsciiText(1.2f, b.justification, b.size, b.family);
    }
  });
}
