// nphost as a user meets it, on the private X server: pages that wrap at the window's width
// and rewrap when it changes, embeds side by side, scrolling by wheel and keys that leaves
// the wheel over an embed to the plug-in, whole-page snapshots, the X toolkit's options,
// the command line's one-line errors, progress on the status line.
#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "hosttest.h"
#include "testutil.h"

namespace {

std::string Unique(const std::string& base) { return base + "_" + std::to_string(getpid()); }

long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
  long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    if (pred()) return true;
    usleep(20000);
  }
  return pred();
}

struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool Read(const std::string& path) { return ReadPngRgb(path, &width, &height, &rgb); }
  const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
  int Count(unsigned char r, unsigned char g, unsigned char b) const {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
    return n;
  }
  // Bands of rows holding ink (text), and the rightmost inked column.
  int TextLines(int* right) const {
    int lines = 0;
    bool inLine = false;
    *right = -1;
    for (int y = 0; y < height; y++) {
      bool ink = false;
      for (int x = 0; x < width; x++) {
        const unsigned char* p = At(x, y);
        if (p[0] < 90 && p[1] < 90 && p[2] < 90) {
          ink = true;
          *right = std::max(*right, x);
        }
      }
      if (ink && !inLine) lines++;
      inLine = ink;
    }
    return lines;
  }
};

// The first viewable window below top whose size is w x h (an embed's form of a size of
// its own; nphost shows it once the layout has placed it).
Window FindBySize(Display* d, Window top, int w, int h) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, top, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; i++) {
    XWindowAttributes wa;
    if (XGetWindowAttributes(d, children[i], &wa) && wa.width == w && wa.height == h &&
        wa.map_state == IsViewable)
      found = children[i];
    else
      found = FindBySize(d, children[i], w, h);
  }
  if (children) XFree(children);
  return found;
}

// Where a window is, relative to another (its top-level window).
void Position(Display* d, Window w, Window relative, int* x, int* y) {
  Window child;
  *x = *y = -100000;
  XTranslateCoordinates(d, w, relative, 0, 0, x, y, &child);
}

int Top(Display* d, Window w, Window relative) {
  int x, y;
  Position(d, w, relative, &x, &y);
  return y;
}

std::string Words(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += (i ? " " : "") + std::string(i % 3 ? "word" : "longerword");
  return s;
}

const std::string kEmbedType = "type=application/x-nphost-test";

}  // namespace

TEST(PageLayout, TextWrapsAtTheWindowsWidth) {
  WriteFile(TestDir() + "/wrap.html", "<html><body><p>" + Words(60) + "</p></body></html>");
  struct Run {
    int width, lines, right;
  } runs[] = {{300, 0, 0}, {600, 0, 0}};
  for (Run& r : runs) {
    unlink((TestDir() + "/wrap.png").c_str());
    RunResult res = RunNphost({"--geometry", std::to_string(r.width) + "x400", "--snapshot",
                               "wrap.png", "--snapshot-area", "visible", "--settle", "50",
                               "--exit-after", "30000", "wrap.html"});
    ASSERT_EQ(res.status, 0) << res.err;
    Png png;
    ASSERT_TRUE(png.Read(TestDir() + "/wrap.png"));
    ASSERT_EQ(png.width, r.width);
    r.lines = png.TextLines(&r.right);
    EXPECT_GT(r.lines, 1) << r.width;
    EXPECT_LT(r.right, r.width - 8) << "text stays inside the margin at " << r.width;
  }
  EXPECT_GT(runs[0].lines, runs[1].lines + 2) << "narrower, more lines";
  EXPECT_GT(runs[1].right, 300) << "the wide window's lines are wide";
}

