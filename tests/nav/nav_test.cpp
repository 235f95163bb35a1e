// Navigation on a real instance in an Xt application on the private X server: the input
// is synthesised with XTest and goes through the drawing widget's translations and input
// callback; the cursors are read back with XFixes.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <X11/Shell.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <Xm/BulletinB.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "coretest.h"
#include "npdraw.h"
#include "npxwin.h"
#include "qelwrite.h"
#include "testutil.h"

namespace {

constexpr int kWidth = 400, kHeight = 200;

class NavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int argc = 0;
    // Away from the corner where the other tests' windows appear.
    top = XtVaOpenApplication(&app, "NavTest", nullptr, 0, &argc, nullptr, nullptr,
                              applicationShellWidgetClass, XmNx, 1100, XmNy, 900, XmNwidth,
                              kWidth, XmNheight, kHeight, NULL);
    ASSERT_NE(top, nullptr);
    display = XtDisplay(top);
    int ev, err, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display, &ev, &err, &major, &minor));
    ASSERT_TRUE(XFixesQueryExtension(display, &ev, &err));
    major = 4, minor = 0;
    XFixesQueryVersion(display, &major, &minor);
    Widget page = XtVaCreateManagedWidget("page", xmBulletinBoardWidgetClass, top,
                                          XmNmarginWidth, 0, XmNmarginHeight, 0, NULL);
    form = XtVaCreateManagedWidget("browserArea", xmFormWidgetClass, page, XmNwidth, kWidth,
                                   XmNheight, kHeight, NULL);
    XtRealizeWidget(top);
    XRaiseWindow(display, XtWindow(top));
    Pump();
    StartPlugin();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    rec = Record(&npp);
    SetWindow();
    ASSERT_NE(rec->Inline.window, 0u);
    ASSERT_EQ(rec->Inline.width, kWidth);
    Window child;
    XTranslateCoordinates(display, rec->Inline.window, DefaultRootWindow(display), 0, 0, &ox,
                          &oy, &child);
    MoveTo(kWidth / 2, kHeight / 2);
    Pump();
  }
  void TearDown() override {
    if (rec) {
      NPP_SetWindow(&npp, nullptr);
      NPP_Destroy(&npp, nullptr);
    }
    Pump();
    if (top) XtDestroyWidget(top);
  }

  void SetWindow() {
    FillWindow(&win, &ws, display, XtWindow(form), kWidth, kHeight);
    ASSERT_EQ(NPP_SetWindow(&npp, &win), NPERR_NO_ERROR);
    Pump();
  }

  // Everything: X events and timers (the redraw handler sends and clears the marks).
  void Pump() {
    XSync(display, False);
    while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
  }
  // X events only, so that pending redraws keep the pose marks for the test to see.
  void PumpX() {
    XSync(display, False);
    while (XtAppPending(app) & XtIMXEvent) XtAppProcessEvent(app, XtIMXEvent);
  }
  // Runs the event loop for ms milliseconds (a running spin never leaves it idle).
  void RunFor(int ms) {
    bool done = false;
    XtAppAddTimeOut(
        app, (unsigned long)ms, [](XtPointer p, XtIntervalId*) { *static_cast<bool*>(p) = true; },
        &done);
    while (!done) XtAppProcessEvent(app, XtIMAll);
  }
  // Input goes in under a server grab, with the test's window raised: tests of other
  // programs on this server (which need not take the input lock) move the pointer and
  // raise their windows too, and must not do it in the middle of a step or a drag.
  void Grabbed(const std::function<void()>& steps) {
    if (grabbed_++ == 0) {
      XGrabServer(display);
      XRaiseWindow(display, XtWindow(top));
    }
    steps();
    if (--grabbed_ == 0) {
      XUngrabServer(display);
      XSync(display, False);
    }
  }
  void MoveTo(int x, int y) {
    Grabbed([&] {
      XTestFakeMotionEvent(display, DefaultScreen(display), ox + x, oy + y, CurrentTime);
      PumpX();
    });
  }
  void Button(unsigned b, bool down) {
    Grabbed([&] {
      XTestFakeButtonEvent(display, b, down, CurrentTime);
      PumpX();
    });
  }
  // A click in the middle of the drawing area.
  void Click(unsigned b) {
    Grabbed([&] {
      MoveTo(kWidth / 2, kHeight / 2);
      Button(b, true);
      Button(b, false);
    });
  }
  void Key(KeySym k, bool down) {
    Grabbed([&] {
      XSetInputFocus(display, XtWindow(top), RevertToPointerRoot, CurrentTime);
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), down, CurrentTime);
      PumpX();
    });
  }
  void Drag(int x0, int y0, int x1, int y1, useconds_t holdBeforeMoving = 0) {
    Grabbed([&] {
      MoveTo(x0, y0);
      Button(1, true);
      if (holdBeforeMoving) usleep(holdBeforeMoving);
      for (int k = 1; k <= 4; k++) MoveTo(x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4);
      Button(1, false);
    });
  }
  int grabbed_ = 0;

  InputLock lock;
  XtAppContext app = nullptr;
  Widget top = nullptr, form = nullptr;
  Display* display = nullptr;
  NPP_t npp{};
  PluginInstance* rec = nullptr;
  NPWindow win{};
  NPSetWindowCallbackStruct ws{};
  int ox = 0, oy = 0;  // the drawing window's origin on the root
};

