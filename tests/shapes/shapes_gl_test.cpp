// The shape callbacks and the sphere substitutes in a real Mesa context, read back by
// OpenGL feedback: where each shape lies, which parts a mask draws, the primitive counts,
// how line sets become vertex pairs, the unlit look of points and lines, and records too
// short or too large to draw.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coretest.h"
#include "feedback.h"
#include "gltestutil.h"
#include "shapestest.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "npmaterial.h"
#include "nppolyhedra.h"
#include "nptexture.h"
#include "npview.h"
#include "qelwrite.h"
#include "symqel.h"

namespace {

// The extent of what was fed back, in object coordinates.
struct Box {
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
};
Box Extent(const Feedback& f) {
  Box b;
  for (const FbPrimitive& p : f.primitives)
    for (const FbVertex& v : p.v) {
      b.x0 = std::min(b.x0, v.ox()), b.x1 = std::max(b.x1, v.ox());
      b.y0 = std::min(b.y0, v.oy()), b.y1 = std::max(b.y1, v.oy());
      b.z0 = std::min(b.z0, v.oz()), b.z1 = std::max(b.z1, v.oz());
    }
  return b;
}
void ExpectBox(const Box& b, float x, float y, float z) {
  EXPECT_NEAR(b.x0, -x, 1e-2);
  EXPECT_NEAR(b.x1, x, 1e-2);
  EXPECT_NEAR(b.y0, -y, 1e-2);
  EXPECT_NEAR(b.y1, y, 1e-2);
  EXPECT_NEAR(b.z0, -z, 1e-3);
  EXPECT_NEAR(b.z1, z, 1e-3);
}

// Front faces under back-face culling and the rest under front-face culling, with one
// light along the view: every front face is lit, every back face dark, and together they
// are all faces. A face wound the wrong way, or with an inward normal, fails one of these.
void ExpectWoundOutward(const std::function<void()>& draw, int triangles) {
  auto culled = [&](GLenum face) {
    return Capture(draw, [face] {
      glRotatef(35, 1, 0, 0);
      glRotatef(-50, 0, 1, 0);
      glScalef(0.5f, 0.5f, 0.5f);
      glEnable(GL_CULL_FACE);
      glCullFace(face);
      glFrontFace(GL_CCW);
      const float white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1}, along[4] = {0, 0, 1, 0};
      glEnable(GL_LIGHTING);
      glEnable(GL_LIGHT0);
      glEnable(GL_NORMALIZE);
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
      glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
      glPushMatrix();
      glLoadIdentity();
      glLightfv(GL_LIGHT0, GL_POSITION, along);
      glPopMatrix();
      glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
      glLightfv(GL_LIGHT0, GL_AMBIENT, none);
      glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, none);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
      glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
    });
  };
  Feedback front = culled(GL_BACK), back = culled(GL_FRONT);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_NORMALIZE);
  EXPECT_EQ(front.Count(3) + back.Count(3), triangles);
  EXPECT_GT(front.Count(3), 0);
  for (const FbPrimitive& p : front.primitives)
    for (const FbVertex& v : p.v) EXPECT_GT(v.r, 0.05f) << "a front face is lit";
  for (const FbPrimitive& p : back.primitives)
    for (const FbVertex& v : p.v) EXPECT_LT(v.r, 1e-4f) << "a back face looks away";
}

// A display list of one triangle in the plane z = 0, or through the apex (0, 0, 1).
GLuint TriangleList(bool apex) {
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  glNormal3f(0, 0, 1);
  glVertex3f(1, 0, 0);
  glVertex3f(0, apex ? 0 : 1, apex ? 1 : 0);
  glVertex3f(-1, 0, 0);
  glEnd();
  glEndList();
  return list;
}

}  // namespace

TEST_F(ShapesTest, CubeSpansItsSizeAndFacesOutward) {
  Rec cube = Make(QEL_CUBE, 0, 0, Floats({0.4f, 0.8f, 1.2f}));
  int added = 0;
  Feedback f = Draw(cbCube, cube, &added);
  EXPECT_EQ(added, 12);
  EXPECT_EQ(f.Count(3), 12);
  ExpectBox(Extent(f), 0.2f, 0.4f, 0.6f);
  ExpectWoundOutward([&] { Call(cbCube, cube); }, 12);
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL)) << "colour material off";
}

