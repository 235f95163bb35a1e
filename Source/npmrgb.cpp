// SGI RGB reader with our own row and run-length routines. The file is only read: its header
// is parsed into an IMAGE record, and the offset and length tables of a run-length file and
// every 16-bit value are read in the file's byte order where they are used. Every table,
// offset, run and row is checked against the data; any error gives no image.
//
// The file: a 512-byte header (magic 474, storage, bytes per channel, dimensions, sizes),
// then either the channel planes row by row, bottom row first (verbatim), or two tables of
// ysize x zsize 32-bit row offsets and row lengths followed by the run-length rows.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "npmimage.h"
#include "tools.h"

namespace {

constexpr size_t kHeaderSize = 512;
constexpr uint16_t kMagic = 474;

bool IsRLE(uint16_t type) { return (type & 0xff00) == 0x0100; }
bool IsVerbatim(uint16_t type) { return (type & 0xff00) == 0; }
unsigned BPP(uint16_t type) { return type & 0x00ff; }

}  // namespace

// The header fields in host order, and where the data are.
struct IMAGE {
  uint16_t imagic, type, dim, xsize, ysize, zsize;
  uint32_t min, max, wastebytes;
  char name[80];
  uint32_t colormap;
  const unsigned char* file;  // the whole file
  size_t size;
  bool dorev;       // 16- and 32-bit values of the file must be byte-swapped
  size_t rowstart;  // offset of the row offset table of a run-length file
  size_t rowsize;   // offset of the row length table
};

