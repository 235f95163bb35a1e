// Seeds for fuzz_frames: the first byte picks the chunk size, the second the cache and the
// read cap; then frames as a server sends them: whole frames, frames with Steering records,
// a frame larger than the first blocks, many End records, impossible lengths.
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzzutil.h"

namespace {

void Put32(std::string& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

std::string Rec(int type, int topology, const std::vector<uint32_t>& words) {
  std::string r = {char(type), char(topology), 0, 0};
  Put32(r, uint32_t(words.size() * 4));
  for (uint32_t w : words) Put32(r, w);
  return r;
}

std::string Frame(uint32_t n) {
  return Rec(0, 0, {0, 0, n, 0}) + Rec(3, 0, {0x3f800000, 0x3f800000, 0x3f800000}) + Rec(17, 0, {});
}

}  // namespace

int main(int argc, char** argv) {
  std::string frames;
  for (uint32_t i = 0; i < 20; i++) frames += Frame(i);
  std::string steered = Rec(22, 0, {100}) + Frame(1) + Rec(22, 1, {5}) + Frame(2);
  std::string big = Rec(0, 0, {0, 0, 7, 0}) + Rec(12, 0, std::vector<uint32_t>(3000, 0x11223344)) +
                    Rec(17, 0, {});
  std::string ends;
  for (int i = 0; i < 300; i++) ends += Rec(17, 0, {});
  std::string huge = Frame(3);
  huge += std::string{12, 0, 0, 0};
  Put32(huge, 0xFFFFFFF8u);
  huge += std::string(64, 'x');
  std::vector<std::string> seeds = {
      std::string{0, 0} + frames,
      std::string{char(200), 1} + frames,
      std::string{3, 0x12} + steered,
      std::string{char(255), 0x11} + big + big,
      std::string{0, 2} + big,
      std::string{10, 0} + ends,
      std::string{1, 0} + huge,
  };
  return WriteSeeds(argc, argv, "frames", seeds);
}
