// Sphere records in a real Mesa context, read back by OpenGL feedback and, for the halo, by
// pixels: the substitutes and their blocks, disks that face the viewer, the texture matrix
// of line illumination, plain, illuminated and sorted polylines, the meta filter, the state
// a record switches and puts back, and the segment list's refusals and life.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "GLquat.h"
#include "feedback.h"
#include "glblocks.h"
#include "mat4test.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "nplight.h"
#include "npqel.h"
#include "npspheres.h"
#include "nptexture.h"
#include "npview.h"
#include "shapestest.h"
#include "spheremodel.h"
#include "tools.h"

namespace {

constexpr int kNoSphere = 9;  // a rendering that draws no substitute: polylines only

class SphereTest : public ShapesTest {
 protected:
  void SetUp() override {
    ShapesTest::SetUp();
    if (HasFatalFailure()) return;
    textureObjects = qelGlobal.OpenglTextureObject;
    qelGlobal.OpenglTextureObject = 1;  // as a window on this OpenGL sets it
    // Mesa's feedback of display lists of more than six slices ends the process: the
    // lists stay at six here.
    qelGlobal.quadricResolution = {6, 6};
    GenQuadrics(t);  // the sphere and disk lists, and the lookup textures of lines
    LoadNewTextures(t);
    limit = gSegmentListLimit;
  }
  void TearDown() override {
    gSegmentListLimit = limit;
    qelGlobal.OpenglTextureObject = textureObjects;
    ShapesTest::TearDown();
  }
  Rec Sphere(uint8_t flags, uint8_t topology, const qelwrite::Words& w) {
    return Make(QEL_SPHERE, topology, flags, w);
  }
  Feedback DrawSphere(Rec& rec, int* added = nullptr, const std::function<void()>& setup = {}) {
    return Draw(cbSphere, rec, added, setup);
  }
  // Line illumination on, with its lookup images computed and uploaded.
  void Illuminate(bool sorted) {
    r->IlluminateLines = 1;
    r->SortTransparency = sorted;
    UpdateIlluminationTextures(r);
    LoadNewTextures(t);
  }
  // Turns the object by angle (radians) about the axis, as navigation does.
  void TurnObject(float x, float y, float z, float angle) {
    RotationRecord& o = r->Rotation.Object[0];
    float axis[3] = {x, y, z};
    axis_to_quat(axis, angle, o.quat.current);
    build_rotmatrix(o.mat, o.quat.current);
  }
  size_t limit = 0;
  int textureObjects = 0;
};

std::vector<ModelSphere> Row(int n, int vertices, float z = 0) {
  std::vector<ModelSphere> s;
  for (int i = 0; i < n; i++)
    s.push_back({0.05f, {}, {uint8_t(40 * i), 200, uint8_t(255 - 40 * i), 255},
                 {-0.6f + 0.3f * float(i), 0.2f, z},
                 Polyline(vertices, -0.6f + 0.3f * float(i), 0.2f, z, 0.02f)});
  return s;
}

const FbPrimitive* Nth(const Feedback& f, int vertices, size_t n) {
  for (const FbPrimitive& p : f.primitives)
    if (p.vertices == vertices && n-- == 0) return &p;
  return nullptr;
}

void ExpectColour(const FbVertex& v, const qelwrite::Colour& c, int alpha, const std::string& what) {
  EXPECT_NEAR(v.r, c.r / 255.0f, 2e-3) << what;
  EXPECT_NEAR(v.g, c.g / 255.0f, 2e-3) << what;
  EXPECT_NEAR(v.b, c.b / 255.0f, 2e-3) << what;
  EXPECT_NEAR(v.a, alpha / 255.0f, 2e-3) << what;
}

}  // namespace