TEST_F(ShapesTest, PolyhedraAreUnitSolidsWithTheirCounts) {
  struct Case {
    int rendering, count;
  } cases[] = {{2, 4}, {3, 8}, {4, 12}, {5, 20}, {6, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rendering);
    int count = 0;
    Feedback f = Capture([&] { count = RenderSphere(c.rendering, 0, 0, 0); },
                         [] { glScalef(0.9f, 0.9f, 0.9f); });
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(f.Count(3), c.count);
    for (const FbPrimitive& p : f.primitives)
      for (const FbVertex& v : p.v) {
        float len = sqrtf(v.ox() * v.ox() + v.oy() * v.oy() + v.oz() * v.oz());
        EXPECT_NEAR(len, 0.9f, 2e-3) << "on the sphere";
      }
    ExpectWoundOutward([&] { RenderSphere(c.rendering, 0, 0, 0); }, c.count);
  }
  int count = 0;
  Feedback point = Capture([&] { count = RenderSphere(1, 0, 0, 0); });
  EXPECT_EQ(count, 1);
  ASSERT_EQ(point.Count(1), 1);
  EXPECT_NEAR(point.primitives[0].v[0].ox(), 0, 1e-3);
}

TEST_F(ShapesTest, QuadricSubstituteCallsTheListOfItsQuality) {
  qelGlobal.quadricResolution = {6, 16};
  GLuint lq = TriangleList(false), hq = TriangleList(true);
  int count = 0;
  Feedback f = Capture([&] { count = RenderSphere(0, 1, int(hq), int(lq)); });
  EXPECT_EQ(count, 16 * 16 / 2);
  ASSERT_EQ(f.Count(3), 1);
  EXPECT_NEAR(Extent(f).z1, 1, 1e-3) << "the high-quality list";
  f = Capture([&] { count = RenderSphere(0, 0, int(hq), int(lq)); });
  EXPECT_EQ(count, 6 * 6 / 2);
  EXPECT_NEAR(Extent(f).z1, 0, 1e-3) << "the low-quality list";
  glDeleteLists(lq, 1);
  glDeleteLists(hq, 1);
}

// The lists stand in for the quadrics: the side list is a triangle through the apex, the
// disk list a triangle in z = 0. The cone and cylinder stand on the y axis: the side's
// apex at +h/2, the bottom disk turned to face down at -h/2, the cylinder's top at +h/2.
TEST_F(ShapesTest, ConeAndCylinderPartsByTheirMasks) {
  qelGlobal.quadricResolution = {6, 16};
  GLuint side = TriangleList(true), disk = TriangleList(false);
  r->Cone.DL = {0, int(side)};
  r->Cylinder.DL = {0, int(side)};
  r->Disk.DL = {int(disk), 0};
  r->Cone.Quality = r->Cylinder.Quality = 1;
  r->Disk.Quality = 0;
  const float radius = 0.5f, height = 0.8f;
  // What each part looks like under the record's transform: the side's top corner, or a
  // disk triangle's corner off the axis (z of the disk's third corner).
  struct Part {
    const char* name;
    float y, z;  // of the corner that tells the parts apart
  };
  const Part sideTop{"side", height / 2, 0}, bottom{"bottom", -height / 2, radius},
      top{"top", height / 2, -radius};
  struct Case {
    QelRecordProc cb;
    uint8_t mask;
    std::vector<Part> parts;
  } cases[] = {
      {cbCone, 0, {sideTop, bottom}},  {cbCone, 1, {sideTop}},
      {cbCone, 2, {bottom}},           {cbCone, 3, {sideTop, bottom}},
      {cbCylinder, 0, {sideTop, top, bottom}},
      {cbCylinder, 1, {sideTop}},      {cbCylinder, 2, {top}},
      {cbCylinder, 3, {sideTop, top}},
      {cbCylinder, 4, {bottom}},       {cbCylinder, 5, {sideTop, bottom}},
      {cbCylinder, 6, {top, bottom}},  {cbCylinder, 7, {sideTop, top, bottom}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cb == cbCone ? "cone " : "cylinder ") + std::to_string(c.mask));
    Rec rec = Make(c.cb == cbCone ? QEL_CONE : QEL_CYLINDER, c.mask, 0, Floats({radius, height}));
    int added = 0;
    Feedback f = Draw(c.cb, rec, &added);
    ASSERT_EQ(f.Count(3), int(c.parts.size()));
    int want = 0;
    for (const Part& p : c.parts) {
      want += p.name == sideTop.name ? 16 : 6;
      // The triangle's second corner: the apex of the side, the off-axis corner of a disk.
      bool found = false;
      for (const FbPrimitive& tri : f.primitives) {
        const FbVertex& v = tri.v[1];
        found |= fabsf(v.oy() - p.y) < 1e-3f && fabsf(v.oz() - p.z) < 1e-3f;
      }
      EXPECT_TRUE(found) << p.name;
    }
    EXPECT_EQ(added, want) << "the side counts its quality's slices, each disk its own";
  }
  // Without a list of the quality in force nothing is drawn.
  r->Disk.Quality = 1;
  Rec cone = Make(QEL_CONE, 0, 0, Floats({radius, height}));
  int added = -1;
  EXPECT_EQ(Draw(cbCone, cone, &added).primitives.size(), 0u);
  EXPECT_EQ(added, 0);
  glDeleteLists(side, 1);
  glDeleteLists(disk, 1);
}