namespace {

void ierrhandler(const char* msg) { fprintf(stderr, "Quelmar: ReadImage: %s\n", msg); }

void ImageError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ImageError(const char* fmt, ...) {
  char msg[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  ierrhandler(msg);
}

uint16_t Load16(const unsigned char* p, bool rev) {
  uint16_t v;
  memcpy(&v, p, 2);
  return rev ? __builtin_bswap16(v) : v;
}

uint32_t Load32(const unsigned char* p, bool rev) {
  uint32_t v;
  memcpy(&v, p, 4);
  return rev ? __builtin_bswap32(v) : v;
}

bool ReadHeader(IMAGE* image, const unsigned char* map, size_t size) {
  if (size < kHeaderSize) {
    ImageError("file shorter than its %zu-byte header", kHeaderSize);
    return false;
  }
  memset(image, 0, sizeof *image);
  image->file = map;
  image->size = size;
  if (Load16(map, false) == kMagic) {
    image->dorev = false;
  } else if (Load16(map, true) == kMagic) {
    image->dorev = true;
  } else {
    ImageError("bad magic number");
    return false;
  }
  const bool rev = image->dorev;
  image->imagic = kMagic;
  image->type = Load16(map + 2, rev);
  image->dim = Load16(map + 4, rev);
  image->xsize = Load16(map + 6, rev);
  image->ysize = Load16(map + 8, rev);
  image->zsize = Load16(map + 10, rev);
  image->min = Load32(map + 12, rev);
  image->max = Load32(map + 16, rev);
  image->wastebytes = Load32(map + 20, rev);
  memcpy(image->name, map + 24, sizeof image->name);
  image->name[sizeof image->name - 1] = 0;
  image->colormap = Load32(map + 104, rev);

  if (image->dim < 1 || image->dim > 3) {
    ImageError("img_pos: weird dim");
    return false;
  }
  if (!IsRLE(image->type) && !IsVerbatim(image->type)) {
    ImageError("img_pos: weird image type");
    return false;
  }
  if (BPP(image->type) != 1 && BPP(image->type) != 2) {
    ImageError("getrow: weird bpp");
    return false;
  }
  if (image->xsize == 0 || image->ysize == 0 || image->zsize == 0) {
    ImageError("empty image (%ux%ux%u)", image->xsize, image->ysize, image->zsize);
    return false;
  }
  if (IsRLE(image->type)) {
    const uint64_t entries = uint64_t{image->ysize} * image->zsize;
    image->rowstart = kHeaderSize;
    image->rowsize = kHeaderSize + entries * 4;
    if (kHeaderSize + entries * 8 > size) {
      ImageError("run-length tables beyond the data");
      return false;
    }
  }
  return true;
}

// Index of row y of channel z among the rows of the file, or -1.
int64_t RowIndex(const IMAGE* image, unsigned y, unsigned z) {
  switch (image->dim) {
    case 1: return 0;
    case 2: return y;
    case 3: return y + int64_t{z} * image->ysize;
    default: return -1;
  }
}

// Byte offset of row y of channel z, or -1.
int64_t img_pos(const IMAGE* image, unsigned y, unsigned z) {
  if (y >= image->ysize || z >= image->zsize) {
    ierrhandler("img_pos: row number out of range");
    return -1;
  }
  const int64_t index = RowIndex(image, y, z);
  if (index < 0) {
    ierrhandler("img_pos: weird dim");
    return -1;
  }
  if (IsRLE(image->type))
    return Load32(image->file + image->rowstart + index * 4, image->dorev);
  if (IsVerbatim(image->type))
    return static_cast<int64_t>(kHeaderSize) + index * image->xsize * BPP(image->type);
  ierrhandler("img_pos: weird image type");
  return -1;
}

// One unit of a row: a byte, or a 16-bit value in the file's byte order.
template <unsigned BPC>
unsigned Unit(const unsigned char* p, size_t k, bool rev) {
  if constexpr (BPC == 1)
    return p[k];
  else
    return Load16(p + 2 * k, rev);
}

// Two-byte samples keep their high byte.
template <unsigned BPC>
unsigned char Sample(unsigned v) {
  return static_cast<unsigned char>(BPC == 1 ? v : v >> 8);
}

// Expands a run-length row of `units` values into exactly xsize samples. Each run starts with
// a count value: its low 7 bits count the values, 0 ends the row; with bit 7 set that many
// values follow, otherwise one value follows that repeats. Returns null or the fault.
template <unsigned BPC>
const char* ExpandRow(const unsigned char* p, size_t units, bool rev, unsigned char* out,
                      size_t xsize) {
  size_t k = 0, x = 0;
  for (;;) {
    if (k >= units) return "run-length row without end";
    const unsigned c = Unit<BPC>(p, k++, rev);
    const size_t n = c & 0x7f;
    if (n == 0) break;
    if (n > xsize - x) return "run past the end of the row";
    if (c & 0x80) {
      if (n > units - k) return "run beyond the row's data";
      for (size_t i = 0; i < n; ++i) out[x + i] = Sample<BPC>(Unit<BPC>(p, k + i, rev));
      k += n;
    } else {
      if (k >= units) return "run beyond the row's data";
      memset(out + x, Sample<BPC>(Unit<BPC>(p, k++, rev)), n);
    }
    x += n;
  }
  if (x != xsize) return "run-length row shorter than the image";
  return nullptr;
}

// Row y of channel z as xsize 8-bit samples: into buffer, or, for verbatim one-byte samples,
// straight from the file. Null after an error.
const unsigned char* img_row(const IMAGE* image, unsigned char* buffer, unsigned y,
                             unsigned z) {
  const int64_t pos = img_pos(image, y, z);
  if (pos < 0) return nullptr;
  const size_t offset = static_cast<size_t>(pos);
  const unsigned bpc = BPP(image->type);
  const size_t xsize = image->xsize;
  if (IsVerbatim(image->type)) {
    if (offset > image->size || xsize * bpc > image->size - offset) {
      ImageError("row %u of channel %u beyond the data", y, z);
      return nullptr;
    }
    const unsigned char* row = image->file + offset;
    if (bpc == 1) return row;
    for (size_t x = 0; x < xsize; ++x) buffer[x] = Sample<2>(Unit<2>(row, x, image->dorev));
    return buffer;
  }
  const size_t length =
      Load32(image->file + image->rowsize + RowIndex(image, y, z) * 4, image->dorev);
  if (offset > image->size || length > image->size - offset) {
    ImageError("row %u of channel %u beyond the data", y, z);
    return nullptr;
  }
  const unsigned char* row = image->file + offset;
  const char* fault = bpc == 1 ? ExpandRow<1>(row, length, image->dorev, buffer, xsize)
                               : ExpandRow<2>(row, length / 2, image->dorev, buffer, xsize);
  if (fault) {
    ImageError("row %u of channel %u: %s", y, z, fault);
    return nullptr;
  }
  return buffer;
}

// Interleaves pixels from..xsize-1 of one row of C (3 or 4) channels into pixels of C bytes.
template <unsigned C>
void Interleave(unsigned char* __restrict dst, const unsigned char* const* rows, size_t xsize,
                size_t from = 0) {
  static_assert(C == 3 || C == 4);
  const unsigned char* __restrict r = rows[0];
  const unsigned char* __restrict g = rows[1];
  const unsigned char* __restrict b = rows[2];
  const unsigned char* __restrict a = rows[C - 1];
  for (size_t x = from; x < xsize; ++x) {
    dst[x * C] = r[x];
    dst[x * C + 1] = g[x];
    dst[x * C + 2] = b[x];
    if constexpr (C == 4) dst[x * C + 3] = a[x];
  }
}

#if defined(__x86_64__)
// Many pixels at a time: the reader should cost little more than a copy of the samples.

// Byte shuffles that place byte p of channel c at 3p + c of 48 output bytes; -128 gives 0.
struct ShuffleMasks {
  alignas(16) signed char m[3][3][16];  // [output vector][channel][byte]
};
constexpr ShuffleMasks MakeShuffleMasks() {
  ShuffleMasks s{};
  for (int o = 0; o < 3; ++o)
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 16; ++i) {
        const int k = o * 16 + i;
        s.m[o][c][i] = static_cast<signed char>(k % 3 == c ? k / 3 : -128);
      }
  return s;
}
constexpr ShuffleMasks kShuffle = MakeShuffleMasks();

// The mask of output vector o and channel c in both 128-bit lanes.
__attribute__((target("avx2"))) inline __m256i ShuffleMask(int o, int c) {
  return _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffle.m[o][c])));
}

