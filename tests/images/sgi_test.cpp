// The SGI RGB reader: every storage, sample size, channel count and byte order against the
// samples that were written; files from ImageMagick and netpbm against ImageMagick's decode;
// hostile files give no image.
#include <gtest/gtest.h>

#include <random>

#include "../core/coretest.h"
#include "imagetest.h"
#include "sgiwriter.h"
#include "testutil.h"

namespace {

// 16-bit samples whose high and low bytes differ; rows 3k+1 repeat row 3k, so that run-length
// files share row data.
SgiPlanes Planes16(int xsize, int ysize, int zsize) {
  // With xsize 9 and z 0, row 0 has 0x1234 in columns 0 to 2, rising values in columns 3 to 5 and
  // generator output in columns 6 to 8. So a run-length row gets both a repeat run and copied
  // values.
  SgiPlanes p;
  p.xsize = xsize;
  p.ysize = ysize;
  p.zsize = zsize;
  p.v.resize(size_t(xsize) * ysize * zsize);
  // The seed is fixed, so two calls with the same sizes return equal samples. The test of the
  // unchanged base relies on this when it builds its expected planes anew.
  std::mt19937 rng(7);
  for (int z = 0; z < zsize; ++z)
    for (int y = 0; y < ysize; ++y)
      for (int x = 0; x < xsize; ++x) {
        uint16_t v;
        // This reads back the row just filled, so y must rise. Row 1 copies row 0 and row 4 copies
        // row 3, without drawing from the generator.
        if (y % 3 == 1) v = p.at(x, y - 1, z);
        else if (x < xsize / 3) v = uint16_t(0x1234 * (z + 1) + y * 0x0101);
        else if (x < 2 * xsize / 3) v = uint16_t(x * 509 + z * 4099 + y * 31);
        else v = uint16_t(rng());
        p.v[(size_t(z) * ysize + y) * xsize + x] = v;
      }
  return p;
}

// The same picture as one-byte values: the high bytes.
SgiPlanes HighBytes(SgiPlanes p) {
  // WriteSgi stores the low byte when bpc is 1, so the high byte has to move there: 0x1234 becomes
  // 0x12. The parameter is a copy, and the caller keeps its 16-bit planes as the expected values.
  for (uint16_t& v : p.v) v >>= 8;
  return p;
}

// Channels the result has no room for are dropped: a file of 2 channels gives 1 component, and one
// of 5 gives 4.
int ComponentsFor(int zsize) { return zsize <= 2 ? 1 : zsize == 3 ? 3 : 4; }

// Expects the result to hold the high bytes of channels 0.. of p, bottom row first.
void ExpectPlanes(const Decoded& d, const SgiPlanes& p) {
  // A failed ASSERT returns from this helper, before the loops below can index a null pointer or
  // use sizes that do not match the planes. The calling test goes on.
  ASSERT_NE(d.p, nullptr);
  ASSERT_EQ(d.width, p.xsize);
  ASSERT_EQ(d.height, p.ysize);
  ASSERT_EQ(d.components, ComponentsFor(p.zsize));
  int bad = 0;
  for (int y = 0; y < p.ysize; ++y)
    for (int x = 0; x < p.xsize; ++x)
      for (int c = 0; c < d.components; ++c) {
        // The result interleaves the channels of a pixel, while SgiPlanes keeps whole planes. In a
        // 130-wide RGB image, x 2, y 1, channel 1 is at (130 + 2) * 3 + 1 = 397.
        const int got = d.p[(size_t(y) * p.xsize + x) * d.components + c];
        const int want = p.at(x, y, c) >> 8;
        // bad counts each mismatch, but the first five alone are printed, so a wholly wrong image
        // does not flood the log.
        if (got != want && bad++ < 5)
          ADD_FAILURE() << "row " << y << " x " << x << " channel " << c << ": " << got
                        << ", want " << want;
      }
  EXPECT_EQ(bad, 0);
}

// The text goes into SCOPED_TRACE, so that a failure inside ExpectPlanes names the layout that was
// being read.
std::string Describe(const SgiLayout& s, int zsize) {
  return std::string(s.rle ? "RLE" : "verbatim") + " bpc " + std::to_string(s.bpc) +
         " zsize " + std::to_string(zsize) + (s.bigEndian ? " big-endian" : " host order") +
         " dim " + std::to_string(s.dim);
}

TEST(SgiReader, EveryStorageSampleSizeChannelCountAndByteOrderGivesTheSamePixels) {
  // The loops give 2 * 2 * 5 * 2 = 40 files, each written by WriteSgi and decoded from memory.
  for (bool rle : {false, true})
    for (int bpc : {1, 2})
      for (int zsize : {1, 2, 3, 4, 5})
        for (bool big : {true, false}) {
          SgiLayout layout;
          layout.rle = rle;
          layout.bpc = bpc;
          layout.bigEndian = big;
          // 130 values a row: runs longer than 126 are split.
          const SgiPlanes p = Planes16(130, 7, zsize);
          SCOPED_TRACE(Describe(layout, zsize));
          Decoded d;
          // The one-byte file holds the high bytes of p. ExpectPlanes shifts p down by 8 itself,
          // so the same p is the expected picture for both sample sizes.
          Decode(d, getMappedSGIRGB, WriteSgi(layout, bpc == 2 ? p : HighBytes(p)));
          ExpectPlanes(d, p);
          const char* kind = zsize <= 2 ? "Grayscale" : zsize == 3 ? "RGB" : "RGBA";
          EXPECT_EQ(std::string(d.type), std::string("130x7 ") + kind + " SGI");
          EXPECT_STREQ(d.profile, "");
        }
}

TEST(SgiReader, OneAndTwoDimensionalFiles) {
  struct Case {
    // dim goes into the header as given, and nothing in WriteSgi derives it from the sizes. The
    // cases therefore keep ysize at 1 for dim 1, and the test passes zsize 1 throughout.
    int dim, xsize, ysize;
    bool rle;
    int bpc;
  } cases[] = {{1, 23, 1, false, 1}, {1, 23, 1, true, 2}, {2, 40, 5, true, 1},
               {2, 40, 5, false, 2}};
  for (const Case& c : cases) {
    SgiLayout layout;
    layout.dim = c.dim;
    layout.rle = c.rle;
    layout.bpc = c.bpc;
    const SgiPlanes p = Planes16(c.xsize, c.ysize, 1);
    SCOPED_TRACE(Describe(layout, 1));
    Decoded d;
    Decode(d, getMappedSGIRGB, WriteSgi(layout, c.bpc == 2 ? p : HighBytes(p)));
    ExpectPlanes(d, p);
  }
}

TEST(SgiReader, ShowsItsDescriptionOnTheStatusLine) {
  // The instance exists before the decode and is passed to it, so that the status line checked at
  // the end belongs to this image.
  StatusInstance instance;
  SgiLayout layout;
  layout.rle = true;
  const SgiPlanes p = HighBytes(Planes16(9, 4, 2));
  Decoded d;
  Decode(d, getMappedSGIRGB, WriteSgi(layout, p), instance.get());
  ASSERT_NE(d.p, nullptr);
  EXPECT_EQ(d.components, 1);  // the second channel of a two-channel file is not used
  ASSERT_FALSE(StatusLines().empty());
  EXPECT_EQ(StatusLines().back(), "9x4 Grayscale SGI");
}

// A 16-bit PPM or PGM whose samples have different high and low bytes.
void WritePnm16(const std::string& path, int w, int h, int channels) {
  std::string s = std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                  std::to_string(h) + "\n65535\n";
  std::mt19937 rng(3);
  for (int i = 0; i < w * h * channels; ++i) {
    // (i / channels) % w is the column. The left half is constant per channel, 0x3412, 0x5412 and
    // 0x7412 for RGB, which gives the encoders runs to pack; the right half is noise.
    uint16_t v = (i / channels) % w < w / 2 ? uint16_t(0x3412 + (i % channels) * 0x2000)
                                            : uint16_t(rng());
    // PNM files with a maximum above 255 store the high byte first, so 0x3412 is written as 0x34,
    // 0x12.
    s.push_back(char(v >> 8));
    s.push_back(char(v & 0xff));
  }
  ASSERT_TRUE(WriteFile(path, s));
}

TEST(SgiReader, FilesFromImageMagickAndNetpbmMatchImageMagicksDecode) {
  const Picture rgb = TestPicture(61, 17, 3), rgba = TestPicture(61, 17, 4),
                grey = TestPicture(61, 17, 1);
  WritePicture("rgb.ppm", rgb);
  WritePicture("rgba.raw", rgba);
  WritePicture("grey.pgm", grey);
  WritePnm16("rgb16.ppm", 61, 17, 3);
  WritePnm16("grey16.pgm", 61, 17, 1);
  // Builds the argument list in the order convert needs: program, inputs, then options with the
  // output name last.
  auto im = [](std::vector<std::string> in, std::vector<std::string> opts) {
    std::vector<std::string> a{"/usr/bin/convert"};
    a.insert(a.end(), in.begin(), in.end());
    a.insert(a.end(), opts.begin(), opts.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    // It is empty for convert, which names its output in argv; pnmtosgi needs it.
    const char* stdoutFile;  // the tool writes the file to its standard output
    std::vector<int> map;
    uint16_t type;  // storage and bytes per channel of the file made
  } cases[] = {
      {"im-rgb-verbatim.sgi", im({"rgb.ppm"}, {"-compress", "None", "im-rgb-verbatim.sgi"}), "",
       {0, 1, 2}, 0x0001},
      {"im-rgb-rle.sgi", im({"rgb.ppm"}, {"-compress", "RLE", "im-rgb-rle.sgi"}), "", {0, 1, 2},
       0x0101},
      {"im-grey-rle.sgi", im({"grey.pgm"}, {"-compress", "RLE", "im-grey-rle.sgi"}), "", {0},
       0x0101},
      {"im-rgba-rle.sgi",
       im(ImageMagickInput("rgba.raw", rgba), {"-compress", "RLE", "im-rgba-rle.sgi"}), "",
       {0, 1, 2, 3}, 0x0101},
      {"im-rgb16.sgi", im({"rgb16.ppm"}, {"-depth", "16", "im-rgb16.sgi"}), "", {0, 1, 2},
       0x0002},
      {"nb-rgb-rle.sgi", {"/usr/bin/pnmtosgi", "-rle", "rgb.ppm"}, "nb-rgb-rle.sgi", {0, 1, 2},
       0x0101},
      {"nb-rgb16-rle.sgi", {"/usr/bin/pnmtosgi", "-rle", "rgb16.ppm"}, "nb-rgb16-rle.sgi",
       {0, 1, 2}, 0x0102},
      {"nb-grey16-rle.sgi", {"/usr/bin/pnmtosgi", "-rle", "grey16.pgm"}, "nb-grey16-rle.sgi",
       {0}, 0x0102},
      {"nb-rgb16-verbatim.sgi", {"/usr/bin/pnmtosgi", "-verbatim", "rgb16.ppm"},
       "nb-rgb16-verbatim.sgi", {0, 1, 2}, 0x0002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeWith(c.argv, c.stdoutFile);
    const std::string file = ReadFile(c.name);
    // The header word at bytes 2 and 3 is read next, so a tool that wrote nothing must stop the
    // test here.
    ASSERT_GT(file.size(), 4u);
    // The cell of the format this case stands for.
    ASSERT_EQ((uint8_t(file[2]) << 8) | uint8_t(file[3]), c.type);
    Decoded d;
    Decode(d, getMappedSGIRGB, file);
    ExpectPixels(d, ReferenceDecode(c.name, 16), c.map);
  }
}

// A valid file and its tables, for the hostile cases to change.
struct Hostile {
  SgiLayout layout;
  SgiPlanes planes;
  std::string file;
  // The 3 planes of 4 rows make 12 rows. A run-length file then has its start table at 512, its
  // length table at 560 and row data from 608.
  explicit Hostile(bool rle, int bpc = 1) {
    layout.rle = rle;
    layout.bpc = bpc;
    planes = Planes16(8, 4, 3);
    if (bpc == 1) planes = HighBytes(planes);
    file = WriteSgi(layout, planes);
  }
  void Put16(size_t off, uint16_t v) { Patch(off, v, 2); }
  void Put32(size_t off, uint32_t v) { Patch(off, v, 4); }
  // Rows count through channel 0 first, then channel 1, as y + z * 4. Row 5 is y 1 of channel 1,
  // with its start at 532.
  size_t Start(int row) const { return 512 + size_t(row) * 4; }
  // The 12 is the 4 * 3 rows of the planes built in the constructor and must change with them.
  // Length(11) is 604, the last table entry.
  size_t Length(int row) const { return 512 + size_t(12 + row) * 4; }
  // Makes row 0 of channel 0 the given run-length data.
  void Row0(const std::vector<uint16_t>& units) {
    // The units go to the end of the file instead of over the old data, because rows 0 and 1 are
    // identical and share their stored bytes. Row 1 stays valid this way.
    SgiBytes b(true);
    for (uint16_t u : units) b.AppendValue(u, layout.bpc);
    // The start is the file size before the append, so this must come before the data is added.
    Put32(Start(0), uint32_t(file.size()));
    Put32(Length(0), uint32_t(b.data.size()));
    file += b.data;
  }
  // SgiBytes is made big-endian to match the default layout of the file. Its Put grows the data
  // when off lies past the end, so a patch after a cut would lengthen the file again.
  void Patch(size_t off, uint32_t v, int n) {
    SgiBytes b(true);
    b.data = file;
    n == 2 ? b.Put16(off, uint16_t(v)) : b.Put32(off, v);
    file = b.data;
  }
};

TEST(SgiReader, HostileFilesGiveNoImage) {
  struct Case {
    const char* name;
    bool rle;
    int bpc;
    // The lambdas capture nothing and so convert to plain function pointers.
    void (*change)(Hostile&);
  } cases[] = {
      {"short header", false, 1, [](Hostile& h) { h.file.resize(511); }},
      {"100 bytes", true, 1, [](Hostile& h) { h.file.resize(100); }},
      {"no bytes", true, 1, [](Hostile& h) { h.file.clear(); }},
      {"bad magic", false, 1, [](Hostile& h) { h.Put16(0, 475); }},
      {"dim 0", false, 1, [](Hostile& h) { h.Put16(4, 0); }},
      {"dim 4", true, 1, [](Hostile& h) { h.Put16(4, 4); }},
      {"bpc 3", false, 1, [](Hostile& h) { h.Put16(2, 0x0003); }},
      {"bpc 0", true, 1, [](Hostile& h) { h.Put16(2, 0x0100); }},
      {"storage 2", false, 1, [](Hostile& h) { h.Put16(2, 0x0201); }},
      {"zsize 0", false, 1, [](Hostile& h) { h.Put16(10, 0); }},
      {"xsize 0", true, 1, [](Hostile& h) { h.Put16(6, 0); }},
      {"tables beyond the data", true, 1, [](Hostile& h) { h.Put16(8, 65535); }},
      {"verbatim rows beyond the data", false, 1, [](Hostile& h) { h.file.pop_back(); }},
      {"verbatim 4096x4096x3 in a header", false, 1,
       [](Hostile& h) {
         // The header now asks for 4096 * 4096 * 3 = 50,331,648 bytes, while the file has 512 + 96
         // = 608.
         h.Put16(6, 4096);
         h.Put16(8, 4096);
       }},
      {"65535x65535x4: too large", false, 1,
       [](Hostile& h) {
         // 65535 * 65535 still fits in 32 bits, but times 4 it is 17,179,344,900, which does not.
         h.Put16(6, 65535);
         h.Put16(8, 65535);
         h.Put16(10, 4);
       }},
      {"row offset beyond the data", true, 1,
       [](Hostile& h) { h.Put32(h.Start(5), uint32_t(h.file.size() + 10)); }},
      {"row length beyond the data", true, 1, [](Hostile& h) { h.Put32(h.Length(11), 100000); }},
      {"offset and length wrap", true, 1,
       [](Hostile& h) {
         // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which lies inside the file, so a sum of
         // that width would seem to be in range.
         h.Put32(h.Start(0), 0xFFFFFFF0u);
         h.Put32(h.Length(0), 0x20);
       }},
      {"length -1", true, 1, [](Hostile& h) { h.Put32(h.Length(3), 0xFFFFFFFFu); }},
      {"repeat run past the row", true, 1, [](Hostile& h) { h.Row0({9, 0x55, 0}); }},
      {"copy run past the row", true, 1,
       [](Hostile& h) { h.Row0({0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}); }},
      {"copy run beyond the row's data", true, 1, [](Hostile& h) { h.Row0({0x88, 1, 2, 3}); }},
      {"repeat without its value", true, 1, [](Hostile& h) { h.Row0({0x08}); }},
      {"no terminator", true, 1, [](Hostile& h) { h.Row0({0x88, 1, 2, 3, 4, 5, 6, 7, 8}); }},
      {"row shorter than the image", true, 1, [](Hostile& h) { h.Row0({4, 0x11, 0}); }},
      {"empty row", true, 1, [](Hostile& h) { h.Row0({}); }},
      {"2-byte repeat run past the row", true, 2,
       [](Hostile& h) { h.Row0({0x0009, 0x1234, 0}); }},
      {"2-byte no terminator", true, 2, [](Hostile& h) { h.Row0({0x0008, 0x1234}); }},
      {"2-byte odd length", true, 2,
       [](Hostile& h) {
         // Row0 writes three units, 6 bytes, and sets that length. The 5 must come after it, and
         // it cuts the terminator in half.
         h.Row0({0x0008, 0x1234, 0});
         h.Put32(h.Length(0), 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hostile h(c.rle, c.bpc);
    c.change(h);
    // The peak never falls, so the difference after the decode is how far this case raised it. The
    // limit of 100 MiB catches an image allocated from the header's sizes before they are checked.
    const uint64_t before = PeakRss();
    testing::internal::CaptureStderr();
    Decoded d;
    Decode(d, getMappedSGIRGB, h.file);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.p, nullptr);
    EXPECT_EQ(d.components, -1);  // out-parameters are set on success only
    EXPECT_NE(err.find("Quelmar: ReadImage: "), std::string::npos) << err;
    EXPECT_LT(PeakRss() - before, uint64_t(100) << 20);
  }
}

TEST(SgiReader, TheUnchangedBaseOfTheHostileCasesDecodes) {
  // These are the three combinations the hostile cases start from. If they decode, a refusal there
  // comes from the change and not from the base file.
  for (auto [rle, bpc] : {std::pair{false, 1}, {true, 1}, {true, 2}}) {
    Hostile h(rle, bpc);
    Decoded d;
    Decode(d, getMappedSGIRGB, h.file);
    // h.planes cannot serve here: with bpc 1 it already holds the high bytes, and ExpectPlanes
    // would shift them down to 0.
    SgiPlanes full = Planes16(8, 4, 3);
    ExpectPlanes(d, full);
  }
}

}  // namespace