// With the quadric lists of the context, a cone's side fills the triangle between apex and
// base corners and its bottom the disk below; a cylinder the box around it.
TEST_F(ShapesTest, ConeAndCylinderOnTheRealQuadricLists) {
  t->display = gl.display();
  GenQuadrics(t);
  if (!r->Cone.DL.LQ || !r->Disk.DL.LQ || !r->Cylinder.DL.LQ)
    GTEST_SKIP() << "the context has no quadric lists yet";
  r->Cone.Quality = r->Cylinder.Quality = r->Disk.Quality = 0;
  // The rim is a polygon of the resolution's corners: across it at least the radius times
  // the cosine of half a slice, at most the radius.
  const int slices = qelGlobal.quadricResolution.LQ;
  auto expectRim = [&](const Box& b, float r) {
    float inner = r * cosf(float(M_PI) / float(slices));
    EXPECT_GE(b.x1, inner - 1e-3f);
    EXPECT_LE(b.x1, r + 1e-3f);
    EXPECT_GE(-b.x0, inner - 1e-3f);
    EXPECT_LE(-b.x0, r + 1e-3f);
    EXPECT_GE(b.z1, inner - 1e-3f);
    EXPECT_LE(b.z1, r + 1e-3f);
  };
  Rec cone = Make(QEL_CONE, 0, 0, Floats({0.5f, 1.2f}));
  int added = 0;
  Feedback f = Draw(cbCone, cone, &added);
  Box b = Extent(f);
  EXPECT_NEAR(b.y0, -0.6f, 1e-3) << "the base";
  EXPECT_NEAR(b.y1, 0.6f, 1e-3) << "the apex";
  expectRim(b, 0.5f);
  EXPECT_EQ(added, 2 * slices);
  Rec cylinder = Make(QEL_CYLINDER, 0, 0, Floats({0.3f, 1.0f}));
  f = Draw(cbCylinder, cylinder, &added);
  b = Extent(f);
  EXPECT_NEAR(b.y0, -0.5f, 1e-3);
  EXPECT_NEAR(b.y1, 0.5f, 1e-3);
  expectRim(b, 0.3f);
  EXPECT_EQ(added, 3 * slices);
}

namespace {

// Line-set payloads over a few vertices with colour words and normals.
const float kPoints[5][3] = {{-0.8f, -0.5f, 0}, {0.6f, -0.4f, 0.2f}, {0.1f, 0.7f, -0.3f},
                             {-0.5f, 0.3f, 0.5f}, {0.7f, 0.6f, 0}};
const qelwrite::Colour kColours[5] = {
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}};

qelwrite::Words Vertices(size_t n, bool colours, bool normals) {
  qelwrite::Words w;
  for (size_t k = 0; k < n; k++) {
    if (colours) w.c(kColours[k]);
    if (normals) w.n(0, 0, 1);
    w.v(kPoints[k][0], kPoints[k][1], kPoints[k][2]);
  }
  return w;
}

// A fed-back line as the palette vertices it joins, "a-b".
std::string Joins(const FbPrimitive& p) {
  std::string s;
  for (const FbVertex& v : p.v) {
    int k = -1;
    for (int i = 0; i < 5; i++)
      if (fabsf(v.ox() - kPoints[i][0]) < 1e-2f && fabsf(v.oy() - kPoints[i][1]) < 1e-2f) k = i;
    s += (s.empty() ? "" : "-") + std::to_string(k);
  }
  return s;
}

}  // namespace

