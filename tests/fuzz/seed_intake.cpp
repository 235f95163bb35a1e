// Writes the seed corpus of fuzz_intake into argv[1]: a scene document and an SGI texture
// streamed in pieces, overlapping streams to one slot, a sequence frame, and pieces at
// negative and capped offsets.
#include <stdint.h>

#include <string>
#include <vector>

#include "../images/sgiwriter.h"
#include "fuzzutil.h"
#include "qelwrite.h"

namespace {

// The operations of fuzz_intake.
struct Ops {
  std::string s;
  explicit Ops(uint8_t kind) { s.push_back(char(kind)); }
  Ops& open(uint8_t url, uint8_t announced) {
    s += {char(0), char(url), char(announced)};
    return *this;
  }
  // Pieces of at most 16 * 255 + 63 bytes, sequential.
  Ops& write(uint8_t stream, const std::string& data, uint8_t mode = 0) {
    for (size_t at = 0; at < data.size();) {
      size_t n = std::min<size_t>(data.size() - at, 16 * 20 + 7);
      uint8_t op = uint8_t(1 | ((n % 16) << 2));
      s += {char(op), char(stream), char(n / 16), char(mode)};
      s += data.substr(at, n);
      at += n;
    }
    return *this;
  }
  Ops& end(uint8_t stream) {
    s += {char(2), char(stream)};
    return *this;
  }
  Ops& scene() {
    s.push_back(char(3));
    return *this;
  }
};

std::string Scene() {
  qelwrite::SceneWriter w;
  w.Header();
  for (int i = 0; i < 30; i++) w.Cube(float(i), 1, 1);
  w.CameraName("seed");
  w.TextureName("t/a.rgb");
  return w.str();
}

std::string Texture() {
  SgiLayout layout;
  layout.rle = true;
  SgiPlanes p;
  p.xsize = 6;
  p.ysize = 4;
  p.zsize = 3;
  for (int i = 0; i < p.xsize * p.ysize * p.zsize; i++) p.v.push_back(uint16_t(i * 7 & 0xff));
  return WriteSgi(layout, p);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scene = Scene(), texture = Texture();
  std::vector<std::string> seeds;
  // The document, then its texture (stream indices are free slots from the last).
  seeds.push_back(Ops(0).open(0, 0).write(3, scene).end(3).open(1, 1).write(3, texture).end(3).s);
  // An image document announced shorter than it is.
  seeds.push_back(Ops(1).open(0, 0).write(3, texture).end(3).s);
  // Two streams to one texture slot, interleaved; the first is cut off.
  seeds.push_back(Ops(0)
                      .open(1, 0)
                      .write(3, texture.substr(0, 40))
                      .open(1, 0)
                      .write(2, texture)
                      .write(3, texture.substr(40))
                      .end(3)
                      .end(2)
                      .s);
  // A sequence frame, then a switch to the main document.
  seeds.push_back(Ops(4).open(0, 2).write(3, scene).end(3).scene().open(0, 0).write(3, scene).s);
  // Pieces at a gap, a negative offset and past the cap.
  seeds.push_back(Ops(2)
                      .open(2, 0)
                      .write(3, texture.substr(0, 30))
                      .write(3, "gap", 5)
                      .write(3, "neg", 2)
                      .write(3, "cap", 7)
                      .end(3)
                      .s);
  return WriteSeeds(argc, argv, "intake", seeds);
}
