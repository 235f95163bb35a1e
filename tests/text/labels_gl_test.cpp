// Drawing labels (Mesa on the private X server, caught in feedback mode): which font a family
// selects, what the style and size do to the letters, transparency and outlines, lifetimes
// on a clock of the test's own, labels that face the viewer, and where the fonts come from.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

#include "feedback.h"
#include "glftest.h"
#include "gltestutil.h"
#include "npdraw.h"
#include "npdrawanno.h"
#include "npqelglobal.h"
#include "testutil.h"

namespace {

// Seconds as the label code sees them. The variable outlives a single test, so a test that moves
// it puts 1000 back at its end.
time_t gNow = 1000;
time_t TestClock() { return gNow; }

// A font whose 'x' is a rectangle w wide and 1 high, standing on the origin.
std::string RectangleFont(float w) {
  // Corners run counter-clockwise from the origin; triangles 0-1-2 and 0-2-3 share the diagonal,
  // and the single contour ends at vertex 3.
  return GlfBytes({{'x', {0, 0, w, 0, w, 1, 0, 1}, {0, 1, 2, 0, 2, 3}, {3}}});
}

// Gives each of the three font files its own letter width, so that the width of a drawn 'x' tells
// which file it came from. An existing directory is fine, since the result of mkdir is ignored;
// SetUp passes the test directory itself.
void WriteFonts(const std::string& dir, float w0, float w1, float w2) {
  mkdir(dir.c_str(), 0755);
  WriteFile(dir + "/times_new1.glf", RectangleFont(w0));
  WriteFile(dir + "/arial1.glf", RectangleFont(w1));
  WriteFile(dir + "/courier1.glf", RectangleFont(w2));
}

// Fonts are looked up beside the configuration file and kept once loaded, so a new path takes
// effect only because the loaded fonts are forgotten here too.
void SetConfigPath(const std::string& path) {
  snprintf(qelGlobal.fname, sizeof qelGlobal.fname, "%s", path.c_str());
  ForgetLabelFonts();
}

// What one Draw call produced: the primitives themselves, their counts by kind and the size of
// their bounding box, which stays 0 by 0 when nothing was drawn.
struct Extent {
  float width = 0, height = 0;  // of the letters, in eye coordinates
  int faces = 0, lines = 0;
  std::vector<FbPrimitive> prims;
};

// Labels drawn through a bare instance record, without starting the plugin. Set stores a label in
// a slot, and Draw catches what that slot draws and measures it.
class LabelsGL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    SetUpCatch();
    // The fourth component 0 makes this a directional light, shining along the z axis.
    const float dir[4] = {0, 0, 1, 0}, white[4] = {1, 1, 1, 1};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    // Zeroed memory stands in for an instance, so each field not set below is 0 or null. TearDown
    // releases it with free, to match calloc.
    This = static_cast<PluginInstance*>(calloc(1, sizeof(PluginInstance)));
    This->RenderingActive = 1;
    This->Inline.This = This;
    // A zeroed matrix would flatten whatever it multiplies; with identities a tool has no rotation
    // until a test gives it one.
    for (RotationRecord& r : This->Rotation.Object) Identity(r.mat);
    qelGlobal.maxTool = 0;
    memset(&qelxTheOverlayInfo, 0, sizeof qelxTheOverlayInfo);
    qelxLinkToPrimary = 0;
    SetLabelClock(TestClock);
    // Families 0, 1 and 2 get letters 1, 2 and 3 units wide.
    WriteFonts(TestDir(), 1, 2, 3);
    SetConfigPath(TestDir() + "/qelconf.txt");
  }
  void TearDown() override {
    SetLabelClock(nullptr);
    ForgetLabelFonts();
    free(This);
  }

  static void Identity(float m[4][4]) {
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) m[i][j] = i == j;
  }

  // Stores a label of type 1. The parameters are ordered for the caller's convenience, with the
  // lifetime near the end, whereas the array handed on begins with it. A failed assertion here
  // leaves Set, not the calling test.
  void Set(int slot, const char* text, int32_t family, int32_t size, int32_t style,
           int32_t options = 0, int32_t life = 0, std::array<float, 3> colour = {1, 0.5f, 0}) {
    const int32_t f[5] = {life, family, size, style, options};
    ASSERT_TRUE(AddAugmentedInfo(&This->Inline, 1, slot, text, f, colour.data()));
  }

  // Label slot drawn as the walk draws it, on the given model matrix.
  Extent Draw(int slot, const float* model = nullptr) {
    Extent e;
    e.prims = Catch([&] {
      glMatrixMode(GL_MODELVIEW);
      glPushMatrix();
      // The given matrix replaces the current one instead of multiplying it; without one the label
      // is drawn on the matrix that is already current. The push and pop keep either case from
      // affecting the next drawing.
      if (model) glLoadMatrixf(model);
      ShowAugmentedInfo(&This->Inline, slot);
      glPopMatrix();
    });
    // The bounds start inside out, so the first vertex sets both ends of each axis.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const FbPrimitive& p : e.prims) {
      (p.kind == FbPrimitive::Line ? e.lines : e.faces)++;
      for (const FbVertex& v : p.v) {
        const float c[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; k++) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
      }
    }
    // The label's turn lays the letters' width along -z and their height along -y.
    if (!e.prims.empty()) e.width = hi[2] - lo[2], e.height = hi[1] - lo[1];
    return e;
  }

  GLTestWindow gl{kWindow, kWindow};
  PluginInstance* This = nullptr;
};

