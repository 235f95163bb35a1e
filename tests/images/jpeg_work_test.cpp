// The work a JPEG may make its reader do: files made by cjpeg whose last scan is repeated
// (scan bombs) are stopped early with a "Quelmar: " line, and ordinary progressive files,
// also ones with many scans that their data pay for, still decode.
#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#include "../core/coretest.h"
#include "imagetest.h"
#include "testutil.h"

namespace {

double Seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

Picture Flat(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.channels = 1;
  p.px.assign(size_t(width) * height, 128);
  return p;
}

std::string Cjpeg(const Picture& p, const std::vector<std::string>& options) {
  WritePicture("source.pgm", p);
  std::vector<std::string> argv{"/usr/bin/cjpeg"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-outfile", "made.jpg", "source.pgm"});
  MakeWith(argv);
  return ReadFile("made.jpg");
}

// The file with its last scan (from its last start-of-scan marker to the end-of-image
// marker) written `repeats` more times.
std::string RepeatLastScan(const std::string& jpeg, int repeats) {
  const size_t sos = jpeg.rfind("\xFF\xDA");
  EXPECT_NE(sos, std::string::npos);
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  const std::string scan = jpeg.substr(sos, jpeg.size() - 2 - sos);
  std::string out = jpeg.substr(0, jpeg.size() - 2);
  for (int i = 0; i < repeats; i++) out += scan;
  return out + "\xFF\xD9";
}

size_t CountScans(const std::string& jpeg) {
  size_t n = 0;
  for (size_t at = jpeg.find("\xFF\xDA"); at != std::string::npos; at = jpeg.find("\xFF\xDA", at + 2))
    n++;
  return n;
}

struct Result {
  bool image = false;
  double seconds = 0;
  std::string err;
  std::string status;
};

Result Read(const std::string& file) {
  StatusInstance instance;
  Decoded d;
  testing::internal::CaptureStderr();
  const double t0 = Seconds();
  Decode(d, getMappedJPEG, file, instance.get());
  Result r;
  r.seconds = Seconds() - t0;
  r.err = testing::internal::GetCapturedStderr();
  r.image = d.p != nullptr;
  if (!StatusLines().empty()) r.status = StatusLines().back();
  return r;
}

TEST(JpegWork, RepeatedScansAreStoppedEarly) {
  // The flat 4096 x 4096 grey picture makes a progressive file of 65,906 bytes; with its last
  // scan repeated 2,000 times it is 131,906 bytes and would take libjpeg tens of seconds.
  const std::string big = Cjpeg(Flat(4096, 4096), {"-progressive", "-grayscale"});
  const std::string small = Cjpeg(Flat(64, 64), {"-progressive", "-grayscale"});
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  } cases[] = {
      {"2,000 repeats of a 4096 x 4096 image", RepeatLastScan(big, 2000),
       "scans of a 4096x4096 image are too much work for a file of 131906 bytes"},
      {"90 repeats of a 4096 x 4096 image, under the scan limit", RepeatLastScan(big, 90),
       "are too much work for a file of"},
      {"200 repeats of a 64 x 64 image: little work, too many scans", RepeatLastScan(small, 200),
       "more than 100 scans, decoding stopped"},
  };
  ASSERT_EQ(cases[0].file.size(), 131906u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Read(c.file);
    EXPECT_FALSE(r.image);
    EXPECT_NE(r.err.find("Quelmar: JPEG: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.status.rfind("JPEG: ", 0), 0u) << r.status;
    EXPECT_NE(r.status.find(c.reason), std::string::npos) << r.status;
    EXPECT_LT(r.seconds, 5.0);
  }
}

TEST(JpegWork, OrdinaryAndManyScanFilesDecode) {
  // A scan script of 64 scans: the DC coefficients, then each AC coefficient in a scan of
  // its own, carried by the data of a detailed picture.
  std::string script = "0: 0 0 0 0;\n";
  for (int k = 1; k < 64; k++)
    script += "0: " + std::to_string(k) + " " + std::to_string(k) + " 0 0;\n";
  ASSERT_TRUE(WriteFile("many.scans", script));
  struct Case {
    const char* name;
    Picture picture;
    std::vector<std::string> options;
    size_t scans;
  } cases[] = {
      {"a flat 4096 x 4096 progressive file", Flat(4096, 4096), {"-progressive", "-grayscale"}, 6},
      {"a detailed progressive file", TestPicture(640, 480, 1), {"-progressive"}, 6},
      {"64 scans of a detailed picture", TestPicture(256, 256, 1), {"-scans", "many.scans"}, 64},
      {"a baseline file", TestPicture(300, 200, 1), {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Cjpeg(c.picture, c.options);
    ASSERT_EQ(CountScans(file), c.scans);
    StatusInstance instance;
    Decoded d;
    Decode(d, getMappedJPEG, file, instance.get());
    ASSERT_NE(d.p, nullptr);
    EXPECT_EQ(d.width, c.picture.width);
    EXPECT_EQ(d.height, c.picture.height);
    ExpectPixels(d, ReferenceDecode("made.jpg"), {0});
  }
}

}  // namespace
