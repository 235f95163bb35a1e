// Scene cameras in a real Mesa context: the model view and projection a Camera record or
// the view set-up leaves, for a camera, along a flight between two cameras and on from the
// last camera to the first, for an orthographic camera and for the head light.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <array>
#include <string>

#include "coretest.h"
#include "gltestutil.h"
#include "mat4test.h"
#include "npcamera.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "npview.h"
#include "qelwrite.h"
#include "symqel.h"

namespace {

constexpr int W = 200, H = 100;

M4 TurnY(double a) { return Rotation(0, 1, 0, a); }
M4 Uniform(double s) { return Scaling(s, s, s); }

// A camera pose by hand: where it stands, its turn about y, focal distance and view.
struct Pose {
  double x, z, angle, focal, height;
};
// The model view of the default navigation state: the wall, the scale to the screen
// distance, the focal distance forward, the camera's inverse turn and position.
M4 ModelView(const Pose& p) {
  M4 wall;
  for (int i = 0; i < 16; i++) wall[size_t(i)] = qelGlobal.frustum[0].matrix[i];
  M4 m = Mul(wall, Uniform(qelGlobal.viewDist / p.focal));
  m = Mul(m, Translation(0, 0, p.focal));
  m = Mul(m, TurnY(-p.angle));
  return Mul(m, Translation(-p.x, 0, -p.z));
}
// A pose t of the way between two whose focal points are both the origin: the focal
// distance and angle move linearly, the camera stands that far back along its view axis.
Pose Between(const Pose& a, const Pose& b, double t) {
  Pose p{0, 0, a.angle + (b.angle - a.angle) * t, a.focal + (b.focal - a.focal) * t,
         a.height + (b.height - a.height) * t};
  p.x = p.focal * sin(p.angle);
  p.z = p.focal * cos(p.angle);
  return p;
}

const Pose kFront{0, 10, 0, 10, 0.5};
const Pose kSide{20, 0, M_PI / 2, 20, 1.0};

qelwrite::Camera CameraOf(const Pose& p, bool perspective = true) {
  qelwrite::Camera c;
  c.position = {float(p.x), 0, float(p.z)};
  c.axis = {0, 1, 0};
  c.angle = float(p.angle);
  c.focalDistance = float(p.focal);
  c.height = float(p.height);
  c.perspective = perspective;
  return c;
}

class CameraGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();  // the level every pass returns to
    StartPlugin();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    r = Record(&npp);
    t = &r->Inline;
    t->width = W;
    t->height = H;
    t->display = gl.display();
    r->RenderingActive = 1;
    r->HeadLight = 0;
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (r) NPP_Destroy(&npp, nullptr);
  }
  // The document in scene 0, kept by the test.
  void Load(const qelwrite::SceneWriter& w) {
    doc = w.str();
    SceneBuffer& b = r->list[0];
    b = SceneBuffer{};
    b.start = doc.data();
    b.size = b.allocated = int(doc.size());
    r->SceneCount = 1;
    r->transferedAndExposed = 1;
  }
  // One pass: the view set-up, then (when walk) the walk of the scene.
  void Pass(bool walk) {
    InitView(t, 0, 0, 0, 1, 0);
    if (walk) RenderQEL(t, 0, 0);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview.data());
    glGetDoublev(GL_PROJECTION_MATRIX, projection.data());
  }
  void ExpectPose(const Pose& p) {
    M4 want = ModelView(p);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(modelview[size_t(i)], want[size_t(i)], 2e-4) << "model view " << i;
    // A mono perspective: the vertical scale is 1 / tan(height / 2), the horizontal one
    // that over the aspect ratio.
    EXPECT_NEAR(projection[5], 1 / tan(p.height / 2), 1e-4);
    EXPECT_NEAR(projection[0], projection[5] / (double(W) / H), 1e-4);
  }
  void Flight(int camera, int sub, int steps) {
    r->Camera = camera;
    r->SubCamera = sub;
    r->MaxSubCamera = steps;
  }

  GLTestWindow gl{W, H};
  NPP_t npp{};
  PluginInstance* r = nullptr;
  WNDPROP* t = nullptr;
  std::string doc;
  M4 modelview{}, projection{};
};

qelwrite::SceneWriter TwoCameras() {
  qelwrite::SceneWriter w;
  w.Header();
  w.Camera(CameraOf(kFront));
  w.Camera(CameraOf(kSide));
  return w;
}

}  // namespace