// Points: a set without polylines is one block, a set with count words a block per point, a
// record of one word one point at the origin; each point at its centre in the unlit look,
// lighting back on afterwards and colours driving the emission.
TEST_F(SphereTest, PointsAndTheirBlocks) {
  r->Sphere.Rendering = 1;
  r->Lighting = 1;
  struct Case {
    const char* name;
    uint8_t flags;
    int spheres, blocks;
  } cases[] = {{"no count words", 0x00, 5, 1}, {"colours", 0x02, 5, 1}, {"count words", 0x04, 5, 5},
               {"one word", 0x00, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ModelSphere> model = Row(c.spheres, 0);
    Rec rec = c.spheres ? Sphere(c.flags, 0, SpherePayload(c.flags, model, 0))
                        : Sphere(c.flags, 0, Floats({0.5f}));
    ResetGlBlocks();
    int added = 0;
    Feedback f = DrawSphere(rec, &added, [] { glEnable(GL_LIGHTING); });
    EXPECT_EQ(GlBlocks(GL_POINTS), c.blocks);
    int points = std::max(c.spheres, 1);
    EXPECT_EQ(added, points);
    ASSERT_EQ(f.Count(1), points);
    for (int i = 0; i < points; i++) {
      const FbVertex& v = f.primitives[size_t(i)].v[0];
      std::array<float, 3> at = c.spheres ? model[size_t(i)].centre : std::array<float, 3>{0, 0, 0};
      EXPECT_NEAR(v.ox(), at[0], 1e-3);
      EXPECT_NEAR(v.oy(), at[1], 1e-3);
      if (c.flags & 0x02)
        ExpectColour(v, model[size_t(i)].colour, 255, "the sphere's colour");
      else
        EXPECT_NEAR(v.r, 0.8f, 2e-3) << "the diffuse colour glows: the unlit look";
    }
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << "lighting back on";
    GLint property = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &property);
    if (c.flags & 0x02) {
      EXPECT_EQ(property, GL_EMISSION) << "points colour the emission";
    }
    glDisable(GL_LIGHTING);
  }
}

// Each substitute where its sphere is, scaled by the sphere's radius; a rendering outside
// -1 to 6 draws the polylines only.
TEST_F(SphereTest, SubstitutesAtTheirCentresAndRadii) {
  std::vector<ModelSphere> model = {{0.1f, {}, {}, {-0.5f, 0, 0}, Polyline(1, -0.5f, 0, 0)},
                                    {0.2f, {}, {}, {0.4f, 0.3f, 0}, Polyline(1, 0.4f, 0.3f, 0)}};
  Rec rec = Sphere(0x01, 1, SpherePayload(0x01, model, 0));
  for (int rendering : {0, 2, 3, 4, 5, 6, kNoSphere}) {
    SCOPED_TRACE(rendering);
    r->Sphere.Rendering = rendering;
    int added = 0;
    Feedback f = DrawSphere(rec, &added);
    EXPECT_EQ(f.Count(2), 2) << "the polylines";
    if (rendering == kNoSphere) {
      EXPECT_EQ(f.Count(3), 0);
      EXPECT_EQ(added, 2);
      continue;
    }
    EXPECT_GT(f.Count(3), 0);
    for (const FbPrimitive& p : f.primitives) {
      if (p.vertices < 3) continue;
      const FbVertex& v = p.v[0];
      bool first = v.ox() < 0;
      const ModelSphere& s = model[first ? 0 : 1];
      float d = hypotf(hypotf(v.ox() - s.centre[0], v.oy() - s.centre[1]), v.oz() - s.centre[2]);
      EXPECT_NEAR(d, s.radius, 2e-3) << "on the sphere";
    }
  }
}

