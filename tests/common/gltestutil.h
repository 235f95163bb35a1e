// A window with a current OpenGL context on the test's X server, for tests that check what
// the code does to OpenGL state.
#ifndef QEL_GLTESTUTIL_H
#define QEL_GLTESTUTIL_H

#include <GL/glx.h>

class GLTestWindow {
 public:
  // Opens the display and makes a double-buffered RGBA context with a depth buffer current
  // on a window of the given size; ok() tells whether that worked.
  GLTestWindow(int width, int height);
  ~GLTestWindow();
  GLTestWindow(const GLTestWindow&) = delete;
  GLTestWindow& operator=(const GLTestWindow&) = delete;
  bool ok() const { return ctx_ != nullptr; }
  Display* display() const { return dpy_; }
  Window window() const { return win_; }

 private:
  Display* dpy_ = nullptr;
  Window win_ = 0;
  GLXContext ctx_ = nullptr;
};

#endif
