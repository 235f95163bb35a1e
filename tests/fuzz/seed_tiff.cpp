// Writes the seed corpus of fuzz_tiff into argv[1]: small TIFFs made by libtiff in the
// layouts the reader meets (grey, bilevel, RGB, RGBA, palette, 16-bit, CMYK; strips, tiles,
// separate planes; none, LZW, deflate, PackBits; both byte orders).
#include <stdint.h>

#include <string>
#include <vector>

#include <tiffio.h>

namespace {

// Generates small 19 by 11 images through libtiff, driven by a table. Each Seed row names a file
// and its layout; main passes the rows in turn to Write, which sets the tags, fills tiles or
// scanlines with an arithmetic pattern and closes the file. The pixel values only need to vary and
// be repeatable.
struct Seed {
  const char* name;
  const char* mode;  // "w" little-endian, "wb" big-endian
  uint16_t photometric, samples, bits, compression, planar;
  bool tiled;
};

bool Write(const std::string& path, const Seed& s) {
  TIFF* t = TIFFOpen(path.c_str(), s.mode);
  if (!t) return false;
  const uint32_t w = 19, h = 11;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  // Depth and sample count come before the tags below that depend on them: libtiff checks the
  // extra samples against the sample count and sizes the colour map from the depth.
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
  // RGB accounts for three samples, so the fourth has to be declared as an extra one, here alpha
  // that is not premultiplied.
  if (s.photometric == PHOTOMETRIC_RGB && s.samples == 4) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (s.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> r(256), g(256), b(256);
    // Colour map entries are 16-bit: i * 257 stretches 0..255 over the full range, as 255 * 257 =
    // 65535.
    for (int i = 0; i < 256; ++i) r[i] = uint16_t(i * 257), g[i] = uint16_t(65535 - i * 257),
                                  b[i] = uint16_t(i * 97);
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  // With separate planes each sample is written in its own pass and a row holds one sample per
  // pixel; otherwise one pass carries all samples interleaved.
  const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
  const size_t perPixel = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.samples;
  bool ok = true;
  if (s.tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    // The size depends on the tile tags just set: 8-bit interleaved RGB gives 16 * 16 * 3 = 768
    // bytes. Two tiles cover the image, at x = 0 and x = 16, both padded past its edges.
    std::vector<uint8_t> tile(TIFFTileSize(t));
    for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(i * 13);
    for (uint32_t y = 0; y < h; y += 16)
      for (uint32_t x = 0; x < w; x += 16)
        for (int p = 0; p < planes; ++p)
          ok &= TIFFWriteTile(t, tile.data(), x, y, 0, uint16_t(p)) >= 0;
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    // Rounds up to whole bytes: a bilevel row of 19 bits takes (19 + 7) / 8 = 3.
    std::vector<uint8_t> row((w * perPixel * s.bits + 7) / 8);
    for (int p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < h; ++y) {
        // Refilled for every row, since libtiff may swap 16-bit samples in place when the file's
        // byte order differs from the host's.
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + y * 29 + p * 50);
        ok &= TIFFWriteScanline(t, row.data(), y, uint16_t(p)) >= 0;
      }
  }
  TIFFClose(t);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const uint16_t C = PLANARCONFIG_CONTIG, S = PLANARCONFIG_SEPARATE;
  const Seed seeds[] = {
      {"grey.tif", "w", PHOTOMETRIC_MINISBLACK, 1, 8, COMPRESSION_NONE, C, false},
      {"bilevel.tif", "w", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_PACKBITS, C, false},
      {"rgb-lzw.tif", "w", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW, C, false},
      {"rgb-deflate-be.tif", "wb", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_ADOBE_DEFLATE, C, false},
      {"rgb-tiles.tif", "w", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW, C, true},
      {"rgb-planes.tif", "w", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_NONE, S, false},
      {"rgba.tif", "w", PHOTOMETRIC_RGB, 4, 8, COMPRESSION_LZW, C, false},
      {"rgb16.tif", "wb", PHOTOMETRIC_RGB, 3, 16, COMPRESSION_NONE, C, false},
      {"palette.tif", "w", PHOTOMETRIC_PALETTE, 1, 8, COMPRESSION_PACKBITS, C, false},
      {"cmyk.tif", "w", PHOTOMETRIC_SEPARATED, 4, 8, COMPRESSION_NONE, C, true},
  };
  // Stops at the first failure with exit code 1, leaving the files already written; a missing
  // argument gives 2.
  for (const Seed& s : seeds)
    if (!Write(std::string(argv[1]) + "/" + s.name, s)) return 1;
  return 0;
}
