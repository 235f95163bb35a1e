// The decisions of navigation without an X server: the mode of a press or a drag, the
// effect of one drag step on the current tool's pose, the spin on release, the fold of
// old-style stereo, the cursor choice, the key table, and the home view.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <X11/keysym.h>

#include "GLquat.h"
#include "coretest.h"
#include "npcamera.h"
#include "npdraw.h"
#include "npxnav.h"

namespace {

constexpr int S = MOD_SHIFT, C = MOD_CONTROL, A = MOD_ALT;

TEST(NavigationMode, ByButtonModifiersPointerModeAndPhase) {
  struct Case {
    int button, modifiers, navigation;
    bool press;
    int mode;
  } cases[] = {
      // Button 1 follows the pointer mode unless a modifier overrides it.
      {1, 0, PM_ROTATE_OBJECT, true, PM_ROTATE_OBJECT},
      {1, 0, PM_WALK, true, PM_WALK},
      {1, 0, PM_PICK, true, PM_PICK},
      {1, 0, PM_SCALE_FOCAL, false, PM_SCALE_FOCAL},
      {1, S, PM_ROTATE_OBJECT, true, PM_TRANSLATE_XY},
      {1, C, PM_ROTATE_OBJECT, true, PM_TRANSLATE_Z},
      {1, A, PM_ROTATE_OBJECT, true, PM_SCALE_OBJECT},
      {1, S | C, PM_WALK, true, PM_SCALE_OBJECT},
      {1, S | A, PM_ROTATE_CAMERA, false, PM_SCALE_OBJECT},
      // Control and Alt pick on the press but scale while dragging (Alt wins).
      {1, C | A, PM_ROTATE_OBJECT, true, PM_PICK},
      {1, C | A, PM_ROTATE_OBJECT, false, PM_SCALE_OBJECT},
      {1, S | C | A, PM_TRANSLATE_Z, true, PM_PICK},
      {1, S | C | A, PM_TRANSLATE_Z, false, PM_SCALE_OBJECT},
      {1, S, PM_ROTATE_OBJECT, false, PM_TRANSLATE_XY},
      {1, C, PM_ROTATE_OBJECT, false, PM_TRANSLATE_Z},
      // Button 2 rotates the camera in walk mode, the object otherwise; Control picks on the
      // press only.
      {2, 0, PM_WALK, true, PM_ROTATE_CAMERA},
      {2, 0, PM_WALK, false, PM_ROTATE_CAMERA},
      {2, 0, PM_TRANSLATE_XY, true, PM_ROTATE_OBJECT},
      {2, 0, PM_ROTATE_CAMERA, false, PM_ROTATE_OBJECT},
      {2, S | A, PM_TRANSLATE_Z, false, PM_ROTATE_OBJECT},
      {2, C, PM_WALK, true, PM_PICK},
      {2, C, PM_WALK, false, PM_ROTATE_CAMERA},
      {2, C, PM_ROTATE_OBJECT, false, PM_ROTATE_OBJECT},
      // Other buttons navigate nothing.
      {3, 0, PM_ROTATE_OBJECT, true, -1},
      {4, C | A, PM_ROTATE_OBJECT, true, -1},
      {0, 0, PM_ROTATE_OBJECT, false, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NavigationModeFor(c.button, c.modifiers, c.navigation, c.press), c.mode)
        << "button " << c.button << " modifiers " << c.modifiers << " pointer mode "
        << c.navigation << (c.press ? " press" : " drag");
}

// A tool's pose with the camera turned 120 degrees about (1, 1, 1): its matrix maps
// x to y, y to z, z to x, so a transposed matrix moves along other axes.
struct Pose {
  RotationRecord object{}, camera{}, focal{};
  TranslationRecord translation{};
  ScaleRecord scale{1.0f, 0};
  float move[2] = {-7.0f, -7.0f};
  Pose() {
    for (RotationRecord* r : {&object, &camera, &focal}) {
      trackball(r->quat.current, 0, 0, 0, 0);
      build_rotmatrix(r->mat, r->quat.current);
    }
    const float q[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    memcpy(camera.quat.current, q, sizeof q);
    build_rotmatrix(camera.mat, camera.quat.current);
  }
  ToolPose records() { return {&object, &camera, &focal, &translation, &scale}; }
};

// The rotation angle of a trackball quaternion (x, y, z, w).
float Angle(const float q[4]) { return 2.0f * acosf(fminf(1.0f, fabsf(q[3]))); }

TEST(MotionEffect, TranslationFollowsTheCameraRowsAndTheWindowsSides) {
  Pose p;
  ASSERT_NEAR(p.camera.mat[0][2], 1.0f, 1e-6f);
  ASSERT_NEAR(p.camera.mat[1][0], 1.0f, 1e-6f);
  ASSERT_NEAR(p.camera.mat[2][1], 1.0f, 1e-6f);
  // 400 x 100: a drag of 40 px right and 10 px up is a tenth of the width and of the height.
  struct Case {
    const char* what;
    int mode;
    PointerMotion m;
    float x, y, z;
  } cases[] = {
      {"xy: right and up", PM_TRANSLATE_XY, {200, 50, 240, 40, 100, 60, 400, 100}, 0.0f, 0.1f,
       0.1f},
      {"xy: left only", PM_TRANSLATE_XY, {200, 50, 120, 50, 100, 60, 400, 100}, 0.0f, -0.2f, 0.0f},
      // The depth step of 10 px up is divided by the width of 400.
      {"z: up", PM_TRANSLATE_Z, {200, 50, 260, 40, 100, 60, 400, 100}, 0.025f, 0.0f, 0.0f},
      {"z: down", PM_TRANSLATE_Z, {200, 50, 200, 90, 100, 60, 400, 100}, -0.1f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    Pose q;
    EXPECT_EQ(ApplyMotion(c.mode, c.m, 0.0f, q.records(), q.move), MOTION_MOVED) << c.what;
    EXPECT_NEAR(q.translation.x, c.x, 1e-6f) << c.what;
    EXPECT_NEAR(q.translation.y, c.y, 1e-6f) << c.what;
    EXPECT_NEAR(q.translation.z, c.z, 1e-6f) << c.what;
    EXPECT_EQ(q.translation.update, 1) << c.what;
    EXPECT_EQ(q.scale.value, 1.0f) << c.what;
    EXPECT_EQ(q.scale.update, 0) << c.what;
    // The drag offset since the press: a quarter of the window per window side.
    EXPECT_FLOAT_EQ(q.move[0], float(c.m.xfirst - c.m.x) * 0.25f / 400.0f) << c.what;
    EXPECT_FLOAT_EQ(q.move[1], float(c.m.yfirst - c.m.y) * 0.25f / 100.0f) << c.what;
  }
}

TEST(MotionEffect, ScaleFactorsAndTheFactorsThatAreRefused) {
  struct Case {
    int x0, x;
    float scale;  // after the step, from 2
    MotionOutcome outcome;
  } cases[] = {
      {200, 100, 2.5f, MOTION_MOVED},    // 100 px left of 400: x 1.25
      {200, 300, 1.5f, MOTION_MOVED},    // 100 px right: x 0.75
      {300, -100, 4.0f, MOTION_MOVED},   // a whole width left: x 2
      {0, 399, 0.005f, MOTION_MOVED},    // almost a whole width right: x 1/400
      {0, 400, 2.0f, MOTION_IGNORED},    // a whole width right: x 0, refused
      {0, 500, 2.0f, MOTION_IGNORED},    // beyond: a negative factor, refused
  };
  for (const Case& c : cases) {
    Pose q;
    q.scale.value = 2.0f;
    PointerMotion m{c.x0, 50, c.x, 50, 0, 0, 400, 100};
    EXPECT_EQ(ApplyMotion(PM_SCALE_OBJECT, m, 0.0f, q.records(), q.move), c.outcome) << c.x;
    EXPECT_NEAR(q.scale.value, c.scale, 1e-6f) << c.x0 << " to " << c.x;
    EXPECT_EQ(q.scale.update, c.outcome == MOTION_MOVED ? 1 : 0) << c.x0 << " to " << c.x;
    EXPECT_EQ(q.translation.update, 0);
  }
}

TEST(MotionEffect, RotationsTurnTheirOwnRecordAboutTheDragsAxis) {
  struct Case {
    int mode;
    RotationRecord Pose::*turned;
  } cases[] = {
      {PM_ROTATE_OBJECT, &Pose::object},
      {PM_ROTATE_CAMERA, &Pose::camera},
      {PM_ROTATE_FOCAL, &Pose::focal},
  };
  for (const Case& c : cases) {
    // 40 px right in a width of 400 and 10 px up in a height of 100 are the same fraction
    // of the window, so they turn by the same angle, about y and about x.
    Pose h, v;
    Pose before;
    PointerMotion right{200, 50, 240, 50, 200, 50, 400, 100};
    PointerMotion up{200, 50, 200, 40, 200, 50, 400, 100};
    ASSERT_EQ(ApplyMotion(c.mode, right, 0.0f, h.records(), h.move), MOTION_ROTATED);
    ASSERT_EQ(ApplyMotion(c.mode, up, 0.0f, v.records(), v.move), MOTION_ROTATED);
    const RotationRecord& rh = h.*c.turned;
    const RotationRecord& rv = v.*c.turned;
    EXPECT_GT(Angle(rh.quat.last), 0.1f) << c.mode;
    EXPECT_NEAR(Angle(rh.quat.last), Angle(rv.quat.last), 1e-5f) << c.mode;
    EXPECT_NEAR(rh.quat.last[0], 0.0f, 1e-6f);
    EXPECT_GT(fabsf(rh.quat.last[1]), 0.05f) << "a horizontal drag turns about y";
    EXPECT_GT(fabsf(rv.quat.last[0]), 0.05f) << "a vertical drag turns about x";
    EXPECT_NEAR(rv.quat.last[1], 0.0f, 1e-6f);
    EXPECT_EQ(rh.update, 1);
    // The step is added to the rotation the record had, and the matrix follows.
    float expect[4];
    add_quats(rh.quat.last, (before.*c.turned).quat.current, expect);
    float mat[4][4];
    build_rotmatrix(mat, expect);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(rh.quat.current[i], expect[i], 1e-6f);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) EXPECT_NEAR(rh.mat[i][j], mat[i][j], 1e-6f);
    // The other rotations stay as they were.
    for (RotationRecord Pose::*other : {&Pose::object, &Pose::camera, &Pose::focal}) {
      if (other == c.turned) continue;
      EXPECT_EQ(memcmp(&(h.*other), &(before.*other), sizeof(RotationRecord)), 0) << c.mode;
    }
  }
}

TEST(MotionEffect, WalkSetsTheYawStepFromThePressPoint) {
  Pose slow, fast;
  // 100 px right of a press at the centre; the frame time scales the step.
  PointerMotion m{260, 50, 300, 50, 200, 80, 400, 100};
  Pose before;
  EXPECT_EQ(ApplyMotion(PM_WALK, m, 0.0f, slow.records(), slow.move), MOTION_WALK);
  EXPECT_EQ(ApplyMotion(PM_WALK, m, 0.9f, fast.records(), fast.move), MOTION_WALK);
  EXPECT_NEAR(slow.camera.quat.last[0], 0.0f, 1e-6f);
  EXPECT_GT(fabsf(slow.camera.quat.last[1]), 0.01f) << "a yaw about y";
  EXPECT_NEAR(slow.camera.quat.last[2], 0.0f, 1e-6f);
  EXPECT_GT(Angle(fast.camera.quat.last), 5.0f * Angle(slow.camera.quat.last));
  // The step is measured from the press, not from the previous position.
  Pose other, farther;
  PointerMotion fromElsewhere{210, 70, 300, 50, 200, 80, 400, 100};
  PointerMotion laterPress{260, 50, 300, 50, 280, 80, 400, 100};
  ApplyMotion(PM_WALK, fromElsewhere, 0.0f, other.records(), other.move);
  ApplyMotion(PM_WALK, laterPress, 0.0f, farther.records(), farther.move);
  EXPECT_EQ(memcmp(other.camera.quat.last, slow.camera.quat.last, 16), 0);
  EXPECT_LT(Angle(farther.camera.quat.last), 0.5f * Angle(slow.camera.quat.last));
  // Only the step is set: the walk timer turns and moves, and marks what it changes.
  EXPECT_EQ(memcmp(slow.camera.quat.current, before.camera.quat.current, 16), 0);
  EXPECT_EQ(slow.camera.update, 0);
  EXPECT_EQ(slow.translation.update, 0);
  EXPECT_FLOAT_EQ(slow.move[1], 30.0f * 0.25f / 100.0f);
}

TEST(MotionEffect, ModesWithoutADragEffectAndEmptyTargetsChangeNothing) {
  struct Case {
    const char* what;
    int mode;
    int w, h;
    bool moveSet;
  } cases[] = {
      {"pick", PM_PICK, 400, 100, true},
      {"scale focal", PM_SCALE_FOCAL, 400, 100, true},
      {"unknown mode", 42, 400, 100, true},
      {"rotate, no width", PM_ROTATE_OBJECT, 0, 100, false},
      {"rotate, no height", PM_ROTATE_CAMERA, 400, 0, false},
      {"xy, negative width", PM_TRANSLATE_XY, -5, 100, false},
      {"z, no width", PM_TRANSLATE_Z, 0, 0, false},
      {"scale, no width", PM_SCALE_OBJECT, 0, 100, false},
      {"walk, no height", PM_WALK, 400, 0, false},
  };
  for (const Case& c : cases) {
    Pose q, before;
    PointerMotion m{200, 50, 240, 30, 100, 60, c.w, c.h};
    EXPECT_EQ(ApplyMotion(c.mode, m, 0.0f, q.records(), q.move), MOTION_IGNORED) << c.what;
    EXPECT_EQ(memcmp(&q.object, &before.object, sizeof q.object), 0) << c.what;
    EXPECT_EQ(memcmp(&q.camera, &before.camera, sizeof q.camera), 0) << c.what;
    EXPECT_EQ(memcmp(&q.focal, &before.focal, sizeof q.focal), 0) << c.what;
    EXPECT_EQ(memcmp(&q.translation, &before.translation, sizeof q.translation), 0) << c.what;
    EXPECT_EQ(memcmp(&q.scale, &before.scale, sizeof q.scale), 0) << c.what;
    EXPECT_EQ(q.move[0] != -7.0f, c.moveSet) << c.what;
    EXPECT_TRUE(isfinite(q.move[0]) && isfinite(q.move[1])) << c.what;
  }
}

TEST(Keys, UpAndDownStepAlongTheCameraDepthAxisByTheScale) {
  Pose p;  // depth axis (mat[0][2], mat[1][2], mat[2][2]) = (1, 0, 0)
  StepAlongView(p.translation, p.camera, 1.0f, 0.02f);
  EXPECT_NEAR(p.translation.x, 0.02f, 1e-7f);
  StepAlongView(p.translation, p.camera, 3.0f, -0.02f);
  EXPECT_NEAR(p.translation.x, -0.04f, 1e-7f);
  EXPECT_NEAR(p.translation.y, 0.0f, 1e-7f);
  EXPECT_NEAR(p.translation.z, 0.0f, 1e-7f);
  EXPECT_EQ(p.translation.update, 0);
}

TEST(Keys, Table) {
  struct Case {
    KeySym key;
    KeyAction action;
    int bit;
  } cases[] = {
      {XK_g, KA_OPENGL_INFO, 0},        {XK_r, KA_RENDER_STAT, 0},
      {XK_t, KA_TRANSFER_STAT, 0},      {XK_G, KA_NONE, 0},
      {XK_Escape, KA_FULLSCREEN_END, 0}, {XK_End, KA_FULLSCREEN_END, 0},
      {XK_F6, KA_FULLSCREEN_END, 0},    {XK_Home, KA_HOME, 0},
      {XK_F5, KA_HOME, 0},              {XK_Left, KA_TURN_LEFT, 0},
      {XK_Right, KA_TURN_RIGHT, 0},     {XK_Up, KA_FORWARD, 0},
      {XK_Down, KA_BACKWARD, 0},        {XK_Prior, KA_PREVIOUS_CAMERA, 0},
      {XK_Next, KA_NEXT_CAMERA, 0},     {XK_F1, KA_FULLSCREEN_STEREO, 0},
      {XK_F3, KA_FULLSCREEN_STEREO, 0}, {XK_F2, KA_RESET_CAMERA_ROTATION, 0},
      {XK_F4, KA_FULLSCREEN_MONO, 0},   {XK_F7, KA_FULLSCREEN_LEFT, 0},
      {XK_F8, KA_FULLSCREEN_RIGHT, 0},  {XK_F9, KA_SAVE, 0},
      {XK_F10, KA_NONE, 0},             {XK_a, KA_NONE, 0},
      {XK_Shift_L, KA_MODIFIER, S},     {XK_Control_L, KA_MODIFIER, C},
      {XK_Alt_L, KA_MODIFIER, A},       {XK_Shift_R, KA_NONE, 0},
      {XK_Control_R, KA_NONE, 0},       {XK_Alt_R, KA_NONE, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyActionFor(c.key), c.action) << c.key;
    EXPECT_EQ(ModifierBitOf(c.key), c.bit) << c.key;
  }
}

struct timeval At(double seconds) {
  struct timeval t;
  t.tv_sec = time_t(seconds);
  t.tv_usec = suseconds_t(lround((seconds - double(t.tv_sec)) * 1e6));
  return t;
}

TEST(Spin, OnReleaseFromTheAgesOfPressAndLastMotion) {
  const double now = 1000.0;
  struct Case {
    int navigation;
    double pressAgo, moveAgo;
    SpinStart spin;
  } cases[] = {
      {PM_ROTATE_OBJECT, 0.6, 0.1, SPIN_OBJECT},
      {PM_ROTATE_OBJECT, 0.5, 0.0, SPIN_OBJECT},    // held exactly 0.5 s
      {PM_ROTATE_OBJECT, 0.499, 0.0, SPIN_NONE},    // a drag of less than 0.5 s
      {PM_ROTATE_OBJECT, 3.0, 0.499, SPIN_OBJECT},
      {PM_ROTATE_OBJECT, 3.0, 0.5, SPIN_NONE},      // paused before the release
      {PM_ROTATE_OBJECT, 3.0, 1000.0, SPIN_NONE},   // never rotated
      {PM_ROTATE_CAMERA, 0.6, 0.1, SPIN_CAMERA},
      {PM_ROTATE_CAMERA, 0.2, 0.1, SPIN_NONE},
      {PM_ROTATE_FOCAL, 0.6, 0.1, SPIN_NONE},
      {PM_TRANSLATE_XY, 0.6, 0.1, SPIN_NONE},
      {PM_WALK, 0.6, 0.1, SPIN_NONE},
      {PM_PICK, 0.6, 0.1, SPIN_NONE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SpinOnRelease(c.navigation, At(now), At(now - c.pressAgo), At(now - c.moveAgo)),
              c.spin)
        << "mode " << c.navigation << " press " << c.pressAgo << " s, motion " << c.moveAgo
        << " s before the release";
}

TEST(Stereo, FoldIntoTheUpperImage) {
  // Upper image rows 0..479, gap 480..511, lower image from 512.
  struct Case {
    int y, folded;
  } cases[] = {{0, 0}, {479, 479}, {480, 479}, {500, 479}, {511, 479},
               {512, 0}, {700, 188}, {991, 479}};
  for (const Case& c : cases) EXPECT_EQ(FoldStereoY(c.y, 480, 512), c.folded) << c.y;
}

TEST(Stereo, TargetsExtentAndYFoldOnlyInOldStyleStereo) {
  QelGlobalRecord saved = qelGlobal;
  qelGlobal.stereoWidth = 640;
  qelGlobal.stereoHeight = 480;
  qelGlobal.stereoOffset = 512;
  WNDPROP t{};
  t.width = 1280;
  t.height = 1024;
  struct Case {
    int stereo, oldStyle;
    int w, h, y600;
  } cases[] = {
      {0, 0, 1280, 1024, 600}, {1, 0, 1280, 1024, 600}, {0, 1, 1280, 1024, 600},
      {1, 1, 640, 480, 88},
  };
  for (const Case& c : cases) {
    t.stereo = c.stereo;
    qelGlobal.stereoOldStyle = c.oldStyle;
    int w = 0, h = 0;
    NavigationExtent(&t, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(NavigationY(&t, 600), c.y600);
  }
  qelGlobal = saved;
}

TEST(Cursor, FromModifiersThenPointerMode) {
  struct Case {
    int modifiers, navigation;
    NavCursor cursor;
  } cases[] = {
      {0, PM_PICK, NC_NONE},          {0, PM_ROTATE_OBJECT, NC_ROTATE},
      {0, PM_ROTATE_CAMERA, NC_ROTATE}, {0, PM_ROTATE_FOCAL, NC_ROTATE},
      {0, PM_TRANSLATE_XY, NC_XY},    {0, PM_TRANSLATE_Z, NC_Z},
      {0, PM_SCALE_OBJECT, NC_SCALE}, {0, PM_SCALE_FOCAL, NC_SCALE},
      {0, PM_WALK, NC_WALK},          {0, 9, NC_KEEP},
      {0, -1, NC_KEEP},               {S, PM_PICK, NC_XY},
      {C, PM_WALK, NC_Z},             {S | C, PM_PICK, NC_SCALE},
      {A, PM_ROTATE_OBJECT, NC_SCALE}, {A | S, PM_TRANSLATE_Z, NC_SCALE},
      {C | A, 9, NC_SCALE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NavigationCursor(c.modifiers, c.navigation), c.cursor)
        << c.modifiers << " " << c.navigation;
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartPlugin();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    rec = Record(&npp);
    ASSERT_NE(rec, nullptr);
  }
  void TearDown() override { NPP_Destroy(&npp, nullptr); }
  NPP_t npp{};
  PluginInstance* rec = nullptr;
};

void Turn(RotationRecord& r, float angle) {
  float axis[3] = {0.3f, 0.5f, 0.8f};
  axis_to_quat(axis, angle, r.quat.current);
  build_rotmatrix(r.mat, r.quat.current);
  r.update = 0;
}

TEST_F(CameraTest, HomeGivesTheIdentityPoseScaleOneAndTheDefaultCamera) {
  Turn(rec->Rotation.Object[0], 0.7f);
  Turn(rec->Rotation.Camera[0], 1.1f);
  Turn(rec->Rotation.Focal[0], -0.4f);
  Turn(rec->Rotation.Object[2], 0.9f);
  rec->Translation.Object[0] = {1.0f, -2.0f, 3.0f, 0};
  rec->Scale.Object[0] = {2.5f, 0};
  rec->Scale.Object[2] = {4.0f, 0};
  rec->MaxCamera = 4;
  rec->Camera = 3;
  rec->PlayCameras = rec->AnimateObject = rec->AnimateCamera = 1;
  rec->AnimateWalk = rec->AnimateFocal = 1;
  ViewHome(rec);
  const float identity[4] = {0, 0, 0, 1};
  for (RotationRecord* r :
       {&rec->Rotation.Object[0], &rec->Rotation.Camera[0], &rec->Rotation.Focal[0]}) {
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(r->quat.current[i], identity[i]);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) EXPECT_FLOAT_EQ(r->mat[i][j], i == j ? 1.0f : 0.0f);
    EXPECT_EQ(r->update, 1);
  }
  EXPECT_EQ(rec->Translation.Object[0].x, 0.0f);
  EXPECT_EQ(rec->Translation.Object[0].y, 0.0f);
  EXPECT_EQ(rec->Translation.Object[0].z, 0.0f);
  EXPECT_EQ(rec->Translation.Object[0].update, 1);
  EXPECT_EQ(rec->Scale.Object[0].value, 1.0f);
  EXPECT_EQ(rec->Scale.Object[0].update, 1);
  EXPECT_EQ(rec->Camera, 0);
  EXPECT_EQ(rec->PlayCameras, 0);
  EXPECT_EQ(rec->AnimateObject, 0);
  EXPECT_EQ(rec->AnimateCamera, 0);
  EXPECT_EQ(rec->AnimateWalk, 0);
  EXPECT_EQ(rec->AnimateFocal, 1) << "a focal spin is not the home view's";
  // Only the scene's pose goes home; a tool keeps its own.
  EXPECT_EQ(rec->Scale.Object[2].value, 4.0f);
  EXPECT_NE(rec->Rotation.Object[2].quat.current[3], 1.0f);
}

TEST_F(CameraTest, ResetCameraRotationRestoresTheSavedRecord) {
  Turn(rec->Rotation.SaveCamera, 0.6f);
  rec->Rotation.SaveCamera.update = 0;
  Turn(rec->Rotation.Camera[0], -1.3f);
  ResetCameraRotation(rec);
  EXPECT_EQ(memcmp(rec->Rotation.Camera[0].quat.current, rec->Rotation.SaveCamera.quat.current,
                   sizeof(float[4])),
            0);
  EXPECT_EQ(memcmp(rec->Rotation.Camera[0].mat, rec->Rotation.SaveCamera.mat, sizeof(float[16])),
            0);
  EXPECT_EQ(rec->Rotation.Camera[0].update, 1);
}

TEST_F(CameraTest, CameraSelectionClampsAndTakesValidSteps) {
  rec->MaxSubCamera = 4;
  struct Case {
    int maxCamera, camera, subCamera;
    int nr, sub;
    int cameraAfter, subAfter;
  } cases[] = {
      {3, 1, 2, 2, 0, 2, 0},  {3, 1, 2, 7, 1, 3, 1},  {3, 2, 1, -1, 3, 2, 3},
      {3, 2, 1, 1, 4, 1, 1},  {3, 2, 1, 1, -1, 1, 1}, {0, 0, 2, 5, 0, 0, 2},
  };
  for (const Case& c : cases) {
    rec->MaxCamera = c.maxCamera;
    rec->Camera = c.camera;
    rec->SubCamera = c.subCamera;
    ViewSubCameraNr(rec, c.nr, c.sub);
    EXPECT_EQ(rec->Camera, c.cameraAfter) << c.nr << "/" << c.sub;
    EXPECT_EQ(rec->SubCamera, c.subAfter) << c.nr << "/" << c.sub;
  }
  ViewHome(nullptr);  // nothing for a null instance
  ViewSubCameraNr(nullptr, 1, 0);
  ResetCameraRotation(nullptr);
}

}  // namespace
