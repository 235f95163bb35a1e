// Frames as a server sends them, built byte by byte (big-endian record headers and words),
// and the reader's pipe messages.
#ifndef QEL_FRAMEDATA_H
#define QEL_FRAMEDATA_H

#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace framedata {

inline void Put32(std::string& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

// A record: header (type, topology, length) and the payload words.
inline std::string Rec(int type, int topology, std::initializer_list<uint32_t> words) {
  std::string r;
  r.push_back(char(type));
  r.push_back(char(topology));
  r.push_back(0);
  r.push_back(0);
  Put32(r, uint32_t(words.size() * 4));
  for (uint32_t w : words) Put32(r, w);
  return r;
}

// A record header claiming `length` payload bytes, without the payload.
inline std::string Head(int type, uint32_t length) {
  std::string r = {char(type), 0, 0, 0};
  Put32(r, length);
  return r;
}

inline std::string Header(uint32_t number) { return Rec(0, 0, {7, 8, number, 9}); }
inline std::string Cube() { return Rec(3, 0, {0x3f800000, 0x40000000, 0x40400000}); }
inline std::string End() { return Rec(17, 0, {}); }
inline std::string Steering(uint32_t frames, int topology = 0) { return Rec(22, topology, {frames}); }
// Filler whose payload is never read: a Texture2 record of `bytes` payload bytes.
inline std::string Filler(size_t bytes) { return Head(12, uint32_t(bytes)) + std::string(bytes, '\x5a'); }
inline std::string Frame(uint32_t number) { return Header(number) + Cube() + End(); }

inline std::string Message(const char* keyword, int number) {
  char m[16];
  snprintf(m, sizeof m, "%-9.9s%06d", keyword, number);
  return std::string(m, 15);
}

// The 32-bit word at byte `offset` as the host sees it after conversion.
inline uint32_t HostWord(const char* data, size_t offset) {
  uint32_t w;
  memcpy(&w, data + offset, 4);
  return w;
}

}  // namespace framedata

#endif
