// End to end: nphost with the plug-in shows each sample scene, and the right button over it
// opens the popup menu (a new override-redirect window of nphost's on the server).
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <X11/Xlibint.h>
#include <X11/extensions/XTest.h>

#include "../host/hosttest.h"
#include "testutil.h"

namespace {

// The shown override-redirect top-level windows of the client that owns `of`.
std::set<Window> Popups(Display* d, Window of) {
  std::set<Window> out;
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return out;
  for (unsigned i = 0; i < n; i++) {
    XWindowAttributes wa;
    if ((kids[i] & ~d->resource_mask) == (of & ~d->resource_mask) &&
        XGetWindowAttributes(d, kids[i], &wa) && wa.override_redirect &&
        wa.map_state == IsViewable && wa.height > 100)
      out.insert(kids[i]);
  }
  if (kids) XFree(kids);
  return out;
}

}  // namespace

TEST(MenuInNphost, TheRightButtonOpensTheMenuOnEverySampleScene) {
  InputLock lock;
  Display* d = TestDisplay();
  ASSERT_NE(d, nullptr);
  for (const char* scene : {"scene.qel", "lit.qel", "textured.qel", "shapes.qel", "text.qel",
                            "anchored.qel", "spheres.qel", "menu.qel"}) {
    // A name of this run's own, so that the window's title is ours.
    std::string name = std::to_string(getpid()) + "-" + scene;
    std::string path = TestDir() + "/" + name;
    ASSERT_TRUE(WriteFile(path, ReadFile(QEL_BUILD_DIR "/share/quelmar/examples/" +
                                         std::string(scene))))
        << scene;
    pid_t pid = StartNphost({"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--geometry",
                             "320x240", "--exit-after", "30000", path});
    Window top = WaitForTitle(d, name);
    ASSERT_NE(top, 0u) << scene;
    // Right of where the other tests' windows appear, and on top.
    XMoveWindow(d, top, 880, 80);
    XRaiseWindow(d, top);
    XSync(d, False);
    for (unsigned b = 1; b <= 3; b++) XTestFakeButtonEvent(d, b, False, CurrentTime);
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(d, top, &wa));
    // The plug-in takes the press once it has its drawing area: press until a menu shows.
    std::set<Window> shown;
    for (int attempt = 0; attempt < 60 && shown.empty(); attempt++) {
      std::set<Window> before = Popups(d, top);
      XTestFakeMotionEvent(d, DefaultScreen(d), 880 + wa.width / 2, 80 + wa.height / 2,
                           CurrentTime);
      XTestFakeButtonEvent(d, 3, True, CurrentTime);
      XSync(d, False);
      for (int k = 0; k < 30 && shown.empty(); k++) {
        usleep(10000);
        for (Window w : Popups(d, top))
          if (!before.count(w)) shown.insert(w);
      }
      XTestFakeMotionEvent(d, DefaultScreen(d), 870, 70, CurrentTime);
      XTestFakeButtonEvent(d, 3, False, CurrentTime);
      XSync(d, False);
    }
    EXPECT_FALSE(shown.empty()) << scene << ": the right button opens a menu";
    kill(pid, SIGTERM);
    FinishNphost(pid, 10000);
  }
}
