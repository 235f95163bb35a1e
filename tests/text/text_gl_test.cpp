// Polygon-font text and vector-font strings as OpenGL receives them (Mesa on the private X
// server, caught in feedback mode): triangles, faces, walls, outlines, their normals seen
// through real lighting, and the state the drawing leaves behind.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>

#include <set>
#include <string>
#include <vector>

#include "feedback.h"
#include "glf.h"
#include "glftest.h"
#include "gltestutil.h"
#include "nptext.h"
#include "testutil.h"

namespace {

// Each test draws through Catch, which hands back the feedback primitives, and checks them by
// position, winding and colour. The fixture begins every test unlit and in white, so a colour that
// comes back was set by the test or by the drawing. SolidGL builds on it with a one-symbol font
// file and DrawT, and its tests tell back face, front face and walls apart by depth alone. The glf
// calls take no handle, so their order counts: init, load, select, then set depth and draw.
class TextGL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    SetUpCatch();
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
  }
  // As a member, the window outlives TearDown of derived fixtures as well as the test body.
  GLTestWindow gl{kWindow, kWindow};
};

// Everything not set here is zero, including Position, where the text starts. GraphText moves
// Position on, so each string needs a fresh record for its advance to be read from it.
textattrtype Attr(int font, float height) {
  textattrtype a{};
  a.Fontindex = font;
  a.Expansion = 1;
  a.Path = Right;
  a.Up[1] = 1;
  a.Base[0] = 1;
  a.BaseUpRatio = 1;
  a.Height = height;
  return a;
}

// A negative TriangleCount marks a glyph composed of others: its size is the number of parts, and
// v1.x of each list entry names a part. With a count of -2, the result is the sum of two parts'
// triangles. Only one level is followed.
int Count(const PolygonFont& f, int code) {
  const CharacterDef& g = *f.Glyph[f.Index[code]];
  if (g.TriangleCount >= 0) return g.TriangleCount;
  int n = 0;
  // v1.x indexes Glyph directly; only character codes go through Index.
  for (int k = 0; k < -g.TriangleCount; k++) n += f.Glyph[g.TriangleList[k].v1.x]->TriangleCount;
  return n;
}

// ---- Polygon-font text ----

TEST_F(TextGL, TextIsTrianglesFacingTheViewerInThePlaneZeroAndReturnsTheirCount) {
  struct Case {
    int font;
    const char* text;
    // Widths in font units over units per em: "AB" gives (1479 + 1366) / 2048, about 1.389. The
    // accented A advances exactly as far as the plain one.
    float advance;  // in ems
  } cases[] = {
      {0, "AB", (1479.0f + 1366.0f) / 2048},
      {0, "\xC4", 1479.0f / 2048},  // A with dieresis: two parts
      {1, "a b", (2 * 556.0f + 278.0f) / 1000},
      {2, "Hello, World!", 13 * 1229.0f / 2048},
  };
  for (const Case& c : cases) {
    const PolygonFont& f = *TextFonts[c.font];
    textattrtype a = Attr(c.font, 1);
    int n = 0;
    std::vector<FbPrimitive> got = Catch([&] { n = GraphText(&a, c.text, 1); });
    int expected = 0;
    // Without the cast, \xC4 would be a negative index wherever char is signed, instead of 196.
    for (const char* p = c.text; *p; p++) expected += Count(f, static_cast<unsigned char>(*p));
    EXPECT_EQ(n, expected) << c.text;
    ASSERT_EQ(got.size(), size_t(expected)) << c.text;
    float minX = 1e9f, maxX = -1e9f;
    for (const FbPrimitive& p : got) {
      ASSERT_EQ(p.kind, FbPrimitive::Polygon) << c.text;
      // A triangle cut by the view volume could come back with more corners, so this also shows
      // that the text was not clipped.
      ASSERT_EQ(p.v.size(), 3u) << c.text;
      EXPECT_GT(p.Area2(), 0) << c.text << ": counter-clockwise as seen from +z";
      for (const FbVertex& v : p.v) {
        EXPECT_NEAR(v.z, 0, 1e-4) << c.text;
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
      }
    }
    // Height and Expansion are 1 and Position began at 0, so ems and drawing units are the same
    // here.
    EXPECT_NEAR(a.Position[0], c.advance, 1e-4) << c.text;
    EXPECT_EQ(a.Position[1], 0) << c.text;
    EXPECT_GE(minX, -0.1f) << c.text;
    EXPECT_LE(maxX, a.Position[0] + 0.1f) << c.text << ": the glyphs lie within the advance";
  }
}

