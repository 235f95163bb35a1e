// End to end in nphost: AsciiText records drawn in the built-in fonts, measured in the
// document area that --snapshot saves; and a label sent by a cooperation peer on loopback to
// a page whose label tool 16 is on, read from nphost's window on the private X server.
#include <math.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

// clang-format off
#include "remotetest.h"  // GoogleTest before the X headers
// clang-format on

#include <X11/Xutil.h>

#include "hostcoop.h"
#include "hosttest.h"
#include "qelwrite.h"
#include "testutil.h"

namespace {

struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> px;  // 0xRRGGBB, rows from the top
  // Pixels that match a test, and the middle of their bounding box.
  int Count(bool (*test)(uint32_t), double* cx = nullptr, double* cy = nullptr) const {
    int n = 0, x0 = width, x1 = -1, y0 = height, y1 = -1;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (test(px[size_t(y) * width + x])) {
          n++;
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    if (cx) *cx = (x0 + x1) / 2.0;
    if (cy) *cy = (y0 + y1) / 2.0;
    return n;
  }
};

bool Red(uint32_t p) { return (p >> 16 & 0xFF) > 180 && (p >> 8 & 0xFF) < 80 && (p & 0xFF) < 80; }
bool Green(uint32_t p) { return (p >> 16 & 0xFF) < 80 && (p >> 8 & 0xFF) > 180 && (p & 0xFF) < 80; }

Shot Grab(Display* d, Window w) {
  Shot s;
  XWindowAttributes wa;
  if (!XGetWindowAttributes(d, w, &wa)) return s;
  XImage* img = XGetImage(d, w, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
  if (!img) return s;
  s.width = wa.width, s.height = wa.height;
  for (int y = 0; y < s.height; y++)
    for (int x = 0; x < s.width; x++) s.px.push_back(uint32_t(XGetPixel(img, x, y)) & 0xFFFFFFu);
  XDestroyImage(img);
  return s;
}

// Grabs until pred holds for a picture, for at most ms milliseconds.
bool GrabUntil(Display* d, Window w, const std::function<bool(const Shot&)>& pred, int ms,
               Shot* last) {
  for (int waited = 0; waited <= ms; waited += 100) {
    *last = Grab(d, w);
    if (pred(*last)) return true;
    usleep(100000);
  }
  return false;
}

void CopyLabelFonts() {
  for (const char* f : {"times_new1.glf", "arial1.glf", "courier1.glf"})
    ASSERT_TRUE(
        WriteFile(TestDir() + "/" + f, ReadFile(std::string(QEL_BUILD_DIR "/share/quelmar/") + f)));
}

// The marker of label slot 0: a small green triangle in the tool's y-z plane, the plane of
// the label's letters, just below their baseline; seen along the tool's x axis.
void WriteMarker() {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Material m;
  m.diffuse = m.ambient = {0, 0, 0, 1};
  m.emission = {0, 1, 0, 1};
  w.Material(m);
  w.FaceSet(2, 0, qelwrite::Words().n(-1, 0, 0).v(0, 0.7f, 0.3f).v(0, 0.7f, -0.3f).v(0, 0.2f, 0));
  ASSERT_TRUE(w.Save(TestDir() + "/qeltool15.qel"));
}

// ---- AsciiText records ----

// The document area, and an orthographic camera 14 units high at focal distance 10, which
// the view distance 35 of the configuration scales by 3.5: 50 pixels a unit, the origin in
// the middle.
constexpr int kW = 320, kH = 200;
constexpr double kPixels = kH / 14.0 * 35 / 10;

struct TextBlock {
  std::string text, appended;
  int32_t justification = 0, family = 2;
  float size = 0.5f, spacing = 1.5f;
};

struct Ink {
  int left = -1, right = -1, top = -1, bottom = -1;  // pixels, inclusive; -1 when none
  int width() const { return right - left + 1; }
};

// Shows one text block at the origin, black on white, and finds its ink.
Ink ShowText(const TextBlock& b, const std::string& name) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Camera camera;
  camera.perspective = false;
  camera.height = 14;
  w.Camera(camera);
  qelwrite::Material m;
  m.ambient = m.diffuse = m.emission = {0, 0, 0, 1};
  w.Material(m);
  w.TextLine(b.text);
  if (!b.appended.empty()) w.TextLine(b.appended, true);
  w.AsciiText(b.spacing, b.justification, b.size, b.family);
  std::string doc = TestDir() + "/" + name + ".qel", shot = TestDir() + "/" + name + ".png";
  EXPECT_TRUE(w.Save(doc));
  EXPECT_TRUE(WriteFile(TestDir() + "/qelconf.txt", "viewDist: 35\n"));
  RunResult r =
      RunNphost({"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--geometry",
                 std::to_string(kW) + "x" + std::to_string(kH), "--snapshot", shot, "--settle",
                 "400", "--exit-after", "30000", "--param", "BGCOLOR=#ffffff", doc});
  EXPECT_EQ(r.status, 0) << r.err;
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  Ink ink;
  if (!ReadPngRgb(shot, &width, &height, &rgb)) {
    ADD_FAILURE() << name << ": no snapshot; " << r.err;
    return ink;
  }
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
      if (p[0] > 128 || p[1] > 128 || p[2] > 128) continue;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      if (x > ink.right) ink.right = x;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
    }
  EXPECT_GE(ink.left, 0) << name << ": the text is drawn";
  return ink;
}

