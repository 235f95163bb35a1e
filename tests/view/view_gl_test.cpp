// The view set-up in a real OpenGL context: filters, camera choice, projections, stereo
// strips, the model transform and the matrix stack.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include "coretest.h"
#include "gltestutil.h"
#include "npdraw.h"
#include "npview.h"

namespace {

// Holds the values that a CameraEntry only points at, so a registered Cam has to outlive every
// InitView call that may read it.
struct Cam {
  unsigned char perspective;
  float orient[4];
  float position[3];
  float focal;
  float height;
};

class ViewTest : public ::testing::Test {
 protected:
  // The extra glPushMatrix gives the first InitView a matrix to pop, since each pass pops what the
  // one before it pushed. If an assertion fails before r is set, r stays null, which TearDown
  // checks.
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    dpy = gl.display();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    StartPlugin();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    r = Record(&npp);
    t = &r->Inline;
    t->width = 200;
    t->height = 100;
    t->display = dpy;
  }
  void TearDown() override {
    if (r) NPP_Destroy(&npp, nullptr);
  }
  // Stores pointers into c rather than copies, so later changes to c show through the entry.
  // MaxCamera only grows here, whatever the order of registration.
  void Register(int nr, Cam& c) {
    CameraEntry& e = r->Cameras[nr];
    e.name = const_cast<char*>("cam");
    e.perspective = &c.perspective;
    e.Orient = c.orient;
    e.Position = c.position;
    e.focalDistance = &c.focal;
    e.height = &c.height;
    if (nr > r->MaxCamera) r->MaxCamera = nr;
  }
  void Projection(float m[16]) { glGetFloatv(GL_PROJECTION_MATRIX, m); }

  // The 1100 rows leave room for both strips of the old-style stereo test: eye 1's strip starts at
  // row 512 and is 480 high, so it ends at row 991.
  GLTestWindow gl{200, 1100};
  Display* dpy = nullptr;
  NPP_t npp{};
  PluginInstance* r = nullptr;
  WNDPROP* t = nullptr;
};

}  // namespace

TEST_F(ViewTest, TextureFilters) {
  GLuint tex;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  r->TextureQuality = 2;
  InitView(t, 0, 0, 0, 1, 0);
  GLint min = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  EXPECT_EQ(min, GL_LINEAR_MIPMAP_LINEAR);
  // GL_NEAREST serves as a marker: it differs from what quality 2 sets, so finding it again shows
  // that quality 5 wrote no filter.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  r->TextureQuality = 5;
  InitView(t, 0, 0, 0, 1, 0);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  EXPECT_EQ(min, GL_NEAREST) << "an unknown quality leaves the filters";
  glDeleteTextures(1, &tex);
}

TEST_F(ViewTest, CameraChoiceAndProjection) {
  // Static because the camera entries keep pointers into the array, and TearDown destroys the
  // instance after this function has returned. Element 0 stays unused, as scene cameras count from
  // 1.
  static Cam cams[4];
  for (int i = 1; i <= 3; i++) {
    // The x position equals the camera's number, so Position[0] tells which camera InitView took.
    cams[i] = {1, {0, 0, 1, 0}, {float(i), 0, 20}, 20, 0.785398f};
    Register(i, cams[i]);
  }
  r->Camera = 0;
  InitView(t, 0, 0, 0, 1, 0);
  EXPECT_EQ(r->Camera, 1) << "scene cameras replace the default camera";
  EXPECT_FLOAT_EQ(t->Position[0], 1.0f);
  EXPECT_FLOAT_EQ(t->focalDistance, 20.0f);

  float before[16], after[16];
  Projection(before);
  r->Camera = 7;  // beyond the scene's cameras
  r->MaxCamera = 3;
  InitView(t, 0, 0, 0, 1, 0);
  Projection(after);
  for (int i = 0; i < 16; i++) EXPECT_EQ(before[i], after[i]) << "projection kept";
  EXPECT_EQ(r->Camera, 7);

  // A flight halfway from the last camera back to camera 1.
  r->Camera = 3;
  // Step 2 of 4 is half the way: x runs from 3 at camera 3 to 1 at camera 1 and gives 2, while z
  // is 20 at both ends.
  r->MaxSubCamera = 4;
  r->SubCamera = 2;
  InitView(t, 0, 0, 0, 1, 0);
  EXPECT_NEAR(t->Position[0], 2.0f, 1e-5);
  EXPECT_NEAR(t->Position[2], 20.0f, 1e-5);
}

