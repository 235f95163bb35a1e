// The TIFF reader against files made by ImageMagick and libtiff's tools, compared with
// ImageMagick's decode; the colour-profile note; files it must refuse.
#include <gtest/gtest.h>

#include <tiffio.h>

#include "../core/coretest.h"
#include "imagetest.h"
#include "testutil.h"

namespace {

TEST(TiffReader, DecodesLikeImageMagick) {
  const Picture rgb = TestPicture(61, 37, 3), grey = TestPicture(61, 37, 1),
                rgba = TestPicture(61, 37, 4);
  WritePicture("rgb.ppm", rgb);
  WritePicture("grey.pgm", grey);
  WritePicture("rgba.raw", rgba);
  // The raw file carries no size of its own, so the arguments that describe it come from this
  // helper. The RGBA cases below use its elements 0 to 4.
  const std::vector<std::string> rgbaIn = ImageMagickInput("rgba.raw", rgba);
  // The tiffcp cases take rgb.tif as their input, so it must exist before the loop runs them.
  MakeWith({"/usr/bin/convert", "rgb.ppm", "-compress", "None", "rgb.tif"});
  struct Case {
    const char* name;
    std::vector<std::string> argv;  // makes the file `name`
    // {0, 0, 0} compares all three result channels of a grey file with the one grey channel of the
    // reference.
    std::vector<int> map;           // reference channel of each result channel
    const char* kind;               // the description after "61x37 "
    int tolerance = 0;
  } cases[] = {
      {"grey.tif", {"/usr/bin/convert", "grey.pgm", "-compress", "None", "grey.tif"}, {0, 0, 0},
       "Black/White TIFF"},
      {"bilevel.tif", {"/usr/bin/convert", "grey.pgm", "-monochrome", "bilevel.tif"}, {0, 0, 0},
       "Black/White TIFF"},
      {"rgb-none.tif", {"/usr/bin/tiffcp", "-c", "none", "rgb.tif", "rgb-none.tif"}, {0, 1, 2},
       "RGB TIFF"},
      {"rgb-lzw.tif", {"/usr/bin/tiffcp", "-c", "lzw:2", "rgb.tif", "rgb-lzw.tif"}, {0, 1, 2},
       "RGB TIFF"},
      {"rgb-deflate.tif", {"/usr/bin/tiffcp", "-c", "zip", "rgb.tif", "rgb-deflate.tif"},
       {0, 1, 2}, "RGB TIFF"},
      {"rgb-packbits.tif", {"/usr/bin/convert", "rgb.ppm", "-compress", "RLE",
       "rgb-packbits.tif"}, {0, 1, 2}, "RGB TIFF"},
      {"rgb-strips.tif", {"/usr/bin/tiffcp", "-r", "3", "rgb.tif", "rgb-strips.tif"}, {0, 1, 2},
       "RGB TIFF"},
      {"rgb-tiles.tif", {"/usr/bin/tiffcp", "-t", "-w", "16", "-l", "16", "-c", "lzw", "rgb.tif",
       "rgb-tiles.tif"}, {0, 1, 2}, "RGB TIFF"},
      {"rgb-planes.tif", {"/usr/bin/tiffcp", "-p", "separate", "rgb.tif", "rgb-planes.tif"},
       {0, 1, 2}, "RGB TIFF"},
      {"rgb16.tif", {"/usr/bin/convert", "rgb.ppm", "-depth", "16", "rgb16.tif"}, {0, 1, 2},
       "RGB TIFF"},
      {"big-endian.tif", {"/usr/bin/tiffcp", "-B", "rgb.tif", "big-endian.tif"}, {0, 1, 2},
       "RGB TIFF"},
      {"palette.tif", {"/usr/bin/convert", "rgb.ppm", "-colors", "12", "-type", "Palette",
       "palette.tif"}, {0, 1, 2}, "Palette TIFF", 1},  // 16-bit colour map, rounded apart
      {"rgba.tif", {"/usr/bin/convert", rgbaIn[0], rgbaIn[1], rgbaIn[2], rgbaIn[3], rgbaIn[4],
       "-compress", "LZW", "rgba.tif"}, {0, 1, 2, 3}, "RGBA TIFF"},
      {"rgba-tiles.tif", {"/usr/bin/convert", rgbaIn[0], rgbaIn[1], rgbaIn[2], rgbaIn[3],
       rgbaIn[4], "-define", "tiff:tile-geometry=16x16", "rgba-tiles.tif"}, {0, 1, 2, 3},
       "RGBA TIFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeWith(c.argv);
    Decoded d;
    Decode(d, getMappedTIFF, ReadFile(c.name));
    Picture ref = ReferenceDecode(c.name);
    // Four mapped channels mark the RGBA cases. Colour multiplied by alpha 0 is 0, so a reference
    // pixel of 200, 100, 50, 0 is set to 0, 0, 0, 0 before the comparison.
    if (c.map.size() == 4) {
      // libtiff's RGBA reader premultiplies: with alpha 0 only alpha is compared.
      for (size_t i = 0; i < ref.px.size(); i += 4)
        if (ref.px[i + 3] == 0) ref.px[i] = ref.px[i + 1] = ref.px[i + 2] = 0;
    }
    ExpectPixels(d, ref, c.map, c.tolerance);
    EXPECT_EQ(std::string(d.type), std::string("61x37 ") + c.kind);
  }
}

TEST(TiffReader, ACmykFileIsConvertedToRgb) {
  WritePicture("rgb.ppm", TestPicture(20, 8, 3));
  MakeWith({"/usr/bin/convert", "rgb.ppm", "-colorspace", "CMYK", "cmyk.tif"});
  Decoded d;
  Decode(d, getMappedTIFF, ReadFile("cmyk.tif"));
  // The reader and ImageMagick each convert CMYK to RGB with their own rounding, so a difference
  // of 1 is accepted.
  ExpectPixels(d, ReferenceDecode("cmyk.tif"), {0, 1, 2}, 1);
  EXPECT_STREQ(d.type, "20x8 CMYK TIFF");
}

// A small RGB TIFF written with libtiff, with or without an ICC profile tag.
std::string WriteTiffWithProfile(const char* path, bool withProfile) {
  TIFF* t = TIFFOpen(path, "w");
  EXPECT_NE(t, nullptr);
  // The layout tags have to be set before the first scanline is written, since libtiff then fixes
  // the sizes it works with.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
  const char profile[] = "not really a colour profile, but a tag of 42 bytes";
  // The tag takes a byte count and a pointer. TIFFSetField is variadic and converts nothing to the
  // expected type, hence the explicit uint32_t. The count is below the size of the array, so the
  // read stays inside it.
  if (withProfile) TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(42), profile);
  // One row is 4 pixels of 3 samples, 12 bytes. Both rows are written from it, so a pixel's values
  // do not depend on which row comes first.
  unsigned char row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(t, row, y, 0);
  // Closing writes the directory and flushes the file, so it must come before ReadFile.
  TIFFClose(t);
  return ReadFile(path);
}

TEST(TiffReader, TheColourProfileNoteFollowsTheInstancesSetting) {
  // The cases hold pointers to these strings, and the trace text below tells the two files apart
  // by address.
  const std::string with = WriteTiffWithProfile("icc.tif", true),
                    without = WriteTiffWithProfile("plain.tif", false);
  struct Case {
    const std::string* file;
    // With 1 the result carries a note on the profile, whether or not the file has one; with 0 the
    // note is empty for both files.
    int cms;
    const char* note;
  } cases[] = {{&with, 1, "embedded ICC profile ignored"},
               {&without, 1, "no ICC profile embedded"},
               {&with, 0, ""},
               {&without, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file == &with ? "profile" : "no profile") + " CMS " +
                 std::to_string(c.cms));
    StatusInstance instance(c.cms);
    Decoded d;
    Decode(d, getMappedTIFF, *c.file, instance.get());
    ASSERT_NE(d.p, nullptr);
    EXPECT_STREQ(d.profile, c.note);
    // Blue of pixel 1 is sample 1 * 3 + 2 = 5 of the row, whose value is 6.
    EXPECT_EQ(d.at(1, 0, 2), 6);
    ASSERT_FALSE(StatusLines().empty());
    // The status line has the description alone, also when a profile note was set.
    EXPECT_EQ(StatusLines().back(), "4x2 RGB TIFF");
  }
}