// With the object turned and the view of the pass set up, every disk faces the viewer at
// its own sphere's centre, and the record leaves the model view and the billboard matrix
// of the target as they were.
TEST_F(SphereTest, FacingDisksFaceTheViewer) {
  r->Sphere.Rendering = -1;
  t->width = t->height = kView;
  TurnObject(1, 1, 0, 1.0f);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();  // the pass's saved level
  std::vector<ModelSphere> model = {{0.4f, {}, {}, {-2, 1, 0}, {}},
                                    {0.6f, {}, {}, {0, 0, 1}, {}},
                                    {0.5f, {}, {}, {2, -1.5f, -1}, {}}};
  Rec rec = Sphere(0x01, 0, SpherePayload(0x01, model, 0));
  float projection[16], modelview[16], after[16], billboard[16];
  for (int i = 0; i < 16; i++) t->Billboard.matrix[i] = float(i);
  memcpy(billboard, t->Billboard.matrix, sizeof billboard);
  int added = 0;
  Feedback f = DrawSphere(rec, &added, [&] {
    InitView(t, 0, 0, 0, 0, 0);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  });
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  for (int i = 0; i < 16; i++) EXPECT_EQ(after[i], modelview[i]) << "model view " << i;
  for (int i = 0; i < 16; i++) EXPECT_EQ(t->Billboard.matrix[i], billboard[i]) << "billboard " << i;
  glPopMatrix();

  const int slices = qelGlobal.quadricResolution.LQ;
  EXPECT_EQ(added, 3 * slices);
  ASSERT_EQ(f.Count(3), 3 * slices);
  // The viewer: the centre of projection, where rows 0, 1 and 3 of the projection vanish.
  double A[3][4];
  for (int row = 0, k = 0; row < 4; row++) {
    if (row == 2) continue;
    for (int c = 0; c < 4; c++) A[k][c] = projection[4 * c + row];
    k++;
  }
  auto det = [](double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  double M[3][3], eye[3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) M[i][j] = A[i][j];
  double d0 = det(M);
  ASSERT_GT(fabs(d0), 1e-12);
  for (int c = 0; c < 3; c++) {
    double Mc[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) Mc[i][j] = j == c ? -A[i][3] : A[i][j];
    eye[c] = det(Mc) / d0;
  }
  const double identityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double proj[16];
  for (int i = 0; i < 16; i++) proj[i] = projection[i];
  const GLint viewport[4] = {0, 0, kView, kView};
  for (int disk = 0; disk < 3; disk++) {
    SCOPED_TRACE("disk " + std::to_string(disk));
    double centre[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
    int corners = 0;
    for (int k = 0; k < slices; k++) {
      const FbPrimitive& p = f.primitives[size_t(disk * slices + k)];
      ASSERT_EQ(p.vertices, 3);
      double e[3][3];
      for (int i = 0; i < 3; i++) {
        gluUnProject(p.v[size_t(i)].x, p.v[size_t(i)].y, p.v[size_t(i)].z, identityMatrix, proj,
                     viewport, &e[i][0], &e[i][1], &e[i][2]);
        for (int a = 0; a < 3; a++) centre[a] += e[i][a];
        corners++;
      }
      double u[3], w[3];
      for (int a = 0; a < 3; a++) u[a] = e[1][a] - e[0][a], w[a] = e[2][a] - e[0][a];
      double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      double len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (int a = 0; a < 3; a++) normal[a] += n[a] / len;
    }
    for (double& c : centre) c /= corners;
    // Where the model view puts the sphere's centre.
    const auto& c = model[size_t(disk)].centre;
    double want[3];
    for (int row = 0; row < 3; row++)
      want[row] = modelview[row] * c[0] + modelview[4 + row] * c[1] + modelview[8 + row] * c[2] +
                  modelview[12 + row];
    for (int a = 0; a < 3; a++) EXPECT_NEAR(centre[a], want[a], 1e-2 * fabs(want[a]) + 1e-2);
    double toEye[3], nl = sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (int a = 0; a < 3; a++) toEye[a] = eye[a] - centre[a];
    double el = sqrt(toEye[0] * toEye[0] + toEye[1] * toEye[1] + toEye[2] * toEye[2]);
    double facing = (normal[0] * toEye[0] + normal[1] * toEye[1] + normal[2] * toEye[2]) / (nl * el);
    EXPECT_GT(facing, 0.9995) << "the disk's normal points at the viewer";
    EXPECT_GT(normal[2] / nl, 0.9) << "about +z in eye space";
  }
}

// The texture matrix of line illumination against V and L computed by hand: (0, 0, 1) and
// the head light's direction turned back by the object's rotation, then by the camera's
// orientation. IlluminationEnd puts back the texture matrix, environment and binding.
TEST_F(SphereTest, IlluminationTextureMatrix) {
  const double phi = 0.7, theta = 0.4, h = 30, v = 20;
  TurnObject(0, 1, 0.5f, float(phi));
  const float orient[4] = {1, 0, 0, float(theta)};
  memcpy(t->Orient, orient, sizeof orient);
  r->HeadLightDirHor = int(h);
  r->HeadLightDirVert = int(v);
  // The model view turns the object by -phi (trackball matrices); its inverse turns by +phi.
  M4 back = Mul(Rotation(1, 0, 0, theta), Rotation(0, 1, 0.5, phi));
  double hr = h * M_PI / 180, vr = v * M_PI / 180;
  double lightDir[3] = {sin(hr) * cos(vr), sin(vr), cos(hr) * cos(vr)};
  double V[3], L[3];
  for (int row = 0; row < 3; row++) {
    V[row] = back[size_t(8 + row)];
    L[row] = back[size_t(row)] * lightDir[0] + back[size_t(4 + row)] * lightDir[1] +
             back[size_t(8 + row)] * lightDir[2];
  }
  GLuint scene = 0;
  glGenTextures(1, &scene);
  glBindTexture(GL_TEXTURE_2D, scene);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef(3, 0, 0);
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_TEXTURE_2D);
  t->CurrentTexturing = 0;

  IlluminationBegin(t);
  float m[16];
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  const double want[16] = {V[0] / 2, L[0] / 2, 0, 0, V[1] / 2, L[1] / 2, 0, 0,
                           V[2] / 2, L[2] / 2, 0, 0, 0.5,      0.5,      0, 1};
  for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], want[i], 1e-5) << "element " << i;
  int axis = 0;
  for (int i = 1; i < 3; i++)
    if (fabs(V[i]) > fabs(V[axis])) axis = i;
  EXPECT_EQ(t->IlluminateLines.dir, V[axis] < 0 ? -(axis + 1) : axis + 1);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  GLint bound = 0, env = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), r->textureMaps[0].dl[0]) << "the diffuse lookup texture";
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
  EXPECT_EQ(env, GL_MODULATE);
  IlluminationEnd(t);

  glGetFloatv(GL_TEXTURE_MATRIX, m);
  EXPECT_EQ(m[12], 3.0f) << "the scene's texture matrix is back";
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), scene) << "and its texture";
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
  EXPECT_EQ(env, GL_DECAL) << "and its texture mode";
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  glDeleteTextures(1, &scene);
}