bool IsIdentity(const RotationRecord& r) {
  return fabsf(r.quat.current[0]) < 1e-6f && fabsf(r.quat.current[1]) < 1e-6f &&
         fabsf(r.quat.current[2]) < 1e-6f && fabsf(r.quat.current[3] - 1.0f) < 1e-6f;
}

TEST_F(NavTest, DragInRotateModeTurnsTheObjectAndMarksItForThePeers) {
  ASSERT_EQ(rec->Navigation, PM_ROTATE_OBJECT);
  ASSERT_TRUE(IsIdentity(rec->Rotation.Object[0]));
  Drag(200, 100, 280, 100);
  const RotationRecord& r = rec->Rotation.Object[0];
  EXPECT_FALSE(IsIdentity(r));
  EXPECT_GT(fabsf(r.quat.current[1]), 0.05f) << "a horizontal drag turns about y";
  EXPECT_NEAR(r.quat.current[0], 0.0f, 1e-5f);
  EXPECT_NEAR(r.mat[0][0], 1.0f - 2.0f * r.quat.current[1] * r.quat.current[1], 1e-5f);
  EXPECT_EQ(r.update, 1);
  EXPECT_NE(rec->DelayedRedrawTimer, XtIntervalId(0)) << "a redraw is asked for";
  EXPECT_TRUE(IsIdentity(rec->Rotation.Camera[0]));
  EXPECT_EQ(rec->Rotation.Camera[0].update, 0);
  EXPECT_EQ(rec->Translation.Object[0].update, 0);
  // The redraw handler sends the marked pose and clears the mark.
  RunFor(50);
  EXPECT_EQ(rec->Rotation.Object[0].update, 0);
  EXPECT_EQ(rec->DelayedRedrawTimer, XtIntervalId(0));
}

TEST_F(NavTest, ModifierKeysSwitchTheDragAndStaySetUntilReleased) {
  Key(XK_Shift_L, true);
  EXPECT_EQ(rec->Modifiers, 1);
  // 40 px right of 400 and 20 px up of 200 are a tenth each; the camera is unturned.
  Drag(200, 100, 240, 80);
  EXPECT_NEAR(rec->Translation.Object[0].x, 0.1f, 1e-6f);
  EXPECT_NEAR(rec->Translation.Object[0].y, 0.1f, 1e-6f);
  EXPECT_NEAR(rec->Translation.Object[0].z, 0.0f, 1e-6f);
  EXPECT_EQ(rec->Translation.Object[0].update, 1);
  EXPECT_TRUE(IsIdentity(rec->Rotation.Object[0]));
  Key(XK_Control_L, true);
  EXPECT_EQ(rec->Modifiers, 3);
  Drag(100, 100, 60, 100);  // Shift and Control scale: each 10 px step left is x 1.025
  EXPECT_NEAR(rec->Scale.Object[0].value, powf(1.025f, 4.0f), 1e-6f);
  Key(XK_Shift_L, false);
  Key(XK_Control_L, false);
  EXPECT_EQ(rec->Modifiers, 0);
  Drag(200, 100, 240, 100);
  EXPECT_FALSE(IsIdentity(rec->Rotation.Object[0])) << "back to the pointer mode";
}

