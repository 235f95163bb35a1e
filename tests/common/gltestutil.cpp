/*
 * Each construction step returns early when it fails and leaves the later members at their null
 * defaults, so ok() stays false and the destructor releases just what was made.
 */
#include "gltestutil.h"

GLTestWindow::GLTestWindow(int width, int height) {
  dpy_ = XOpenDisplay(nullptr);
  if (!dpy_) return;
  int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
  XVisualInfo* vi = glXChooseVisual(dpy_, DefaultScreen(dpy_), attrs);
  if (!vi) return;
  XSetWindowAttributes swa{};
  swa.colormap = XCreateColormap(dpy_, RootWindow(dpy_, vi->screen), vi->visual, AllocNone);
  win_ = XCreateWindow(dpy_, RootWindow(dpy_, vi->screen), 0, 0, unsigned(width),
                       unsigned(height), 0, vi->depth, InputOutput, vi->visual, CWColormap, &swa);
  GLXContext ctx = glXCreateContext(dpy_, vi, nullptr, True);
  XFree(vi);
  if (ctx && glXMakeCurrent(dpy_, win_, ctx)) ctx_ = ctx;
  else if (ctx) glXDestroyContext(dpy_, ctx);
}

GLTestWindow::~GLTestWindow() {
  if (!dpy_) return;
  // Destroying a context that is still current would be deferred, so it is released first.
  glXMakeCurrent(dpy_, None, nullptr);
  if (ctx_) glXDestroyContext(dpy_, ctx_);
  if (win_) XDestroyWindow(dpy_, win_);
  XCloseDisplay(dpy_);
}