// Plain polylines: every vertex in the last colour word read with its alpha; before any
// colour word that is transparent black, and the centre keeps the current colour under
// the colours' own alphas.
TEST_F(SphereTest, PlainPolylineColours) {
  r->Sphere.Rendering = kNoSphere;
  r->IlluminateLines = 0;
  const qelwrite::Colour sphere{10, 20, 30, 99};
  struct Case {
    const char* name;
    uint8_t flags;
    int mode;
    int alphas[5];
  } cases[] = {{"no colour words", 0x04, 0, {255, 0, 0, 0, 0}},
               {"vertex colours, rising", 0x0C, 2, {0, 64, 128, 191, 255}},
               {"vertex colours, falling", 0x0C, 3, {255, 191, 127, 64, 0}},
               {"vertex colours, own alphas", 0x0C, 0, {255, 201, 202, 203, 204}},
               {"sphere colour, half", 0x06, 1, {128, 128, 128, 128, 128}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r->IlluminateLinesTransp = c.mode;
    std::vector<ModelSphere> model = {{0.1f, {}, sphere, {0, 0, 0}, Polyline(4, 0, 0, 0)}};
    Rec rec = Sphere(c.flags, 0, SpherePayload(c.flags, model, 0));
    int added = 0;
    Feedback f = DrawSphere(rec, &added);
    EXPECT_EQ(added, 4);
    ASSERT_EQ(f.Count(2), 4);
    for (int i = 0; i <= 4; i++) {
      const FbVertex& v = i < 4 ? Nth(f, 2, size_t(i))->v[0] : Nth(f, 2, 3)->v[1];
      std::string what = "vertex " + std::to_string(i);
      if (c.flags & 0x08) {
        // The centre: transparent black before any colour word, or the current colour.
        const qelwrite::Colour vc = i > 0 ? model[0].polyline[size_t(i - 1)].c
                                    : c.mode ? qelwrite::Colour{0, 0, 0}
                                             : qelwrite::Colour{255, 255, 255};
        ExpectColour(v, vc, c.alphas[i], what);
      } else if (c.flags & 0x02) {
        ExpectColour(v, sphere, c.alphas[i], what);
      } else {
        ExpectColour(v, i == 0 ? qelwrite::Colour{255, 255, 255} : qelwrite::Colour{0, 0, 0},
                     c.alphas[i], what);
      }
    }
  }
}

// Illuminated polylines drawn at once: one strip from the centre, every vertex with its
// tangent (to the next vertex, between its neighbours, from the one before).
TEST_F(SphereTest, IlluminatedPolylineTangents) {
  r->Sphere.Rendering = kNoSphere;
  Illuminate(false);
  std::vector<ModelSphere> model = {
      {0.1f, {}, {}, {0, 0, 0}, {{{0.5f, 0, 0}, {}}, {{0.5f, 0.5f, 0}, {}}, {{0, 0.5f, 0.2f}, {}}}}};
  Rec rec = Sphere(0x04, 0, SpherePayload(0x04, model, 0));
  IlluminationBegin(t);
  float tm[16];
  glGetFloatv(GL_TEXTURE_MATRIX, tm);
  IlluminationEnd(t);
  ResetGlBlocks();
  Feedback f = DrawSphere(rec);
  EXPECT_EQ(GlBlocks(GL_LINE_STRIP), 1);
  ASSERT_EQ(f.Count(2), 3);
  std::vector<std::array<float, 3>> p = {{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}, {0, 0.5f, 0.2f}};
  auto tangent = [&](int i) {
    int a = std::max(i - 1, 0), b = std::min(i + 1, 3);
    std::array<float, 3> d = {p[size_t(b)][0] - p[size_t(a)][0], p[size_t(b)][1] - p[size_t(a)][1],
                              p[size_t(b)][2] - p[size_t(a)][2]};
    float l = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& x : d) x /= l;
    return d;
  };
  for (int i = 0; i <= 3; i++) {
    const FbVertex& v = i < 3 ? Nth(f, 2, size_t(i))->v[0] : Nth(f, 2, 2)->v[1];
    std::array<float, 3> d = tangent(i);
    EXPECT_NEAR(v.s, tm[0] * d[0] + tm[4] * d[1] + tm[8] * d[2] + tm[12], 2e-3) << i;
    EXPECT_NEAR(v.t, tm[1] * d[0] + tm[5] * d[1] + tm[9] * d[2] + tm[13], 2e-3) << i;
  }
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "texturing ends with the record";
}