TEST_F(NavTest, FastDragAfterALongPressSpinsInThePointerModesRotation) {
  struct Case {
    XtCallbackProc mode;
    int PluginInstance::*spin;
    XtIntervalId PluginInstance::*timer;
  } cases[] = {
      {RotateObjectCB, &PluginInstance::AnimateObject, &PluginInstance::AnimateObjectTimer},
      {RotateCameraCB, &PluginInstance::AnimateCamera, &PluginInstance::AnimateCameraTimer},
  };
  for (const Case& c : cases) {
    c.mode(nullptr, rec, nullptr);
    Drag(200, 100, 260, 110, 600000);
    EXPECT_EQ(rec->*c.spin, 1);
    EXPECT_NE(rec->*c.timer, XtIntervalId(0));
    EXPECT_EQ(rec->AnimateObject + rec->AnimateCamera, 1) << "one spin only";
    // A spin step turns on without any motion.
    RotationRecord& r =
        c.spin == &PluginInstance::AnimateObject ? rec->Rotation.Object[0] : rec->Rotation.Camera[0];
    float before = r.quat.current[1];
    RunFor(30);
    EXPECT_NE(r.quat.current[1], before);
    // The next press stops it.
    MoveTo(10, 10);
    Button(1, true);
    EXPECT_EQ(rec->*c.spin, 0);
    Button(1, false);
    EXPECT_EQ(rec->*c.spin, 0);
    RunFor(30);
  }
  // Translating starts no spin.
  TranslateXYCB(nullptr, rec, nullptr);
  Drag(200, 100, 260, 110, 600000);
  EXPECT_EQ(rec->AnimateObject + rec->AnimateCamera, 0);
}

TEST_F(NavTest, OneWheelStepScalesByExactly09Or11) {
  rec->Scale.Object[0].value = 2.0f;
  Click(4);
  EXPECT_EQ(rec->Scale.Object[0].value, 2.0f * 0.9f);
  EXPECT_EQ(rec->Scale.Object[0].update, 1);
  EXPECT_NE(rec->DelayedRedrawTimer, XtIntervalId(0));
  Click(5);
  EXPECT_EQ(rec->Scale.Object[0].value, 2.0f * 0.9f * 1.1f);
  // The current tool's scale is the one that changes.
  rec->Object = 3;
  Click(4);
  EXPECT_EQ(rec->Scale.Object[3].value, 0.9f);
  EXPECT_EQ(rec->Scale.Object[0].value, 2.0f * 0.9f * 1.1f);
}

TEST_F(NavTest, HomeKeysGiveTheIdentityPoseScaleOneAndCameraZero) {
  for (KeySym key : {XK_Home, XK_F5}) {
    Drag(200, 100, 260, 140);
    rec->Translation.Object[0] = {0.5f, 1.0f, -2.0f, 0};
    rec->Scale.Object[0].value = 3.0f;
    rec->MaxCamera = 3;
    rec->Camera = 2;
    ASSERT_FALSE(IsIdentity(rec->Rotation.Object[0]));
    Key(key, true);
    Key(key, false);
    EXPECT_TRUE(IsIdentity(rec->Rotation.Object[0])) << key;
    EXPECT_TRUE(IsIdentity(rec->Rotation.Camera[0])) << key;
    EXPECT_TRUE(IsIdentity(rec->Rotation.Focal[0])) << key;
    EXPECT_EQ(rec->Translation.Object[0].x, 0.0f);
    EXPECT_EQ(rec->Translation.Object[0].y, 0.0f);
    EXPECT_EQ(rec->Translation.Object[0].z, 0.0f);
    EXPECT_EQ(rec->Scale.Object[0].value, 1.0f);
    EXPECT_EQ(rec->Camera, 0);
    EXPECT_EQ(rec->Rotation.Object[0].update, 1);
    EXPECT_EQ(rec->Scale.Object[0].update, 1);
    EXPECT_EQ(rec->Translation.Object[0].update, 1);
  }
}