// The Camera record sets the pose where it stands: the camera itself, the flight's pose
// half way and at its end, as computed by hand.
TEST_F(CameraGLTest, TheRecordAppliesTheCameraAndTheFlight) {
  Load(TwoCameras());
  struct Case {
    const char* what;
    int camera, sub, steps;
    Pose want;
  } cases[] = {
      {"the first camera", 1, 0, 4, kFront},
      {"the second camera", 2, 0, 4, kSide},
      {"t = 0 is the first camera", 1, 0, 4, kFront},
      {"half way", 1, 2, 4, Between(kFront, kSide, 0.5)},
      {"a quarter", 1, 1, 4, Between(kFront, kSide, 0.25)},
      {"t = 1 is the second camera", 1, 4, 4, kSide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flight(c.camera, c.sub, c.steps);
    Pass(true);
    ExpectPose(c.want);
    EXPECT_EQ(r->MaxCamera, 2);
  }
}

// The view set-up applies the same pose at the start of the pass, and the flight from the
// last camera, which no record applies, goes on to camera 1.
TEST_F(CameraGLTest, TheViewSetUpAppliesTheFlightToo) {
  Load(TwoCameras());
  Pass(true);  // registers the cameras
  struct Case {
    const char* what;
    int camera, sub;
    Pose want;
  } cases[] = {
      {"half way", 1, 2, Between(kFront, kSide, 0.5)},
      {"from the last camera back to the first", 2, 1, Between(kSide, kFront, 0.25)},
      {"a camera beyond the cameras met leaves the projection", 3, 0, Between(kSide, kFront, 0.25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flight(c.camera, c.sub, 4);
    Pass(false);
    ExpectPose(c.want);
  }
  SCOPED_TRACE("no record changes the flight from the last camera");
  Flight(2, 1, 4);
  Pass(true);
  ExpectPose(Between(kSide, kFront, 0.25));
}

// An orthographic camera of height 10 in a 2:1 viewport spans -10 to 10 and -5 to 5, with
// near and far planes at their multiples of the focal distance, counted from the camera:
// the focal point lies between them.
TEST_F(CameraGLTest, OrthographicCamera) {
  qelwrite::SceneWriter w;
  w.Header();
  Pose p{0, 10, 0, 10, 10};
  w.Camera(CameraOf(p, false));
  Load(w);
  r->Camera = 1;
  Pass(true);
  EXPECT_NEAR(projection[0], 2.0 / 20, 1e-6);
  EXPECT_NEAR(projection[5], 2.0 / 10, 1e-6);
  double n = r->nearDistance * 10, f = r->farDistance * 10;
  EXPECT_NEAR(projection[10], -2 / (f - n), 1e-6);
  double vd = qelGlobal.viewDist;
  EXPECT_NEAR(projection[14], 2 * vd / (f - n) - (f + n) / (f - n), 1e-5);
  EXPECT_NEAR(projection[15], 1.0, 1e-9);
  // The focal point (the origin of the model view's scene) lies inside the volume.
  double z = modelview[14] * projection[10] + projection[14];
  EXPECT_GT(z, -1);
  EXPECT_LT(z, 1);
}

// The head light, placed again by the record: a local light at the viewer, or a direction
// from the two angles.
TEST_F(CameraGLTest, TheRecordPlacesTheHeadLight) {
  Load(TwoCameras());
  r->Camera = 2;
  r->HeadLight = 1;
  struct Case {
    int local, h, v;
    float want[4];
  } cases[] = {
      {1, 0, 0, {0, 0, qelGlobal.viewShift + qelGlobal.viewDist, 1}},
      {0, 30, 20, {float(sin(M_PI / 6) * cos(M_PI / 9)), float(sin(M_PI / 9)),
                   float(cos(M_PI / 6) * cos(M_PI / 9)), 0}},
  };
  for (const Case& c : cases) {
    r->HeadLightLocal = c.local;
    r->HeadLightDirHor = c.h;
    r->HeadLightDirVert = c.v;
    InitView(t, 0, 0, 0, 1, 0);
    const float off[4] = {9, 9, 9, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, off);  // so only the record can have placed it
    RenderQEL(t, 0, 0);
    float got[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, got);
    // Light positions are stored in eye coordinates: through the wall's matrix.
    const float* wall = qelGlobal.frustum[0].matrix;
    for (int row = 0; row < 4; row++) {
      float want = 0;
      for (int k = 0; k < 4; k++) want += wall[4 * k + row] * c.want[k];
      EXPECT_NEAR(got[row], want, 1e-4) << "local " << c.local << " row " << row;
    }
  }
}

// A display list of the scene holds no camera: calling it keeps the projection and model
// view of the pass that calls it.
TEST_F(CameraGLTest, TheSceneDisplayListHoldsNoCamera) {
  Load(TwoCameras());
  r->Camera = 2;
  Pass(true);
  M4 projectionBefore = projection, modelviewBefore = modelview;
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  r->Camera = 1;  // a camera the list would apply
  RenderQEL(t, 0, 0);
  glEndList();
  r->Camera = 2;
  glCallList(list);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview.data());
  glGetDoublev(GL_PROJECTION_MATRIX, projection.data());
  for (int i = 0; i < 16; i++) {
    EXPECT_NEAR(projection[size_t(i)], projectionBefore[size_t(i)], 1e-9) << i;
    EXPECT_NEAR(modelview[size_t(i)], modelviewBefore[size_t(i)], 1e-9) << i;
  }
  glDeleteLists(list, 1);
}