// Sorted segments with the view along -z: the largest z first, also for starts closer than
// 1, and every segment drawn, the last one too.
TEST_F(SphereTest, SortedSegmentsBackToFront) {
  r->Sphere.Rendering = kNoSphere;
  Illuminate(true);
  TurnObject(0, 1, 0, float(M_PI));  // the viewer looks along +z in the object: dir -3
  const float zs[] = {0.1f, 0.35f, 0.2f, 0.3f, 0.05f};
  std::vector<ModelSphere> model;
  for (float z : zs) model.push_back({0.1f, {}, {}, {0, 0, z}, Polyline(1, 0, 0, z)});
  Rec rec = Sphere(0x00, 1, SpherePayload(0x00, model, 0));
  int added = 0;
  Feedback f = DrawSphere(rec, &added);
  EXPECT_EQ(t->IlluminateLines.dir, -3);
  EXPECT_EQ(added, 5);
  ASSERT_EQ(f.Count(2), 5);
  std::vector<float> drawn;
  for (const FbPrimitive& p : f.primitives) drawn.push_back(p.v[0].oz());
  std::vector<float> want(std::begin(zs), std::end(zs));
  std::sort(want.begin(), want.end(), std::greater<float>());
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(drawn[i], want[i], 1e-4) << i;
  // The other way round with the object as it was: dir +3, smallest z first.
  TurnObject(0, 1, 0, 0);
  f = DrawSphere(rec);
  EXPECT_EQ(t->IlluminateLines.dir, 3);
  ASSERT_EQ(f.Count(2), 5);
  EXPECT_NEAR(f.primitives.front().v[0].oz(), 0.05f, 1e-4);
  EXPECT_NEAR(f.primitives.back().v[0].oz(), 0.35f, 1e-4);
}

// A sorted polyline of 100 segments after its sphere's colour word: every segment takes that
// colour, the last one too.
TEST_F(SphereTest, SortedPolylineKeepsItsSphereColour) {
  r->Sphere.Rendering = kNoSphere;
  Illuminate(true);
  const qelwrite::Colour red{230, 20, 10, 255};
  std::vector<ModelSphere> model = {{0.1f, {}, red, {-0.9f, 0, 0}, Polyline(100, -0.9f, 0, 0, 0.018f)}};
  Rec rec = Sphere(0x06, 0, SpherePayload(0x06, model, 0));
  Feedback f = DrawSphere(rec);
  ASSERT_EQ(f.Count(2), 100);
  for (size_t j = 0; j < 100; j++)
    for (int e = 0; e < 2; e++)
      ExpectColour(f.primitives[j].v[size_t(e)], red, 255,
                   "segment " + std::to_string(j) + " end " + std::to_string(e));
  EXPECT_EQ(t->IlluminateLines.nr, 100);
}

