/*
 * Builds an ImageMagick command line that paints four boxes on a blank canvas, and separately
 * flattens a picture's samples into an unpadded array, bottom row first.
 */
#include "textest.h"

#include <string>

void MakeQuadrants(const std::string& path, int width, int height, int channels) {
  // With 4 channels the canvas starts transparent: fills drawn over opaque black would blend into
  // it and lose their opacity.
  std::vector<std::string> args = {"/usr/bin/convert", "-size",
                                   std::to_string(width) + "x" + std::to_string(height),
                                   channels == 4 ? "xc:none" : "xc:black"};
  int hw = width / 2, hh = height / 2;
  // Corners are inclusive, hence the - 1, and follow the order of kQuadrants. At width 37, hw is
  // 18: left boxes span 0 to 17, right ones 18 to 36.
  const int boxes[4][4] = {{0, 0, hw - 1, hh - 1},
                           {hw, 0, width - 1, hh - 1},
                           {hw, hh, width - 1, height - 1},
                           {0, hh, hw - 1, height - 1}};
  for (int q = 0; q < 4; q++) {
    const Quadrant& k = kQuadrants[q];
    std::string fill = channels == 1 ? k.grey : k.colour;
    if (channels == 4) {
      // "#rrggbb" with an opacity: ImageMagick's rgba() form.
      int r = std::stoi(fill.substr(1, 2), nullptr, 16),
          g = std::stoi(fill.substr(3, 2), nullptr, 16),
          b = std::stoi(fill.substr(5, 2), nullptr, 16);
      fill = "rgba(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," +
             k.alpha + ")";
    }
    const int* box = boxes[q];
    args.insert(args.end(), {"-fill", fill, "-draw",
                             "rectangle " + std::to_string(box[0]) + "," + std::to_string(box[1]) +
                                 " " + std::to_string(box[2]) + "," + std::to_string(box[3])});
  }
  if (channels == 1) args.insert(args.end(), {"-colorspace", "Gray", "-type", "Grayscale"});
  // convert takes its last argument as the output, so path must stay at the end.
  args.insert(args.end(), {"-depth", "8", path});
  MakeWith(args);
}

std::vector<uint8_t> TextureImage(const Picture& p, int components) {
  std::vector<uint8_t> out;
  out.reserve(size_t(p.width) * p.height * components);
  // With height 2, row 1 is stored before row 0.
  for (int y = p.height - 1; y >= 0; y--)
    for (int x = 0; x < p.width; x++)
      for (int c = 0; c < components; c++) out.push_back(p.at(x, y, components == 1 ? 0 : c));
  return out;
}