TEST_F(NavTest, ArrowKeysTurnAndMoveTheViewWithoutMarkingIt) {
  Pump();
  Key(XK_Left, true);
  Key(XK_Left, false);
  const RotationRecord& cam = rec->Rotation.Camera[0];
  EXPECT_GT(fabsf(cam.quat.current[1]), 0.001f) << "Left turns the camera about y";
  EXPECT_EQ(cam.update, 0);
  rec->Scale.Object[0].value = 2.0f;
  float x = rec->Translation.Object[0].x, z = rec->Translation.Object[0].z;
  Key(XK_Up, true);
  Key(XK_Up, false);
  // Along the camera's depth axis (mat[0][2], mat[1][2], mat[2][2]) by 0.02 times the scale.
  EXPECT_NEAR(rec->Translation.Object[0].x - x, cam.mat[0][2] * 0.04f, 1e-6f);
  EXPECT_NEAR(rec->Translation.Object[0].z - z, cam.mat[2][2] * 0.04f, 1e-6f);
  EXPECT_GT(fabsf(rec->Translation.Object[0].z - z), 0.03f);
  EXPECT_EQ(rec->Translation.Object[0].update, 0);
}

// The cursor the server shows for the pointer's window.
struct ShownCursor {
  int xhot, yhot, width, height;
  int red, transparent, other;  // pixel counts
  std::vector<unsigned long> pixels;
};
ShownCursor Shown(Display* d) {
  ShownCursor s{};
  XFixesCursorImage* img = XFixesGetCursorImage(d);
  if (!img) return s;
  s.xhot = img->xhot;
  s.yhot = img->yhot;
  s.width = img->width;
  s.height = img->height;
  for (int i = 0; i < img->width * img->height; i++) {
    unsigned long p = img->pixels[i] & 0xffffffffUL;
    s.pixels.push_back(p);
    if (p == 0xffff0000UL)
      s.red++;
    else if ((p >> 24) == 0)
      s.transparent++;
    else
      s.other++;
  }
  XFree(img);
  return s;
}

TEST_F(NavTest, EachPointerModesCursorHasItsHotSpot) {
  struct Case {
    const char* what;
    XtCallbackProc cb;
    int navigation, xhot, yhot;
  } cases[] = {
      {"rotate object", RotateObjectCB, PM_ROTATE_OBJECT, 16, 16},
      {"rotate camera", RotateCameraCB, PM_ROTATE_CAMERA, 16, 16},
      {"rotate focal", RotateFocalCB, PM_ROTATE_FOCAL, 16, 16},
      {"translate xy", TranslateXYCB, PM_TRANSLATE_XY, 16, 16},
      {"translate z", TranslateZCB, PM_TRANSLATE_Z, 16, 7},
      {"scale", ScaleObjectCB, PM_SCALE_OBJECT, 16, 16},
      {"walk", WalkCB, PM_WALK, 16, 2},
  };
  std::set<std::vector<unsigned long>> images;
  for (const Case& c : cases) {
    c.cb(nullptr, rec, nullptr);
    PumpX();
    EXPECT_EQ(rec->Navigation, c.navigation) << c.what;
    ShownCursor s = Shown(display);
    EXPECT_EQ(s.width, 32) << c.what;
    EXPECT_EQ(s.height, 32) << c.what;
    EXPECT_EQ(s.xhot, c.xhot) << c.what;
    EXPECT_EQ(s.yhot, c.yhot) << c.what;
    // Drawn in pure red; the bitmap is its own mask.
    EXPECT_GT(s.red, 40) << c.what;
    EXPECT_GT(s.transparent, 300) << c.what;
    EXPECT_EQ(s.other, 0) << c.what;
    images.insert(s.pixels);
  }
  EXPECT_EQ(images.size(), 5u) << "the three rotations share one cursor, the rest differ";

  // Pick mode shows the parent's cursor, none of ours.
  PickCB(nullptr, rec, nullptr);
  PumpX();
  EXPECT_EQ(rec->Navigation, PM_PICK);
  ShownCursor pick = Shown(display);
  EXPECT_EQ(pick.red, 0);
  EXPECT_EQ(images.count(pick.pixels), 0u);

  // A held modifier overrides the pointer mode's cursor until it is released.
  RotateObjectCB(nullptr, rec, nullptr);
  Key(XK_Control_L, true);
  EXPECT_EQ(Shown(display).yhot, 7) << "Control shows the Z cursor";
  Key(XK_Alt_L, true);
  ShownCursor scale = Shown(display);
  ScaleObjectCB(nullptr, rec, nullptr);
  PumpX();
  EXPECT_EQ(scale.pixels, Shown(display).pixels) << "Alt shows the Scale cursor";
  RotateObjectCB(nullptr, rec, nullptr);
  Key(XK_Alt_L, false);
  Key(XK_Control_L, false);
  EXPECT_EQ(rec->Modifiers, 0);
  ShownCursor back = Shown(display);
  EXPECT_EQ(back.xhot, 16);
  EXPECT_EQ(back.yhot, 16);
  EXPECT_NE(back.pixels, scale.pixels);
}

}  // namespace

