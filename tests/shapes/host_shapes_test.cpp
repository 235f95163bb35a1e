// Shapes, scene cameras and state records end to end: documents made by the scene writer
// shown by nphost with the plug-in, the document area saved with --snapshot and read back
// with libpng. Every shape has an emission material of its own colour, so its pixels are
// that colour exactly and can be told apart.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "../host/hosttest.h"
#include "coretest.h"
#include "gltestutil.h"
#include "npdraw.h"
#include "nptexture.h"
#include "qelwrite.h"
#include "symqel.h"
#include "testutil.h"

namespace {

constexpr int W = 200, H = 150;

struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool Is(int x, int y, const qelwrite::Colour& c) const {
    const unsigned char* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return abs(p[0] - c.r) <= 2 && abs(p[1] - c.g) <= 2 && abs(p[2] - c.b) <= 2;
  }
};

// Shows the document file in a W x H area on white and returns the snapshot.
Shot ShowFile(const std::string& doc, const std::string& name,
              const std::vector<std::string>& params = {}) {
  std::string png = name + ".png";
  std::vector<std::string> args = {"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--geometry",
                                   std::to_string(W) + "x" + std::to_string(H), "--snapshot",
                                   png, "--settle", "400", "--exit-after", "30000", "--param",
                                   "BGCOLOR=#ffffff"};
  for (const std::string& p : params) args.insert(args.end(), {"--param", p});
  args.push_back(doc);
  RunResult r = RunNphost(args);
  EXPECT_EQ(r.status, 0) << r.err;
  Shot s;
  EXPECT_TRUE(ReadPngRgb(TestDir() + "/" + png, &s.width, &s.height, &s.rgb)) << r.err;
  EXPECT_EQ(s.width, W);
  EXPECT_EQ(s.height, H);
  return s;
}

Shot Show(const qelwrite::SceneWriter& w, const std::string& name,
          const std::vector<std::string>& params = {}) {
  std::string doc = TestDir() + "/" + name + ".qel";
  EXPECT_TRUE(w.Save(doc));
  return ShowFile(doc, name, params);
}

// A camera looking down -z from (x, y, z) with the focal point on the plane z = 0.
struct View {
  float x = 0, y = 0, z = 10;
  float fov = 0.785398f;
};
// Where a scene point lands in the snapshot (pixels from the left and the top).
void Project(const View& v, float x, float y, float z, double* px, double* py) {
  double t = tan(v.fov / 2) * (v.z - z), aspect = double(W) / H;
  *px = (1 + (x - v.x) / (t * aspect)) * W / 2;
  *py = H - (1 + (y - v.y) / t) * H / 2;
}

// The outline a set of scene points projects to: their convex hull on the screen.
struct Outline {
  std::vector<std::array<double, 2>> hull;  // counter-clockwise on the screen
  double Area() const {
    double a = 0;
    for (size_t i = 0; i < hull.size(); i++) {
      const auto &p = hull[i], &q = hull[(i + 1) % hull.size()];
      a += p[0] * q[1] - q[0] * p[1];
    }
    return fabs(a) / 2;
  }
  double Perimeter() const {
    double l = 0;
    for (size_t i = 0; i < hull.size(); i++) {
      const auto &p = hull[i], &q = hull[(i + 1) % hull.size()];
      l += hypot(q[0] - p[0], q[1] - p[1]);
    }
    return l;
  }
  // Whether the centre of pixel (x, y) lies inside, or within `slack` pixels of the edge.
  bool Holds(int x, int y, double slack) const {
    double cx = x + 0.5, cy = y + 0.5;
    for (size_t i = 0; i < hull.size(); i++) {
      const auto &p = hull[i], &q = hull[(i + 1) % hull.size()];
      double ex = q[0] - p[0], ey = q[1] - p[1];
      double side = (ex * (cy - p[1]) - ey * (cx - p[0])) / hypot(ex, ey);
      if (side < -slack) return false;
    }
    return true;
  }
};
Outline OutlineOf(const View& v, const std::vector<std::array<float, 3>>& points) {
  std::vector<std::array<double, 2>> p;
  for (const auto& q : points) {
    double x, y;
    Project(v, q[0], q[1], q[2], &x, &y);
    p.push_back({x, y});
  }
  std::sort(p.begin(), p.end());
  auto cross = [](const auto& o, const auto& a, const auto& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  };
  std::vector<std::array<double, 2>> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); i++) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; i--) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) k--;
    h[k++] = p[i - 1];
  }
  h.resize(k > 1 ? k - 1 : k);
  return Outline{h};
}
// The corners of a box.
std::vector<std::array<float, 3>> Corners(float x0, float y0, float z0, float x1, float y1, float z1) {
  std::vector<std::array<float, 3>> c;
  for (float x : {x0, x1})
    for (float y : {y0, y1})
      for (float z : {z0, z1}) c.push_back({x, y, z});
  return c;
}

