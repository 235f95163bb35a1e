// The redraw request and the animation timers under a real Xt application context, the
// walker's OpenGL state and the information dialog's figures, on the private X server.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <sys/time.h>

#include <string>

#include "npdrawcb.h"
#include "npmeasure.h"
#include "qelwrite.h"
#include "scenetest.h"
#include "symqel.h"
#include "timeouts.h"
#include "tools.h"

namespace {

// Fixture for tests that need a live Xt event loop. Each test gets its own window and plug-in
// instance but shares the display and application context, so whatever a test leaves queued there
// would run during the next one.
class XtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One display for the whole process, as a browser has: Motif keeps per-display state
    // that does not survive its display being closed and another one opened.
    static XtAppContext app = nullptr;
    // The initialiser runs once, in the first test; later tests get the stored display, and app
    // keeps the context it was opened in.
    static Display* display = [] {
      XtToolkitInitialize();
      app = XtCreateApplicationContext();
      static char name[] = "scenetest";
      char* argv[] = {name, nullptr};
      int argc = 1;
      return XtOpenDisplay(app, nullptr, "scenetest", "SceneTest", nullptr, 0, &argc, argv);
    }();
    app_ = app;
    display_ = display;
    ASSERT_NE(display_, nullptr) << "no X server";
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 64, 0, 0, 0);
    inst_->appContext = app_;
    inst_.target()->display = display_;
    inst_.target()->window = window_;
  }
  // gtest calls this even when SetUp failed, hence the checks on the shell and the display.
  void TearDown() override {
    PluginInstance* This = inst_.get();
    for (XtIntervalId* id : {&This->DelayedRedrawTimer, &This->DelayedSwapScenesTimer,
                             &This->AnimateObjectTimer,
                             &This->AnimateCameraTimer, &This->AnimateFocalTimer,
                             &This->AnimateWalkTimer}) {
      // A timeout left pending would fire in a later test's loop, after this test's instance has
      // gone.
      if (*id) XtRemoveTimeOut(*id);
      *id = 0;
    }
    if (shell_) XtDestroyWidget(shell_);
    if (display_) XDestroyWindow(display_, window_);
  }
  // Runs the event loop for ms milliseconds.
  void RunFor(int ms) {
    // The timeout writes to this local through a pointer. That is sound because the loop cannot
    // end before the timeout has run, so nothing is left pointing into the stack.
    bool done = false;
    XtAppAddTimeOut(
        app_, (unsigned long)ms, [](XtPointer p, XtIntervalId*) { *static_cast<bool*>(p) = true; },
        &done);
    while (!done) XtAppProcessEvent(app_, XtIMAll);
  }
  // Runs the event loop until the timeout in field has run (field is 0), at most 10 s.
  void RunUntilCleared(XtIntervalId& field) {
    // The guard also keeps the loop from hanging: XtAppProcessEvent blocks while there is nothing
    // to dispatch.
    bool expired = false;
    XtIntervalId guard = XtAppAddTimeOut(
        app_, 10000, [](XtPointer p, XtIntervalId*) { *static_cast<bool*>(p) = true; }, &expired);
    while (field && !expired) XtAppProcessEvent(app_, XtIMAll);
    // An unfired guard must go, since it points at a local. A fired one is no longer registered,
    // so its id must not be removed.
    if (!expired) XtRemoveTimeOut(guard);
    EXPECT_FALSE(expired) << "the timeout did not run";
  }
  // Counts paints by the update measurements the instance has recorded.
  int Paints() { return inst_.Measured(MD_UPDATE); }

  TestInstance inst_;
  XtAppContext app_ = nullptr;
  Display* display_ = nullptr;
  Window window_ = 0;
  Widget shell_ = nullptr;
};

// Milliseconds from t0 to t, the unit in which the delays are given.
double Since(const struct timeval& t0, const struct timeval& t) { return GetTimeDiff(t0, t) * 1000.0; }

TEST_F(XtTest, TenRedrawRequestsGiveOnePaint) {
  // The first call arms the timeout; the other nine find it pending and add nothing.
  for (int k = 0; k < 10; k++) Redraw(inst_.target());
  EXPECT_NE(inst_->DelayedRedrawTimer, XtIntervalId(0));
  RunFor(60);
  EXPECT_EQ(Paints(), 1);
  EXPECT_EQ(inst_->DelayedRedrawTimer, XtIntervalId(0));
  Redraw(inst_.target());  // the next request arms a new timeout
  RunFor(60);
  EXPECT_EQ(Paints(), 2);
}

