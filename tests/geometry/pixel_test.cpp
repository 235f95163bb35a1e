// Pictures of writer-made scenes drawn through the view set-up, the lights and the record
// walker into a real Mesa window, as a frame does: the transparent pass of sorted
// transparency, the head light and a scene light, the lit sample scene.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coretest.h"
#include "gltestutil.h"
#include "litscene.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "nplight.h"
#include "npview.h"
#include "qelwrite.h"
#include "symqel.h"
#include "tools.h"

namespace {

constexpr int W = 96, H = 72;

struct Rgb {
  int r, g, b;
};

class PixelTest : public ::testing::Test {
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
    r->Background = 0;
    r->BackgroundColor[0] = r->BackgroundColor[1] = r->BackgroundColor[2] = 1.0f;
    r->RenderingActive = 1;
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (r) NPP_Destroy(&npp, nullptr);
  }
  // Scene 0 holds the document, as the intake leaves it (converted by the walk).
  void Load(const qelwrite::SceneWriter& w) {
    SceneBuffer& b = r->list[0];
    if (b.start) MapFree(b.start, size_t(b.allocated), 0);
    size_t n = w.data().size();
    b = SceneBuffer{};
    b.start = static_cast<char*>(MapAlloc(n, 0));
    ASSERT_NE(b.start, nullptr);
    memcpy(b.start, w.data().data(), n);
    b.size = b.allocated = int(n);
    r->SceneCount = 1;
    ClearResumePoints(r, -1);
  }
  // One frame: the opaque pass, and the transparent pass when asked.
  void Frame(bool transparentPass = true) {
    ClearResumePoints(r, -1);
    InitView(t, 0, 0, 0, 1, 0);
    InitLights(r, r->HeadLight, r->HeadLightIntensity, r->AmbientLight, r->AmbientLightIntensity,
               r->SceneLight, r->SceneLightIntensity, r->SpecularLight, r->SpecularLightIntensity,
               r->TwoSide);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    RenderQEL(t, 1, 0);
    if (transparentPass) {
      ClearResumePoints(r, -1);
      InitView(t, 0, 0, 0, 0, 0);
      RenderQEL(t, 2, 0);
    }
    glFinish();
    pixels.assign(size_t(W) * H * 3, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  }
  // Where a scene point lands in the window (OpenGL's own projection of the pass).
  void Project(float x, float y, float z, int* px, int* py) {
    double wx, wy, wz;
    gluProject(x, y, z, modelview, projection, viewport, &wx, &wy, &wz);
    *px = int(wx);
    *py = int(wy);
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = &pixels[(size_t(y) * W + x) * 3];
    return {p[0], p[1], p[2]};
  }
  Rgb AtScene(float x, float y, float z) {
    int px, py;
    Project(x, y, z, &px, &py);
    EXPECT_TRUE(px >= 0 && px < W && py >= 0 && py < H) << "projected inside the window";
    return At(std::clamp(px, 0, W - 1), std::clamp(py, 0, H - 1));
  }

  GLTestWindow gl{W, H};
  NPP_t npp{};
  PluginInstance* r = nullptr;
  WNDPROP* t = nullptr;
  double modelview[16], projection[16];
  int viewport[4];
  std::vector<uint8_t> pixels;
};

qelwrite::Words Triangle(float s, float z, qelwrite::Colour c) {
  qelwrite::Words w;
  w.c(c).n(0, 0, 1).v(-s, -s, z).v(s, -s, z).v(0, s, z);
  return w;
}

void ExpectNear(Rgb p, Rgb want, int tolerance, const char* what) {
  EXPECT_NEAR(p.r, want.r, tolerance) << what;
  EXPECT_NEAR(p.g, want.g, tolerance) << what;
  EXPECT_NEAR(p.b, want.b, tolerance) << what;
}

}  // namespace

