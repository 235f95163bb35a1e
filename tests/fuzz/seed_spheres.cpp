// Seeds for fuzz_spheres: sphere sets made by the scene writer under several flags and line
// options, each after its four option bytes.
#include <string>
#include <vector>

#include "fuzzutil.h"

#include "qelwrite.h"

namespace {

// Builds fuzz inputs in memory and hands them to WriteSeeds. Seed puts the four option bytes in
// front of a payload's 32-bit words, and main pairs a few payloads with different options, so that
// meta and plain each recur under changed settings.
std::string Seed(uint8_t flags, uint8_t topology, uint8_t rendering, uint8_t options,
                 const qelwrite::Words& w) {
  std::string s = {char(flags), char(topology), char(rendering), char(options)};
  // Words go out in host byte order, and the explicit length of 4 keeps their zero bytes, where a
  // C string append would stop.
  for (uint32_t word : w.words()) s.append(reinterpret_cast<const char*>(&word), 4);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  using qelwrite::Words;
  const Words meta = Words().f(1).u(0x200).f(0.5f).f(0.7f).c({9, 9, 9, 9}).i(1).v(0, 0, 0)
                         .c({1, 1, 1, 1}).v(1, 1, 1).f(2).f(0.1f).f(0.2f).c({2, 2, 2, 2}).i(2)
                         .v(3, 3, 3).c({3, 3, 3, 3}).v(4, 4, 4).c({4, 4, 4, 4}).v(5, 5, 5);
  const Words plain = Words().f(0.5f).v(0, 0, 0).v(1, 0, 0).v(2, 0, 0).v(3, 0, 0);
  const Words extra = Words().f(1).i(2).v(0, 0, 0).u(7).v(1, 1, 1).u(8).v(2, 2, 2).i(1)
                          .v(3, 3, 3).u(9).v(4, 4, 4);
  // The last payload is a single word, so that seed is only 8 bytes long, options included.
  return WriteSeeds(argc, argv, "spheres",
                    {Seed(0x1F, 2, 1, 0x00, meta), Seed(0x1F, 2, 3, 0x31, meta),
                     Seed(0x1F, 0, 0, 0xF2, meta), Seed(0x00, 1, 2, 0x30, plain),
                     Seed(0x00, 0, 0, 0x00, plain), Seed(0x24, 0, 5, 0x70, extra),
                     Seed(0x00, 0, 1, 0x00, Words().f(2))});
}