namespace {
// What the drawing window shows, as 32-bit pixels.
std::vector<uint32_t> Grab(Display* d, Window w, int width, int height) {
  std::vector<uint32_t> px;
  XImage* img = XGetImage(d, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!img) return px;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) px.push_back(uint32_t(XGetPixel(img, x, y)) & 0xFFFFFFu);
  XDestroyImage(img);
  return px;
}

// A scene document as a browser delivers it: a lopsided shape, so any turn shows.
std::string LopsidedScene() {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Words tris;
  tris.c({230, 30, 30, 255}).n(0, 0, 1).v(-1.5f, -1, 0).v(1.5f, -1, 0).v(-1.5f, 1.2f, 0);
  tris.c({30, 30, 230, 255}).n(0, 0, 1).v(0.2f, 0.2f, 0.8f).v(1.2f, 0.2f, 0.8f).v(0.2f, 1.2f, 0.8f);
  w.FaceSet(2 /* triangles */, 0x0A /* a colour and a normal per face */, tris);
  return w.str();
}
}  // namespace

TEST_F(NavTest, DragTurnsTheScenesPicture) {
  std::string doc = LopsidedScene();
  NPStream stream{};
  stream.url = "file:///lopsided.qel";
  stream.end = uint32(doc.size());
  uint16 stype = NP_NORMAL;
  ASSERT_EQ(NPP_NewStream(&npp, const_cast<char*>("application/x-quelmar"), &stream, 0, &stype),
            NPERR_NO_ERROR);
  ASSERT_EQ(NPP_Write(&npp, &stream, 0, int32(doc.size()), doc.data()), int32(doc.size()));
  NPP_DestroyStream(&npp, &stream, NPRES_DONE);
  RunFor(400);
  std::vector<uint32_t> before = Grab(display, rec->Inline.window, kWidth, kHeight);
  ASSERT_FALSE(before.empty());
  uint32_t background = before[0];
  int drawn = 0;
  for (uint32_t p : before) drawn += p != background;
  ASSERT_GT(drawn, 500) << "the scene was painted";

  Drag(200, 100, 290, 130);
  RunFor(400);
  std::vector<uint32_t> after = Grab(display, rec->Inline.window, kWidth, kHeight);
  ASSERT_EQ(after.size(), before.size());
  int changed = 0;
  for (size_t i = 0; i < after.size(); i++) changed += after[i] != before[i];
  EXPECT_GT(changed, 300) << "the turned scene looks different";
  EXPECT_EQ(rec->Rotation.Object[0].update, 0) << "the redraw handler sent the pose";
}
