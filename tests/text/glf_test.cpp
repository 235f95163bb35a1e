// The vector-font reader over files built in the test, damaged a byte at a time, the loader's
// messages, the layout of strings, and the three generated label fonts.
#include "glf.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "glftest.h"
#include "testutil.h"

namespace {

GlfRead Parse(const std::string& bytes, GlfFont* font) {
  // An exact-size copy, so that a read beyond the counts would leave the buffer.
  std::vector<uint8_t> b(bytes.begin(), bytes.end());
  return glfParseFont(b.data(), b.size(), font);
}

const SymbolSpec kA = TriangleSymbol('A', -0.4f, 1.0f, 1.5f);  // x from -0.4 to 0.6
// A rectangle from x 0.2 to 1, cut into two triangles along the edge from vertex 0 to vertex 2.
// Its single contour ends at vertex 3; contour ends name the last vertex itself, not the one after
// it.
const SymbolSpec kB = {'B', {0.2f, 0, 1, 0, 1, 1, 0.2f, 1}, {0, 1, 2, 0, 2, 3}, {3}};

TEST(GlfReader, FilesBuiltInTheTest) {
  SymbolSpec badFacet = kA;
  // The triangle has vertices 0 to 2, so 3 is the first index out of range, here and in
  // badContour.
  badFacet.facets = {0, 1, 3};
  SymbolSpec badContour = kA;
  badContour.contourEnds = {3};
  // Vertices 0 to 2 form the first contour and 3 to 5 the second. The variants below break the
  // rule that ends must rise: {5, 2} falls, and {2, 2} would leave the second contour without
  // vertices.
  SymbolSpec twoContours = {'C', {0, 0, 1, 0, 0, 1, 2, 2, 3, 2, 2, 3}, {0, 1, 2, 3, 4, 5}, {2, 5}};
  SymbolSpec backwards = twoContours;
  backwards.contourEnds = {5, 2};
  SymbolSpec repeated = twoContours;
  repeated.contourEnds = {2, 2};
  struct Case {
    const char* name;
    std::string bytes;
    GlfRead result;
    int symbols;
  } cases[] = {
      {"two symbols", GlfBytes({kA, kB}), GlfRead::Ok, 2},
      {"no symbols", GlfBytes({}), GlfRead::Ok, 0},
      {"two contours", GlfBytes({twoContours}), GlfRead::Ok, 1},
      {"bytes after the last symbol are not read", GlfBytes({kA}) + "trailing", GlfRead::Ok, 1},
      {"a bad magic", GlfBytes({kA}, -1, "GLX"), GlfRead::Format, 0},
      {"a code given twice", GlfBytes({kA, kB, kA}), GlfRead::Duplicate, 0},
      {"more symbols announced than written", GlfBytes({kA}, 2), GlfRead::Format, 0},
      {"a facet index beyond the vertices", GlfBytes({kB, badFacet}), GlfRead::Format, 0},
      {"a contour end beyond the vertices", GlfBytes({badContour}), GlfRead::Format, 0},
      {"contour ends out of order", GlfBytes({backwards}), GlfRead::Format, 0},
      {"an empty contour", GlfBytes({repeated}), GlfRead::Format, 0},
      {"only the header", GlfBytes({}).substr(0, 100), GlfRead::Format, 0},
      {"nothing", "", GlfRead::Format, 0},
  };
  for (const Case& c : cases) {
    GlfFont font;
    EXPECT_EQ(Parse(c.bytes, &font), c.result) << c.name;
    int n = 0;
    // Some refused files hold a good symbol before the bad one, such as kB before badFacet. The
    // count of 0 shows that symbols already read are not left in the font.
    for (const auto& s : font.symbols) n += s != nullptr;
    EXPECT_EQ(n, c.symbols) << c.name << ": a refused file gives no symbols";
  }
}

// The header announces two symbols, so even a cut exactly between A and B must be refused. The
// length 0 is tried too; the full length is not.
TEST(GlfReader, EveryShortenedFileIsRefused) {
  std::string whole = GlfBytes({kA, kB});
  for (size_t n = 0; n < whole.size(); n++) {
    GlfFont font;
    EXPECT_EQ(Parse(whole.substr(0, n), &font), GlfRead::Format) << n << " bytes";
  }
}

TEST(GlfReader, SymbolsKeepTheirGeometryAndExtents) {
  GlfFont font;
  // F and L lie beyond the extents' starting values, one on each side, to show which of those
  // values survive.
  SymbolSpec far = {'F', {11, 11, 12, 11, 11, 12}, {0, 1, 2}, {2}};        // every x and y above 10
  SymbolSpec low = {'L', {-12, -12, -11, -12, -12, -11}, {0, 1, 2}, {2}};  // all below -10
  ASSERT_EQ(Parse(GlfBytes({kA, kB, far, low}), &font), GlfRead::Ok);
  EXPECT_STREQ(font.name, "test font");
  const GlfSymbol& a = *font.symbols['A'];
  EXPECT_EQ(a.vertices, std::vector<float>({-0.4f, 0, 0.6f, 0, -0.4f, 1.5f}));
  EXPECT_EQ(a.facets, std::vector<uint8_t>({0, 1, 2}));
  EXPECT_EQ(a.contourEnds, std::vector<uint8_t>({2}));
  EXPECT_FLOAT_EQ(a.left, -0.4f);
  EXPECT_FLOAT_EQ(a.right, 0.6f);
  // Top is the smallest y and bottom the largest, although y grows upwards in these fonts: the
  // triangle's base at 0 is its top, and its tip at 1.5 its bottom.
  EXPECT_FLOAT_EQ(a.top, 0);
  EXPECT_FLOAT_EQ(a.bottom, 1.5f);
  // The extents start from 10 (left, top) and -10 (right, bottom).
  const GlfSymbol& f = *font.symbols['F'];
  // F starts at x = 11, but the smaller starting value 10 stays; its largest x, 12, replaces -10.
  // For L it is the other way round: right stays at -10, since -11 is less, and left becomes -12.
  EXPECT_FLOAT_EQ(f.left, 10);
  EXPECT_FLOAT_EQ(f.top, 10);
  EXPECT_FLOAT_EQ(f.right, 12);
  EXPECT_FLOAT_EQ(f.bottom, 12);
  const GlfSymbol& l = *font.symbols['L'];
  EXPECT_FLOAT_EQ(l.right, -10);
  EXPECT_FLOAT_EQ(l.bottom, -10);
  EXPECT_FLOAT_EQ(l.left, -12);
  EXPECT_EQ(font.symbols['C'], nullptr);
}

TEST(GlfLoader, DescriptorsAndMessages) {
  glfInit();
  const std::string dir = TestDir() + "/";
  WriteFile(dir + "good.glf", GlfBytes({kA}));
  WriteFile(dir + "magic.glf", GlfBytes({kA}, -1, "FLG"));
  WriteFile(dir + "twice.glf", GlfBytes({kA, kA}));
  // The header takes 128 bytes, so 150 cuts the file 22 bytes into the first symbol, among its
  // vertices.
  WriteFile(dir + "short.glf", GlfBytes({kA, kB}).substr(0, 150));
  struct Case {
    const char* file;
    bool loads;
    const char* out;
  } cases[] = {
      {"good.glf", true, ""},
      {"missing.glf", false, ""},
      {"magic.glf", false, "Error reading font file: incorrect file format\n"},
      {"twice.glf", false, "Error reading font file: encountered symbols in font\n"},
      {"short.glf", false, "Error reading font file: incorrect file format\n"},
  };
  for (const Case& c : cases) {
    // The loader reports on standard output. A file that does not exist fails without a message,
    // while one that is refused for its contents prints one line.
    testing::internal::CaptureStdout();
    int fd = glfLoadFont((dir + c.file).c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.file;
    EXPECT_EQ(fd >= 0, c.loads) << c.file;
    if (fd >= 0) {
      EXPECT_EQ(glfSetCurrentFont(fd), GLF_OK);
      glfUnloadFont(fd);
      // The number is tried again after the unload: a descriptor is valid only between its load
      // and its unload.
      EXPECT_EQ(glfSetCurrentFont(fd), GLF_ERROR) << "an unloaded font is no font";
    }
  }
  EXPECT_EQ(glfSetCurrentFont(-1), GLF_ERROR);
  EXPECT_EQ(glfSetCurrentFont(1000), GLF_ERROR);
  int a = glfLoadFont((dir + "good.glf").c_str());
  int b = glfLoadFont((dir + "good.glf").c_str());
  EXPECT_GE(a, 0);
  EXPECT_NE(a, b) << "each load has its own descriptor";
  glfInit();
  EXPECT_EQ(glfSetCurrentFont(a), GLF_ERROR) << "initialising forgets the fonts";
}

// A left extent -0.4 and right 0.6 (A), left 0.2 and right 1 (B); the gap 0.5.
TEST(GlfLayout, SymbolsSpacesAndMissingSymbols) {
  GlfFont font;
  ASSERT_EQ(Parse(GlfBytes({kA, kB}), &font), GlfRead::Ok);
  // The first symbol goes at -1 plus the size of its left extent: -1 + 0.4 = -0.6 for A, -1 + 0.2
  // = -0.8 for B. The next one follows after the right extent of the one before, the size of its
  // own left extent and the gap, so B in "AB" is at 0.7. A space between them moves B by 2.5 from
  // A, and a symbol the font lacks by 2. A text that starts with either puts its first symbol at
  // 2.
  struct Case {
    const char* text;
    std::vector<GlfPlacement> placed;
  } cases[] = {
      {"AB", {{'A', -0.6f}, {'B', -0.6f + 0.6f + 0.2f + 0.5f}}},
      {"BA", {{'B', -0.8f}, {'A', -0.8f + 1 + 0.4f + 0.5f}}},
      {"A B", {{'A', -0.6f}, {'B', -0.6f + 0.5f + 2}}},
      {"AxB", {{'A', -0.6f}, {'B', -0.6f + 2}}},
      {" A", {{'A', 2}}},
      {"xA", {{'A', 2}}},
      {"", {}},
      {"x y", {}},
  };
  for (const Case& c : cases) {
    std::vector<GlfPlacement> got = glfLayout(font, c.text, 0.5f);
    ASSERT_EQ(got.size(), c.placed.size()) << c.text;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].code, c.placed[i].code) << c.text;
      // Compared with a tolerance because the positions are sums of floats, which may round
      // differently by order.
      EXPECT_NEAR(got[i].x, c.placed[i].x, 1e-6) << c.text << " symbol " << i;
    }
  }
}

