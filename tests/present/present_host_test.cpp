// Full screen and picking end to end: nphost with the plug-in on the private three-screen
// server, the function keys and Control+Alt+click sent with XTest, the windows read back
// with XGetImage.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "../frame/pictures.h"
#include "../host/hosttest.h"
#include "privatex.h"
#include "squares.h"
#include "qelwrite.h"
#include "testutil.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;

// The middle column of the green pixels, or -1.
double GreenColumn(const Picture& p) {
  double sum = 0;
  long n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      if (Hue(p, x, y) == 'g') sum += x, n++;
  return n ? sum / double(n) : -1;
}

long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool Eventually(const std::function<bool()>& pred, int timeoutMs = 15000) {
  long deadline = NowMs() + timeoutMs;
  while (!pred()) {
    if (NowMs() > deadline) return false;
    usleep(20000);
  }
  return true;
}

class HostPresentTest : public ::testing::Test {
 protected:
  // The keys and clicks go in while no test side by side synthesises input of its own.
  InputLock lock_;
  void SetUp() override {
    ASSERT_FALSE(PrivateDisplay().empty());
    d = XOpenDisplay(PrivateDisplay().c_str());
    ASSERT_NE(d, nullptr);
    // Windows of nphost come and go while they are looked at.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int ev, err, major, minor;
    ASSERT_TRUE(XTestQueryExtension(d, &ev, &err, &major, &minor));
  }
  void TearDown() override {
    if (host > 0) {
      kill(host, SIGTERM);
      FinishNphost(host, 10000);
    }
    if (d) XCloseDisplay(d);
  }

  // Starts nphost on a document and waits until its drawing area shows green in the middle
  // (or what `shown` asks for).
  void Start(const std::string& doc, const std::string& config = "",
             std::function<bool(const Picture&)> shown = nullptr) {
    if (!shown) shown = [](const Picture& p) { return Hue(p, kWidth / 2, kHeight / 2) == 'g'; };
    if (!config.empty()) ASSERT_TRUE(WriteFile(TestDir() + "/qelconf.txt", config));
    host = StartNphost({"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--geometry",
                        std::to_string(kWidth) + "x" + std::to_string(kHeight), "--exit-after",
                        "120000", doc});
    std::string base = doc.substr(doc.rfind('/') + 1);
    top = WaitForTopLevel(d, base + " - Quelmar", true);
    ASSERT_NE(top, 0u) << ReadFile(TestDir() + "/nphost.err");
    ASSERT_TRUE(Eventually([&] {
      area = DrawingArea(top);
      Picture p = area ? Shot(area) : Picture();
      return p.width == kWidth && shown(p);
    })) << ReadFile(TestDir() + "/nphost.err");
  }

  // The window of the document's drawing area: the descendant of the document's size.
  Window DrawingArea(Window w) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, children[i], &wa) && wa.width == kWidth &&
          wa.height == kHeight && wa.map_state == IsViewable) {
        // The innermost one of that size is the drawing widget's.
        Window inner = DrawingArea(children[i]);
        found = inner ? inner : children[i];
      } else {
        found = DrawingArea(children[i]);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // A picture once two shots in a row agree (a frame reaches the server in several requests).
  Picture SettledShot(Window w) {
    Picture last = Shot(w), now;
    for (int i = 0; i < 200; i++, last = now) {
      usleep(20000);
      now = Shot(w);
      if (now.width && now.px == last.px) return now;
    }
    ADD_FAILURE() << "the picture does not settle";
    return last;
  }

  Picture Shot(Window w) {
    Picture p;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d, w, &wa) || wa.map_state != IsViewable) return p;
    XImage* img = XGetImage(d, w, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
    if (!img) return p;
    p.width = wa.width, p.height = wa.height, p.channels = 3;
    p.px.resize(size_t(p.width) * p.height * 3);
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) {
        unsigned long v = XGetPixel(img, x, y);
        uint8_t* o = &p.px[(size_t(y) * p.width + x) * 3];
        o[0] = uint8_t(v >> 16), o[1] = uint8_t(v >> 8), o[2] = uint8_t(v);
      }
    XDestroyImage(img);
    return p;
  }

  void Key(Window focus, KeySym k) {
    XSetInputFocus(d, focus, RevertToPointerRoot, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
    XSync(d, False);
  }

  Window FullScreenWindow() {
    std::vector<Window> w = TopLevels(d, "stereo_shell");
    return w.size() == 1 ? w[0] : 0;
  }
  // Waits until the full-screen window shows and its picture satisfies pred.
  Picture FullScreenShowing(const std::function<bool(const Picture&)>& pred) {
    Picture p;
    bool ok = Eventually([&] {
      Window w = FullScreenWindow();
      if (!w) return false;
      // Two shots in a row agree: no frame is on its way.
      Picture first = Shot(w);
      usleep(20000);
      p = Shot(w);
      return p.width > 0 && p.px == first.px && pred(p);
    });
    EXPECT_TRUE(ok) << "full-screen picture " << (p.width ? Rgb(p, p.width / 2, p.height / 2) : "none");
    return p;
  }
  // Control+Alt+click at a point of the drawing area.
  void PickAt(Point at) {
    Window child;
    int ox = 0, oy = 0;
    XTranslateCoordinates(d, area, DefaultRootWindow(d), 0, 0, &ox, &oy, &child);
    // Windows that links opened may lie above it.
    XRaiseWindow(d, top);
    XSetInputFocus(d, top, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    XTestFakeMotionEvent(d, 0, ox + at.x, oy + at.y, CurrentTime);
    for (KeySym k : {XK_Control_L, XK_Alt_L})
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    for (KeySym k : {XK_Alt_L, XK_Control_L})
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
    XSync(d, False);
  }
  bool FullScreenGone() { return Eventually([&] { return FullScreenWindow() == 0; }); }
  int Count(const std::string& text) {
    std::string err = ReadFile(TestDir() + "/nphost.err");
    int n = 0;
    for (size_t at = 0; (at = err.find(text, at)) != std::string::npos; at += text.size()) n++;
    return n;
  }

  Display* d = nullptr;
  pid_t host = 0;
  Window top = 0, area = 0;
};

// A green square a little left of the middle of a white scene, with a red one beside it.
std::string Scene(const std::string& name) {
  qelwrite::SceneWriter w;
  w.Header();
  // In front of the projection screen, so that the two eyes see the squares in different
  // places.
  Square(w, 0, 200, 0, 0.0f, 0.0f, 2.0f, 1.6f);
  Square(w, 220, 0, 0, 2.5f, 0.0f, 2.0f, 1.0f);
  std::string path = TestDir() + "/" + name;
  EXPECT_TRUE(w.Save(path));
  return path;
}

}  // namespace