TEST_F(TextGL, TextChangesNoStateButTheNormal) {
  glColor4f(0.25f, 0.5f, 0.75f, 1);
  glMatrixMode(GL_MODELVIEW);
  // A matrix other than the identity makes a reset by the drawing visible, not just a leftover
  // shift.
  glTranslatef(1, 2, 3);
  float before[16], after[16], colour[4], normal[3];
  glGetFloatv(GL_MODELVIEW_MATRIX, before);
  textattrtype a = Attr(1, 1);
  GraphText(&a, "Text", 1);
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glGetFloatv(GL_CURRENT_NORMAL, normal);
  for (int i = 0; i < 16; i++) EXPECT_EQ(before[i], after[i]);
  EXPECT_EQ(colour[0], 0.25f);
  EXPECT_EQ(colour[2], 0.75f);
  EXPECT_EQ(normal[2], 1.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- Vector fonts ----

// One symbol: the triangle (0, 0), (1, 0), (0, 1) with one contour; depth 0.5.
class SolidGL : public TextGL {
 protected:
  // glfInit has to come before the load, since it leaves no font current.
  void SetUp() override {
    TextGL::SetUp();
    glfInit();
    WriteFile(TestDir() + "/tri.glf", GlfBytes({TriangleSymbol('T', 0, 1, 1)}));
    WriteFile(TestDir() + "/none.glf", GlfBytes({}));
    font = glfLoadFont((TestDir() + "/tri.glf").c_str());
    ASSERT_GE(font, 0);
    ASSERT_EQ(glfSetCurrentFont(font), GLF_OK);
    // The back face lies at z = 1, so this depth puts the front face at 1.5, the two planes the
    // tests look for.
    glfSetSymbolDepth(0.5f);
  }
  // glf state outlives the fixture object, so the font is dropped before the next test.
  void TearDown() override { glfInit(); }

  // The string "T" drawn at x = 0 (the pre-shift undone), caught.
  std::vector<FbPrimitive> DrawT() {
    return Catch([] {
      // The push and pop keep the shift from adding up when a test calls this repeatedly.
      glPushMatrix();
      glTranslatef(1, 0, 0);  // the layout starts a symbol with left extent 0 at x = -1
      glfDraw3DSolidString("T");
      glPopMatrix();
    });
  }

  // White light from one direction, no ambient light.
  static void Light(float x, float y, float z) {
    // A w of 0 makes the light directional, so with a white material a vertex's colour is the
    // cosine between its normal and this direction, and 0 when facing away.
    const float dir[4] = {x, y, z, 0}, white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    // OpenGL's default global ambient light is not black and would lift the vertices expected to
    // be dark.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
  }

  int font = -1;
};

// Depth is ignored, so a corner matches in the back and the front plane alike.
bool At(const FbVertex& v, float x, float y) {
  return fabsf(v.x - x) < 1e-3f && fabsf(v.y - y) < 1e-3f;
}

// A wall has corners in both planes, so it is flat at neither depth.
bool Flat(const FbPrimitive& p, float z) {
  for (const FbVertex& v : p.v)
    if (fabsf(v.z - z) > 1e-3f) return false;
  return true;
}

TEST_F(SolidGL, ASymbolIsABackFaceAFrontFaceAndWallsAlongItsContour) {
  std::vector<FbPrimitive> got = DrawT();
  ASSERT_TRUE(OfKind(got, FbPrimitive::Line).empty()) << "no outlines while contours are off";
  int back = 0, front = 0;
  std::set<std::set<std::pair<float, float>>> walls;
  for (const FbPrimitive& p : OfKind(got, FbPrimitive::Polygon)) {
    if (Flat(p, 1)) {
      back++;
      EXPECT_LT(p.Area2(), 0) << "the back face turns away from +z";
    } else if (Flat(p, 1.5f)) {
      front++;
      EXPECT_GT(p.Area2(), 0) << "the front face turns to +z";
      for (const FbVertex& v : p.v) EXPECT_TRUE(At(v, 0, 0) || At(v, 1, 0) || At(v, 0, 1));
    } else {
      std::set<std::pair<float, float>> corners;
      for (const FbVertex& v : p.v) {
        EXPECT_TRUE(fabsf(v.z - 1) < 1e-3f || fabsf(v.z - 1.5f) < 1e-3f);
        // Dropping z merges the corners above each other, so a wall becomes the two ends of its
        // edge. Rounding lets nearly equal floats match, and the outer set counts a wall sent in
        // several pieces once.
        corners.insert({roundf(v.x * 1000) / 1000, roundf(v.y * 1000) / 1000});
      }
      walls.insert(corners);
    }
  }
  EXPECT_EQ(back, 1);
  EXPECT_EQ(front, 1);
  std::set<std::set<std::pair<float, float>>> edges = {
      {{0, 0}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 1}, {0, 0}}};
  EXPECT_EQ(walls, edges) << "one wall along each edge of the contour";
}

// The normals, seen through lighting: the faces along -z and +z, the walls (x, y, 0) at
// each vertex, so a light along +x lights the walls at (1, 0) and leaves them dark at (0, 1).
TEST_F(SolidGL, NormalsOfFacesAndWalls) {
  // With light along +x, the wall normal (1, 0, 0) gives 1 and (0, 1, 0) gives 0, while both
  // faces, with normals along z, stay dark.
  struct Case {
    const char* name;
    float light[3];
    float back, front;
    float wallAt10, wallAt01;
  } cases[] = {
      {"light along +z", {0, 0, 1}, 0, 1, 0, 0},
      {"light along -z", {0, 0, -1}, 1, 0, 0, 0},
      {"light along +x", {1, 0, 0}, 0, 0, 1, 0},
      {"light along +y", {0, 1, 0}, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Light(c.light[0], c.light[1], c.light[2]);
    for (const FbPrimitive& p : OfKind(DrawT(), FbPrimitive::Polygon)) {
      for (const FbVertex& v : p.v) {
        // The faces must be sorted out first: they share the corners (1, 0) and (0, 1) with the
        // walls, and At does not look at depth.
        if (Flat(p, 1)) {
          EXPECT_NEAR(v.r, c.back, 1e-3) << c.name << ": back face";
        } else if (Flat(p, 1.5f)) {
          EXPECT_NEAR(v.r, c.front, 1e-3) << c.name << ": front face";
        } else if (At(v, 1, 0)) {
          EXPECT_NEAR(v.r, c.wallAt10, 1e-3) << c.name << ": wall at (1, 0)";
        } else if (At(v, 0, 1)) {
          EXPECT_NEAR(v.r, c.wallAt01, 1e-3) << c.name << ": wall at (0, 1)";
        } else {
          EXPECT_NEAR(v.r, 0, 1e-3) << c.name << ": the wall normal at the origin is zero";
        }
      }
    }
    glDisable(GL_LIGHTING);
  }
}

TEST_F(SolidGL, OutlinesInTheContourColourWithColourAndLightingRestored) {
  glfEnable(GLF_CONTOURING);
  glfSetContourColor(0, 1, 0, 1);
  // The lit pass shows that lighting is switched off for the lines and back on afterwards; the
  // unlit pass shows that it is not switched on.
  for (bool lit : {true, false}) {
    if (lit) Light(0, 0, 1);
    glColor4f(1, 0, 0, 1);
    std::vector<FbPrimitive> got = DrawT();
    std::vector<FbPrimitive> lines = OfKind(got, FbPrimitive::Line);
    // A loop of three lines in each plane and one line between the planes per vertex.
    ASSERT_EQ(lines.size(), 9u) << lit;
    int between = 0;
    for (const FbPrimitive& l : lines) {
      for (const FbVertex& v : l.v) {
        // The material is white, so a lit line would have equal red and green; red 0 with green 1
        // rules that out.
        EXPECT_EQ(v.r, 0) << lit;
        EXPECT_EQ(v.g, 1) << lit << ": unlit, in the contour colour";
        EXPECT_EQ(v.a, 1) << lit;
      }
      // The planes are 0.5 apart, so half of that separates connecting lines from those within a
      // plane.
      between += fabsf(l.v[0].z - l.v[1].z) > 0.25f;
    }
    EXPECT_EQ(between, 3) << lit;
    // Lit faces are shades of grey and unlit ones red, so pure green could only be the contour
    // colour leaking.
    for (const FbPrimitive& p : OfKind(got, FbPrimitive::Polygon))
      EXPECT_FALSE(p.v[0].r == 0 && p.v[0].g == 1 && p.v[0].b == 0)
          << lit << ": the faces keep the caller's colour or material";
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1) << lit;
    EXPECT_EQ(colour[1], 0) << lit;
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), lit ? GL_TRUE : GL_FALSE) << lit;
    glDisable(GL_LIGHTING);
  }
}

