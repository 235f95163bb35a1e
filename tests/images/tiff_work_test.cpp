// The work a JPEG-compressed TIFF may make its reader do: strips made by cjpeg whose last
// scan is repeated, alone or shared by every strip, are refused before they are decoded;
// JPEG-compressed files made by tiffcp and progressive strips without repeats still decode.
#include <gtest/gtest.h>

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "imagetest.h"
#include "testutil.h"

namespace {

double Seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string FlatJpeg(int width, int height, int repeats) {
  Picture p;
  p.width = width;
  p.height = height;
  p.channels = 1;
  p.px.assign(size_t(width) * height, 90);
  WritePicture("strip.pgm", p);
  MakeWith({"/usr/bin/cjpeg", "-progressive", "-grayscale", "-outfile", "strip.jpg", "strip.pgm"});
  std::string jpeg = ReadFile("strip.jpg");
  // The last scan, from its start-of-scan marker to the end-of-image marker, `repeats`
  // more times.
  const size_t sos = jpeg.rfind("\xFF\xDA");
  const std::string scan = jpeg.substr(sos, jpeg.size() - 2 - sos);
  std::string out = jpeg.substr(0, jpeg.size() - 2);
  for (int i = 0; i < repeats; i++) out += scan;
  return out + "\xFF\xD9";
}

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xff);
  s += char(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

// A little-endian grey TIFF whose strips of `rows` rows hold the given JPEG streams;
// strip i holds blob at[i].
std::string JpegTiff(uint32_t width, uint32_t height, uint32_t rows,
                     const std::vector<std::string>& blobs, const std::vector<int>& at) {
  const uint32_t n = uint32_t(at.size());
  std::string data;
  std::vector<uint32_t> blobOffset;
  const uint32_t dataStart = 8;
  for (const std::string& b : blobs) {
    blobOffset.push_back(dataStart + uint32_t(data.size()));
    data += b;
    if (data.size() % 2) data += '\0';
  }
  const uint32_t arrays = dataStart + uint32_t(data.size());
  std::string offsets, counts;
  for (int k : at) {
    Put32(offsets, blobOffset[size_t(k)]);
    Put32(counts, uint32_t(blobs[size_t(k)].size()));
  }
  const uint32_t ifd = arrays + 8 * n;
  std::string out = "II*";
  out += '\0';
  Put32(out, ifd);
  out += data + offsets + counts;
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const Entry entries[] = {
      {256, 4, 1, width},  {257, 4, 1, height}, {258, 3, 1, 8},
      {259, 3, 1, 7},      {262, 3, 1, 1},      {273, 4, n, n == 1 ? blobOffset[size_t(at[0])] : arrays},
      {277, 3, 1, 1},      {278, 4, 1, rows},   {279, 4, n, n == 1 ? uint32_t(blobs[size_t(at[0])].size()) : arrays + 4 * n},
  };
  Put16(out, uint32_t(std::size(entries)));
  for (const Entry& e : entries) {
    Put16(out, e.tag);
    Put16(out, e.type);
    Put32(out, e.count);
    if (e.type == 3 && e.count == 1) {
      Put16(out, e.value);
      Put16(out, 0);
    } else {
      Put32(out, e.value);
    }
  }
  Put32(out, 0);
  return out;
}

TEST(TiffWork, RepeatedJpegScansInStripsAreRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"one 4096 x 4096 strip whose last scan repeats 90 times",
       JpegTiff(4096, 4096, 4096, {FlatJpeg(4096, 4096, 90)}, {0})},
      {"sixteen strips sharing one stream of 90 repeats",
       JpegTiff(4096, 4096, 256, {FlatJpeg(4096, 256, 90)}, std::vector<int>(16, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d;
    testing::internal::CaptureStderr();
    const double t0 = Seconds();
    Decode(d, getMappedTIFF, c.file);
    const double seconds = Seconds() - t0;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.p, nullptr);
    EXPECT_NE(err.find("Quelmar: TIFF: the JPEG scans of a 4096x4096 image are too much work"),
              std::string::npos)
        << err;
    EXPECT_LT(seconds, 5.0);
  }
}

TEST(TiffWork, JpegCompressedFilesDecode) {
  WritePicture("grey.pgm", TestPicture(97, 61, 1));
  WritePicture("rgb.ppm", TestPicture(97, 61, 3));
  MakeWith({"/usr/bin/convert", "grey.pgm", "-depth", "8", "-compress", "None", "grey.tif"});
  MakeWith({"/usr/bin/convert", "rgb.ppm", "-depth", "8", "-compress", "None", "rgb.tif"});
  MakeWith({"/usr/bin/tiffcp", "-c", "jpeg:90", "-r", "16", "grey.tif", "grey-jpeg.tif"});
  MakeWith({"/usr/bin/tiffcp", "-c", "jpeg:90", "-r", "32", "rgb.tif", "rgb-jpeg.tif"});
  for (const char* name : {"grey-jpeg.tif", "rgb-jpeg.tif"}) {
    SCOPED_TRACE(name);
    Decoded d;
    Decode(d, getMappedTIFF, ReadFile(name));
    ASSERT_NE(d.p, nullptr);
    ExpectPixels(d, ReferenceDecode(name), {0, 1, 2}, 2);
  }
  // A progressive stream in a strip without repeated scans is within the bound.
  Decoded d;
  Decode(d, getMappedTIFF, JpegTiff(4096, 4096, 4096, {FlatJpeg(4096, 4096, 0)}, {0}));
  ASSERT_NE(d.p, nullptr);
  EXPECT_EQ(d.width, 4096);
  EXPECT_EQ(d.at(100, 100, 0), 90);
}

}  // namespace