TEST_F(HostPresentTest, FunctionKeysShowTheSceneFullScreenAndEscapeReturns) {
  Start(Scene("keys.qel"), "eyeDist: 4\n");
  const Picture embedded = SettledShot(area);
  const std::string warning = "Quadbuffer Stereo not supported on this platform.";
  int warnings = Count(warning);

  Key(top, XK_F4);
  Picture mono = FullScreenShowing([](const Picture& p) { return Hue(p, p.width / 2, p.height / 2) == 'g'; });
  Window fs = FullScreenWindow();
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(d, fs, &wa));
  EXPECT_EQ(wa.x, 0);
  EXPECT_EQ(wa.y, 0);
  EXPECT_EQ(wa.width, kScreenWidth[0]);
  EXPECT_EQ(wa.height, kScreenHeight[0]);
  EXPECT_EQ(Hue(mono, 2, 2), 'w');
  EXPECT_GE(GreenColumn(mono), 0);

  Key(fs, XK_Escape);
  EXPECT_TRUE(FullScreenGone());
  EXPECT_TRUE(Eventually([&] { return Shot(area).px == embedded.px; })) << "the embedded picture remains";

  // Stereo on a server without stereo visuals: the warning, and the mono picture.
  Key(top, XK_F1);
  Picture stereo = FullScreenShowing([&](const Picture& p) { return p.px == mono.px; });
  EXPECT_GT(Count(warning), warnings);

  // One eye each: the eyes stand apart, so the left eye sees the square further right.
  fs = FullScreenWindow();
  Key(fs, XK_F7);
  Picture left = FullScreenShowing([&](const Picture& p) { return p.px != mono.px; });
  Key(fs, XK_F8);
  Picture right = FullScreenShowing([&](const Picture& p) { return p.px != left.px && p.px != mono.px; });
  EXPECT_GT(GreenColumn(left), GreenColumn(right) + 2) << GreenColumn(left) << " " << GreenColumn(right);
  EXPECT_GT(GreenColumn(mono), GreenColumn(right));
  EXPECT_LT(GreenColumn(mono), GreenColumn(left));
  EXPECT_EQ(FullScreenWindow(), fs) << "the same window shows every mode";

  // Leaving a single-eye view: the embedded target shows the mono picture again.
  Key(fs, XK_End);
  EXPECT_TRUE(FullScreenGone());
  EXPECT_TRUE(Eventually([&] { return Shot(area).px == embedded.px; }));
}

TEST_F(HostPresentTest, TheAnchoredSampleShowsTwoLinksThatControlAltClickFollows) {
  const std::string sample = QEL_BUILD_DIR "/share/quelmar/examples/anchored.qel";
  ASSERT_TRUE(FileExists(sample));
  Point green, blue;
  Start(sample, "", [&](const Picture& p) {
    green = Find(p, 'g');
    blue = Find(p, 'b');
    return green.x >= 0 && blue.x >= 0 && Find(p, '-').x >= 0;
  });
  EXPECT_LT(green.x, blue.x);

  // The blue square opens the sample picture in a window named "picture", the green one
  // the first sample scene in this window.
  PickAt(blue);
  EXPECT_NE(WaitForTopLevel(d, "picture.tif - Quelmar", true), 0u)
      << ReadFile(TestDir() + "/nphost.err");
  PickAt(green);
  EXPECT_NE(WaitForTopLevel(d, "scene.qel - Quelmar", true), 0u)
      << ReadFile(TestDir() + "/nphost.err");
}
