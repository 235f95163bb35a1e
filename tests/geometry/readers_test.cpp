// The face set readers over payloads of every short length in blocks of exactly that size,
// without an OpenGL context (the calls then do nothing), so that the sanitizer build sees
// every byte a reader touches: none may lie outside the payload.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "npdraw_proc.h"
#include "symqel.h"

namespace {

const int kModes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_QUADS, GL_QUAD_STRIP, GL_TRIANGLE_FAN};

// A payload in a block of its own size.
struct Block {
  explicit Block(const std::vector<uint32_t>& words)
      : n(int(words.size())),
        p(static_cast<int32_t*>(malloc(words.empty() ? 1 : 4 * words.size()))) {
    if (!words.empty()) memcpy(p, words.data(), 4 * words.size());
  }
  ~Block() { free(p); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  int n;
  int32_t* p;
};

}  // namespace

TEST(FaceSetReaders, StayInsideThePayload) {
  std::mt19937 rng(11);
  for (int words = 0; words <= 64; words++) {
    // Small floats (read as counts, about 10^9), small counts, and random words.
    std::vector<std::vector<uint32_t>> fills = {std::vector<uint32_t>(size_t(words), 0x3E800000u),
                                                std::vector<uint32_t>(size_t(words), 5u),
                                                std::vector<uint32_t>(size_t(words))};
    for (uint32_t& w : fills[2]) w = rng() % 4 ? rng() : rng() % 40;
    for (const auto& fill : fills) {
      Block b(fill);
      for (int mode : kModes) {
        for (int row = 0; row < QEL_DRAW_PROCS; row++) {
          // Every vertex takes three words at least; a strip or fan of v vertices makes at
          // most v - 2 triangles, quads two per four vertices.
          int drawn = qelxDraw_proc[row].func(mode, b.p, b.n);
          EXPECT_GE(drawn, 0);
          EXPECT_LE(drawn, words / 3) << "row " << row << " mode " << mode;
        }
        for (int bindings = 0; bindings < 256; bindings++)
          EXPECT_GE(DrawFaceSetGeneral(mode, DecodeBindings(uint8_t(bindings)), b.p, b.n), 0);
      }
      for (int bindings = 0; bindings < 256; bindings += 3)
        TessellatePolygon(DecodeBindings(uint8_t(bindings)), b.p, b.n);
    }
  }
}

// A null payload or a negative word count reads nothing.
TEST(FaceSetReaders, NullAndNegativeLengths) {
  for (int mode : kModes) {
    for (int row = 0; row < QEL_DRAW_PROCS; row++) {
      EXPECT_EQ(qelxDraw_proc[row].func(mode, nullptr, 100), 0);
      int32_t one = 3;
      EXPECT_EQ(qelxDraw_proc[row].func(mode, &one, -5), 0);
    }
    EXPECT_EQ(DrawFaceSetGeneral(mode, DecodeBindings(0), nullptr, 100), 0);
  }
  TessellatePolygon(DecodeBindings(0), nullptr, 100);
}
