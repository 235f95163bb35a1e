// Helpers of the texture tests: quadrant pictures made by ImageMagick, and a picture turned
// into the texture image the readers deliver (rows from the bottom, 1, 3 or 4 samples).
#ifndef QEL_TEXTEST_H
#define QEL_TEXTEST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "../images/imagetest.h"

// The four quadrants of the test pictures, from the top left, clockwise: red, green, white,
// blue; their greys; and their opacities in the pictures with alpha.
struct Quadrant {
  const char* colour;
  const char* grey;
  const char* alpha;
  int fx, fy;  // the quadrant's centre as a fraction of 4 from the left and from the top
};
inline constexpr Quadrant kQuadrants[4] = {
    {"#ff0000", "#282828", "1.0", 1, 1},
    {"#00ff00", "#646464", "0.75", 3, 1},
    {"#ffffff", "#dcdcdc", "0.5", 3, 3},
    {"#0000ff", "#a0a0a0", "0.25", 1, 3},
};

// Draws a width x height picture of the four quadrants with ImageMagick into `path` (its
// format by the name's prefix or extension): grey for channels 1, with alpha for 4.
void MakeQuadrants(const std::string& path, int width, int height, int channels);

// ImageMagick's decode of the picture as a texture image of `components` samples a texel,
// rows from the bottom.
std::vector<uint8_t> TextureImage(const Picture& p, int components);

#endif
