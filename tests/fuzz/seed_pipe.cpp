// Seeds for fuzz_pipe: a session set-up (stream count, switches, start, fastest stream, and
// per stream its flags, rate, frame count, frame number and frame), then messages as the
// reader writes them: frames of two streams, ends of streams and of the session, frame
// counts, cache reports, frames that cannot be read, growth notices, and bytes no reader
// writes.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "connection.h"
#include "fuzzutil.h"

namespace {

void Put32(std::string& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

void PutFloat(std::string& out, float f) {
  uint32_t w;
  memcpy(&w, &f, 4);
  Put32(out, w);
}

struct Stream {
  uint8_t on;  // bit 0 active, bit 1 first frame shown
  float rate;
  int32_t maxframes, framenr, frame;
};

// flags: bit 0 the pipe stays open, bits 1-2 status, 3 force speed, 4 TIFF names, 5 cache.
std::string Session(int streams, uint8_t flags, float from, const std::vector<Stream>& s) {
  std::string out;
  out += char(streams);
  out += char(flags);
  out += char(4);  // digits of the TIFF names
  PutFloat(out, from);
  out += char(0);  // fastest stream
  for (int i = 0; i < CON_STREAMS; i++) {
    Stream x = i < int(s.size()) ? s[size_t(i)] : Stream{0, 0, 0, 0, 0};
    out += char(x.on);
    PutFloat(out, x.rate);
    Put32(out, uint32_t(x.maxframes));
    Put32(out, uint32_t(x.framenr));
    Put32(out, uint32_t(x.frame));
  }
  return out;
}

std::string M(const char* keyword, int number) {
  char m[QEP_MESSAGE_SIZE + 1];
  snprintf(m, sizeof m, "%-9.9s%06d", keyword, number);
  return std::string(m, QEP_MESSAGE_SIZE);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Stream> two = {{3, 20.0f, 100, -1, 0}, {1, 8.0f, 40, -1, 0}};
  const std::vector<Stream> odd = {{1, 0.0f, 0, 5, 7}, {3, -3.0f, -1, 1 << 30, 2147483647},
                                   {1, __builtin_nanf(""), 2147483647, -2147483647, -5},
                                   {1, 3.4e38f, 1, 0, 0}};
  std::string frames;
  for (int i = 0; i < 30; i++) frames += M("FRAMEEND", i % 2);
  std::string all = M("MAXFRAMES", 0) + M("FRAMEEND", 0) + M("CACHERES", 1) + M("FRAMEEND", 1);
  std::string ends = M("FRAMEEND", 0) + M("SCENEEND", 1) + M("FRAMEEND", 0) + M("SCENEEND", 0) +
                     M("FRAMEEND", 0);
  std::string strange = M("INCREASED", 999999) + M("FRAMEEND", 12) + M("SCENEEND", 999999) +
                        std::string("FRAMEEND 00001x") + std::string("FRAMEEND -00001") +
                        M("NOTHING", 0) + std::string("FRAMEE") + M("BADFRAME", 1);
  std::vector<std::string> seeds = {
      Session(2, 0x04, 0.0f, two) + frames,
      Session(2, 0x05 | 0x08, 1.5f, two) + frames + M("SCENEEND", 0) + M("SCENEEND", 1),
      Session(2, 0x04 | 0x20, 0.0f, two) + all,
      Session(4, 0x04 | 0x10, 2.0f, odd) + frames + M("MAXFRAMES", 3),
      Session(4, 0x0c, -7.0f, odd) + ends,
      Session(2, 0x04, 0.0f, two) + strange,
      Session(11, 0x04, 1e30f, odd) + frames + ends,
      Session(0, 0x00, 0.0f, {}) + M("FRAMEEND", 0),
  };
  return WriteSeeds(argc, argv, "pipe", seeds);
}