TEST(PageLayout, ResizingRewrapsAndEmbedsSitSideBySideWhileTheyFit) {
  std::string title = Unique("rewrap");
  WriteFile(TestDir() + "/side.html",
            "<html><head><title>" + title + "</title></head><body><p>" + Words(40) +
                "</p><embed " + kEmbedType + " width=111 height=77 color=#ff0000>" + "<embed " +
                kEmbedType + " width=112 height=78 color=#00ff00></body></html>");
  pid_t pid = StartNphost({"--geometry", "600x400", "--exit-after", "30000", "side.html"});
  Display* d = TestDisplay();
  Window top = WaitForTopLevel(d, title, true);
  ASSERT_NE(top, 0u);
  Window a = 0, b = 0;
  ASSERT_TRUE(WaitUntil([&] {
    a = FindBySize(d, top, 111, 77);
    b = FindBySize(d, top, 112, 78);
    return a && b;
  }));
  int ax, ay, bx, by;
  Position(d, a, top, &ax, &ay);
  Position(d, b, top, &bx, &by);
  EXPECT_EQ(ay + 77, by + 78) << "one baseline";
  EXPECT_EQ(bx, ax + 111 + 6) << "side by side";

  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(d, top, &wa));
  XResizeWindow(d, top, 200, unsigned(wa.height));
  XFlush(d);
  // Narrower: the text takes more lines and the second embed goes below the first.
  EXPECT_TRUE(WaitUntil([&] {
    int x, y;
    Position(d, b, top, &x, &y);
    return x == ax && y >= Top(d, a, top) + 77;
  })) << "b at " << Top(d, b, top);
  EXPECT_GT(Top(d, a, top), ay) << "the paragraph got longer";
  kill(pid, SIGTERM);
  FinishNphost(pid);
}

