// Textured scenes end to end: nphost with the plug-in on scenes made by the scene writer and
// texture files made by ImageMagick beside them; the document area saved with --snapshot and
// the status lines with --status-log.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../frame/pictures.h"
#include "../host/hosttest.h"
#include "qelwrite.h"
#include "testutil.h"
#include "textest.h"

namespace {

constexpr int W = 160, H = 120;
// The material of the quads: with lighting off, untextured geometry shows its emission.
constexpr int kEmission[3] = {51, 153, 230};

// Where a point of the plane z = 0 lands in the snapshot (x from the left, y from the top)
// for the default camera: at distance 10 on the z axis, 45 degrees of vertical view.
void Project(float x, float y, int* px, int* py) {
  const double t = tan(22.5 * M_PI / 180.0) * 10.0, aspect = double(W) / H;
  *px = int(lround((1 + x / (t * aspect)) * W / 2));
  *py = int(lround(H - (1 + y / t) * H / 2));
}

// A scene of textured quads in the plane z = 0, each 2 x 2 around its centre, each after the
// texture Info record of its name.
struct Quad {
  std::string texture;
  float x, y;
};

std::string WriteScene(const std::string& name, const std::vector<Quad>& quads) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Material m;
  m.emission = {kEmission[0] / 255.0f, kEmission[1] / 255.0f, kEmission[2] / 255.0f, 1.0f};
  w.Material(m);
  for (const Quad& q : quads) {
    if (!q.texture.empty()) w.TextureName(q.texture);
    qelwrite::Words v;  // per vertex: texture coordinate, normal, vertex
    v.t(0, 0).n(0, 0, 1).v(q.x - 1, q.y - 1, 0);
    v.t(1, 0).n(0, 0, 1).v(q.x + 1, q.y - 1, 0);
    v.t(1, 1).n(0, 0, 1).v(q.x + 1, q.y + 1, 0);
    v.t(0, 1).n(0, 0, 1).v(q.x - 1, q.y + 1, 0);
    w.FaceSet(4, 0x11, v);
  }
  std::string path = TestDir() + "/" + name;
  EXPECT_TRUE(w.Save(path));
  return path;
}

struct Shown {
  RunResult run;
  Picture shot;
  std::vector<std::string> status;
};

// Shows a document with lighting off and the texture replacing the colour.
Shown Show(const std::string& document, const std::vector<std::string>& params = {}) {
  static int n = 0;
  std::string shot = "shot" + std::to_string(++n) + ".png", log = TestDir() + "/status.log";
  std::vector<std::string> args = {"--plugin",     QEL_BUILD_DIR "/lib/libnpqel.so",
                                   "--geometry",   std::to_string(W) + "x" + std::to_string(H),
                                   "--snapshot",   shot,
                                   "--settle",     "400",
                                   "--exit-after", "30000",
                                   "--status-log", log,
                                   "--param",      "BGCOLOR=#ffffff",
                                   "--param",      "NOLIGHTING=",
                                   "--param",      "TEXTUREMODE=2"};
  for (const std::string& p : params) args.insert(args.end(), {"--param", p});
  args.push_back(document);
  Shown s;
  s.run = RunNphost(args);
  EXPECT_EQ(s.run.status, 0) << s.run.err;
  if (FileExists(TestDir() + "/" + shot))
    s.shot = ReferenceDecode(TestDir() + "/" + shot);
  else
    ADD_FAILURE() << "no snapshot: " << s.run.err;
  std::string text = ReadFile(log);
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    s.status.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return s;
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const std::string& l : lines) n += l == line;
  return n;
}

// The quad around (x, y) shows the texture file's four quadrants, blended by their alpha
// over the white background.
void ExpectTextured(const Picture& shot, float x, float y, const Picture& texture, int tol) {
  ASSERT_EQ(shot.width, W);
  for (const Quadrant& q : kQuadrants) {
    int px, py;
    Project(x - 1 + q.fx * 0.5f, y + 1 - q.fy * 0.5f, &px, &py);
    int tx = q.fx * texture.width / 4, ty = q.fy * texture.height / 4;
    int a = texture.at(tx, ty, 3), want[3];
    for (int c = 0; c < 3; c++) want[c] = (texture.at(tx, ty, c) * a + 255 * (255 - a)) / 255;
    EXPECT_TRUE(Near(shot, px, py, want[0], want[1], want[2], tol + 1))
        << "quadrant " << q.colour << " at " << px << "," << py << ": " << Rgb(shot, px, py);
  }
}

// The quad around (x, y) shows the material's colour.
void ExpectUntextured(const Picture& shot, float x, float y) {
  ASSERT_EQ(shot.width, W);
  for (const Quadrant& q : kQuadrants) {
    int px, py;
    Project(x - 1 + q.fx * 0.5f, y + 1 - q.fy * 0.5f, &px, &py);
    EXPECT_TRUE(Near(shot, px, py, kEmission[0], kEmission[1], kEmission[2], 1))
        << px << "," << py << ": " << Rgb(shot, px, py);
  }
}

// A quadrant picture in a texture format, made by ImageMagick from a PNG it drew.
std::string MakeTexture(const std::string& file, int width, int height, int channels) {
  const char* colon = strchr(file.c_str(), ':');
  std::string name = colon + 1, png = TestDir() + "/" + name + ".png";
  MakeQuadrants(png, width, height, channels);
  std::vector<std::string> args = {"/usr/bin/convert", png};
  if (channels == 1) args.insert(args.end(), {"-colorspace", "Gray", "-type", "Grayscale"});
  args.insert(
      args.end(),
      {"-depth", "8", file.substr(0, size_t(colon - file.c_str())) + ":" + TestDir() + "/" + name});
  MakeWith(args);
  return name;
}

}  // namespace

