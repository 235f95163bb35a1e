// End to end in nphost with the plug-in: the status-line keys write their lines into
// nphost's status log, and F9 opens the Save-as-TIFF dialog, which is answered by typing a
// name and Return through XTest; the TIFF file holds the pixels of nphost's own --snapshot
// PNG of the same document.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "../host/hosttest.h"
#include "qelwrite.h"
#include "reportdoc.h"
#include "testutil.h"

namespace {

void Key(Display* d, KeySym sym, bool shift = false) {
  KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
  KeyCode k = XKeysymToKeycode(d, sym);
  XTestFakeKeyEvent(d, k, True, CurrentTime);
  XTestFakeKeyEvent(d, k, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
  XSync(d, False);
}

void Type(Display* d, const std::string& text) {
  for (char c : text) Key(d, c == '.' ? XK_period : KeySym(c));
}

// Puts the pointer on the middle of a top-level window and the keyboard focus on it: other
// programs on the server may have taken the focus.
void PointInto(Display* d, Window w) {
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  XWindowAttributes wa;
  int x = 0, y = 0;
  Window child;
  if (!XGetWindowAttributes(d, w, &wa)) return;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), wa.width / 2, wa.height / 2, &x, &y, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XSync(d, False);
}

std::string RgbOf(const std::string& file) {
  std::string out;
  FILE* f = popen(("/usr/bin/convert '" + file + "' -depth 8 rgb:- 2>/dev/null").c_str(), "r");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

}  // namespace

TEST(ReportsInNphost, StatusKeysAndF9Snapshot) {
  InputLock lock;
  Display* d = TestDisplay();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(WriteFile(TestDir() + "/qelconf.txt", "antiAliasing: 0\n"));
  std::string name = std::to_string(getpid()) + "-snap.qel";
  std::string doc = GridDocument(0);
  ASSERT_TRUE(WriteFile(TestDir() + "/" + name, doc));
  const std::vector<std::string> common = {"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so",
                                           "--geometry", "320x240"};

  // nphost's own picture of the document.
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--snapshot", TestDir() + "/ref.png", TestDir() + "/" + name});
  RunResult ref = RunNphost(args, 60000);
  ASSERT_EQ(ref.status, 0) << ref.err;

  args = common;
  args.insert(args.end(), {"--status-log", TestDir() + "/status.log", "--exit-after", "40000",
                           TestDir() + "/" + name});
  pid_t pid = StartNphost(args);
  Window top = WaitForTitle(d, name);
  ASSERT_NE(top, 0u);
  XMoveWindow(d, top, 880, 80);
  XRaiseWindow(d, top);
  XSync(d, False);
  PointInto(d, top);
  // The status keys: the plug-in takes them once its picture is complete.
  std::string log = TestDir() + "/status.log";
  bool all = false;
  for (int attempt = 0; attempt < 50 && !all; attempt++) {
    PointInto(d, top);
    Key(d, XK_t);
    Key(d, XK_r);
    Key(d, XK_g);
    all = WaitForFile(
        log,
        [&](const std::string& s) {
          return s.find(std::to_string(doc.size()) + " Bytes, ") != std::string::npos &&
                 s.find(", Transfer: ") != std::string::npos &&
                 s.find(", Renderer: ") != std::string::npos &&
                 s.find(" - double buffer: ") != std::string::npos;
        },
        200);
  }
  EXPECT_TRUE(all) << ReadFile(log);

  Key(d, XK_F9);
  Window dialog = WaitForTitle(d, "Save document as TIFF");
  ASSERT_NE(dialog, 0u);
  PointInto(d, dialog);
  usleep(200000);
  // The selection field holds the working directory: the name goes after it.
  Type(d, "shot.tif");
  Key(d, XK_Return);
  std::string shot = TestDir() + "/shot.tif";
  EXPECT_TRUE(WaitForFile(shot, [](const std::string& s) { return s.size() > 100; }, 20000));
  usleep(300000);
  kill(pid, SIGTERM);
  FinishNphost(pid, 10000);

  std::string want = RgbOf(TestDir() + "/ref.png"), got = RgbOf(shot);
  ASSERT_EQ(want.size(), size_t(320 * 240 * 3));
  EXPECT_TRUE(got == want) << "the snapshot holds what nphost's own picture shows";
}
