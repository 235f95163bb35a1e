// The rotation matrices against what OpenGL itself builds (Mesa on the private X server).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include "GLquat.h"

namespace {
// A current OpenGL context on a small pixmap-backed window.
class GLContext : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    int attrs[] = {GLX_RGBA, GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
    ASSERT_NE(vi, nullptr);
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
    win = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, 16, 16, 0, vi->depth,
                        InputOutput, vi->visual, CWColormap, &swa);
    ctx = glXCreateContext(dpy, vi, nullptr, True);
    XFree(vi);
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(glXMakeCurrent(dpy, win, ctx));
  }
  void TearDown() override {
    if (dpy) {
      glXMakeCurrent(dpy, None, nullptr);
      if (ctx) glXDestroyContext(dpy, ctx);
      XDestroyWindow(dpy, win);
      XCloseDisplay(dpy);
    }
  }
  Display* dpy = nullptr;
  Window win = 0;
  GLXContext ctx = nullptr;
};
}  // namespace

TEST_F(GLContext, RotationMatrixEqualsGlRotate) {
  struct Case {
    float angle, x, y, z;
  } cases[] = {{90, 0, 0, 1}, {33, 1, 2, 3}, {-120, 0, 5, 0}, {400, -1, 0.5f, 0.25f}};
  for (const Case& c : cases) {
    float m[4][4], gl[16];
    gl_rotation_matrix(c.angle, c.x, c.y, c.z, m);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(c.angle, c.x, c.y, c.z);
    glGetFloatv(GL_MODELVIEW_MATRIX, gl);
    for (int i = 0; i < 16; i++) EXPECT_NEAR((&m[0][0])[i], gl[i], 1e-5) << c.angle << " " << i;
  }
}

TEST_F(GLContext, QuaternionMatrixIsTheInverseRotationInOpenGL) {
  // Handed to OpenGL unchanged, the builders' array is the transpose of the rotation, that
  // is the rotation by the opposite angle.
  float axis[3] = {0, 0, 1}, q[4], m[4][4], gl[16];
  axis_to_quat(axis, 0.5f, q);
  build_rotmatrix(m, q);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(-0.5f * 57.29577951308232f, 0, 0, 1);
  glGetFloatv(GL_MODELVIEW_MATRIX, gl);
  for (int i = 0; i < 16; i++) EXPECT_NEAR((&m[0][0])[i], gl[i], 1e-5) << i;
}
