// Geometry end to end: documents made by the scene writer shown by nphost with the
// plug-in, the document area saved with --snapshot and read back with libpng.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../host/hosttest.h"
#include "litscene.h"
#include "qelwrite.h"
#include "testutil.h"

namespace {

constexpr int W = 160, H = 120;

struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool ReadPng(const std::string& path, Png* out) {
  return ReadPngRgb(path, &out->width, &out->height, &out->rgb);
}

// Shows the document in a W x H document area and returns the snapshot.
Png Show(const qelwrite::SceneWriter& w, const std::vector<std::string>& params,
         const std::string& name) {
  std::string doc = TestDir() + "/" + name + ".qel", shot = name + ".png";
  EXPECT_TRUE(w.Save(doc));
  std::vector<std::string> args = {"--plugin",     QEL_BUILD_DIR "/lib/libnpqel.so",
                                   "--geometry",   std::to_string(W) + "x" + std::to_string(H),
                                   "--snapshot",   shot,
                                   "--settle",     "400",
                                   "--exit-after", "30000",
                                   "--param",      "BGCOLOR=#ffffff"};
  for (const std::string& p : params) {
    args.push_back("--param");
    args.push_back(p);
  }
  args.push_back(doc);
  RunResult r = RunNphost(args);
  EXPECT_EQ(r.status, 0) << r.err;
  Png png;
  EXPECT_TRUE(ReadPng(TestDir() + "/" + shot, &png)) << r.err;
  EXPECT_EQ(png.width, W);
  EXPECT_EQ(png.height, H);
  return png;
}

// Where a point of the plane z = 0 lands in the snapshot (x from the left, y from the top)
// for the default camera: at distance 10 on the z axis, 45 degrees of vertical view.
void Project(float x, float y, double* px, double* py) {
  const double t = tan(22.5 * M_PI / 180.0) * 10.0, aspect = double(W) / H;
  *px = (1 + x / (t * aspect)) * W / 2;
  *py = H - (1 + y / t) * H / 2;
}

struct Rgb {
  int r, g, b;
};
Rgb At(const Png& p, double x, double y) {
  const unsigned char* c = p.at(int(x), int(y));
  return {c[0], c[1], c[2]};
}
Rgb AtScene(const Png& p, float x, float y) {
  double px, py;
  Project(x, y, &px, &py);
  return At(p, px, py);
}
qelwrite::Words Triangle(float x0, float y0, float x1, float y1, float x2, float y2, float z,
                         qelwrite::Colour c) {
  qelwrite::Words w;
  w.c(c).n(0, 0, 1).v(x0, y0, z).v(x1, y1, z).v(x2, y2, z);
  return w;
}

}  // namespace

// The red pixels of a red triangle on white are the triangle's projection: its bounding box
// and its area.
TEST(HostGeometry, RedTriangleAppearsWhereItProjects) {
  qelwrite::SceneWriter w;
  w.Header();
  w.FaceSet(2, 0x08, Triangle(-2, -2, 2, -2, 0, 2, 0, {255, 0, 0, 255}));
  Png png = Show(w, {"NOLIGHTING="}, "red");
  int minX = W, maxX = -1, minY = H, maxY = -1, red = 0, other = 0;
  for (int y = 0; y < png.height; y++)
    for (int x = 0; x < png.width; x++) {
      // Red where at least half of the pixel is covered (edges are multisampled).
      const unsigned char* c = png.at(x, y);
      if (c[0] == 255 && c[1] < 128 && c[2] < 128) {
        red++;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      } else if (!(c[0] == 255 && c[1] == c[2])) {
        other++;  // neither white, nor red blended with white
      }
    }
  double left, bottom, right, top;
  Project(-2, -2, &left, &bottom);
  Project(2, 2, &right, &top);
  EXPECT_NEAR(minX, left, 1.5);
  EXPECT_NEAR(maxX, right, 1.5);
  EXPECT_NEAR(minY, top, 1.5);
  EXPECT_NEAR(maxY, bottom, 1.5);
  double area = 0.5 * (right - left) * (bottom - top);
  double edges = (right - left) + 2 * hypot((right - left) / 2, bottom - top);
  EXPECT_NEAR(red, area, edges / 2) << "the triangle's area";
  EXPECT_EQ(other, 0) << "nothing but red, white and their blends";
}

// The head light on and off: a lit face without colours is bright with it, dark without.
TEST(HostGeometry, HeadLightChangesTheShadingOfALitFace) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Words tri;
  tri.n(0, 0, 1).v(-2, -2, 0).v(2, -2, 0).v(0, 2, 0);
  w.FaceSet(2, 0x00, tri);
  Rgb on = AtScene(Show(w, {"HEADLIGHT="}, "on"), 0, -0.5f);
  Rgb off = AtScene(Show(w, {"NOHEADLIGHT="}, "off"), 0, -0.5f);
  Rgb dim = AtScene(Show(w, {"HEADLIGHT=", "HEADLIGHTINTENSITY=50"}, "dim"), 0, -0.5f);
  EXPECT_GT(on.r, 150) << "lit by the head light";
  EXPECT_LT(off.r, 40) << "only the ambient term";
  EXPECT_LT(dim.r, on.r - 50);
  EXPECT_GT(dim.r, off.r + 50);
  EXPECT_EQ(on.r, on.g);
  EXPECT_EQ(on.g, on.b) << "a white head light on the grey default material";
}

// The sample page's lit scene shows its parts: the colours of the face sets lit by the
// lights.
TEST(HostGeometry, LitSampleScene) {
  Png png = Show(LitSampleScene(), {}, "lit");
  int white = 0, blueish = 0, orange = 0, gold = 0;
  for (int y = 0; y < png.height; y++)
    for (int x = 0; x < png.width; x++) {
      const unsigned char* c = png.at(x, y);
      int r = c[0], g = c[1], b = c[2];
      white += r == 255 && g == 255 && b == 255;
      blueish += b > 120 && b > r + 60 && b > g + 30;    // the glossy column
      orange += r > 150 && g > 50 && g < 170 && b < 90;  // the pyramid
      gold += r > 200 && g > 160 && b < 80;              // the star
    }
  EXPECT_LT(white, W * H * 3 / 4);
  EXPECT_GT(blueish, 100);
  EXPECT_GT(orange, 100);
  EXPECT_GT(gold, 40);
}