TEST(PageScrolling, WheelAndKeysScrollThePageAndTheWheelOverAnEmbedIsThePlugins) {
  // A popup menu posted by a test side by side would take the keys while it grabs them.
  InputLock lock;
  std::string title = Unique("scroll");
  // A tall embed: its position shows the scroll offset, whatever the offset.
  WriteFile(TestDir() + "/tall.html",
            "<html><head><title>" + title + "</title></head><body><h1>Top</h1><embed " +
                kEmbedType + " buttons=1 width=100 height=2000 color=#0000ff><p>" + Words(50) +
                "</p></body></html>");
  pid_t pid = StartNphost(
      {"-geometry", "+1100+700", "--geometry", "400x300", "--exit-after", "60000", "tall.html"});
  Display* d = TestDisplay();
  Window top = WaitForTopLevel(d, title, true);
  ASSERT_NE(top, 0u);
  Window embed = 0;
  ASSERT_TRUE(WaitUntil([&] { return (embed = FindBySize(d, top, 100, 2000)) != 0; }));
  ASSERT_TRUE(WaitForCalls([](const std::vector<Call>& c) {
    return FindCall(c, {"SetWindow", "1"}) >= 0;
  }));
  int tx, ty;
  Position(d, top, DefaultRootWindow(d), &tx, &ty);
  EXPECT_EQ(tx, 1100) << "-geometry places the window";
  EXPECT_EQ(ty, 700);
  int y0 = Top(d, embed, top);
  int ex, ey;
  Position(d, embed, DefaultRootWindow(d), &ex, &ey);

  // Each input goes in under a server grab: tests side by side on this server move the
  // pointer too, and must not do it between our motion and our button.
  auto wheel = [&](int x, int y, unsigned button) {
    XGrabServer(d);
    XRaiseWindow(d, top);
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XUngrabServer(d);
    XSync(d, False);
  };
  auto key = [&](KeySym k) {
    XGrabServer(d);
    XRaiseWindow(d, top);
    XTestFakeMotionEvent(d, DefaultScreen(d), ex + 250, ey + 20, CurrentTime);
    XSetInputFocus(d, top, RevertToPointerRoot, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
    XUngrabServer(d);
    XSync(d, False);
  };
  auto at = [&](int want) { return WaitUntil([&] { return Top(d, embed, top) == want; }); };

  // Beside the embed, over the page: one step down.
  wheel(ex + 250, ey + 20, Button5);
  ASSERT_TRUE(at(y0 - 48)) << Top(d, embed, top);
  // Over the embed: the plug-in gets the wheel, the page stays; the next step over the
  // page shows that nothing moved in between.
  wheel(ex + 50, ey + 60, Button5);
  EXPECT_TRUE(WaitForCalls([](const std::vector<Call>& c) {
    return FindCall(c, {"Button", "1", "5"}) >= 0;
  }));
  wheel(ex + 250, ey + 20, Button5);
  EXPECT_TRUE(at(y0 - 96)) << Top(d, embed, top);
  wheel(ex + 250, ey + 20, Button4);
  EXPECT_TRUE(at(y0 - 48)) << Top(d, embed, top);

  // Page Down keeps 40 pixels of the 300 in sight; Home and End go to the ends.
  key(XK_Next);
  EXPECT_TRUE(at(y0 - 48 - 260)) << Top(d, embed, top);
  key(XK_Home);
  EXPECT_TRUE(at(y0)) << Top(d, embed, top);
  key(XK_End);
  EXPECT_TRUE(WaitUntil([&] { return Top(d, embed, top) < y0 - 1700; })) << Top(d, embed, top);
  key(XK_Prior);
  key(XK_Home);
  EXPECT_TRUE(at(y0)) << Top(d, embed, top);
  kill(pid, SIGTERM);
  FinishNphost(pid);
}

TEST(PageSnapshot, HoldsTheWholePageUnlessOnlyTheVisiblePartIsAsked) {
  std::string page = "<html><body><h1>Long page</h1>";
  for (int i = 0; i < 4; i++)
    page += "<p>" + Words(30) + "</p><embed " + kEmbedType + " width=200 height=120>";
  page += "<p>The last one:</p><embed " + kEmbedType + " width=100 height=50 color=#00ff00>";
  WriteFile(TestDir() + "/long.html", page + "</body></html>");
  struct Case {
    std::vector<std::string> area;
    bool whole;
  } cases[] = {{{}, true}, {{"--snapshot-area", "visible"}, false}};
  for (const Case& c : cases) {
    unlink((TestDir() + "/long.png").c_str());
    std::vector<std::string> args = {"--geometry", "300x200", "--snapshot", "long.png",
                                     "--settle", "50", "--exit-after", "30000"};
    args.insert(args.end(), c.area.begin(), c.area.end());
    args.push_back("long.html");
    RunResult r = RunNphost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Png png;
    ASSERT_TRUE(png.Read(TestDir() + "/long.png"));
    if (c.whole) {
      EXPECT_GT(png.height, 900);
      EXPECT_GE(png.width, 300);
      EXPECT_EQ(png.Count(0, 255, 0), 100 * 50) << "the last embed, whole";
    } else {
      EXPECT_EQ(png.width, 300);
      EXPECT_EQ(png.height, 200);
      EXPECT_EQ(png.Count(0, 255, 0), 0);
    }
  }
}

TEST(CommandLine, StandardOptionsAndOneLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // out: a part of it; err: all of it
  } cases[] = {
      {{"-v"}, 2, "", "nphost: unknown option '-v' (try --help)\n"},
      {{"--chunk", "0", "doc.npt"}, 2, "",
       "nphost: --chunk takes a number from 1 to 2147483647, not \"0\" (try --help)\n"},
      {{"-h"}, 0, "usage: nphost", ""},
      {{"--version"}, 0, std::string("nphost (Quelmar) ") + QEL_PROJECT_VERSION + "\n", ""},
  };
  for (const Case& c : cases) {
    RunResult r = RunNphost(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args[0] << ": " << r.out;
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // A full-page document of no known type: how to name one, and what the plug-in takes.
  WriteFile(TestDir() + "/doc.xyz", "x");
  RunResult r = RunNphost({"doc.xyz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--type"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("application/x-nphost-test (.npt), application/x-nphost-other (.npo, .npo2)"),
            std::string::npos)
      << r.err;
}

TEST(CommandLine, HelpWritesNothingIntoTheWorkingDirectory) {
  std::string empty = TestDir() + "/empty";
  mkdir(empty.c_str(), 0755);
  ASSERT_EQ(chdir(empty.c_str()), 0);
  RunResult r = RunNphost({"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--help"});
  ASSERT_EQ(chdir(TestDir().c_str()), 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("application/x-quelmar (qel)"), std::string::npos) << r.out;
  std::vector<std::string> left;
  for (const std::string& f : ListDir(empty, ""))
    if (f != "." && f != "..") left.push_back(f);
  EXPECT_EQ(left, std::vector<std::string>{}) << "no configuration file";
}

TEST(ToolkitOptions, DisplayNameAndResources) {
  WriteFile(TestDir() + "/res.html", "<html><body><p>" + Words(20) + "</p></body></html>");
  const char* display = getenv("DISPLAY");
  ASSERT_NE(display, nullptr);
  std::string shown = display;
  std::string name = Unique("named");
  // No DISPLAY: -display names the server. -name gives the instance name the resources
  // and WM_CLASS use; -xrm sets a resource of the page's view.
  unsetenv("DISPLAY");
  pid_t pid = StartNphost({"-display", shown, "-name", name, "-xrm", name + "*view.background: #12ab34",
                           "--geometry", "300x200", "--snapshot", "res.png", "--snapshot-area",
                           "visible", "--settle", "300", "--exit-after", "30000", "res.html"});
  setenv("DISPLAY", shown.c_str(), 1);
  Display* d = TestDisplay();
  Window w = WaitForTopLevel(d, name);
  RunResult r = FinishNphost(pid);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(w, 0u) << "no top-level window named " << name;
  Png png;
  ASSERT_TRUE(png.Read(TestDir() + "/res.png"));
  EXPECT_GT(png.Count(0x12, 0xab, 0x34), 300 * 200 / 2) << "the resource reached the view";
}

TEST(ToolkitOptions, WindowClassIsNPHost) {
  std::string title = Unique("classed");
  WriteFile(TestDir() + "/c.html", "<html><head><title>" + title + "</title></head></html>");
  pid_t pid = StartNphost({"--exit-after", "20000", "c.html"});
  Display* d = TestDisplay();
  Window w = WaitForTopLevel(d, title, true);
  ASSERT_NE(w, 0u);
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(d, w, &hint));
  EXPECT_STREQ(hint.res_name, "nphost");
  EXPECT_STREQ(hint.res_class, "NPHost");
  XFree(hint.res_name);
  XFree(hint.res_class);
  kill(pid, SIGTERM);
  FinishNphost(pid);
}

TEST(Progress, StatusLineFollowsTheTransferUntilThePluginSpeaks) {
  WriteFile(TestDir() + "/prog.npt", std::string(10000, 'p'));
  RunResult r = RunNphost({"--status-log", "status.txt", "--chunk", "1000", "--interval", "100",
                           "--snapshot", "p.png", "--settle", "50", "--exit-after", "30000",
                           "prog.npt"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(TestDir() + "/status.txt"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 2u);
  for (const std::string& l : lines) {
    EXPECT_EQ(l.rfind("prog.npt: ", 0), 0u) << l;
    EXPECT_NE(l.find(" of 9.8 KB ("), std::string::npos) << l;
    EXPECT_NE(l.find("/s)"), std::string::npos) << l;
  }
  EXPECT_EQ(lines.back().rfind("prog.npt: 9.8 KB of 9.8 KB (", 0), 0u) << "where it ended";
  std::vector<Call> writes = CallsNamed("Write", "1");
  ASSERT_EQ(writes.size(), 10u);
  long ms = std::stol(writes.back()[6]) - std::stol(writes.front()[6]);
  // Lines at least 250 ms apart over the span of the writes, one more where that span's ends
  // fall between two reads, and the closing line.
  EXPECT_LE(long(lines.size()), ms / 250 + 3) << "at most 4 times a second over " << ms << " ms";

  // The plug-in's own line at its first write stays for the rest of the transfer.
  unlink(LogPath().c_str());
  r = RunNphost({"--status-log", "status.txt", "--chunk", "1000", "--interval", "50", "--param",
                 "statusonwrite=Busy here", "--snapshot", "p.png", "--settle", "50",
                 "--exit-after", "30000", "prog.npt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(TestDir() + "/status.txt"), "Busy here\n");
}

TEST(RealPluginPages, JpegByItsExtensionOrItsContentType) {
  ASSERT_EQ(system(("/usr/bin/convert -size 64x48 xc:#ff0000 " + TestDir() + "/red.jpg").c_str()),
            0);
  RunResult r = RunNphost({"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--geometry", "64x48",
                           "--status-log", "status.txt", "--snapshot", "jpg.png", "--settle",
                           "200", "--exit-after", "30000", "red.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(TestDir() + "/status.txt").find("JPEG"), std::string::npos)
      << ReadFile(TestDir() + "/status.txt");
  Png png;
  ASSERT_TRUE(png.Read(TestDir() + "/jpg.png"));
  int reddish = 0;
  for (int y = 0; y < png.height; y++)
    for (int x = 0; x < png.width; x++) {
      const unsigned char* p = png.At(x, y);
      reddish += p[0] > 200 && p[1] < 60 && p[2] < 60;
    }
  EXPECT_GT(reddish, 64 * 48 / 2);

  // From a server that calls it image/jpeg, under a name without extension.
  HttpServer server;
  server.Route("/photo", {200, "image/jpeg", ReadFile(TestDir() + "/red.jpg")});
  r = RunNphost({"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--geometry", "64x48",
                 "--status-log", "status.txt", "--snapshot", "jpg.png", "--settle", "200",
                 "--exit-after", "30000", server.Url("/photo")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(TestDir() + "/status.txt").find("JPEG"), std::string::npos)
      << ReadFile(TestDir() + "/status.txt");
}