TEST_F(ShapesTest, LineSetsBecomeVertexPairs) {
  struct Case {
    const char* what;
    uint8_t topology;
    size_t vertices;
    const char* lines;
    int added;
  } cases[] = {
      {"separate lines", 6, 4, "0-1 2-3", 3},
      {"separate lines of an odd count", 6, 5, "0-1 2-3", 4},
      {"strip", 7, 3, "0-1 1-2", 2},
      {"loop", 8, 3, "0-1 1-2 2-0", 2},
      {"loop of two", 8, 2, "0-1 1-0", 1},
      {"loop of one vertex", 8, 1, "", 0},
      {"strip of one vertex", 7, 1, "", 0},
      {"no vertex", 7, 0, "", 0},
      {"topology 5 is not a line set", 5, 3, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rec rec = Make(QEL_LINESET, c.topology, 0, Vertices(c.vertices, false, false));
    int added = -1;
    Feedback f = Draw(cbLineSet, rec, &added);
    std::string got;
    for (const FbPrimitive& p : f.primitives) got += (got.empty() ? "" : " ") + Joins(p);
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(added, c.added);
  }
}

// A strip with a colour and a normal per vertex (bindings 0x05): each segment ends at the
// next vertex's position in the next vertex's colour.
TEST_F(ShapesTest, LineStripWithVertexColoursClosesAtTheNextVertex) {
  Rec rec = Make(QEL_LINESET, 7, 0x05, Vertices(4, true, true));
  Feedback f = Draw(cbLineSet, rec);
  ASSERT_EQ(f.Count(2), 3);
  for (int s = 0; s < 3; s++) {
    const FbPrimitive& p = f.primitives[size_t(s)];
    EXPECT_EQ(Joins(p), std::to_string(s) + "-" + std::to_string(s + 1));
    for (int e = 0; e < 2; e++) {
      const qelwrite::Colour& c = kColours[s + e];
      EXPECT_NEAR(p.v[size_t(e)].r, c.r / 255.0f, 1e-3) << "segment " << s << " end " << e;
      EXPECT_NEAR(p.v[size_t(e)].g, c.g / 255.0f, 1e-3) << "segment " << s << " end " << e;
      EXPECT_NEAR(p.v[size_t(e)].b, c.b / 255.0f, 1e-3) << "segment " << s << " end " << e;
    }
  }
  // One colour for the whole set (bindings 0x08) and a normal for it (0x02).
  qelwrite::Words one;
  one.c({10, 20, 30, 255}).n(0, 1, 0);
  for (const qelwrite::Words& v = Vertices(3, false, false); uint32_t w : v.words()) one.u(w);
  Rec set = Make(QEL_LINESET, 8, 0x0A, one);
  f = Draw(cbLineSet, set);
  ASSERT_EQ(f.Count(2), 3);
  for (const FbPrimitive& p : f.primitives) EXPECT_NEAR(p.v[0].g, 20 / 255.0f, 1e-3);
}

// With line illumination on, both ends of every segment carry its direction as texture
// coordinate (through the texture matrix that line illumination loads).
TEST_F(ShapesTest, IlluminatedLinesCarryTheirTangents) {
  r->IlluminateLines = 1;
  // OpenGL applies the texture matrix only while a complete texture is bound: the lookup
  // texture of line illumination.
  GenQuadrics(t);
  LoadNewTextures(t);
  float tm[16];
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  IlluminationBegin(t);
  glGetFloatv(GL_TEXTURE_MATRIX, tm);
  IlluminationEnd(t);
  for (uint8_t topology : {6, 7, 8}) {
    SCOPED_TRACE(int(topology));
    Rec rec = Make(QEL_LINESET, topology, 0, Vertices(5, false, false));
    Feedback f = Draw(cbLineSet, rec);
    ASSERT_GT(f.Count(2), 0);
    for (const FbPrimitive& p : f.primitives) {
      float d[3] = {p.v[1].ox() - p.v[0].ox(), p.v[1].oy() - p.v[0].oy(), p.v[1].oz() - p.v[0].oz()};
      float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (float& x : d) x /= len;
      float want[4];
      for (int row = 0; row < 4; row++)
        want[row] = tm[row] * d[0] + tm[4 + row] * d[1] + tm[8 + row] * d[2] + tm[12 + row];
      for (const FbVertex& v : p.v) {
        EXPECT_NEAR(v.s, want[0], 2e-3) << Joins(p);
        EXPECT_NEAR(v.t, want[1], 2e-3) << Joins(p);
        EXPECT_NEAR(v.p, want[2], 2e-3) << Joins(p);
      }
    }
  }
}

// Points and lines without normals look unlit: the emission brightened by the diffuse
// colour, or the colour words themselves; with normals they are lit with the material.
// The current material is back afterwards, and colour material stays on for the emission.
TEST_F(ShapesTest, PointAndLineSetsInTheEmissionLook) {
  const float material[17] = {0.1f, 0.1f, 0.1f, 0.9f, 0.5f, 0.3f, 0.2f, 0.8f, 0, 0, 0, 1,
                              0.2f, 0.1f, 0.9f, 0.7f, 10};
  t->CurrentMaterial = const_cast<float*>(material);
  ApplyMaterial(material);
  auto lit = [] {
    const float dim[4] = {0.3f, 0.3f, 0.3f, 1}, white[4] = {1, 1, 1, 1}, along[4] = {0, 0, 1, 0};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, dim);
    glLightfv(GL_LIGHT0, GL_POSITION, along);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  };
  struct Case {
    const char* what;
    QelRecordProc cb;
    uint8_t type, topology, bindings;
    bool colours, normals;
    float r, g, b;  // -1: lit, not checked
  } cases[] = {
      {"points", cbPointSet, QEL_POINTSET, 0, 0x00, false, false, 0.7f, 0.4f, 1.0f},
      {"points with colours", cbPointSet, QEL_POINTSET, 0, 0x04, true, false, 1, 0, 0},
      {"lines", cbLineSet, QEL_LINESET, 7, 0x00, false, false, 0.7f, 0.4f, 1.0f},
      {"lines with colours", cbLineSet, QEL_LINESET, 7, 0x04, true, false, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t->CurrentEnableColorMaterial = 0;
    t->CurrentColorMaterial = GL_AMBIENT_AND_DIFFUSE;
    glDisable(GL_COLOR_MATERIAL);
    Rec rec = Make(c.type, c.topology, c.bindings, Vertices(2, c.colours, c.normals));
    Feedback f = Draw(c.cb, rec, nullptr, lit);
    ASSERT_FALSE(f.primitives.empty());
    const FbVertex& v = f.primitives[0].v[0];
    EXPECT_NEAR(v.r, c.r, 4e-3);
    EXPECT_NEAR(v.g, c.g, 4e-3);
    EXPECT_NEAR(v.b, c.b, 4e-3);
    EXPECT_NEAR(v.a, 0.8f, 4e-3) << "lit vertices take the diffuse alpha of the material";
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    GLint property = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &property);
    EXPECT_EQ(property, GL_EMISSION);
    float diffuse[4];
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_NEAR(diffuse[0], 0.5f, 1e-6) << "the current material is back";
  }
  // A face set left colour material on for ambient and diffuse: the point set still looks
  // unlit.
  Rec points = Make(QEL_POINTSET, 0, 0x00, Vertices(1, false, false));
  Feedback f = Draw(cbPointSet, points, nullptr, [&] {
    lit();
    ChangeColorMaterial(t, 0, 0);
    ChangeColorMaterial(t, 1, 0);
  });
  ASSERT_EQ(f.Count(1), 1);
  EXPECT_NEAR(f.primitives[0].v[0].r, 0.7f, 4e-3);
  // With normals the points are lit with the material: ambient and diffuse terms.
  t->CurrentEnableColorMaterial = 0;
  glDisable(GL_COLOR_MATERIAL);
  ApplyMaterial(material);
  Rec litPoints = Make(QEL_POINTSET, 0, 0x01, Vertices(1, false, true));
  f = Draw(cbPointSet, litPoints, nullptr, lit);
  ASSERT_EQ(f.Count(1), 1);
  EXPECT_NEAR(f.primitives[0].v[0].r, 0.2f + 0.3f * 0.1f + 0.5f, 4e-3);
  glDisable(GL_LIGHTING);
}