TEST_F(SolidGL, StringsFollowTheLayoutAndEmptyFontsDrawNothing) {
  glfSetSymbolSpace(0.25f);
  std::vector<FbPrimitive> got = Catch([] { glfDraw3DSolidString("T T"); });
  std::vector<float> starts;
  for (const FbPrimitive& p : OfKind(got, FbPrimitive::Polygon)) {
    // Each T has a single front triangle, so this keeps one start per letter, in drawing order.
    if (!Flat(p, 1.5f)) continue;
    float x = 1e9f;
    for (const FbVertex& v : p.v) x = std::min(x, v.x);
    starts.push_back(x);
  }
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NEAR(starts[0], -1, 1e-4);  // the pre-shift: -(1 - |0|)
  // The second T starts at -1 + 0.25 + 2 = 1.25, which includes the spacing set above.
  EXPECT_NEAR(starts[1], -1 + 0.25f + 2, 1e-4);

  int empty = glfLoadFont((TestDir() + "/none.glf").c_str());
  ASSERT_GE(empty, 0);
  ASSERT_EQ(glfSetCurrentFont(empty), GLF_OK);
  EXPECT_TRUE(Catch([] { glfDraw3DSolidString("T"); }).empty());
  // This clears the selection, so the last draw runs without any font rather than with an empty
  // one.
  glfInit();
  EXPECT_TRUE(Catch([] { glfDraw3DSolidString("T"); }).empty()) << "no current font";
}

TEST_F(SolidGL, TheGeneratedFontsDraw) {
  for (const char* file : {"times_new1.glf", "arial1.glf", "courier1.glf"}) {
    int f = glfLoadFont((std::string(QEL_BUILD_DIR "/share/quelmar/") + file).c_str());
    ASSERT_GE(f, 0) << file;
    ASSERT_EQ(glfSetCurrentFont(f), GLF_OK);
    std::vector<FbPrimitive> got = Catch([] { glfDraw3DSolidString("Hi"); });
    // Even a single-triangle symbol yields five polygons, two faces and three walls, so two real
    // letters must exceed ten.
    EXPECT_GT(OfKind(got, FbPrimitive::Polygon).size(), 10u) << file;
    glfUnloadFont(f);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