TEST_F(LabelsGL, FamiliesStylesAndSizes) {
  // Expected sizes follow from letters 1, 2 or 3 wide and 1 high. Size 8 is scale 1, so size 4 in
  // family 1 gives 2 * 0.5 = 1 by 0.5. Families wrap modulo 3 as unsigned numbers: 7 gives 1, and
  // -1 is 4294967295, which divides by 3 and gives 0. Style 1 multiplies the width by 1.4 and
  // divides the height by it; style 8 adds outlines, and 9 has both bits.
  struct Case {
    const char* name;
    int32_t family, size, style;
    float width, height;
    bool outlined;
  } cases[] = {
      {"family 0", 0, 8, 0, 1, 1, false},
      {"family 1", 1, 8, 0, 2, 1, false},
      {"family 2", 2, 8, 0, 3, 1, false},
      {"family 5 is family 2", 5, 8, 0, 3, 1, false},
      {"family 7 is family 1", 7, 8, 0, 2, 1, false},
      {"family -1 taken as unsigned is family 0", -1, 8, 0, 1, 1, false},
      {"family -2 taken as unsigned is family 2", -2, 8, 0, 3, 1, false},
      {"style 1 is wide", 0, 8, 1, 1.4f, 1 / 1.4f, false},
      {"style 8 is outlined", 0, 8, 8, 1, 1, true},
      {"style 9 is both", 0, 8, 9, 1.4f, 1 / 1.4f, true},
      {"size 16 doubles", 0, 16, 0, 2, 2, false},
      {"size 4 halves", 1, 4, 0, 1, 0.5f, false},
  };
  for (const Case& c : cases) {
    Set(2, "x", c.family, c.size, c.style);
    Extent e = Draw(2);
    EXPECT_GT(e.faces, 0) << c.name;
    EXPECT_NEAR(e.width, c.width, 0.02) << c.name;
    EXPECT_NEAR(e.height, c.height, 0.02) << c.name;
    EXPECT_EQ(e.lines > 0, c.outlined) << c.name;
    // Outlines are opaque black although the label's own colour is orange.
    for (const FbPrimitive& p : OfKind(e.prims, FbPrimitive::Line))
      for (const FbVertex& v : p.v)
        EXPECT_TRUE(v.r == 0 && v.g == 0 && v.b == 0 && v.a == 1) << c.name;
  }
}

TEST_F(LabelsGL, TransparentFacesKeepOpaqueOutlines) {
  // Style 8 asks for outlines and option 1 for transparency, so both kinds of primitive are
  // present to compare.
  Set(0, "x", 0, 8, 8, 1);
  Extent e = Draw(0);
  ASSERT_GT(e.lines, 0);
  for (const FbPrimitive& p : e.prims)
    for (const FbVertex& v : p.v) EXPECT_EQ(v.a, p.kind == FbPrimitive::Line ? 1.0f : 0.0f);
  // Draw restores the matrix but not the material, so the label's colour can still be read back
  // from GL afterwards.
  float diffuse[4];
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  EXPECT_EQ(diffuse[0], 1);
  EXPECT_EQ(diffuse[1], 0.5f);
  EXPECT_EQ(diffuse[3], 0);

  // The same slot without option 1: alpha must return to 1 and not linger from the transparent
  // label.
  Set(0, "x", 0, 8, 0, 0);
  Draw(0);
  glGetMaterialfv(GL_BACK, GL_EMISSION, diffuse);
  EXPECT_EQ(diffuse[1], 0.5f) << "the label's colour is its material on both sides";
  EXPECT_EQ(diffuse[3], 1);
}

