// Seeds for fuzz_remote: a flags byte, then chunks of a length byte and that many bytes of
// the stream: whole messages of each payload kind, messages split inside the header and
// the payload, a document URL from upstream, and the framing errors.
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "fuzzutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Msg(uint8_t code, const Bytes& payload, uint8_t hop = 5, uint16_t port = 7000,
          int length = -1, uint8_t proto = 1) {
  uint16_t len = uint16_t(length >= 0 ? length : int(payload.size()));
  Bytes m = {proto,
             code,
             hop,
             0,
             127,
             0,
             0,
             1,
             uint8_t(port >> 8),
             uint8_t(port),
             uint8_t(len >> 8),
             uint8_t(len),
             0,
             0,
             0,
             9};
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// The stream in chunks of at most `chunk` bytes each.
Bytes Chunked(uint8_t flags, const Bytes& stream, size_t chunk) {
  Bytes out = {flags};
  for (size_t at = 0; at < stream.size(); at += chunk) {
    size_t n = std::min(chunk, stream.size() - at);
    out.push_back(uint8_t(n));
    out.insert(out.end(), stream.begin() + long(at), stream.begin() + long(at + n));
  }
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Bytes poses = Cat({Msg(1, Bytes(20, 0x3f)), Msg(2, Bytes(16, 0x40)), Msg(5, Bytes(8, 0x41)),
                     Msg(10, {0, 0, 0, 3}), Msg(27, {0, 0, 0, 2, 0, 0, 0, 25}), Msg(6, {})});
  Bytes url = Msg(20, {'h', 't', 't', 'p', ':', '/', '/', 'x', 0});
  Bytes label = Msg(31, {'3', ' ', '1', ' ', '0', ' ', 'a', 0});
  std::string good = "3 10 1 80 9 6 0.50000000 0.25000000 1.00000000 hello world";
  Bytes goodLabel = Msg(31, Bytes(good.begin(), good.end() + 1));
  // Every code of the switches, values, camera steps and streams with a plausible payload.
  Bytes commands;
  for (uint8_t code : {7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 28, 29,
                       30, 32})
    commands = Cat({commands, Msg(code, {0, 0, 0, 1})});
  const Bytes seeds[] = {
      Chunked(0, poses, 255),
      Chunked(0, poses, 7),
      Chunked(1, Cat({url, poses}), 10),
      Chunked(3, Cat({url, label}), 255),
      Chunked(0, Cat({goodLabel, commands}), 255),
      Chunked(0, Cat({Msg(1, {0x7f, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0x1c, 0, 0}),
                      Msg(4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xbf, 0x80, 0, 0})}),
              255),
      Chunked(0, Cat({Msg(40, {1, 2}, 0), Msg(40, {3}, 200), Msg(0, {}, 1)}), 3),
      Chunked(0, Msg(40, Bytes(1008, 0x55)), 200),
      Chunked(0, Msg(40, Bytes(100, 0x55), 5, 7000, 2000), 255),
      Chunked(0, Msg(0, {}, 5, 7000, -1, 2), 255),
      Chunked(0, Bytes(10, 1), 255),
  };
  std::vector<std::string> files;
  for (const Bytes& s : seeds) files.emplace_back(s.begin(), s.end());
  return WriteSeeds(argc, argv, "seed_remote", files);
}