// Whichever request comes first sets the delay. A later one neither shortens nor lengthens it, so
// both orders are tried.
TEST_F(XtTest, APendingTimeoutKeepsItsOwnDelay) {
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  RedrawIncremental(inst_.target(), 200);
  Redraw(inst_.target());  // 1 ms, absorbed
  EXPECT_EQ(ArmedInterval(inst_->DelayedRedrawTimer), 200);
  EXPECT_EQ(Paints(), 0);
  RunUntilCleared(inst_->DelayedRedrawTimer);
  ASSERT_EQ(Paints(), 1);
  // Not before its own delay.
  EXPECT_GE(Since(t0, inst_->measureList[0].t), 195.0);

  Redraw(inst_.target());
  RedrawIncremental(inst_.target(), 200);  // absorbed by the pending 1 ms timeout
  EXPECT_EQ(ArmedInterval(inst_->DelayedRedrawTimer), 1);
  // 100 ms is less than the absorbed request's 200, so a second paint by now can only come from
  // the 1 ms timeout.
  RunFor(100);
  EXPECT_EQ(Paints(), 2);
}

TEST_F(XtTest, ATargetWithoutWindowSendsItsMarksAndPaintsNothing) {
  // Only the target forgets its window; TearDown still destroys the real one through window_.
  inst_.target()->window = 0;
  inst_->Rotation.Focal[0].update = 1;
  Redraw(inst_.target());
  RunFor(50);
  EXPECT_EQ(Paints(), 0);
  EXPECT_EQ(inst_->Rotation.Focal[0].update, 0);
  EXPECT_EQ(inst_->DelayedRedrawTimer, XtIntervalId(0));
}

TEST_F(XtTest, AnimationTimersAreNeverArmedTwice) {
  PluginInstance* This = inst_.get();
  This->Rotation.Object[0].quat.last[3] = This->Rotation.Object[0].quat.current[3] = 1.0f;
  RearmAnimationTimers(This);  // no spin running: nothing armed
  EXPECT_EQ(This->AnimateObjectTimer, XtIntervalId(0));
  EXPECT_EQ(This->AnimateWalkTimer, XtIntervalId(0));

  This->AnimateObject = This->AnimateWalk = 1;
  RearmAnimationTimers(This);
  // The ids are kept because a second arming would overwrite the field with a new id, and the
  // earlier timeout could then no longer be removed.
  XtIntervalId spin = This->AnimateObjectTimer, walk = This->AnimateWalkTimer;
  ASSERT_NE(spin, XtIntervalId(0));
  ASSERT_NE(walk, XtIntervalId(0));
  RearmAnimationTimers(This);  // a second frame before the step ran
  EXPECT_EQ(This->AnimateObjectTimer, spin);
  EXPECT_EQ(This->AnimateWalkTimer, walk);

  // Removing the ids in the fields removes every pending step: nothing runs afterwards.
  XtRemoveTimeOut(spin);
  XtRemoveTimeOut(walk);
  // XtRemoveTimeOut does not touch the fields. A stale id would look like a pending step and stop
  // the next arming.
  This->AnimateObjectTimer = This->AnimateWalkTimer = 0;
  RunFor(40);
  EXPECT_EQ(Paints(), 0);
  EXPECT_EQ(This->DelayedRedrawTimer, XtIntervalId(0));

  // AnimateObject is still 1, so just the spin is armed this time. A single paint after 200 ms
  // shows that a step does not repeat by itself.
  This->AnimateWalk = 0;
  RearmAnimationTimers(This);
  RunFor(200);  // one step, its redraw, one paint
  EXPECT_EQ(This->AnimateObjectTimer, XtIntervalId(0));
  EXPECT_EQ(Paints(), 1);
  EXPECT_EQ(This->Rotation.Object[0].update, 0);  // sent by the redraw handler
}