TEST_F(ShapesTest, ElevationGridRowsAsQuadStrips) {
  // 3 x 2 points, textured: height, s, t per point.
  qelwrite::Words w;
  w.i(3).i(2).f(0.4f).f(0.5f);
  const float heights[2][3] = {{0.1f, -0.2f, 0.3f}, {0.0f, 0.5f, -0.4f}};
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 3; i++) w.f(heights[j][i]).f(0.1f * float(i)).f(0.5f * float(j));
  Rec grid = Make(QEL_ELEVATIONGRID, 0, 0x10, w);
  r->RenderingActive = 0;  // drawn all the same
  int added = 0;
  // Seen from above: the grid's z becomes -y, its heights the depth.
  auto above = [] {
    glRotatef(90, 1, 0, 0);
    glTranslatef(-0.4f, 0, -0.25f);
  };
  Feedback f = Draw(cbElevationGrid, grid, &added, above);
  EXPECT_EQ(added, 6);
  EXPECT_EQ(f.Count(3), 4) << "one strip of two quads";
  int seen = 0;
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 3; i++) {
      bool found = false;
      for (const FbPrimitive& p : f.primitives)
        for (const FbVertex& v : p.v)
          if (fabsf(v.ox() - (0.4f * i - 0.4f)) < 1e-2f && fabsf(v.oy() + (0.5f * j - 0.25f)) < 1e-2f) {
            found = true;
            EXPECT_NEAR(v.oz(), heights[j][i], 1e-3) << i << "," << j;
            EXPECT_NEAR(v.s, 0.1f * i, 1e-5);
            EXPECT_NEAR(v.t, 0.5f * j, 1e-5);
          }
      seen += found;
    }
  EXPECT_EQ(seen, 6);
}

