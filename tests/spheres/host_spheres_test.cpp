// Sphere records end to end: scenes made by the scene writer, shown by nphost with the
// plug-in on white, the document area saved with --snapshot and read back with libpng. The
// spheres' colours drive the emission of a black material, so their pixels are their
// colours; the default camera looks down -z from (0, 0, 10) with a 45 degree view.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "../host/hosttest.h"
#include "qelwrite.h"
#include "spheremodel.h"
#include "testutil.h"

namespace {

constexpr int W = 200, H = 150;
constexpr double kHalfView = 4.1421356;  // tan(22.5 degrees) * 10: half the view's height at z = 0

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
  bool Near(int x, int y, const qelwrite::Colour& c, int tolerance = 3) const {
    const unsigned char* p = At(x, y);
    return abs(p[0] - c.r) <= tolerance && abs(p[1] - c.g) <= tolerance && abs(p[2] - c.b) <= tolerance;
  }
};

// The document shown by nphost in a width x height area on white, with the embed
// parameters `params`.
Picture ShowDocument(const std::string& doc, const std::string& name,
                     std::vector<std::string> params, int width = W, int height = H) {
  const std::string png = name + ".png";
  params.push_back("BGCOLOR=#ffffff");
  std::vector<std::string> args = {"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so",
                                   "--geometry", std::to_string(width) + "x" + std::to_string(height),
                                   "--snapshot", png, "--settle", "400", "--exit-after", "30000"};
  for (const std::string& p : params) args.insert(args.end(), {"--param", p});
  args.push_back(doc);
  RunResult run = RunNphost(args);
  EXPECT_EQ(run.status, 0) << run.err;
  Picture p;
  EXPECT_TRUE(ReadPngRgb(TestDir() + "/" + png, &p.width, &p.height, &p.rgb)) << run.err;
  EXPECT_EQ(p.width, width);
  EXPECT_EQ(p.height, height);
  return p;
}

Picture Snapshot(const qelwrite::SceneWriter& scene, const std::string& name,
                 const std::vector<std::string>& params) {
  const std::string doc = TestDir() + "/" + name + ".qel";
  EXPECT_TRUE(scene.Save(doc));
  return ShowDocument(doc, name, params);
}

// Where a point of the plane z = 0 lands, in pixels from the left and the top.
void OnScreen(double x, double y, double* px, double* py) {
  *px = W / 2.0 + x / kHalfView * H / 2.0;
  *py = H / 2.0 - y / kHalfView * H / 2.0;
}

// A black material: only the emission, which the sphere colours drive, shows.
qelwrite::Material Dark(const qelwrite::Colour& glow = {0, 0, 0}) {
  qelwrite::Material m;
  m.ambient = m.diffuse = m.specular = {0, 0, 0, 1};
  m.emission = {glow.r / 255.0f, glow.g / 255.0f, glow.b / 255.0f, 1};
  return m;
}

// Pixels of colour c within and beyond `radius` pixels of (x, y) in the plane z = 0.
struct Disc {
  int inside = 0, outside = 0;
};
Disc Around(const Picture& p, double x, double y, double radius, const qelwrite::Colour& c) {
  double cx, cy;
  OnScreen(x, y, &cx, &cy);
  Disc d;
  for (int j = 0; j < p.height; j++)
    for (int i = 0; i < p.width; i++)
      if (p.Near(i, j, c)) (hypot(i + 0.5 - cx, j + 0.5 - cy) <= radius ? d.inside : d.outside)++;
  return d;
}

const qelwrite::Colour kRed{230, 20, 10}, kGreen{0, 200, 40}, kBlue{20, 40, 230};
// A height whose lines run along the middle of a pixel row.
const float kRow = float(-0.5 / (H / 2.0) * kHalfView);

}  // namespace

// A Sphere record of one word: a sphere of that radius at the origin, whose silhouette is
// the circle the sphere projects to.
TEST(HostSpheres, OneWordSphereSilhouette) {
  qelwrite::SceneWriter w;
  w.Header();
  w.Material(Dark(kRed));
  w.Sphere(2);
  Picture p = Snapshot(w, "one", {});
  // Seen from 10 away a sphere of radius 2 spans tan(asin(0.2)) * 10 at the focal plane.
  double radius = tan(asin(0.2)) * 10 / kHalfView * H / 2;
  Disc all = Around(p, 0, 0, radius + 1.5, kRed);
  Disc core = Around(p, 0, 0, radius - 3, kRed);
  EXPECT_EQ(all.outside, 0);
  EXPECT_NEAR(all.inside, M_PI * radius * radius, 2 * M_PI * radius * 1.5);
  EXPECT_NEAR(core.inside, M_PI * (radius - 3) * (radius - 3), 2 * M_PI * (radius - 3) * 0.5)
      << "filled";
}

