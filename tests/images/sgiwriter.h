// A small SGI RGB file writer for the cells of the format that no installed tool writes
// (two-byte run-length data, two and five channels, one dimension, host byte order). Used by
// the reader tests and by the fuzz seed corpus.
#ifndef QEL_SGIWRITER_H
#define QEL_SGIWRITER_H

#include <stdint.h>
#include <string.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

struct SgiLayout {
  bool rle = false;
  int bpc = 1;            // bytes per channel value
  int dim = 3;
  bool bigEndian = true;  // false: the host's byte order
  bool shareRows = true;  // identical run-length rows are stored once
};

// Samples: zsize planes of ysize rows of xsize values, bottom row first; with bpc 1 only the
// low byte is written.
struct SgiPlanes {
  int xsize = 0, ysize = 0, zsize = 0;
  std::vector<uint16_t> v;
  uint16_t at(int x, int y, int z) const { return v[(size_t(z) * ysize + y) * xsize + x]; }
};

class SgiBytes {
 public:
  explicit SgiBytes(bool bigEndian) : big_(bigEndian) {}
  std::string data;
  void Put16(size_t off, uint16_t v) { Put(off, v, 2); }
  void Put32(size_t off, uint32_t v) { Put(off, v, 4); }
  void Append16(uint16_t v) { Append(v, 2); }
  void Append8(uint8_t v) { data.push_back(char(v)); }
  void AppendValue(uint16_t v, int bpc) { bpc == 1 ? Append8(uint8_t(v)) : Append16(v); }

 private:
  bool big_;
  void Put(size_t off, uint32_t v, int n) {
    if (data.size() < off + n) data.resize(off + n);
    const bool little = !big_ && std::endian::native == std::endian::little;
    for (int i = 0; i < n; ++i)
      data[off + i] = char((v >> (little ? 8 * i : 8 * (n - 1 - i))) & 0xff);
  }
  void Append(uint32_t v, int n) { Put(data.size(), v, n); }
};

// Run-length coding of one row: runs of three or more equal values repeat, the rest are
// copied; at most 126 values per run; a zero count ends the row.
inline void SgiEncodeRow(SgiBytes& out, const uint16_t* row, int n, int bpc) {
  int x = 0;
  while (x < n) {
    int same = 1;
    while (x + same < n && same < 126 && row[x + same] == row[x]) ++same;
    if (same >= 3) {
      out.AppendValue(uint16_t(same), bpc);
      out.AppendValue(row[x], bpc);
      x += same;
      continue;
    }
    int start = x, count = 0;
    while (x < n && count < 126) {
      if (x + 2 < n && row[x] == row[x + 1] && row[x] == row[x + 2]) break;
      ++x;
      ++count;
    }
    out.AppendValue(uint16_t(0x80 | count), bpc);
    for (int i = 0; i < count; ++i) out.AppendValue(row[start + i], bpc);
  }
  out.AppendValue(0, bpc);
}

inline std::string WriteSgi(const SgiLayout& layout, const SgiPlanes& p) {
  SgiBytes f(layout.bigEndian);
  f.data.assign(512, '\0');
  f.Put16(0, 474);
  // storage and bytes per channel form one 16-bit word: storage in its high byte
  f.Put16(2, uint16_t((layout.rle ? 0x100 : 0) | layout.bpc));
  f.Put16(4, uint16_t(layout.dim));
  f.Put16(6, uint16_t(p.xsize));
  f.Put16(8, uint16_t(p.ysize));
  f.Put16(10, uint16_t(p.zsize));
  f.Put32(12, 0);
  f.Put32(16, layout.bpc == 1 ? 255 : 65535);
  memcpy(&f.data[24], "fixture", 7);
  const int rows = p.ysize * p.zsize;
  if (!layout.rle) {
    for (int z = 0; z < p.zsize; ++z)
      for (int y = 0; y < p.ysize; ++y)
        for (int x = 0; x < p.xsize; ++x) f.AppendValue(p.at(x, y, z), layout.bpc);
    return f.data;
  }
  f.data.resize(512 + size_t(rows) * 8);
  std::map<std::string, std::pair<uint32_t, uint32_t>> stored;
  for (int z = 0; z < p.zsize; ++z) {
    for (int y = 0; y < p.ysize; ++y) {
      SgiBytes row(layout.bigEndian);
      SgiEncodeRow(row, &p.v[(size_t(z) * p.ysize + y) * p.xsize], p.xsize, layout.bpc);
      auto it = layout.shareRows ? stored.find(row.data) : stored.end();
      std::pair<uint32_t, uint32_t> where;
      if (it != stored.end()) {
        where = it->second;
      } else {
        where = {uint32_t(f.data.size()), uint32_t(row.data.size())};
        f.data += row.data;
        stored[row.data] = where;
      }
      const int index = y + z * p.ysize;
      f.Put32(512 + size_t(index) * 4, where.first);
      f.Put32(512 + size_t(rows + index) * 4, where.second);
    }
  }
  return f.data;
}

#endif