// Sets the single SHORT or LONG value of a tag of a little-endian TIFF's first directory.
bool SetTag(std::string& f, uint16_t tag, uint32_t value) {
  // Reads n bytes with the lowest first: 08 00 00 00 gives 8. f.at throws when the offset is past
  // the end, so a damaged directory cannot lead to a read outside the string.
  auto get = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(f.at(at + i));
    return v;
  };
  if (f.compare(0, 2, "II") != 0) return false;
  // Bytes 4 to 7 of the header hold the offset of the first directory.
  const size_t ifd = get(4, 4);
  for (uint32_t i = 0, n = get(ifd, 2); i < n; ++i) {
    // Entries of 12 bytes follow the two-byte entry count. With the directory at 8, entry 2 starts
    // at 8 + 2 + 24 = 34.
    const size_t entry = ifd + 2 + 12 * i;
    const uint32_t type = get(entry + 2, 2);
    // Type 3 is SHORT and 4 is LONG. A single value of either sits in the entry itself, at byte 8;
    // a longer array may be stored elsewhere, with its offset in that place, so other counts are
    // passed over.
    if (get(entry, 2) != tag || get(entry + 4, 4) != 1 || (type != 3 && type != 4)) continue;
    // Only the bytes of the type are written: 8193, 0x2001, goes in as 01 20 for a SHORT. A value
    // above 65535 would lose its upper half there.
    for (int b = 0; b < (type == 3 ? 2 : 4); ++b) f.at(entry + 8 + b) = char(value >> (8 * b));
    return true;
  }
  return false;
}