// Haloed lines: a depth-only pass three line widths wide, then the line; the halo leaves
// the colour alone, and the line width and colour writes are back afterwards.
TEST_F(SphereTest, HaloWritesDepthOnly) {
  r->Sphere.Rendering = kNoSphere;
  Illuminate(true);
  r->HaloedLines = 1;
  r->LineWidth = 1;
  const qelwrite::Colour line{255, 255, 0, 255};
  const float y = 0.005f;  // the centre of pixel row 100
  std::vector<ModelSphere> model = {{0.1f, {}, line, {-0.8f, y, 0}, {{{0.8f, y, 0}, line}}}};
  Rec rec = Sphere(0x06, 0, SpherePayload(0x06, model, 0));
  glViewport(0, 0, kView, kView);
  for (GLenum m : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
    glMatrixMode(m);
    glLoadIdentity();
  }
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glClearColor(0, 0, 1, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Call(cbSphere, rec);
  glFinish();
  auto pixel = [](int row, unsigned char rgb[3], float* depth) {
    glReadPixels(100, row, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glReadPixels(100, row, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
  };
  unsigned char c[3];
  float depth = 0;
  pixel(100, c, &depth);
  EXPECT_GT(c[0], 200) << "the line";
  EXPECT_LT(c[2], 50);
  EXPECT_NEAR(depth, 0.5f, 1e-2);
  for (int row : {99, 101}) {
    pixel(row, c, &depth);
    EXPECT_EQ(c[0], 0) << "row " << row << ": the halo draws no colour";
    EXPECT_EQ(c[2], 255) << "row " << row;
    EXPECT_NEAR(depth, 0.5f, 1e-2) << "row " << row << ": but depth";
  }
  for (int row : {97, 103}) {
    pixel(row, c, &depth);
    EXPECT_EQ(depth, 1.0f) << "row " << row << ": outside three widths";
  }
  float width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1.0f);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (GLboolean b : mask) EXPECT_TRUE(b);
  glDisable(GL_DEPTH_TEST);
}

// The meta filter in the drawing: the sphere below the threshold is left out with its
// polyline, the next one is drawn where it is; MetaMax learns the set's count.
TEST_F(SphereTest, MetaFilterLeavesOutSphereAndPolyline) {
  r->Sphere.Rendering = 1;
  r->IlluminateLines = 0;
  r->MetaNumber = 1;
  r->MetaOp = 0;
  r->MetaThreshold = 0.5f;
  std::vector<ModelSphere> model = Row(3, 2);
  model[0].meta = {0.0f, 0.9f};
  model[1].meta = {0.9f, 0.4f};
  model[2].meta = {0.1f, 0.6f};
  Rec rec = Sphere(0x16, 0, SpherePayload(0x16, model, 2));
  Feedback f = DrawSphere(rec);
  ASSERT_EQ(f.Count(1), 2);
  EXPECT_EQ(f.Count(2), 4);
  EXPECT_NEAR(Nth(f, 1, 0)->v[0].ox(), model[0].centre[0], 1e-3);
  EXPECT_NEAR(Nth(f, 1, 1)->v[0].ox(), model[2].centre[0], 1e-3);
  for (const FbPrimitive& p : f.primitives)
    if (p.vertices == 2) {
      EXPECT_GT(fabsf(p.v[0].ox() - model[1].centre[0]), 0.1f);
    }
  EXPECT_EQ(r->MetaMax, 2);
  r->MetaNumber = -1;
  f = DrawSphere(rec);
  EXPECT_EQ(f.Count(1), 3) << "no filter";
}

// Culling and two-sided lighting of the spheres are switched for the record and put back;
// colours drive ambient and diffuse, or the emission with flag 0x80.
TEST_F(SphereTest, RecordStateIsPutBack) {
  r->Sphere.Rendering = 0;
  r->Culling = 0;
  r->TwoSide = 1;
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  std::vector<ModelSphere> model = Row(2, 0);
  for (uint8_t flags : {uint8_t(0x02), uint8_t(0x82)}) {
    SCOPED_TRACE(int(flags));
    Rec rec = Sphere(flags, 0, SpherePayload(flags, model, 0));
    // Feedback starts with colour material off: the target is told so.
    auto fresh = [&] { t->CurrentEnableColorMaterial = 0; };
    r->Sphere.Culling = 0;
    Feedback whole = DrawSphere(rec, nullptr, fresh);
    r->Sphere.Culling = 1;
    Feedback culled = DrawSphere(rec, nullptr, fresh);
    EXPECT_GT(whole.Count(3), 0);
    EXPECT_LT(culled.Count(3), whole.Count(3) * 3 / 4) << "the back faces are culled";
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLint twoSide = 0, property = 0;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &property);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    if (flags & 0x80) {
      EXPECT_EQ(property, GL_EMISSION);
      EXPECT_EQ(twoSide, 0) << "emissive colouring is lit one-sided";
    } else {
      EXPECT_EQ(property, GL_AMBIENT_AND_DIFFUSE);
      EXPECT_EQ(twoSide, 1);
    }
  }
}

// Records that break the layout draw their whole spheres only.
TEST_F(SphereTest, HostileRecordsDrawTheirWholeSpheres) {
  r->Sphere.Rendering = 1;
  qelwrite::Words negative;
  negative.f(1).i(1).v(0.1f, 0, 0).v(0.2f, 0, 0).i(-5).v(0.3f, 0, 0).v(0.4f, 0, 0);
  qelwrite::Words large;
  large.f(1).i(0).v(0.1f, 0, 0).i(1000).v(0.3f, 0, 0).v(0.4f, 0, 0);
  qelwrite::Words meta;
  meta.f(1).u(200u << 8).f(0.5f).v(0.1f, 0, 0);
  for (auto [w, flags, points] : {std::tuple{negative, uint8_t(0x04), 1},
                                  std::tuple{large, uint8_t(0x04), 1},
                                  std::tuple{meta, uint8_t(0x10), 0}}) {
    Rec rec = Sphere(flags, 0, w);
    Feedback f = DrawSphere(rec);
    EXPECT_EQ(f.Count(1), points);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// A sorted set that needs more segments than the list may hold is not drawn and says so;
// the list stays usable for the next record.
TEST_F(SphereTest, RefusedSortedSetKeepsTheList) {
  r->Sphere.Rendering = 1;
  Illuminate(true);
  gSegmentListLimit = 50;
  Rec big = Sphere(0x04, 0, SpherePayload(0x04, Row(6, 10), 0));
  Rec small = Sphere(0x04, 0, SpherePayload(0x04, Row(4, 10), 0));
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    testing::internal::CaptureStderr();
    Feedback refused = DrawSphere(big);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Quelmar: "), std::string::npos) << err;
    EXPECT_TRUE(refused.primitives.empty()) << "nothing of the record";
    Feedback drawn = DrawSphere(small);
    EXPECT_EQ(drawn.Count(2), 40);
    EXPECT_EQ(drawn.Count(1), 4);
    EXPECT_EQ(t->IlluminateLines.allocated, 50);
  }
}

// The segment list is the target's: ExitPaint frees it, and so does the instance's end for
// every target.
TEST_F(SphereTest, SegmentListLivesWithItsTarget) {
  Illuminate(true);
  size_t blocks = MapBlockCount();
  Rec rec = Sphere(0x04, 0, SpherePayload(0x04, Row(2, 3), 0));
  DrawSphere(rec);
  ASSERT_NE(t->IlluminateLines.list, nullptr);
  EXPECT_EQ(t->IlluminateLines.allocated, 100000);
  EXPECT_GE(MapBlockCapacity(t->IlluminateLines.list), 100000 * sizeof(_SegmentList));
  EXPECT_EQ(MapBlockCount(), blocks + 1);
  DrawSphere(rec);
  EXPECT_EQ(MapBlockCount(), blocks + 1) << "reused";
  ExitPaint(t);
  EXPECT_EQ(t->IlluminateLines.list, nullptr);
  EXPECT_EQ(MapBlockCount(), blocks);

  ASSERT_TRUE(ReserveSegments(&r->multiPipe[3], 10));
  ASSERT_TRUE(ReserveSegments(&r->fullScreen, 200000));
  EXPECT_EQ(r->fullScreen.IlluminateLines.allocated, 200000);
  EXPECT_EQ(MapBlockCount(), blocks + 2);
  const void* lists[2] = {r->multiPipe[3].IlluminateLines.list, r->fullScreen.IlluminateLines.list};
  NPP_Destroy(&npp, nullptr);
  r = nullptr;
  for (const void* p : lists) EXPECT_EQ(MapBlockCapacity(p), 0u) << "freed with the instance";
}