// The advance of n characters of the fixed-width font at the blocks' size, in pixels.
double MonoAdvance(int n) { return n * 1229.0 / 2048 * 0.5 * kPixels; }

TEST(HostText, LinesEndWhereTheirAdvancesSay) {
  Ink four = ShowText({"MMMM"}, "four");
  Ink eight = ShowText({"MMMMMMMM"}, "eight");
  EXPECT_NEAR(eight.left, four.left, 1);
  EXPECT_NEAR(eight.right - four.right, MonoAdvance(4), 1.5) << "four more advances";
  EXPECT_NEAR(four.left, kW / 2, 0.1 * MonoAdvance(1))
      << "a left-justified line starts at its origin";

  TextBlock right{"MMMM"}, centred{"MMMM"};
  right.justification = 2;
  centred.justification = 1;
  Ink r = ShowText(right, "right");
  Ink c = ShowText(centred, "centred");
  EXPECT_NEAR(r.left, four.left - MonoAdvance(4), 1.5) << "right justified: ends at the origin";
  EXPECT_NEAR(r.right, four.right - MonoAdvance(4), 1.5);
  EXPECT_NEAR(c.left, four.left - MonoAdvance(2), 1.5) << "centred on the origin";
  EXPECT_EQ(c.width(), four.width());
}

TEST(HostText, AnAppendedLineStandsOneSpacingLower) {
  Ink main = ShowText({"MMMM"}, "main");
  Ink both = ShowText({"MMMM", "MMMM"}, "appended");
  EXPECT_NEAR(both.top, main.top, 1);
  EXPECT_NEAR(both.bottom - main.bottom, 1.5 * 0.5 * kPixels, 1.5) << "spacing 1.5 times the size";
  EXPECT_NEAR(both.left, main.left, 1);
}

TEST(HostText, AnUnknownFamilyDrawsTheSerifFont) {
  TextBlock serif{"MMMM"}, seven{"MMMM"};
  serif.family = 0;
  seven.family = 7;
  Ink s = ShowText(serif, "serif");
  Ink f7 = ShowText(seven, "family7");
  Ink mono = ShowText({"MMMM"}, "mono");
  EXPECT_EQ(f7.width(), s.width());
  EXPECT_EQ(f7.bottom - f7.top, s.bottom - s.top);
  EXPECT_GT(abs(s.width() - mono.width()), 10) << "the serif letters are not the fixed-width ones";
}

// ---- Labels ----

TEST(HostLabels, ALabelFromAPeerAppearsAtItsToolsMarker) {
  WriteFile(TestDir() + "/qelconf.txt", "maxTool: 16\n");
  WriteMarker();
  CopyLabelFonts();
  qelwrite::SceneWriter scene;
  scene.Header();
  ASSERT_TRUE(scene.Save(TestDir() + "/labelscene.qel"));

  // Tool 16 is on; its pose turns the tool's x axis, across which the label's letters lie, to
  // the camera.
  int port = 0;
  pid_t host = StartNphostListening(
      [](int p) {
        return std::vector<std::string>{
            "--geometry", "240x240", "--param", "CSCW=1", "--param", "OWNPORT=" + std::to_string(p),
            "--param", "TOOLSON=15", "--param", "QUATTOOL=16 0.70710678 0 -0.70710678 0",
            "--status-log", "status.txt", "--exit-after", "60000", "labelscene.qel"};
      },
      "status.txt", &port);
  ASSERT_GT(host, 0) << "the page's instance opened no server";
  Display* d = TestDisplay();
  ASSERT_NE(d, nullptr);
  Window w = WaitForTopLevel(d, "labelscene.qel - Quelmar", true);
  ASSERT_NE(w, 0u);
  int peer = ConnectWhenListening(port, 20000);
  ASSERT_GE(peer, 0) << "the page's instance opened no server";
  // Slot 0, lifetime 0, family 0, size 6, style 0, options 0, red. Nothing else is red; the
  // marker is green, and the redraw that the label asks for draws both.
  std::string text = "0 0 0 6 0 0 1.0 0.0 0.0 Hi";
  Bytes payload(text.begin(), text.end());
  payload.push_back(0);
  WriteAll(peer, RawMsg(31, payload));
  Shot shot;
  bool shown = GrabUntil(
      d, w, [](const Shot& s) { return s.Count(Red) > 40 && s.Count(Green) > 20; }, 20000, &shot);
  if (!shown && getenv("QEL_KEEP_TEST_DIR")) {
    FILE* f = fopen((TestDir() + "/grab.ppm").c_str(), "wb");
    fprintf(f, "P6 %d %d 255\n", shot.width, shot.height);
    for (uint32_t p : shot.px)
      fputc(int(p >> 16), f), fputc(int(p >> 8 & 0xFF), f), fputc(int(p & 0xFF), f);
    fclose(f);
  }
  ASSERT_TRUE(shown) << "the marker and the label's letters in its colour are drawn";
  double mx = 0, my = 0, lx = 0, ly = 0;
  shot.Count(Green, &mx, &my);
  shot.Count(Red, &lx, &ly);
  EXPECT_LT(fabs(lx - mx), shot.width / 4.0) << "the letters stand at the marker";
  EXPECT_LT(fabs(ly - my), shot.height / 4.0) << "the letters stand at the marker";

  CloseByWindowManager(d, w);
  RunResult r = FinishNphost(host, 30000);
  close(peer);
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
