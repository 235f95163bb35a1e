// The decisions of the window set-up that need no X server: version and extension probes,
// visual requests, and the overlay property check.
#include <gtest/gtest.h>

#include <GL/glx.h>

#include <vector>

#include "npxwin.h"
#include "sovLayerUtil.h"

// The major number decides first, so "2.0.3" passes although its minor number is 0. A version
// without a minor number, such as "1", counts as too old, as do text, an empty string and null.
TEST(Probe, OpenGL11FromVersion) {
  struct Case {
    const char* version;
    bool v11;
  } cases[] = {{"1.0 Mesa", false}, {"1.1", true},  {"2.0.3", true},
               {"4.5 (Compatibility Profile) Mesa 22.3.6", true},
               {"1", false},        {"abc", false}, {"", false},
               {nullptr, false},    {"1.2", true}};
  for (const Case& c : cases) EXPECT_EQ(OpenGL11FromVersion(c.version), c.v11) << (c.version ? c.version : "null");
}

TEST(Probe, ExtensionsMatchWholeNames) {
  const char* list = "GL_ARB_multisample GL_EXT_vertex_array_bgra GL_EXT_texture_object_x "
                     "GL_SGIS_multisample";
  // The name is in the list only as the start of a longer one, which a plain substring search
  // would accept.
  EXPECT_FALSE(HasGLExtension(list, "GL_EXT_vertex_array"));
  EXPECT_FALSE(HasGLExtension(list, "GL_EXT_texture_object"));
  EXPECT_TRUE(HasGLExtension(list, "GL_ARB_multisample"));
  EXPECT_TRUE(HasGLExtension(list, "GL_SGIS_multisample"));  // the last name
  EXPECT_FALSE(HasGLExtension(list, "multisample"));
  EXPECT_FALSE(HasGLExtension(list, "GL_ARB"));
  // The longer name comes first, so the search has to go on after a partial match instead of
  // giving up there.
  EXPECT_TRUE(HasGLExtension("GL_EXT_vertex_array_bgra GL_EXT_vertex_array", "GL_EXT_vertex_array"));
  EXPECT_FALSE(HasGLExtension("", "GL_EXT_vertex_array"));
  EXPECT_FALSE(HasGLExtension(nullptr, "GL_EXT_vertex_array"));
}

TEST(Visual, AttributeLists) {
  int a[20];
  int n = BuildVisualAttribs(a, true, true, true, 4);
  // The returned count leaves out the closing None, so one more element is copied to check it too:
  // 13 values and the terminator.
  std::vector<int> got(a, a + n + 1);
  std::vector<int> want = {GLX_RGBA, GLX_RED_SIZE, 2, GLX_GREEN_SIZE, 2, GLX_BLUE_SIZE, 2,
                           GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER, GLX_STEREO, 100001, 4, None};
  EXPECT_EQ(got, want);
  // The array is reused on purpose: element 9 held GLX_DOUBLEBUFFER after the first call, so None
  // there proves that the shorter list is terminated anew. The 4 is dropped along with the
  // optional attributes.
  n = BuildVisualAttribs(a, false, false, false, 4);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(a[9], None);
}

TEST(Overlay, PropertyChecks) {
  const Atom kAtom = 77;
  // Two entries of four longs each: visual, type, value and layer. Seven items thus hold one whole
  // entry, and three hold none.
  const long data[8] = {0x21, 1, 0, 1, 0x22, 0, 0, 2};
  struct Case {
    const char* what;
    int status;
    Atom type;
    int format;
    unsigned long nitems;
    int count;
  } cases[] = {
      {"two entries", Success, kAtom, 32, 8, 2},
      {"a partial entry is dropped", Success, kAtom, 32, 7, 1},
      {"wrong type", Success, 78, 32, 8, 0},
      {"wrong format", Success, kAtom, 8, 8, 0},
      {"too short", Success, kAtom, 32, 3, 0},
      {"read failed", BadWindow, kAtom, 32, 8, 0},
  };
  for (const Case& c : cases) {
    // Starts null so that a refused property can be seen to leave it alone. When entries are
    // found, the caller owns the array and frees it; free accepts the null of the other cases.
    sovOverlayEntry* e = nullptr;
    int n = sovParseOverlayProperty(c.status, c.type, kAtom, c.format, c.nitems, data, &e);
    EXPECT_EQ(n, c.count) << c.what;
    if (n > 0) {
      EXPECT_EQ(e[0].visualid, 0x21u);
      EXPECT_EQ(e[0].type, 1);
      EXPECT_EQ(e[0].layer, 1);
      if (n > 1) {
        EXPECT_EQ(e[1].layer, 2);
      }
    } else {
      EXPECT_EQ(e, nullptr);
    }
    free(e);
  }
}