TEST(TiffReader, BrokenFilesGiveNoImage) {
  WritePicture("rgb.ppm", TestPicture(40, 30, 3));
  MakeWith({"/usr/bin/convert", "rgb.ppm", "-compress", "None", "one-strip.tif"});
  // Strips of 4 rows split the 30 rows into 8 strips, the last with 2 rows.
  MakeWith({"/usr/bin/tiffcp", "-c", "lzw", "-r", "4", "one-strip.tif", "lzw.tif"});
  const std::string lzw = ReadFile("lzw.tif");
  std::string farStrip = ReadFile("one-strip.tif");
  // SetTag changes single values alone, so this also asserts that the file has one strip. The new
  // offset lies far beyond its end.
  ASSERT_TRUE(SetTag(farStrip, TIFFTAG_STRIPOFFSETS, 99999999));
  std::string garbled = lzw;
  // Bytes 200 to 1199, or up to the end of a shorter file, are replaced by a fixed pattern. The
  // 8-byte header stays, so the reader still takes the file for a TIFF.
  for (size_t i = 200; i < 1200 && i < garbled.size(); ++i) garbled[i] = char(i * 7);
  struct Case {
    const char* name;
    // Contents with zero bytes are built with an explicit length, because a plain literal would
    // end at the first of them.
    std::string data;
  } cases[] = {
      {"no bytes", ""},
      {"header only", std::string("II*\0\x08\0\0\0", 8)},
      {"directory beyond the data", std::string("II*\0\xff\xff\0\0", 8) + "0123456789"},
      {"garbage after the header", std::string("MM\0*\0\0\0\x08", 8) + std::string(300, 'x')},
      {"cut in half", lzw.substr(0, lzw.size() / 2)},
      {"strip beyond the data", farStrip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capture starts before the decode, as libtiff reports its errors on stderr, and ends before
    // the checks, so that their own output is not swallowed.
    testing::internal::CaptureStderr();
    Decoded d;
    Decode(d, getMappedTIFF, c.data);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.p, nullptr);
    EXPECT_EQ(d.components, -1);
    EXPECT_FALSE(err.empty()) << "no message from libtiff";
  }
  // Compressed data that went wrong are no crash, whatever libtiff makes of them.
  Decoded d;
  Decode(d, getMappedTIFF, garbled);
}

TEST(TiffReader, AHugeImageInASmallFileIsRefused) {
  WritePicture("rgb.ppm", TestPicture(8, 8, 3));
  MakeWith({"/usr/bin/convert", "rgb.ppm", "-compress", "None", "small.tif"});
  std::string file = ReadFile("small.tif");
  // 8192 x 8193 RGBA words: one row more than the cap.
  ASSERT_TRUE(SetTag(file, TIFFTAG_IMAGEWIDTH, 8192));
  ASSERT_TRUE(SetTag(file, TIFFTAG_IMAGELENGTH, 8193));
  // Rows per strip rises with the height, so that the directory still describes the image as one
  // strip.
  ASSERT_TRUE(SetTag(file, TIFFTAG_ROWSPERSTRIP, 8193));
  testing::internal::CaptureStderr();
  Decoded d;
  Decode(d, getMappedTIFF, file);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.p, nullptr);
  // The sizes in the message show that the refusal comes from the size limit and not from the
  // pixel data being too short.
  EXPECT_NE(err.find("8192x8193 image is too large"), std::string::npos) << err;
}

}  // namespace
