// The JPEG reader against files made by libjpeg's cjpeg and by ImageMagick, compared with
// ImageMagick's decode; files it must refuse; truncated files.
#include <gtest/gtest.h>

#include "../core/coretest.h"
#include "imagetest.h"
#include "testutil.h"

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
  // compare cuts the range at the end of s, so a string shorter than the prefix is simply unequal.
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool AnyStatusStartsWith(const std::string& prefix) {
  for (const std::string& s : StatusLines())
    if (StartsWith(s, prefix)) return true;
  return false;
}

// Offset of the first marker FF m (m in [lo, hi]) after the start of image, or npos.
size_t FindMarker(const std::string& f, uint8_t lo, uint8_t hi) {
  // Starting at 2 skips the FF D8 of the start of image, and i + 1 < size keeps short strings from
  // wrapping below zero. The casts matter where char is signed, as 0xFF would then compare as -1.
  // Bytes are scanned without regard to segment lengths.
  for (size_t i = 2; i + 1 < f.size(); ++i)
    if (uint8_t(f[i]) == 0xFF && uint8_t(f[i + 1]) >= lo && uint8_t(f[i + 1]) <= hi) return i;
  return std::string::npos;
}

// Returns the file's bytes and also leaves it on disk under out, where ReferenceDecode can read
// the same file by name.
std::string Cjpeg(const std::string& source, const std::vector<std::string>& options,
                  const std::string& out) {
  std::vector<std::string> argv{"/usr/bin/cjpeg"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-outfile", out, source});
  MakeWith(argv);
  return ReadFile(out);
}

TEST(JpegReader, DecodesLikeImageMagick) {
  // Neither 61 nor 37 is a multiple of 8, so the last blocks in both directions are only partly
  // used and the reader must crop them.
  WritePicture("rgb.ppm", TestPicture(61, 37, 3));
  WritePicture("grey.pgm", TestPicture(61, 37, 1));
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> options;
    // The reference is always RGBA. A grey result has one component, compared with the reference's
    // red by {0}.
    std::vector<int> map;
    const char* description;
  } cases[] = {
      {"grey.jpg", "grey.pgm", {}, {0}, "61x37 Greyscale JPEG"},
      {"grey-from-colour.jpg", "rgb.ppm", {"-grayscale"}, {0}, "61x37 Greyscale JPEG"},
      {"colour-420.jpg", "rgb.ppm", {}, {0, 1, 2}, "61x37 Color JPEG"},
      {"colour-444.jpg", "rgb.ppm", {"-sample", "1x1"}, {0, 1, 2}, "61x37 Color JPEG"},
      {"progressive.jpg", "rgb.ppm", {"-progressive"}, {0, 1, 2}, "61x37 Color JPEG"},
      {"restarts.jpg", "rgb.ppm", {"-restart", "1B"}, {0, 1, 2}, "61x37 Color JPEG"},
      {"optimized.jpg", "rgb.ppm", {"-optimize", "-quality", "40"}, {0, 1, 2},
       "61x37 Color JPEG"},
      {"arithmetic.jpg", "rgb.ppm", {"-arithmetic"}, {0, 1, 2}, "61x37 Color JPEG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Cjpeg(c.source, c.options, c.name);
    Decoded d;
    Decode(d, getMappedJPEG, file);
    // No tolerance is given, so every sample has to match exactly, in the progressive and
    // arithmetic files too.
    ExpectPixels(d, ReferenceDecode(c.name), c.map);
    EXPECT_STREQ(d.type, c.description);
  }
  // One made by ImageMagick's own writer.
  MakeWith({"/usr/bin/convert", "rgb.ppm", "-quality", "80", "im.jpg"});
  Decoded d;
  Decode(d, getMappedJPEG, ReadFile("im.jpg"));
  ExpectPixels(d, ReferenceDecode("im.jpg"), {0, 1, 2});
}

TEST(JpegReader, ShowsItsDescriptionOnTheStatusLine) {
  // Made before the decode, since its constructor empties the status lines counted below.
  StatusInstance instance;
  WritePicture("rgb.ppm", TestPicture(20, 10, 3));
  Decoded d;
  Decode(d, getMappedJPEG, Cjpeg("rgb.ppm", {}, "a.jpg"), instance.get());
  ASSERT_NE(d.p, nullptr);
  ASSERT_EQ(StatusLines().size(), 1u);
  EXPECT_EQ(StatusLines()[0], "20x10 Color JPEG");
}

TEST(JpegReader, FilesItCannotReadGiveNoImageAndAMessage) {
  WritePicture("rgb.ppm", TestPicture(32, 16, 3));
  MakeWith({"/usr/bin/convert", "rgb.ppm", "-colorspace", "CMYK", "cmyk.jpg"});
  const std::string cmyk = ReadFile("cmyk.jpg");
  // Shows that the CMYK case really is a JPEG file, so its refusal comes from the content and not
  // from the format.
  ASSERT_EQ(cmyk.substr(0, 2), "\xFF\xD8");
  const std::string good = Cjpeg("rgb.ppm", {}, "good.jpg");
  // FF DA starts the scan. Cutting there keeps the headers but leaves no image data at all.
  const size_t sos = FindMarker(good, 0xDA, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"CMYK", cmyk},
      {"no bytes", ""},
      {"start of image only", "\xFF\xD8"},
      {"cut before the scan", good.substr(0, sos)},
      {"no JPEG", "GIF89a and something else"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusInstance instance;
    Decoded d;
    Decode(d, getMappedJPEG, c.data, instance.get());
    EXPECT_EQ(d.p, nullptr);
    // -1 is what Decoded starts with, so a reader that fails must leave components alone.
    EXPECT_EQ(d.components, -1);
    ASSERT_FALSE(StatusLines().empty());
    // Only the last line is checked, since a description may have been shown before the failure.
    EXPECT_TRUE(StartsWith(StatusLines().back(), "JPEG: ")) << StatusLines().back();
  }
}

TEST(JpegReader, ATruncatedFileDecodesAtFullSize) {
  WritePicture("rgb.ppm", TestPicture(64, 200, 3));
  const std::string file = Cjpeg("rgb.ppm", {}, "full.jpg");
  Decoded full;
  Decode(full, getMappedJPEG, file);
  ASSERT_NE(full.p, nullptr);
  StatusInstance instance;
  Decoded cut;
  // Six tenths of the bytes are kept. The full decode above ran without an instance, so the
  // warning looked for at the end can come from this call alone.
  Decode(cut, getMappedJPEG, file.substr(0, file.size() * 6 / 10), instance.get());
  ASSERT_NE(cut.p, nullptr);
  // The size is that of the frame header, not of the rows that arrived. cjpeg's default halves the
  // colour resolution, so a row of blocks covers 16 lines and the 32 lines compared below are the
  // first two.
  EXPECT_EQ(cut.width, 64);
  EXPECT_EQ(cut.height, 200);
  EXPECT_EQ(cut.components, 3);
  // The rows that arrived are the full decode's; the first result bytes are the bottom row.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(cut.at(x, y, c), full.at(x, y, c)) << x << "," << y << "," << c;
  EXPECT_TRUE(AnyStatusStartsWith("JPEG: ")) << "no warning of the library";
}

TEST(JpegReader, AHugeImageInATinyFileIsRefusedAtOnce) {
  // Flat 8 x 8 pictures make files of a few hundred bytes.
  for (int channels : {1, 3}) {
    Picture flat;
    flat.width = flat.height = 8;
    flat.channels = channels;
    flat.px.assign(64 * channels, 128);
    WritePicture(channels == 1 ? "grey.pgm" : "rgb.ppm", flat);
  }
  // 16384 x 16385 is 268,451,840 samples, 16,384 above the cap. The colour case needs 65500 x
  // 65500 x 3 = 12,870,750,000, which no longer fits in 32 bits, so the reader's check has to be
  // done in a wider type.
  struct Case {
    const char* source;
    unsigned width, height;
    const char* description;
  } cases[] = {
      {"rgb.ppm", 65500, 65500, "65500x65500 Color JPEG"},
      // one row more than the cap of 268,435,456 samples
      {"grey.pgm", 16384, 16385, "16384x16385 Greyscale JPEG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::string file = Cjpeg(c.source, {"-optimize"}, "small.jpg");
    ASSERT_LT(file.size(), 300u);
    // C0 to C2 are the baseline, extended and progressive frame headers.
    const size_t sof = FindMarker(file, 0xC0, 0xC2);
    ASSERT_NE(sof, std::string::npos);
    // After the two marker bytes come two of length and one of precision, so the height is at
    // offset 5 and the width at 7, high byte first. A height of 16385 is 0x4001 and is written as
    // 40 01.
    file[sof + 5] = char(c.height >> 8);
    file[sof + 6] = char(c.height & 0xff);
    file[sof + 7] = char(c.width >> 8);
    file[sof + 8] = char(c.width & 0xff);
    StatusInstance instance;
    // Taken after the file is made, so the difference shows the decode alone. The peak cannot
    // fall, so the unsigned subtraction does not wrap.
    const uint64_t before = PeakRss();
    Decoded d;
    Decode(d, getMappedJPEG, file, instance.get());
    EXPECT_EQ(d.p, nullptr);
    // The description is filled in even though no image is returned: the reader writes it before
    // it gives up.
    EXPECT_STREQ(d.type, c.description);
    // The limit is 64 MiB, while the smaller of the two images would need 256 MiB once its samples
    // were written.
    EXPECT_LT(PeakRss() - before, uint64_t(64) << 20) << "the image was decoded";
    ASSERT_FALSE(StatusLines().empty());
    EXPECT_EQ(StatusLines().back(), "JPEG: can't read JPEG file - out of memory");
  }
}

}  // namespace