// The camera's height of 10 spans the window vertically, and the 2:1 window widens that to 20
// horizontally. An element 15 of 1 marks a parallel projection; a perspective matrix has 0 there.
TEST_F(ViewTest, OrthographicCamera) {
  static Cam c = {0, {0, 0, 1, 0}, {0, 0, 10}, 10, 10};
  Register(1, c);
  r->Camera = 1;
  t->width = 200, t->height = 100;
  InitView(t, 0, 0, 0, 1, 0);
  float m[16];
  Projection(m);
  EXPECT_NEAR(m[0], 2.0f / 20.0f, 1e-6) << "spans -10 to 10 horizontally";
  EXPECT_NEAR(m[5], 2.0f / 10.0f, 1e-6) << "spans -5 to 5 vertically";
  EXPECT_NEAR(m[15], 1.0f, 1e-6);
}

TEST_F(ViewTest, OldStyleStereoEyeOneKeepsTheWindow) {
  qelGlobal.stereoOldStyle = 1;
  qelGlobal.stereoOffset = 512;
  qelGlobal.stereoHeight = 480;
  t->width = 200, t->height = 1100;
  // White background against the red clear below makes the green byte decisive: 255 means InitView
  // cleared the pixel, 0 means the red survived.
  r->BackgroundColor[0] = r->BackgroundColor[1] = r->BackgroundColor[2] = 1;
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  InitView(t, 0, 1, 0, 1, 0);  // eye 0 clears the whole window to white
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[1], 0);
  EXPECT_EQ(vp[3], 480);
  // glClear ignores the viewport, so this paints both strips red, not just the one of eye 0.
  glClearColor(1, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  InitView(t, 1, 1, 0, 1, 0);
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[1], 512);
  EXPECT_EQ(vp[3], 480);
  unsigned char px[4];
  glReadPixels(10, 600, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0) << "eye 1's first pass does not clear the window again";
  // A further accumulation pass of eye 1 clears its own strip only.
  t->AccSampleNumber = 1;
  InitView(t, 1, 1, 0, 1, 0);
  glReadPixels(10, 600, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[1], 255) << "the strip of eye 1 was cleared to the background";
  // Row 100 lies in eye 0's strip, rows 0 to 479, and row 600 in eye 1's, rows 512 to 991.
  glReadPixels(10, 100, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[1], 0) << "eye 0's strip stays";
  qelGlobal.stereoOldStyle = 0;
}

TEST_F(ViewTest, ModelTransformAndStack) {
  GLint depth0 = 0, depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth0);
  for (int i = 0; i < 5; i++) InitView(t, 0, 0, 0, 1, 0);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, depth0) << "each pass pops what the previous pushed";
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // Default camera: focal distance 10 at (0, 0, 10), viewDist 35: a pure scale of 3.5.
  EXPECT_NEAR(m[0], qelGlobal.viewDist / 10.0f, 1e-5);
  EXPECT_NEAR(m[10], qelGlobal.viewDist / 10.0f, 1e-5);
  EXPECT_NEAR(m[14], 0.0f, 1e-4);
  // An object translation is a fraction of the focal distance, then scaled to the screen.
  r->Translation.Object[0].x = 0.1f;
  InitView(t, 0, 0, 0, 1, 0);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // With viewDist 35 this is 0.1 * 10 = 1 scene unit, times the scale 3.5, so 3.5.
  EXPECT_NEAR(m[12], 0.1f * 10.0f * qelGlobal.viewDist / 10.0f, 1e-4);
}

TEST_F(ViewTest, BillboardAtTheViewerIsLeftAlone) {
  InitView(t, 0, 0, 0, 1, 0);
  // The viewer sits at the default camera's position (0, 0, 10); a billboard there.
  float* B = t->Billboard.matrix;
  // Column-major, so elements 12 to 14 are the position. At the viewer's own position the
  // direction to the viewer has length zero and gives no angle to turn by.
  const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
  memcpy(B, at, sizeof at);
  float before[16], after[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, before);
  TransformBillboard(t);
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  for (int i = 0; i < 16; i++) EXPECT_EQ(before[i], after[i]) << i;
  // Off to the side, the billboard turns toward the viewer.
  B[12] = 5;
  // Now at (5, 0, 0), the direction to the viewer is (-5, 0, 10). The earlier matrix still serves
  // as the reference because the first call left it unchanged.
  B[14] = 0;
  TransformBillboard(t);
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  bool changed = false;
  for (int i = 0; i < 16; i++) changed |= fabsf(before[i] - after[i]) > 1e-4f;
  EXPECT_TRUE(changed);
}