TEST_F(XtTest, TheWalkWritesTheInformationFigures) {
  // Held in the fixture so that TearDown destroys the shell, and both text fields with it, even if
  // the test stops early.
  shell_ = XtVaAppCreateShell("scenetest", "SceneTest", applicationShellWidgetClass, display_,
                              nullptr);
  Widget bytes = XmCreateTextField(shell_, const_cast<char*>("bytes"), nullptr, 0);
  Widget primitives = XmCreateTextField(shell_, const_cast<char*>("primitives"), nullptr, 0);
  qelwrite::SceneWriter w;
  w.Header();
  w.Cube(1, 1, 1);
  inst_->SceneCount = 2;
  inst_.SetScene(0, w.str());
  // Scene 1 holds the same bytes twice, so the totals must add up over both scenes: three copies
  // of 28 bytes make 84.
  inst_.SetScene(1, w.str() + w.str());
  inst_->InfoDialog.Bytes = bytes;
  inst_->InfoDialog.Primitives = primitives;
  inst_->transferedAndExposed = 1;
  RenderQEL(inst_.target(), 0, 0);
  char* b = XmTextFieldGetString(bytes);
  char* p = XmTextFieldGetString(primitives);
  EXPECT_STREQ(b, "84");
  EXPECT_STREQ(p, "36");  // three cubes of 12
  // XmTextFieldGetString returns an allocated copy that the caller frees.
  XtFree(b);
  XtFree(p);
}

// The walker's clip planes and the test picture, in a real GLX context.
class GLTest : public XtTest {
 protected:
  void SetUp() override {
    XtTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // checked here.
    if (HasFatalFailure()) return;
    int attrs[] = {GLX_RGBA, GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER, None};
    XVisualInfo* vi = glXChooseVisual(display_, DefaultScreen(display_), attrs);
    ASSERT_NE(vi, nullptr);
    XSetWindowAttributes swa = {};
    // The chosen visual may differ from the root window's, and a window needs a colormap of its
    // own visual.
    swa.colormap = XCreateColormap(display_, DefaultRootWindow(display_), vi->visual, AllocNone);
    glWindow_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 64, 0, vi->depth,
                              InputOutput, vi->visual, CWColormap, &swa);
    context_ = glXCreateContext(display_, vi, nullptr, True);
    XFree(vi);
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(glXMakeCurrent(display_, glWindow_, context_));
  }
  void TearDown() override {
    // The context is released before it is destroyed, and its window goes after it, while the base
    // class still has the display in use.
    if (context_) {
      glXMakeCurrent(display_, None, nullptr);
      glXDestroyContext(display_, context_);
    }
    if (glWindow_) XDestroyWindow(display_, glWindow_);
    XtTest::TearDown();
  }
  Window glWindow_ = 0;
  GLXContext context_ = nullptr;
};

// Each plane keeps the points where its equation is not negative: tool 33 gives x + 2 >= 0 and
// tool 36 gives 2 - x >= 0. Together the six bound a box from -2 to 2 on each axis.
TEST_F(GLTest, ToolsThirtyThreeToThirtyEightBuildTheClipBox) {
  struct Plane {
    int tool;
    GLdouble eq[4];
  } planes[] = {{33, {1, 0, 0, 2}}, {34, {0, 1, 0, 2}},  {35, {0, 0, 1, 2}},
                {36, {-1, 0, 0, 2}}, {37, {0, -1, 0, 2}}, {38, {0, 0, -1, 2}}};
  for (const Plane& p : planes) {
    SCOPED_TRACE(p.tool);
    int k = p.tool - 33;
    RenderQEL(inst_.target(), 0, p.tool);
    GLdouble eq[4];
    glGetClipPlane(GLenum(GL_CLIP_PLANE0 + k), eq);
    for (int i = 0; i < 4; i++) EXPECT_EQ(eq[i], p.eq[i]);
    // While the box is being built the previous plane must be off: tool 35 has k = 2 and checks
    // plane 1. Tool 33 has no predecessor.
    if (k > 0 && p.tool < 38) {  // tool 38 then enables all six
      EXPECT_FALSE(glIsEnabled(GLenum(GL_CLIP_PLANE0 + k - 1)));
    }
  }
  for (int i = 0; i < 6; i++) EXPECT_TRUE(glIsEnabled(GLenum(GL_CLIP_PLANE0 + i)));
  // A walk with tool 0 must switch off the planes that tool 38 left enabled.
  RenderQEL(inst_.target(), 0, 0);
  for (int i = 0; i < 6; i++) EXPECT_FALSE(glIsEnabled(GLenum(GL_CLIP_PLANE0 + i)));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTest, TheTestPictureDraws) {
  glViewport(0, 0, 64, 64);
  glClearColor(0, 0, 0, 1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 1, 100);
  drawdebuggy();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  glFinish();
  unsigned char centre[4] = {};
  // No buffer swap is made here, so the picture is read from the back buffer.
  glReadBuffer(GL_BACK);
  glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
  // Pixel (32, 32) is the middle of the 64 by 64 viewport; the clear colour has no red, so any red
  // there was drawn.
  EXPECT_GT(centre[0], 0);
}

}  // namespace