// The pixels of one colour inside an outline (with `slack` pixels around it, for the
// multisampled and wide edges) and outside it.
struct Coverage {
  int inside = 0, outside = 0;
};
Coverage Cover(const Shot& s, const qelwrite::Colour& c, const Outline& o, double slack = 1) {
  Coverage k;
  for (int y = 0; y < s.height; y++)
    for (int x = 0; x < s.width; x++)
      if (s.Is(x, y, c)) (o.Holds(x, y, slack) ? k.inside : k.outside)++;
  return k;
}
// A solid fills its outline, but for its edges.
void ExpectFilled(const Coverage& k, const Outline& o) {
  EXPECT_NEAR(k.inside, o.Area(), o.Perimeter());
  EXPECT_EQ(k.outside, 0);
}

qelwrite::Material Glowing(const qelwrite::Colour& c) {
  qelwrite::Material m;
  m.ambient = {0, 0, 0, 1};
  m.diffuse = {0, 0, 0, 1};
  m.specular = {0, 0, 0, 1};
  m.emission = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1};
  return m;
}

const qelwrite::Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kMagenta{255, 0, 255}, kCyan{0, 255, 255}, kOrange{255, 128, 0}, kGrey{128, 128, 128};

// A 2 x 2 x 2 cube of colour c at (x, y, 0), placed by a ProjectionMatrix record.
void CubeAt(qelwrite::SceneWriter& w, float x, float y, const qelwrite::Colour& c) {
  w.Material(Glowing(c));
  w.ProjectionMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1});
  w.Cube(2, 2, 2);
}

// Whether this build's contexts get quadric lists: cones and cylinders are drawn from them.
bool QuadricListsExist() {
  GLTestWindow gl(8, 8);
  if (!gl.ok()) return false;
  StartPlugin();
  NPP_t npp{};
  if (NewInstance(&npp, "application/x-quelmar") != NPERR_NO_ERROR) return false;
  PluginInstance* r = Record(&npp);
  r->Inline.display = gl.display();
  GenQuadrics(&r->Inline);
  bool made = r->Cone.DL.LQ && r->Cylinder.DL.LQ && r->Disk.DL.LQ;
  NPP_Destroy(&npp, nullptr);
  return made;
}

}  // namespace

// Each shape where it projects: a cube, a point set, a line set and an elevation grid, each
// in its own colour.
TEST(HostShapes, EachShapeWhereItProjects) {
  qelwrite::SceneWriter w;
  w.Header();
  CubeAt(w, 0, 0, kRed);
  w.Material(Glowing(kGreen));
  w.ProjectionMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  qelwrite::Words points;
  for (float x : {2.5f, 3.25f, 4.0f}) points.v(x, 2, 0);
  w.PointSet(0x00, points);
  w.Material(Glowing(kBlue));
  qelwrite::Words lines;
  lines.v(2, -1.5f, 0).v(4, -1.5f, 0).v(4, -0.5f, 0);
  w.LineSet(7, 0x00, lines);
  w.Material(Glowing(kMagenta));
  // A 3 x 3 grid one unit apart, turned to face the camera (its z goes up the screen).
  w.ProjectionMatrix({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -4, -3, 0, 1});
  std::vector<float> heights(9, 0.0f);
  w.ElevationGrid(3, 3, 1, 1, heights);
  Shot s = Show(w, "shapes", {"POINTWIDTH=5", "LINEWIDTH=3"});
  View v;

  ExpectFilled(Cover(s, kRed, OutlineOf(v, Corners(-1, -1, -1, 1, 1, 1))),
               OutlineOf(v, Corners(-1, -1, -1, 1, 1, 1)));

  Coverage dots = Cover(s, kGreen, OutlineOf(v, Corners(2.5f, 2, 0, 4, 2, 0)), 3);
  EXPECT_GE(dots.inside, 3 * 9) << "three points of five pixels";
  EXPECT_EQ(dots.outside, 0);

  Outline strip = OutlineOf(v, {{2, -1.5f, 0}, {4, -1.5f, 0}, {4, -0.5f, 0}});
  Coverage line = Cover(s, kBlue, strip, 2);
  double length = strip.Perimeter() - hypot(strip.hull[0][0] - strip.hull[2][0],
                                           strip.hull[0][1] - strip.hull[2][1]);
  EXPECT_GE(line.inside, 1.5 * length) << "two segments three pixels wide";
  EXPECT_EQ(line.outside, 0);

  Outline grid = OutlineOf(v, Corners(-4, -3, 0, -2, -1, 0));
  ExpectFilled(Cover(s, kMagenta, grid), grid);
}

