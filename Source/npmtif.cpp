// TIFF reader: libtiff's client interface over a file held in memory, and libtiff's RGBA image
// interface for every photometric interpretation, compression and layout it knows. The work
// of JPEG-compressed strips and tiles is bounded by the file's size before they are decoded.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <tiffio.h>

#include "npdraw.h"
#include "npmimage.h"
#include "tools.h"

#if TIFFLIB_VERSION < 20221213
#error "libtiff 4.5 or later is needed (per-handle warning handler and allocation limit)"
#endif

namespace {

// The read position in a memory block; libtiff's client handle.
struct MemoryFile {
  const unsigned char* base;
  toff_t size;
  toff_t pos;
};

MemoryFile* FileOf(thandle_t fd) { return static_cast<MemoryFile*>(fd); }

tmsize_t MemoryRead(thandle_t fd, void* buf, tmsize_t n) {
  MemoryFile* f = FileOf(fd);
  if (n < 0) return -1;
  toff_t left = f->pos < f->size ? f->size - f->pos : 0;
  toff_t k = static_cast<toff_t>(n) < left ? static_cast<toff_t>(n) : left;
  if (k) memcpy(buf, f->base + f->pos, k);
  f->pos += k;
  return static_cast<tmsize_t>(k);
}

// The block is read only.
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t MemorySeek(thandle_t fd, toff_t off, int whence) {
  MemoryFile* f = FileOf(fd);
  // Offsets relative to the current position or the end may be negative.
  int64_t from = whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                 : whence == SEEK_END ? static_cast<int64_t>(f->size)
                                      : 0;
  int64_t delta = static_cast<int64_t>(off);
  if (whence == SEEK_SET) {
    if (off > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  } else if ((delta > 0 && from > INT64_MAX - delta) || from + delta < 0) {
    return static_cast<toff_t>(-1);
  }
  f->pos = static_cast<toff_t>(from + delta);
  return f->pos;
}

int MemoryClose(thandle_t fd) {
  delete FileOf(fd);
  return 0;
}

toff_t MemorySize(thandle_t fd) { return FileOf(fd)->size; }

// libtiff reads strips and tiles straight out of the "mapped" block.
int _tiffMemoryProc(thandle_t fd, void** pbase, toff_t* psize) {
  MemoryFile* f = FileOf(fd);
  *pbase = const_cast<unsigned char*>(f->base);
  *psize = f->size;
  return 1;
}

// The block belongs to the caller.
void _tiffUnmemoryProc(thandle_t, void*, toff_t) {}

// Reading warnings are not shown.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

const char* PhotometricName(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: return "Black/White";
    case PHOTOMETRIC_RGB: return "RGB";
    case PHOTOMETRIC_PALETTE: return "Palette";
    case PHOTOMETRIC_SEPARATED: return "CMYK";
    default: return "?";
  }
}

bool IsGrey(uint16_t photometric) {
  return photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
}

// Copies `pixels` raster words into pixels of C bytes; a grey image takes its red byte three
// times. Every output pixel lies at or before the raster word it comes from, so out may be
// the raster itself.
template <unsigned C, bool Grey>
void CopyRaster(unsigned char* out, const unsigned char* raster, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, out += C) {
    uint32_t p;
    memcpy(&p, raster + 4 * i, 4);
    const unsigned char r = TIFFGetR(p);
    out[0] = r;
    out[1] = Grey ? r : TIFFGetG(p);
    out[2] = Grey ? r : TIFFGetB(p);
    if constexpr (C == 4) out[3] = TIFFGetA(p);
  }
}

// Copies the RGBA raster (rows bottom-up, each pixel one 32-bit word) into the reader's
// layout: red, green, blue (the red byte three times for a grey image) and, with alpha, the
// alpha byte. With useCMS the note on an embedded ICC profile goes into msg; no colour
// transformation is applied. rgb may be the raster itself.
void TransformColors(int useCMS, TIFFRGBAImage* img, unsigned char* rgb,
                     const unsigned char* raster, char* msg) {
  if (useCMS && msg) {
    uint32_t count = 0;
    void* data = nullptr;
    bool embedded = TIFFGetField(img->tif, TIFFTAG_ICCPROFILE, &count, &data) && count > 0;
    CopyString(msg, 128, embedded ? "embedded ICC profile ignored" : "no ICC profile embedded");
  }
  const size_t pixels = static_cast<size_t>(img->width) * img->height;
  const bool grey = IsGrey(img->photometric);
  if (img->alpha)
    grey ? CopyRaster<4, true>(rgb, raster, pixels) : CopyRaster<4, false>(rgb, raster, pixels);
  else
    grey ? CopyRaster<3, true>(rgb, raster, pixels) : CopyRaster<3, false>(rgb, raster, pixels);
}

// ---- The work of JPEG-compressed strips and tiles

// libtiff decodes every strip or tile of a JPEG-compressed image as a JPEG stream of its own
// and stops each one after 100 scans, but the image as a whole may still cost a hundred
// passes per strip, and strips may share their data. Before decoding, the scans of every
// strip are counted from its data and charged as passes over the strip's pixels.