// In each 128-bit lane, output vector o of the sixteen pixels whose samples the lane holds.
__attribute__((target("avx2"))) inline __m256i ShufflePixels(__m256i r, __m256i g, __m256i b,
                                                             int o) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, ShuffleMask(o, 0)),
                                         _mm256_shuffle_epi8(g, ShuffleMask(o, 1))),
                         _mm256_shuffle_epi8(b, ShuffleMask(o, 2)));
}

// Thirty-two pixels at a time: lane 0 makes the 48 bytes of pixels 0-15, lane 1 those of
// pixels 16-31.
__attribute__((target("avx2"))) void Interleave3Avx2(unsigned char* dst,
                                                      const unsigned char* const* rows,
                                                      size_t xsize) {
  const unsigned char *r = rows[0], *g = rows[1], *b = rows[2];
  size_t x = 0;
  for (; x + 32 <= xsize; x += 32) {
    const __m256i vr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x));
    const __m256i vg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    const __m256i o0 = ShufflePixels(vr, vg, vb, 0), o1 = ShufflePixels(vr, vg, vb, 1),
                  o2 = ShufflePixels(vr, vg, vb, 2);
    __m256i* out = reinterpret_cast<__m256i*>(dst + 3 * x);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(o0, o1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(o2, o0, 0x30));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(o1, o2, 0x31));
  }
  Interleave<3>(dst, rows, xsize, x);
}

void Interleave4Sse2(unsigned char* dst, const unsigned char* const* rows, size_t xsize) {
  const unsigned char* channel[4] = {rows[0], rows[1], rows[2], rows[3]};
  size_t x = 0;
  for (; x + 16 <= xsize; x += 16) {
    __m128i v[4];
    for (int c = 0; c < 4; ++c)
      v[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channel[c] + x));
    const __m128i rg[2] = {_mm_unpacklo_epi8(v[0], v[1]), _mm_unpackhi_epi8(v[0], v[1])};
    const __m128i ba[2] = {_mm_unpacklo_epi8(v[2], v[3]), _mm_unpackhi_epi8(v[2], v[3])};
    for (int h = 0; h < 2; ++h) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x + 32 * h),
                       _mm_unpacklo_epi16(rg[h], ba[h]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x + 32 * h + 16),
                       _mm_unpackhi_epi16(rg[h], ba[h]));
    }
  }
  Interleave<4>(dst, rows, xsize, x);
}
#endif

// One output row from the channel rows.
void StoreRow(unsigned char* dst, const unsigned char* const* rows, unsigned n, size_t xsize) {
  if (n == 1) {
    memcpy(dst, rows[0], xsize);
    return;
  }
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (n == 3 && avx2) return Interleave3Avx2(dst, rows, xsize);
  if (n == 4) return Interleave4Sse2(dst, rows, xsize);
#endif
  n == 3 ? Interleave<3>(dst, rows, xsize) : Interleave<4>(dst, rows, xsize);
}

}  // namespace

unsigned char* getMappedSGIRGB(PluginInstance* This, const char* map, size_t size, char* type,
                               char*, int* components, int* width, int* height) {
  IMAGE image;
  if (!ReadHeader(&image, reinterpret_cast<const unsigned char*>(map), size)) return nullptr;

  // A second channel of a two-channel file and channels past the fourth are not used.
  const unsigned n = image.zsize <= 2 ? 1 : image.zsize == 3 ? 3 : 4;
  char description[128];
  snprintf(description, sizeof description, "%ux%u %s SGI", image.xsize, image.ysize,
           n == 1 ? "Grayscale" : n == 3 ? "RGB" : "RGBA");
  if (type) CopyString(type, 128, description);
  SetISTR(This, "%s", description);

  const size_t xsize = image.xsize, stride = xsize * n;
  if (uint64_t{stride} * image.ysize > QEL_IMAGE_MAX_BYTES) {
    ImageError("%ux%u image is too large", image.xsize, image.ysize);
    return nullptr;
  }
  unsigned char* result = static_cast<unsigned char*>(malloc(stride * image.ysize));
  unsigned char* scratch = static_cast<unsigned char*>(malloc(stride));
  if (!result || !scratch) {
    ImageError("out of memory");
    free(result);
    free(scratch);
    return nullptr;
  }
  for (unsigned y = 0; y < image.ysize; ++y) {
    const unsigned char* rows[4];
    for (unsigned c = 0; c < n; ++c) {
      rows[c] = img_row(&image, scratch + c * xsize, y, c);
      if (!rows[c]) {
        free(result);
        free(scratch);
        return nullptr;
      }
    }
    StoreRow(result + y * stride, rows, n, xsize);
  }
  free(scratch);
  *components = static_cast<int>(n);
  *width = image.xsize;
  *height = image.ysize;
  return result;
}