// A cone and a cylinder stood on the y axis: the cone's apex up, both as wide as their
// radius and as tall as their height. They are drawn from the quadric display lists.
TEST(HostShapes, ConeAndCylinderWhereTheyProject) {
  if (!QuadricListsExist()) GTEST_SKIP() << "the contexts have no quadric lists yet";
  qelwrite::SceneWriter w;
  w.Header();
  w.Material(Glowing(kOrange));
  w.ProjectionMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2, 0, 0, 1});
  w.Cone(1, 3);
  w.Material(Glowing(kCyan));
  w.ProjectionMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1});
  w.Cylinder(1, 3);
  Shot s = Show(w, "quadrics");
  View v;
  // The cone within the hull of its apex and its base's bounding square.
  std::vector<std::array<float, 3>> cone = Corners(-3, -1.5f, -1, -1, -1.5f, 1);
  cone.push_back({-2, 1.5f, 0});
  Outline coneOutline = OutlineOf(v, cone);
  Coverage c = Cover(s, kOrange, coneOutline);
  EXPECT_GT(c.inside, 0.6 * coneOutline.Area());
  EXPECT_EQ(c.outside, 0);
  double apexX, apexY;
  Project(v, -2, 1.3f, 0, &apexX, &apexY);
  EXPECT_TRUE(s.Is(int(apexX), int(apexY), kOrange)) << "below the apex";
  Outline cylinder = OutlineOf(v, Corners(1, -1.5f, -1, 3, 1.5f, 1));
  Coverage k = Cover(s, kCyan, cylinder);
  EXPECT_GT(k.inside, 0.8 * cylinder.Area());
  EXPECT_EQ(k.outside, 0);
}

namespace {

// A red cube at the origin seen by two scene cameras: camera 1 ("far") from 20 away,
// camera 2 ("left") from 10 away and moved left, so the cube is larger and right of centre.
qelwrite::SceneWriter TwoCameraScene() {
  qelwrite::SceneWriter w;
  w.Header();
  w.CameraName("far");
  qelwrite::Camera far;
  far.position = {0, 0, 20};
  far.focalDistance = 20;
  w.Camera(far);
  w.CameraName("left");
  qelwrite::Camera left;
  left.position = {-3, 0, 10};
  left.focalDistance = 10;
  w.Camera(left);
  CubeAt(w, 0, 0, kRed);
  return w;
}

// The red cube of side 2 at the origin fills its outline as the view sees it.
void ExpectCube(const Shot& s, const View& v) {
  Outline o = OutlineOf(v, Corners(-1, -1, -1, 1, 1, 1));
  ExpectFilled(Cover(s, kRed, o), o);
}

}  // namespace

// The first scene camera replaces the default camera; CAMERA=2 shows the second; a number
// beyond the scene's cameras ends at the last one once the scene is known.
TEST(HostShapes, SceneCamerasChangeTheView) {
  View far{0, 0, 20}, left{-3, 0, 10};
  struct Case {
    const char* what;
    std::vector<std::string> params;
    View view;
  } cases[] = {
      {"the first scene camera", {}, far},
      {"CAMERA=2", {"CAMERA=2"}, left},
      {"CAMERA=99999 ends at the last camera", {"CAMERA=99999"}, left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectCube(Show(TwoCameraScene(), "cameras", c.params), c.view);
  }
}

// An orthographic camera of view height 8 at focal distance 30: the cube's square is the
// same from any distance, 2 units of a view 8 * 30 / viewDist units high.
TEST(HostShapes, OrthographicSceneCamera) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Camera c;
  c.position = {0, 0, 30};
  c.focalDistance = 30;
  c.height = 8;
  c.perspective = false;
  w.Camera(c);
  CubeAt(w, 0, 0, kRed);
  Shot s = Show(w, "ortho");
  StartPlugin();  // reads the configuration: viewDist
  ASSERT_GT(qelGlobal.viewDist, 0);
  double side = H * 2.0 / (8 * 30 / qelGlobal.viewDist);
  Outline square{{{W / 2 - side / 2, H / 2 - side / 2}, {W / 2 + side / 2, H / 2 - side / 2},
                  {W / 2 + side / 2, H / 2 + side / 2}, {W / 2 - side / 2, H / 2 + side / 2}}};
  ExpectFilled(Cover(s, kRed, square), square);
}