TEST_F(LabelsGL, LifetimesOnTheLabelClock) {
  gNow = 1000;
  // Both labels are stamped with the time at which they are stored, 1000, so slot 1 with its 10
  // seconds lasts through 1010.
  Set(1, "x", 0, 8, 0, 0, 10);
  Set(3, "x", 0, 8, 0, 0, 0);
  gNow = 1010;
  EXPECT_GT(Draw(1).faces, 0) << "shown for 10 seconds";
  gNow = 1011;
  EXPECT_EQ(Draw(1).faces, 0) << "empty from the first frame after its lifetime";
  // Drawing an expired label clears its text in the shared table. That is why turning the clock
  // back to 1005, inside the lifetime, does not bring it back.
  EXPECT_EQ(qelxTheOverlayInfo.label[1][0], '\0');
  gNow = 1005;
  EXPECT_EQ(Draw(1).faces, 0) << "it stays empty";
  gNow = 1000000000;
  EXPECT_GT(Draw(3).faces, 0) << "lifetime 0 never expires";
  gNow = 1000;
}

TEST_F(LabelsGL, AFacingLabelTakesBackItsToolsRotation) {
  // GL itself builds the two rotations, so they have the memory layout that glLoadMatrixf and the
  // rotation records share. The push and pop leave the current matrix as it was for the reference
  // drawing.
  float r[16], r0[16], view[16];
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glRotatef(40, 1, 2, 3);
  glGetFloatv(GL_MODELVIEW_MATRIX, r);
  glLoadIdentity();
  glRotatef(-70, 0, 1, 1);
  glGetFloatv(GL_MODELVIEW_MATRIX, r0);
  glPopMatrix();

  Set(4, "x", 1, 8, 0);
  std::vector<FbPrimitive> plain = Draw(4).prims;
  ASSERT_FALSE(plain.empty());
  // Compares vertex by vertex in drawing order, with a tolerance for the rounding of a rotation
  // multiplied by its inverse.
  auto same = [&](const std::vector<FbPrimitive>& got, const char* name) {
    ASSERT_EQ(got.size(), plain.size()) << name;
    for (size_t i = 0; i < got.size(); i++)
      for (size_t k = 0; k < got[i].v.size(); k++) {
        EXPECT_NEAR(got[i].v[k].x, plain[i].v[k].x, 1e-3) << name;
        EXPECT_NEAR(got[i].v[k].y, plain[i].v[k].y, 1e-3) << name;
        EXPECT_NEAR(got[i].v[k].z, plain[i].v[k].z, 1e-3) << name;
      }
  };

  // The tool was drawn turned by its own rotation: a facing label turns back.
  memcpy(This->Rotation.Object[QELX_LABEL_TOOL + 4].mat, r, sizeof r);
  // Option 4 makes the label face the viewer: r times its inverse is the identity, so the picture
  // must equal the unturned one.
  Set(4, "x", 1, 8, 0, 4);
  same(Draw(4, r).prims, "facing");
  Set(4, "x", 1, 8, 0, 0);
  // The control case: without option 4 the same matrix must visibly move the letters, or the match
  // above would prove nothing.
  std::vector<FbPrimitive> turned = Draw(4, r).prims;
  ASSERT_EQ(turned.size(), plain.size());
  EXPECT_GT(fabsf(turned[0].v[0].x - plain[0].v[0].x) + fabsf(turned[0].v[0].y - plain[0].v[0].y) +
                fabsf(turned[0].v[0].z - plain[0].v[0].z),
            0.1f)
      << "a label that does not face the viewer turns with its tool";

  // Linked to the primary scene, the tool was drawn with the primary's rotation and the
  // camera's orientation: the label takes back both.
  Set(4, "x", 1, 8, 0, 4 | 2);
  // With the tool's own rotation back at identity, only the primary's rotation and the camera's
  // orientation are left to undo.
  Identity(This->Rotation.Object[QELX_LABEL_TOOL + 4].mat);
  memcpy(This->Rotation.Object[0].mat, r0, sizeof r0);
  // A unit axis, as 0.36 + 0.64 = 1, and an angle of 0.7 radians, which glRotatef below needs as
  // about 40.1 degrees.
  const float orient[4] = {0, 0.6f, 0.8f, 0.7f};
  memcpy(This->Inline.Orient, orient, sizeof orient);
  glPushMatrix();
  glLoadMatrixf(r0);
  glRotatef(-orient[3] * 57.2957795f, orient[0], orient[1], orient[2]);
  glGetFloatv(GL_MODELVIEW_MATRIX, view);
  glPopMatrix();
  qelxLinkToPrimary = QELX_LABEL_TOOL + 4;
  same(Draw(4, view).prims, "linked and facing");
  qelxLinkToPrimary = 0;
}