// ---- The generated fonts ----

double Area(const std::vector<float>& xy, int a, int b, int c) {
  return 0.5 * ((xy[2 * b] - xy[2 * a]) * (xy[2 * c + 1] - xy[2 * a + 1]) -
                (xy[2 * b + 1] - xy[2 * a + 1]) * (xy[2 * c] - xy[2 * a]));
}

TEST(GeneratedGlf, TheThreeLabelFontsLoadAndTheirFacetsFillTheirContours) {
  for (const char* file : {"times_new1.glf", "arial1.glf", "courier1.glf"}) {
    std::string bytes = ReadFile(std::string(QEL_BUILD_DIR "/share/quelmar/") + file);
    ASSERT_FALSE(bytes.empty()) << file;
    GlfFont font;
    // ASSERT, because the checks below dereference symbols of this font.
    ASSERT_EQ(Parse(bytes, &font), GlfRead::Ok) << file;
    // The outlines' licence reserves their names: the generated fonts carry their own.
    std::string name = font.name;
    EXPECT_FALSE(name.empty()) << file;
    for (const char* reserved : {"Liberation", "Arimo", "Tinos", "Cousine"})
      EXPECT_EQ(name.find(reserved), std::string::npos) << file << ": " << name;
    EXPECT_EQ(font.symbols[' '], nullptr) << file << ": a space is laid out, not drawn";
    EXPECT_EQ(font.symbols[160], nullptr) << file;
    for (int c = 33; c < 256; c++) {
      // Codes 127 to 160 must have no symbol; all others from 33 up must have one.
      bool printable = c <= 126 || c >= 161;
      EXPECT_EQ(font.symbols[c] != nullptr, printable) << file << " code " << c;
      if (!font.symbols[c]) continue;
      const GlfSymbol& s = *font.symbols[c];
      ASSERT_FALSE(s.facets.empty()) << file << " code " << c;
      ASSERT_FALSE(s.contourEnds.empty()) << file << " code " << c;
      // Facets face +z, and together cover what the contours enclose: outer contours run
      // counter-clockwise, holes clockwise. The parts of accented letters may overlap, so
      // there the facets cover less than the contours' sum.
      double facets = 0, contours = 0;
      for (size_t t = 0; t < s.facets.size(); t += 3) {
        double a = Area(s.vertices, s.facets[t], s.facets[t + 1], s.facets[t + 2]);
        EXPECT_GE(a, 0) << file << " code " << c;
        facets += a;
      }
      int first = 0;
      for (int end : s.contourEnds) {
        // Sums a fan of signed triangles from the contour's first vertex; for vertices 0 to 3
        // these are (0,1,2) and (0,2,3). The signs make this right for concave outlines too, and a
        // hole takes its area away: an outer 4 with a hole of 1 gives 3.
        for (int i = first + 1; i < end; i++) contours += Area(s.vertices, first, i, i + 1);
        // An end is the contour's last vertex, so the next contour starts one after it: with ends
        // 2 and 5 the contours start at 0 and 3.
        first = end + 1;
      }
      // With a contour sum of 2.0, the facets of an ASCII symbol must lie within 0.01 of it, while
      // those of the higher codes may cover from 1.8 to 2.01.
      if (c <= 126)
        EXPECT_NEAR(facets, contours, 0.005 * contours) << file << " code " << c;
      else
        EXPECT_TRUE(facets <= 1.005 * contours && facets >= 0.9 * contours)
            << file << " code " << c << ": " << facets << " of " << contours;
      EXPECT_GT(contours, 0) << file << " code " << c;
    }
    // Letters stand on the baseline, about one em (two units) high at most.
    const GlfSymbol& x = *font.symbols['x'];
    EXPECT_NEAR(x.top, 0, 0.05) << file;
    // Bottom holds the largest y, so this is the height of the H above the baseline.
    EXPECT_GT(font.symbols['H']->bottom, 1.0) << file;
    EXPECT_LT(font.symbols['H']->bottom, 2.0) << file;
  }
}

TEST(GeneratedGlf, TheLicenceIsInstalledWithTheFonts) {
  std::string ofl = ReadFile(QEL_BUILD_DIR "/share/quelmar/OFL.txt");
  EXPECT_NE(ofl.find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos);
  EXPECT_NE(ofl.find("Copyright"), std::string::npos);
}

}  // namespace