// The scene's background colour replaces the page's, and a Transform record changes nothing
// while no animation has run.
TEST(HostShapes, BackgroundColourAndAnIgnoredTransform) {
  qelwrite::SceneWriter w;
  w.Header();
  w.Keyword("BackgroundColor", "0.5 0.5 0.5");
  qelwrite::Transform moved;
  moved.translation = qelwrite::Vec3{3, 0, 0};
  w.Transform(moved);
  CubeAt(w, 0, 0, kRed);
  w.TransformEnd();
  Shot s = Show(w, "background");
  EXPECT_TRUE(s.Is(0, 0, kGrey)) << "the corner";
  EXPECT_TRUE(s.Is(W - 1, H - 1, kGrey));
  ExpectCube(s, View{});
}

// Records that break their layouts in every way the reader checks, around one good cube:
// nphost runs to its end, the cube is drawn and nothing else is.
TEST(HostShapes, HostileRecordsDrawNothing) {
  qelwrite::SceneWriter w;
  w.Header();
  w.Material(Glowing(kBlue));
  w.Record(QEL_CUBE, 0, 0, 0, qelwrite::Words().f(50).f(50));
  w.Record(QEL_CONE, 0, 0, 0, qelwrite::Words().f(50));
  w.Record(QEL_CAMERA, 0, 1, 0, qelwrite::Words().f(0).f(0).f(1));
  w.Record(QEL_ELEVATIONGRID, 0, 0x10, 0,
           qelwrite::Words().i(INT32_MAX).i(INT32_MAX).f(1).f(1).f(5));
  w.Record(QEL_ELEVATIONGRID, 0, 0, 0, qelwrite::Words().i(65536).i(65537).f(1).f(1).f(5));
  w.Record(QEL_INFO, 2, 0, 0, qelwrite::Words().u(0x41414141u));
  w.Record(QEL_INFO, 1, 0, 0, qelwrite::Words().u(0x42424242u));
  w.Record(QEL_BILLBOARD, 0, 0, 0, qelwrite::Words().f(1).f(1));
  w.Record(QEL_TEXTURE2MATRIX, 0, 0, 0, qelwrite::Words().f(9));
  w.Record(QEL_ASCIITEXT, 0, 0, 0, qelwrite::Words().f(1));
  w.Record(QEL_POINTSET, 0, 0x3F, 0, qelwrite::Words().f(1));
  w.Record(QEL_LINESET, 8, 0x0F, 0, qelwrite::Words().f(1).f(2));
  CubeAt(w, 0, 0, kRed);
  Shot s = Show(w, "hostile", {"CAMERA=99999"});
  ExpectCube(s, View{});  // the default camera: the scene has no whole camera
  int blue = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) blue += s.Is(x, y, kBlue);
  EXPECT_EQ(blue, 0);
}

// The sample page's shapes scene with the page's parameters: its own background, and the
// cube, the star, the billboarded square and the floor in their colours.
TEST(HostShapes, SampleShapesScene) {
  Shot s = ShowFile(QEL_BUILD_DIR "/share/quelmar/examples/shapes.qel", "sample",
                    {"CAMERA=2", "INTERPOLATE=", "MAXSUBCAMERA=20", "POINTWIDTH=4"});
  EXPECT_TRUE(s.Is(0, 0, {20, 26, 56})) << "the scene's background";
  int red = 0, yellow = 0, purple = 0, green = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const unsigned char* p = &s.rgb[(size_t(y) * W + size_t(x)) * 3];
      int r = p[0], g = p[1], b = p[2];
      red += r > 150 && g < 120 && b < 100;
      yellow += r > 150 && g > 130 && b < 110;
      purple += r > 150 && g < 130 && b > 150;
      green += g > 80 && g > r + 30 && g > b + 30;
    }
  EXPECT_GT(red, 100) << "the cube";
  EXPECT_GT(yellow, 20) << "the star";
  EXPECT_GT(purple, 100) << "the billboarded square";
  EXPECT_GT(green, 1000) << "the floor";
}