// A set of three spheres of their own radii and colours, and the same set as points of
// POINTWIDTH pixels at the centres.
TEST(HostSpheres, ColouredSetAndItsPoints) {
  std::vector<ModelSphere> set = {{0.8f, {}, kRed, {-2.5f, 0, 0}, {}},
                                  {1.2f, {}, kGreen, {0, 0.5f, 0}, {}},
                                  {0.5f, {}, kBlue, {2.5f, -1, 0}, {}}};
  qelwrite::SceneWriter w;
  w.Header();
  w.Material(Dark());
  w.SphereSet(0x83, 0, SpherePayload(0x83, set, 0));
  Picture spheres = Snapshot(w, "set", {});
  Picture points = Snapshot(w, "points", {"SPHEREMODE=POINT", "POINTWIDTH=7"});
  for (const ModelSphere& s : set) {
    SCOPED_TRACE(s.radius);
    double radius = s.radius / kHalfView * H / 2;
    Disc d = Around(spheres, s.centre[0], s.centre[1], radius + 2, s.colour);
    EXPECT_EQ(d.outside, 0);
    EXPECT_GT(d.inside, 0.8 * M_PI * radius * radius);
    EXPECT_LT(d.inside, 1.3 * M_PI * (radius + 1) * (radius + 1));
    Disc dot = Around(points, s.centre[0], s.centre[1], 5, s.colour);
    EXPECT_EQ(dot.outside, 0);
    EXPECT_GE(dot.inside, 36) << "a point of 7 by 7 pixels";
    EXPECT_LE(dot.inside, 49);
  }
}

// A plain polyline with a colour word per vertex: green to its first vertex, then green
// fading into blue at its last.
TEST(HostSpheres, PolylineWithVertexColours) {
  std::vector<ModelSphere> set = {
      {0.05f, {}, kGreen, {-3, kRow, 0}, {{{0, kRow, 0}, kGreen}, {{3, kRow, 0}, kBlue}}}};
  qelwrite::SceneWriter w;
  w.Header();
  w.Material(Dark());
  w.SphereSet(0x8E, 0, SpherePayload(0x8E, set, 0));
  Picture p = Snapshot(w, "polyline", {"LINEWIDTH=3"});
  double x0, x1, y;
  OnScreen(-2.8, kRow, &x0, &y);
  OnScreen(-0.2, kRow, &x1, &y);
  for (int x = int(x0); x <= int(x1); x++) EXPECT_TRUE(p.Near(x, int(y), kGreen, 6)) << x;
  OnScreen(2.8, kRow, &x0, &y);
  const unsigned char* end = p.At(int(x0), int(y));
  EXPECT_GT(end[2], 180) << "blue at the last vertex";
  EXPECT_LT(end[1], 60);
  OnScreen(1.5, kRow, &x0, &y);
  const unsigned char* middle = p.At(int(x0), int(y));
  EXPECT_GT(middle[1], 60) << "between green and blue";
  EXPECT_GT(middle[2], 80);
}

// A sorted, illuminated polyline of 100 segments that takes its sphere's colour: every
// segment shows that colour, the last one too.
TEST(HostSpheres, SortedIlluminatedPolylineKeepsItsColour) {
  std::vector<ModelSphere> set = {{0.02f, {}, kRed, {-5, kRow, 0}, Polyline(100, -5, kRow, 0, 0.1f)}};
  qelwrite::SceneWriter w;
  w.Header();
  w.Material(Dark());
  w.SphereSet(0x86, 0, SpherePayload(0x86, set, 0));
  Picture p = Snapshot(w, "sorted", {"ILLUMINATELINES=1", "SORTTRANSPARENCY=1", "LINEWIDTH=3"});
  int red = 0;
  for (int j = 0; j < 100; j++) {
    double px, py;
    OnScreen(-5 + 0.1 * (j + 0.5), kRow, &px, &py);
    const unsigned char* c = p.At(int(px), int(py));
    bool isRed = c[0] > 150 && c[1] < 70 && c[2] < 70;
    red += isRed;
    EXPECT_TRUE(isRed) << "segment " << j << ": " << int(c[0]) << " " << int(c[1]) << " " << int(c[2]);
  }
  EXPECT_EQ(red, 100);
}

// The sample page's sphere set, illuminated and sorted as the page shows it, and as points:
// the spheres' colours around the spiral, and the fading lines.
TEST(HostSpheres, SampleSphereSet) {
  auto count = [](const Picture& p) {
    int red = 0, green = 0, blue = 0, pale = 0;
    for (int j = 0; j < p.height; j++)
      for (int i = 0; i < p.width; i++) {
        const unsigned char* c = p.At(i, j);
        red += c[0] > 150 && c[1] < 80 && c[2] < 80;
        green += c[1] > 150 && c[0] < 80 && c[2] < 120;
        blue += c[2] > 150 && c[0] < 80 && c[1] < 80;
        pale += c[0] > 180 && c[1] > 180 && c[2] > 180;
      }
    return std::vector<int>{red, green, blue, pale};
  };
  const std::string doc = QEL_BUILD_DIR "/share/quelmar/examples/spheres.qel";
  for (const auto& params : {std::vector<std::string>{"ILLUMINATELINES=1", "SORTTRANSPARENCY=1",
                                                      "LINEWIDTH=2"},
                             std::vector<std::string>{"SPHEREMODE=POINT", "POINTWIDTH=6"}}) {
    SCOPED_TRACE(params[0]);
    Picture p = ShowDocument(doc, "sample", params, 400, 300);
    EXPECT_EQ(p.Near(0, 0, {13, 15, 31}, 2), true) << "the scene's background";
    std::vector<int> n = count(p);
    EXPECT_GT(n[0], 20) << "red spheres";
    EXPECT_GT(n[1], 20) << "green spheres";
    EXPECT_GT(n[2], 20) << "blue spheres";
    EXPECT_GT(n[3], 200) << "the lines fade to white";
  }
}