// A face after a material with diffuse alpha 0.5 is left out of the opaque pass and
// blended in the transparent one; the opaque face before it is drawn only once.
TEST_F(PixelTest, HalfAlphaMaterialIsDrawnInTheTransparentPass) {
  r->Lighting = 0;
  r->Transparency = 1;
  qelwrite::SceneWriter w;
  w.Header();
  w.FaceSet(2, 0x08, Triangle(1, -1, {0, 0, 255, 255}));  // opaque, behind, on the left
  qelwrite::Material half;
  half.diffuse = {0.8f, 0.8f, 0.8f, 0.5f};
  w.Material(half);
  qelwrite::Words right;
  right.c({255, 0, 0, 128}).n(0, 0, 1).v(1, -1, 0).v(3, -1, 0).v(2, 1, 0);
  w.FaceSet(2, 0x08, right);
  Load(w);

  Frame(false);
  ExpectNear(AtScene(2, -0.5f, 0), {255, 255, 255}, 0, "not in the opaque pass");
  ExpectNear(AtScene(0, -0.5f, -1), {0, 0, 255}, 0, "the opaque face");
  Frame(true);
  ExpectNear(AtScene(2, -0.5f, 0), {255, 128, 128}, 2, "blended half over white");
  ExpectNear(AtScene(0, -0.5f, -1), {0, 0, 255}, 0, "the opaque face, once");
}

// A lit face without colours: the head light on, off, and a scene light in its place.
TEST_F(PixelTest, HeadLightAndSceneLightShadeALitFace) {
  r->Lighting = 1;
  r->AmbientLight = 1;
  r->AmbientLightIntensity = 20;
  r->HeadLightIntensity = 100;
  r->SpecularLight = 0;
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Words tri;
  tri.n(0, 0, 1).v(-2, -2, 0).v(2, -2, 0).v(0, 2, 0);
  w.FaceSet(2, 0x00, tri);
  Load(w);

  r->HeadLight = 1;
  Frame();
  Rgb on = AtScene(0, -0.5f, 0);
  r->HeadLight = 0;
  Frame();
  Rgb off = AtScene(0, -0.5f, 0);
  // Default material: ambient 0.2 under a global 0.2, diffuse 0.8 under the head light.
  ExpectNear(on, {214, 214, 214}, 3, "head light on");
  ExpectNear(off, {10, 10, 10}, 3, "head light off: the ambient term only");

  // A scene light from the viewer's side, at half intensity, lights the face again.
  qelwrite::SceneWriter lit;
  lit.Header();
  qelwrite::Light l;
  l.number = 1;
  l.colour = {1, 1, 1, 1};
  l.position = {0, 0, 1, 0};
  lit.Light(l);
  lit.FaceSet(2, 0x00, tri);
  Load(lit);
  r->SceneLight = 1;
  r->SceneLightIntensity = 50;
  Frame();
  ExpectNear(AtScene(0, -0.5f, 0), {112, 112, 112}, 3, "scene light at 50 percent");
  r->SceneLight = 0;
  Frame();
  ExpectNear(AtScene(0, -0.5f, 0), off, 0, "scene lights off");
}

// The sample page's lit scene draws: every face set of it reaches the picture.
TEST_F(PixelTest, LitSampleSceneDraws) {
  qelwrite::SceneWriter w = LitSampleScene();
  Load(w);
  r->RenderingOptimization = 1;
  Frame();
  int background = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      Rgb p = At(x, y);
      if (p.r == 255 && p.g == 255 && p.b == 255) background++;
    }
  EXPECT_LT(background, W * H * 3 / 4) << "the scene covers a good part of the window";
  int faceSets = 0;
  for (const PrimitiveCount* row :
       {t->Primitives.FaceSet[1], t->Primitives.FaceSet[2], t->Primitives.FaceSet[3],
        t->Primitives.FaceSet[4], t->Primitives.FaceSet[5], t->Primitives.FaceSet[6]})
    for (int b = 0; b < 256; b++)
      if (row[b].count) {
        faceSets++;
        EXPECT_GT(row[b].rendered, 0) << "a face set of the sample draws nothing";
      }
  EXPECT_GE(faceSets, 5) << "several topologies and bindings";
  EXPECT_GE(t->MaxLight, 1) << "the scene light";
}