// Records whose fixed fields are missing, or whose counts do not fit their payload, draw
// nothing and count nothing.
TEST_F(ShapesTest, HostileShapeRecordsDrawNothing) {
  GLuint list = TriangleList(true);
  r->Cone.DL = r->Cylinder.DL = r->Disk.DL = {int(list), int(list)};
  auto grid = [](int32_t x, int32_t z, int heights) {
    qelwrite::Words w;
    w.i(x).i(z).f(0.1f).f(0.1f);
    for (int k = 0; k < heights; k++) w.f(0);
    return w;
  };
  struct Case {
    const char* what;
    QelRecordProc cb;
    Rec rec;
  } cases[] = {
      {"cone of one word", cbCone, Make(QEL_CONE, 0, 0, Floats({1}))},
      {"cylinder of one word", cbCylinder, Make(QEL_CYLINDER, 0, 0, Floats({1}))},
      {"cube of two words", cbCube, Make(QEL_CUBE, 0, 0, Floats({1, 1}))},
      {"grid of three words", cbElevationGrid, Make(QEL_ELEVATIONGRID, 0, 0, Floats({1, 1, 1}))},
      {"grid whose X * Z overflows 32 bits", cbElevationGrid,
       Make(QEL_ELEVATIONGRID, 0, 0, grid(65536, 65537, 4))},
      {"grid of the largest X and Z", cbElevationGrid,
       Make(QEL_ELEVATIONGRID, 0, 0x10, grid(INT32_MAX, INT32_MAX, 4))},
      {"grid with a negative size", cbElevationGrid,
       Make(QEL_ELEVATIONGRID, 0, 0, grid(-2, -3, 6))},
      {"grid one height short", cbElevationGrid, Make(QEL_ELEVATIONGRID, 0, 0, grid(3, 2, 5))},
      {"textured grid without its texture words", cbElevationGrid,
       Make(QEL_ELEVATIONGRID, 0, 0x10, grid(3, 2, 6))},
      {"point set of two words", cbPointSet, Make(QEL_POINTSET, 0, 0, Floats({1, 1}))},
      {"line set of a colour only", cbLineSet, Make(QEL_LINESET, 7, 0x08, Floats({1}))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    int added = -1;
    Feedback f = Draw(c.cb, c.rec, &added);
    EXPECT_EQ(f.primitives.size(), 0u);
    EXPECT_EQ(added, 0);
  }
  glDeleteLists(list, 1);
}

TEST_F(ShapesTest, NothingIsDrawnWhileRenderingIsOff) {
  r->RenderingActive = 0;
  Rec cube = Make(QEL_CUBE, 0, 0, Floats({1, 1, 1}));
  Rec points = Make(QEL_POINTSET, 0, 0, Vertices(3, false, false));
  Rec lines = Make(QEL_LINESET, 7, 0, Vertices(3, false, false));
  for (auto [cb, rec] : {std::pair{&cbCube, &cube}, {&cbPointSet, &points}, {&cbLineSet, &lines}}) {
    int added = -1;
    EXPECT_EQ(Draw(cb, *rec, &added).primitives.size(), 0u);
    EXPECT_EQ(added, 0);
  }
}