TEST_F(LabelsGL, NothingIsDrawnWithoutRenderingOrText) {
  // Style 8 would give faces and outlines, so an empty catch shows that neither was drawn.
  Set(0, "x", 0, 8, 8);
  This->RenderingActive = 0;
  EXPECT_TRUE(Draw(0).prims.empty());
  This->RenderingActive = 1;
  Set(0, "", 0, 8, 8);
  EXPECT_TRUE(Draw(0).prims.empty()) << "an empty text draws only the marker";
  // Drawing a label leaves the target's current text as it was.
  char scene[] = "scene text";
  // The comparison below is of pointers: the label code must put back this very address, not an
  // equal string.
  This->Inline.asciiText = scene;
  Set(0, "x", 0, 8, 0);
  Draw(0);
  EXPECT_EQ(This->Inline.asciiText, scene);
  int32_t block[6] = {};
  // Clears the pointer to the local array, and also sets up the next case, a target that has no
  // text.
  This->Inline.asciiText = nullptr;
  EXPECT_TRUE(Catch([&] { cbAsciiTextGLF(&This->Inline, nullptr, block, 0); }).empty());
  EXPECT_TRUE(Catch([&] { cbAsciiTextGLF(nullptr, nullptr, block, 0); }).empty());
}

TEST_F(LabelsGL, TheFontsComeFromTheConfigurationFilesDirectory) {
  Set(0, "x", 0, 8, 0);
  // None of these widths occurs in the test directory's fonts, so the measured width identifies
  // the directory.
  WriteFonts(TestDir() + "/sub", 5, 6, 7);
  SetConfigPath(TestDir() + "/sub/qelconf.txt");
  EXPECT_NEAR(Draw(0).width, 5, 0.02);
  SetConfigPath("qelconf.txt");  // found in the working directory, which is the test's
  EXPECT_NEAR(Draw(0).width, 1, 0.02);
  // Loaded once: files that change later are not read again.
  WriteFonts(TestDir(), 4, 4, 4);
  // No call to SetConfigPath came in between, so the fonts in memory are still those 1 unit wide.
  EXPECT_NEAR(Draw(0).width, 1, 0.02);
}

TEST_F(LabelsGL, AFamilyWithoutItsFileUsesTheCurrentFont) {
  const std::string dir = TestDir() + "/partial";
  mkdir(dir.c_str(), 0755);
  WriteFile(dir + "/times_new1.glf", RectangleFont(1.5f));
  // Family 0 has a good file, family 1 has none, and family 2 has one that cannot be read as a
  // font.
  WriteFile(dir + "/courier1.glf", "not a font");
  SetConfigPath(dir + "/qelconf.txt");
  testing::internal::CaptureStdout();
  Set(0, "x", 1, 8, 0);
  // This must come before any drawing in family 0, which would make its font current and hide the
  // case.
  EXPECT_TRUE(Draw(0).prims.empty()) << "no font is current yet";
  // The whole captured output must be this message, printed once, although one file is absent and
  // another damaged.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error reading font file: incorrect file format\n");
  Set(1, "x", 0, 8, 0);
  EXPECT_NEAR(Draw(1).width, 1.5f, 0.02);
  EXPECT_NEAR(Draw(0).width, 1.5f, 0.02) << "family 1 draws with the font that is current";
  Set(2, "x", 2, 8, 0);
  EXPECT_NEAR(Draw(2).width, 1.5f, 0.02);
}

}  // namespace