// The components of every scan of a JPEG stream, summed. Marker segments are stepped over
// by their lengths; entropy-coded data, in which 0xFF is always followed by 0 or a restart
// marker, are passed byte by byte up to the next marker.
uint64_t ScanComponents(const unsigned char* p, size_t n) {
  uint64_t total = 0;
  size_t i = 0;
  while (i + 1 < n) {
    const unsigned char m = p[i + 1];
    if (p[i] != 0xFF || m == 0x00 || m == 0xFF) {
      i++;  // data, a stuffed zero, or fill before a marker
    } else if (m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {
      i += 2;  // markers without a length: TEM, restarts, start and end of image
    } else {
      if (i + 4 > n) break;
      const size_t length = size_t(p[i + 2]) << 8 | p[i + 3];
      if (m == 0xDA && i + 4 < n) total += p[i + 4];
      i += 2 + length;
    }
  }
  return total;
}

// False, with the message, when decoding the strips or tiles would cost more work than
// ImageWorkBounded allows for the file.
bool JpegWorkBounded(TIFF* tif, const unsigned char* base, uint64_t size, uint32_t w,
                     uint32_t h) {
  uint16_t compression = COMPRESSION_NONE, spp = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG) return true;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  uint64_t pixels = 0;
  uint32_t count = 0;
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    pixels = uint64_t{tw} * th;
    count = TIFFNumberOfTiles(tif);
  } else {
    uint32_t rows = h;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    pixels = uint64_t{w} * std::min(rows, h);
    count = TIFFNumberOfStrips(tif);
  }
  const uint64_t samples = uint64_t{w} * h * spp;
  uint64_t visits = 0, scanned = 0;
  bool bounded = true;
  for (uint32_t i = 0; i < count && bounded; i++) {
    const uint64_t offset = TIFFGetStrileOffset(tif, i);
    if (offset >= size) continue;
    const uint64_t length = std::min(TIFFGetStrileByteCount(tif, i), size - offset);
    scanned += length;
    uint64_t cost = 0;
    bounded = !__builtin_mul_overflow(pixels, ScanComponents(base + offset, size_t(length)), &cost) &&
              !__builtin_add_overflow(visits, cost, &visits) &&
              ImageWorkBounded(visits, samples, size) && scanned <= 16 * size;
  }
  if (!bounded)
    fprintf(stderr, "Quelmar: TIFF: the JPEG scans of a %ux%u image are too much work for a file "
            "of %llu bytes, not decoded\n", w, h, static_cast<unsigned long long>(size));
  return bounded;
}

}  // namespace

TIFF* TIFFOpenMemory(const void* base, uint64_t size) {
  MemoryFile* f = new MemoryFile{static_cast<const unsigned char*>(base), size, 0};
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) {
    delete f;
    return nullptr;
  }
  TIFFOpenOptionsSetWarningHandlerExtR(opts, IgnoreWarning, nullptr);
  // No single allocation of libtiff's (strip and tile buffers) beyond the image cap.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(QEL_IMAGE_MAX_BYTES));
  TIFF* tif = TIFFClientOpenExt("TIFF", "rM", f, MemoryRead, MemoryWrite, MemorySeek,
                                MemoryClose, MemorySize, _tiffMemoryProc, _tiffUnmemoryProc,
                                opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) {
    // A failed open does not call the close procedure.
    delete f;
    return nullptr;
  }
  TIFFSetFileno(tif, -1);
  return tif;
}

unsigned char* getMappedTIFF(PluginInstance* This, const char* map, size_t size, char* type,
                             char* profile, int* components, int* width, int* height) {
  TIFF* tif = TIFFOpenMemory(map, size);
  if (!tif) return nullptr;

  TIFFRGBAImage img;
  char emsg[1024] = "";
  if (!TIFFRGBAImageBegin(&img, tif, 1, emsg)) {
    TIFFError(TIFFFileName(tif), "%s", emsg);
    TIFFClose(tif);
    return nullptr;
  }

  const uint32_t w = img.width, h = img.height;
  const uint64_t rasterBytes = uint64_t{w} * h * 4;
  unsigned char* raster = nullptr;
  if (w == 0 || h == 0) {
    TIFFError(TIFFFileName(tif), "%ux%u image is empty", w, h);
  } else if (rasterBytes > QEL_IMAGE_MAX_BYTES) {
    TIFFError(TIFFFileName(tif), "%ux%u image is too large", w, h);
  } else if (!JpegWorkBounded(tif, reinterpret_cast<const unsigned char*>(map), size, w, h)) {
    // refused with its message
  } else if (!(raster = static_cast<unsigned char*>(malloc(rasterBytes)))) {
    TIFFError(TIFFFileName(tif), "out of memory");
  } else if (!TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(raster), w, h)) {
    free(raster);
    raster = nullptr;
  }
  if (!raster) {
    TIFFRGBAImageEnd(&img);
    TIFFClose(tif);
    return nullptr;
  }

  const int n = img.alpha ? 4 : 3;
  char description[128];
  snprintf(description, sizeof description, "%ux%u %s%s TIFF", w, h,
           PhotometricName(img.photometric), img.alpha ? "A" : "");
  if (type) CopyString(type, 128, description);

  // The result takes the raster's place: converted in place, then cut to its size.
  TransformColors(This ? This->CMS : 0, &img, raster, raster, profile);
  unsigned char* result = raster;
  if (n < 4) {
    unsigned char* shrunk = static_cast<unsigned char*>(realloc(raster, uint64_t{w} * h * n));
    if (shrunk) result = shrunk;
  }
  *components = n;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);

  TIFFRGBAImageEnd(&img);
  SetISTR(This, "%s", description);
  TIFFClose(tif);
  return result;
}