// A quad with a quadrant texture in each format shows the quadrants where they belong.
TEST(TexturedScenes, EachFormatShowsItsQuadrants) {
  struct Case {
    const char* file;
    int width, height, channels, tolerance;
  } cases[] = {
      {"sgi:quad.rgb", 64, 64, 3, 0},  {"sgi:grey.rgb", 64, 64, 1, 0},
      {"sgi:alpha.rgb", 32, 32, 4, 0}, {"tiff:quad.tif", 64, 32, 3, 0},
      {"tiff:odd.tif", 60, 44, 3, 0},  // no power of two
      {"jpg:quad.jpg", 64, 64, 3, 12}, {"jpg:grey.jpg", 64, 64, 1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string name = MakeTexture(c.file, c.width, c.height, c.channels);
    Shown s = Show(WriteScene("scene.qel", {{name, 0, 0}}));
    EXPECT_EQ(Count(s.status, "Loading texture " + name), 1);
    ExpectTextured(s.shot, 0, 0, ReferenceDecode(TestDir() + "/" + name), c.tolerance);
  }
}

// Without texturing the quad shows its material and nothing is requested.
TEST(TexturedScenes, NoTexturingDrawsTheMaterial) {
  std::string name = MakeTexture("sgi:quad.rgb", 64, 64, 3);
  Shown s = Show(WriteScene("scene.qel", {{name, 0, 0}}), {"NOTEXTURING="});
  ExpectUntextured(s.shot, 0, 0);
  EXPECT_EQ(Count(s.status, "Loading texture " + name), 0);
}

// One name on two quads is requested once and shown on both; "raru:" is never requested and
// leaves its quad untextured.
TEST(TexturedScenes, OneRequestPerNameAndNoneForThePlaceholder) {
  std::string name = MakeTexture("tiff:quad.tif", 64, 64, 3);
  Shown s = Show(WriteScene("scene.qel", {{name, -2.4f, 0}, {"raru:", 0, 0}, {name, 2.4f, 0}}));
  Picture texture = ReferenceDecode(TestDir() + "/" + name);
  EXPECT_EQ(Count(s.status, "Loading texture " + name), 1);
  EXPECT_EQ(Count(s.status, "Loading texture raru:"), 0);
  ExpectTextured(s.shot, -2.4f, 0, texture, 0);
  ExpectTextured(s.shot, 2.4f, 0, texture, 0);
  ExpectUntextured(s.shot, 0, 0);
}

// A missing file and an image that does not decode leave their quads untextured, say so, and
// do not keep a good texture from being shown; nphost runs on.
TEST(TexturedScenes, MissingAndDamagedImagesLeaveTheSceneDrawn) {
  std::string good = MakeTexture("sgi:quad.rgb", 64, 64, 3);
  ASSERT_TRUE(WriteFile(TestDir() + "/damaged.jpg",
                        std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, '\x5a')));
  Shown s = Show(
      WriteScene("scene.qel", {{"missing.rgb", -2.4f, 0}, {"damaged.jpg", 0, 0}, {good, 2.4f, 0}}));
  EXPECT_NE(s.run.err.find("Quelmar: "), std::string::npos) << s.run.err;
  EXPECT_NE(s.run.err.find("missing.rgb"), std::string::npos) << s.run.err;
  EXPECT_NE(s.run.err.find("Quelmar: texture damaged.jpg"), std::string::npos) << s.run.err;
  ExpectUntextured(s.shot, -2.4f, 0);
  ExpectUntextured(s.shot, 0, 0);
  ExpectTextured(s.shot, 2.4f, 0, ReferenceDecode(TestDir() + "/" + good), 0);
}

// The sample page's textured scene: every texture file beside it is requested and shown,
// the placeholder is not requested.
TEST(TexturedScenes, TheSampleScene) {
  const std::string doc = QEL_BUILD_DIR "/share/quelmar/examples/textured.qel";
  ASSERT_TRUE(FileExists(doc));
  Shown textured = Show(doc);
  Shown plain = Show(doc, {"NOTEXTURING="});
  for (const char* name :
       {"texture-sgi.rgb", "texture-tiff.tif", "texture-jpeg.jpg", "texture-odd.tif"})
    EXPECT_EQ(Count(textured.status, std::string("Loading texture ") + name), 1) << name;
  EXPECT_EQ(Count(textured.status, "Loading texture raru:"), 0);
  EXPECT_EQ(textured.run.err.find("Quelmar: texture"), std::string::npos) << textured.run.err;
  ASSERT_EQ(textured.shot.width, W);
  ASSERT_EQ(plain.shot.width, W);
  int differ = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
      differ += !Near(textured.shot, x, y, plain.shot.at(x, y, 0), plain.shot.at(x, y, 1),
                      plain.shot.at(x, y, 2), 8);
  EXPECT_GT(differ, W * H / 8) << "four textured quads";
  // The placeholder's quad, right of the second row, looks the same either way.
  int px, py;
  Project(2.4f, -1.3f, &px, &py);
  EXPECT_TRUE(Near(textured.shot, px, py, plain.shot.at(px, py, 0), plain.shot.at(px, py, 1),
                   plain.shot.at(px, py, 2), 1))
      << Rgb(textured.shot, px, py) << " against " << Rgb(plain.shot, px, py);
}
