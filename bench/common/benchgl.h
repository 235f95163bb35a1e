// A current OpenGL context on a small window for benchmarks that draw: on $DISPLAY, or on a
// private Xvfb started with the test suite's script when there is none.
#ifndef QEL_BENCHGL_H
#define QEL_BENCHGL_H

#include <GL/gl.h>
#include <GL/glx.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

class BenchGL {
 public:
  // Opens the display and makes a double-buffered RGBA context with a depth buffer current on
  // a size x size window; ok() tells whether that worked.
  explicit BenchGL(int size) {
    if (!Open()) return;
    int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* vi = glXChooseVisual(dpy_, DefaultScreen(dpy_), attrs);
    if (!vi) return;
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(dpy_, RootWindow(dpy_, vi->screen), vi->visual, AllocNone);
    win_ = XCreateWindow(dpy_, RootWindow(dpy_, vi->screen), 0, 0, unsigned(size), unsigned(size),
                         0, vi->depth, InputOutput, vi->visual, CWColormap, &swa);
    ctx_ = glXCreateContext(dpy_, vi, nullptr, True);
    XFree(vi);
    if (!ctx_ || !glXMakeCurrent(dpy_, win_, ctx_)) return;
    glViewport(0, 0, size, size);
    ok_ = true;
  }
  ~BenchGL() {
    if (dpy_) {
      glXMakeCurrent(dpy_, None, nullptr);
      if (ctx_) glXDestroyContext(dpy_, ctx_);
      if (win_) XDestroyWindow(dpy_, win_);
      XCloseDisplay(dpy_);
    }
    if (!xvfbDir_.empty()) {
      std::string stop =
          "sh " QEL_SOURCE_DIR "/tests/xvfb.sh stop " + xvfbDir_ + " && rm -rf " + xvfbDir_;
      if (system(stop.c_str()) != 0) fprintf(stderr, "could not stop the private X server\n");
    }
  }
  BenchGL(const BenchGL&) = delete;
  BenchGL& operator=(const BenchGL&) = delete;
  bool ok() const { return ok_; }

 private:
  bool Open() {
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_) return true;
    char dir[] = "/tmp/qelbenchx.XXXXXX";
    if (!mkdtemp(dir)) return false;
    xvfbDir_ = dir;
    std::string start =
        std::string("sh " QEL_SOURCE_DIR "/tests/xvfb.sh start ") + dir + " >/dev/null";
    if (system(start.c_str()) != 0) return false;
    std::ifstream in(xvfbDir_ + "/display");
    std::string display;
    if (!(in >> display)) return false;
    dpy_ = XOpenDisplay(display.c_str());
    return dpy_ != nullptr;
  }

  Display* dpy_ = nullptr;
  Window win_ = 0;
  GLXContext ctx_ = nullptr;
  std::string xvfbDir_;
  bool ok_ = false;
};

#endif
