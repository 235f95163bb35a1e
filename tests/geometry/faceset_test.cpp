// Face sets drawn into a real Mesa context and captured with OpenGL's feedback mode: every
// cell of (topology x procedure row), the general interpreter, the vertex-array paths,
// bounded reading at the end of a mapping, polygon tessellation and the FaceSet callback's
// statistics.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "geomtest.h"
#include "gltestutil.h"
#include "npdraw.h"
#include "npdraw_proc.h"
#include "npdrawcb.h"
#include "npqelglobal.h"
#include "qelwrite.h"
#include "scenetest.h"
#include "symqel.h"

namespace {

const std::map<std::string, DrawFunc> kProcs = {
    {"draw_m0_n0", draw_m0_n0},   {"draw_m0_n1", draw_m0_n1},   {"draw_m0_n2", draw_m0_n2},
    {"draw_m0_n3", draw_m0_n3},   {"draw_m1_n0", draw_m1_n0},   {"draw_m1_n1", draw_m1_n1},
    {"draw_m1_n2", draw_m1_n2},   {"draw_m1_n3", draw_m1_n3},   {"draw_m2_n0", draw_m2_n0},
    {"draw_m2_n1", draw_m2_n1},   {"draw_m2_n2", draw_m2_n2},   {"draw_m2_n3", draw_m2_n3},
    {"draw_m3_n0", draw_m3_n0},   {"draw_m3_n1", draw_m3_n1},   {"draw_m3_n2", draw_m3_n2},
    {"draw_m3_n3", draw_m3_n3},   {"tdraw_m0_n0", tdraw_m0_n0}, {"tdraw_m0_n1", tdraw_m0_n1},
    {"tdraw_m0_n2", tdraw_m0_n2}, {"tdraw_m0_n3", tdraw_m0_n3}, {"tdraw_m1_n0", tdraw_m1_n0},
    {"tdraw_m1_n1", tdraw_m1_n1}, {"tdraw_m1_n2", tdraw_m1_n2}, {"tdraw_m1_n3", tdraw_m1_n3},
    {"tdraw_m2_n0", tdraw_m2_n0}, {"tdraw_m2_n1", tdraw_m2_n1}, {"tdraw_m2_n2", tdraw_m2_n2},
    {"tdraw_m2_n3", tdraw_m2_n3}, {"tdraw_m3_n0", tdraw_m3_n0}, {"tdraw_m3_n1", tdraw_m3_n1},
    {"tdraw_m3_n2", tdraw_m3_n2}, {"tdraw_m3_n3", tdraw_m3_n3},
};

// The procedure of each row of qelxDraw_proc: n = 2 uses the n = 0 procedure, except row 6.
const char* const kRows[QEL_DRAW_PROCS] = {
    "draw_m0_n0",  "draw_m0_n1",  "draw_m0_n0",  "draw_m0_n3",  "draw_m1_n0",  "draw_m1_n1",
    "draw_m1_n2",  "draw_m1_n3",  "draw_m2_n0",  "draw_m2_n1",  "draw_m2_n0",  "draw_m2_n3",
    "draw_m3_n0",  "draw_m3_n1",  "draw_m3_n0",  "draw_m3_n3",  "tdraw_m0_n0", "tdraw_m0_n1",
    "tdraw_m0_n0", "tdraw_m0_n3", "tdraw_m1_n0", "tdraw_m1_n1", "tdraw_m1_n0", "tdraw_m1_n3",
    "tdraw_m2_n0", "tdraw_m2_n1", "tdraw_m2_n0", "tdraw_m2_n3", "tdraw_m3_n0", "tdraw_m3_n1",
    "tdraw_m3_n2", "tdraw_m3_n3"};

constexpr int kTriangles = 2, kStrip = 3, kQuads = 4, kQuadStrip = 5, kFan = 6;
const int kTopologies[] = {kTriangles, kStrip, kQuads, kQuadStrip, kFan};
int Mode(int topology) {
  switch (topology) {
    case 1:
      return GL_POLYGON;
    case kTriangles:
      return GL_TRIANGLES;
    case kStrip:
      return GL_TRIANGLE_STRIP;
    case kQuads:
      return GL_QUADS;
    case kQuadStrip:
      return GL_QUAD_STRIP;
    case kFan:
      return GL_TRIANGLE_FAN;
    default:
      return -1;
  }
}

// A procedure's two-face fixture for one topology, as the format's table lays it out, and
// the triangles feedback must report (OpenGL splits quads as (0 1 3) (1 2 3), a strip's odd
// triangle as (k+1 k k+2) and a quad strip's quad as (2 0 3) (0 1 3)).
struct Cell {
  const char* proc;
  int topology;
  const char* payload;
  const char* expected;
  int count;
};

const Cell kCells[] = {
    // draw_m0_n0 and the n = 2 rows that use it
    {"draw_m0_n0", kTriangles, "N0 V0 V1 V2 N1 V3 V4 V5", "0n0 1n0 2n0 | 3n1 4n1 5n1", 2},
    {"draw_m0_n0", kQuads, "N0 V0 V1 V2 V3 N1 V4 V5 V6 V7",
     "0n0 1n0 3n0 | 1n0 2n0 3n0 | 4n1 5n1 7n1 | 5n1 6n1 7n1", 4},
    {"draw_m0_n0", kStrip, "N0 V0 V1 V2 N1 V3 N2 V4", "0n0 1n0 2n0 | 2n1 1n1 3n1 | 2n2 3n2 4n2", 3},
    {"draw_m0_n0", kFan, "#18 N0 V0 V1 V2 N1 V3 #12 N2 V4 V5 V6",
     "0n0 1n0 2n0 | 0n1 2n1 3n1 | 4n2 5n2 6n2", 3},
    // draw_m0_n1
    {"draw_m0_n1", kTriangles, "N0 V0 N1 V1 N2 V2 N3 V3 N4 V4 N5 V5", "0n0 1n1 2n2 | 3n3 4n4 5n5",
     2},
    {"draw_m0_n1", kQuads, "N0 V0 N1 V1 N2 V2 N3 V3 N4 V4 N5 V5 N6 V6 N7 V7",
     "0n0 1n1 3n3 | 1n1 2n2 3n3 | 4n4 5n5 7n7 | 5n5 6n6 7n7", 4},
    {"draw_m0_n1", kStrip, "N0 V0 N1 V1 N2 V2 N3 V3 N4 V4",
     "0n0 1n1 2n2 | 2n2 1n1 3n3 | 2n2 3n3 4n4", 3},
    {"draw_m0_n1", kFan, "#24 N0 V0 N1 V1 N2 V2 N3 V3 #18 N4 V4 N5 V5 N6 V6",
     "0n0 1n1 2n2 | 0n0 2n2 3n3 | 4n4 5n5 6n6", 3},
    // draw_m1_n0
    {"draw_m1_n0", kTriangles, "N0 C0 V0 C1 V1 C2 V2 N1 C3 V3 C4 V4 C5 V5",
     "0c0n0 1c1n0 2c2n0 | 3c3n1 4c4n1 5c5n1", 2},
    {"draw_m1_n0", kQuads, "N0 C0 V0 C1 V1 C2 V2 C3 V3 N1 C4 V4 C5 V5 C6 V6 C7 V7",
     "0c0n0 1c1n0 3c3n0 | 1c1n0 2c2n0 3c3n0 | 4c4n1 5c5n1 7c7n1 | 5c5n1 6c6n1 7c7n1", 4},
    {"draw_m1_n0", kStrip, "N0 C0 V0 C1 V1 C2 V2 N1 C3 V3 N2 C4 V4",
     "0c0n0 1c1n0 2c2n0 | 2c2n1 1c1n1 3c3n1 | 2c2n2 3c3n2 4c4n2", 3},
    // draw_m1_n1
    {"draw_m1_n1", kTriangles, "C0 N0 V0 C1 N1 V1 C2 N2 V2 C3 N3 V3 C4 N4 V4 C5 N5 V5",
     "0c0n0 1c1n1 2c2n2 | 3c3n3 4c4n4 5c5n5", 2},
    {"draw_m1_n1", kQuads,
     "C0 N0 V0 C1 N1 V1 C2 N2 V2 C3 N3 V3 C4 N4 V4 C5 N5 V5 C6 N6 V6 C7 N7 V7",
     "0c0n0 1c1n1 3c3n3 | 1c1n1 2c2n2 3c3n3 | 4c4n4 5c5n5 7c7n7 | 5c5n5 6c6n6 7c7n7", 4},
    {"draw_m1_n1", kStrip, "C0 N0 V0 C1 N1 V1 C2 N2 V2 C3 N3 V3 C4 N4 V4",
     "0c0n0 1c1n1 2c2n2 | 2c2n2 1c1n1 3c3n3 | 2c2n2 3c3n3 4c4n4", 3},
    {"draw_m1_n1", kQuadStrip, "C0 N0 V0 C1 N1 V1 C2 N2 V2 C3 N3 V3 C4 N4 V4 C5 N5 V5",
     "2c2n2 0c0n0 3c3n3 | 0c0n0 1c1n1 3c3n3 | 4c4n4 2c2n2 5c5n5 | 2c2n2 3c3n3 5c5n5", 4},
    {"draw_m1_n1", kFan, "#28 C0 N0 V0 C1 N1 V1 C2 N2 V2 C3 N3 V3 #21 C4 N4 V4 C5 N5 V5 C6 N6 V6",
     "0c0n0 1c1n1 2c2n2 | 0c0n0 2c2n2 3c3n3 | 4c4n4 5c5n5 6c6n6", 3},
    // draw_m1_n3
    {"draw_m1_n3", kStrip, "N0 C0 V0 C1 V1 C2 V2 C3 V3 C4 V4",
     "0c0n0 1c1n0 2c2n0 | 2c2n0 1c1n0 3c3n0 | 2c2n0 3c3n0 4c4n0", 3},
    // draw_m2_n0
    {"draw_m2_n0", kTriangles, "C0 N0 V0 V1 V2 C1 N1 V3 V4 V5",
     "0c0n0 1c0n0 2c0n0 | 3c1n1 4c1n1 5c1n1", 2},
    {"draw_m2_n0", kQuads, "C0 N0 V0 V1 V2 V3 C1 N1 V4 V5 V6 V7",
     "0c0n0 1c0n0 3c0n0 | 1c0n0 2c0n0 3c0n0 | 4c1n1 5c1n1 7c1n1 | 5c1n1 6c1n1 7c1n1", 4},
    // draw_m2_n1
    {"draw_m2_n1", kTriangles, "C0 N0 V0 N1 V1 N2 V2 C1 N3 V3 N4 V4 N5 V5",
     "0c0n0 1c0n1 2c0n2 | 3c1n3 4c1n4 5c1n5", 2},
    {"draw_m2_n1", kQuads, "C0 N0 V0 N1 V1 N2 V2 N3 V3 C1 N4 V4 N5 V5 N6 V6 N7 V7",
     "0c0n0 1c0n1 3c0n3 | 1c0n1 2c0n2 3c0n3 | 4c1n4 5c1n5 7c1n7 | 5c1n5 6c1n6 7c1n7", 4},
    {"draw_m2_n1", kStrip, "C0 N0 V0 N1 V1 N2 V2 C1 N3 V3 C2 N4 V4",
     "0c0n0 1c0n1 2c0n2 | 2c1n2 1c1n1 3c1n3 | 2c2n2 3c2n3 4c2n4", 3},
    // tdraw_m0_n0
    {"tdraw_m0_n0", kTriangles, "N0 T0 V0 T1 V1 T2 V2 N1 T3 V3 T4 V4 T5 V5",
     "0t0n0 1t1n0 2t2n0 | 3t3n1 4t4n1 5t5n1", 2},
    {"tdraw_m0_n0", kQuads, "N0 T0 V0 T1 V1 T2 V2 T3 V3 N1 T4 V4 T5 V5 T6 V6 T7 V7",
     "0t0n0 1t1n0 3t3n0 | 1t1n0 2t2n0 3t3n0 | 4t4n1 5t5n1 7t7n1 | 5t5n1 6t6n1 7t7n1", 4},
    {"tdraw_m0_n0", kStrip, "N0 T0 V0 T1 V1 T2 V2 N1 T3 V3 N2 T4 V4",
     "0t0n0 1t1n0 2t2n0 | 2t2n1 1t1n1 3t3n1 | 2t2n2 3t3n2 4t4n2", 3},
    // tdraw_m0_n1
    {"tdraw_m0_n1", kTriangles, "T0 N0 V0 T1 N1 V1 T2 N2 V2 T3 N3 V3 T4 N4 V4 T5 N5 V5",
     "0t0n0 1t1n1 2t2n2 | 3t3n3 4t4n4 5t5n5", 2},
    {"tdraw_m0_n1", kQuads,
     "T0 N0 V0 T1 N1 V1 T2 N2 V2 T3 N3 V3 T4 N4 V4 T5 N5 V5 T6 N6 V6 T7 N7 V7",
     "0t0n0 1t1n1 3t3n3 | 1t1n1 2t2n2 3t3n3 | 4t4n4 5t5n5 7t7n7 | 5t5n5 6t6n6 7t7n7", 4},
    {"tdraw_m0_n1", kStrip, "T0 N0 V0 T1 N1 V1 T2 N2 V2 T3 N3 V3 T4 N4 V4",
     "0t0n0 1t1n1 2t2n2 | 2t2n2 1t1n1 3t3n3 | 2t2n2 3t3n3 4t4n4", 3},
    // tdraw_m1_n0: c before T
    {"tdraw_m1_n0", kTriangles, "N0 C0 T0 V0 C1 T1 V1 C2 T2 V2 N1 C3 T3 V3 C4 T4 V4 C5 T5 V5",
     "0c0t0n0 1c1t1n0 2c2t2n0 | 3c3t3n1 4c4t4n1 5c5t5n1", 2},
    {"tdraw_m1_n0", kQuads,
     "N0 C0 T0 V0 C1 T1 V1 C2 T2 V2 C3 T3 V3 N1 C4 T4 V4 C5 T5 V5 C6 T6 V6 C7 T7 V7",
     "0c0t0n0 1c1t1n0 3c3t3n0 | 1c1t1n0 2c2t2n0 3c3t3n0 | "
     "4c4t4n1 5c5t5n1 7c7t7n1 | 5c5t5n1 6c6t6n1 7c7t7n1",
     4},
    {"tdraw_m1_n0", kStrip, "N0 C0 T0 V0 C1 T1 V1 C2 T2 V2 N1 C3 T3 V3 N2 C4 T4 V4",
     "0c0t0n0 1c1t1n0 2c2t2n0 | 2c2t2n1 1c1t1n1 3c3t3n1 | 2c2t2n2 3c3t3n2 4c4t4n2", 3},
    // tdraw_m1_n1: T before c
    {"tdraw_m1_n1", kTriangles,
     "T0 C0 N0 V0 T1 C1 N1 V1 T2 C2 N2 V2 T3 C3 N3 V3 T4 C4 N4 V4 T5 C5 N5 V5",
     "0c0t0n0 1c1t1n1 2c2t2n2 | 3c3t3n3 4c4t4n4 5c5t5n5", 2},
    {"tdraw_m1_n1", kQuads,
     "T0 C0 N0 V0 T1 C1 N1 V1 T2 C2 N2 V2 T3 C3 N3 V3 "
     "T4 C4 N4 V4 T5 C5 N5 V5 T6 C6 N6 V6 T7 C7 N7 V7",
     "0c0t0n0 1c1t1n1 3c3t3n3 | 1c1t1n1 2c2t2n2 3c3t3n3 | "
     "4c4t4n4 5c5t5n5 7c7t7n7 | 5c5t5n5 6c6t6n6 7c7t7n7",
     4},
    {"tdraw_m1_n1", kStrip, "T0 C0 N0 V0 T1 C1 N1 V1 T2 C2 N2 V2 T3 C3 N3 V3 T4 C4 N4 V4",
     "0c0t0n0 1c1t1n1 2c2t2n2 | 2c2t2n2 1c1t1n1 3c3t3n3 | 2c2t2n2 3c3t3n3 4c4t4n4", 3},
    {"tdraw_m1_n1", kQuadStrip,
     "T0 C0 N0 V0 T1 C1 N1 V1 T2 C2 N2 V2 T3 C3 N3 V3 T4 C4 N4 V4 T5 C5 N5 V5",
     "2c2t2n2 0c0t0n0 3c3t3n3 | 0c0t0n0 1c1t1n1 3c3t3n3 | "
     "4c4t4n4 2c2t2n2 5c5t5n5 | 2c2t2n2 3c3t3n3 5c5t5n5",
     4},
    {"tdraw_m1_n1", kFan,
     "#36 T0 C0 N0 V0 T1 C1 N1 V1 T2 C2 N2 V2 T3 C3 N3 V3 #27 T4 C4 N4 V4 T5 C5 N5 V5 T6 C6 N6 V6",
     "0c0t0n0 1c1t1n1 2c2t2n2 | 0c0t0n0 2c2t2n2 3c3t3n3 | 4c4t4n4 5c5t5n5 6c6t6n6", 3},
    // tdraw_m2_n0: the first vertex's T before the face normal
    {"tdraw_m2_n0", kTriangles, "C0 T0 N0 V0 T1 V1 T2 V2 C1 T3 N1 V3 T4 V4 T5 V5",
     "0c0t0n0 1c0t1n0 2c0t2n0 | 3c1t3n1 4c1t4n1 5c1t5n1", 2},
    // procedures outside the table
    {"draw_m0_n2", kTriangles, "N0 V0 V1 V2 N1 V3 V4 V5", "0n0 1n0 2n0 | 3n1 4n1 5n1", 2},
    {"draw_m0_n2", kQuads, "N0 V0 V1 V2 V3 N1 V4 V5 V6 V7",
     "0n0 1n0 3n0 | 1n0 2n0 3n0 | 4n1 5n1 7n1 | 5n1 6n1 7n1", 4},
    {"draw_m2_n2", kQuads, "C0 N0 V0 V1 V2 V3 C1 N1 V4 V5 V6 V7",
     "0c0n0 1c0n0 3c0n0 | 1c0n0 2c0n0 3c0n0 | 4c1n1 5c1n1 7c1n1 | 5c1n1 6c1n1 7c1n1", 4},
    {"tdraw_m0_n2", kTriangles, "N0 T0 V0 T1 V1 T2 V2 N1 T3 V3 T4 V4 T5 V5",
     "0t0n0 1t1n0 2t2n0 | 3t3n1 4t4n1 5t5n1", 2},
    {"tdraw_m0_n2", kStrip, "N0 T0 V0 T1 V1 T2 V2 N1 T3 V3 N2 T4 V4",
     "0t0n0 1t1n0 2t2n0 | 2t2n1 1t1n1 3t3n1 | 2t2n2 3t3n2 4t4n2", 3},
};

// Given to the cells that draw nothing: enough words to draw something in any layout.
const char* const kAnyPayload =
    "#30 N0 C0 T0 V0 N1 C1 T1 V1 N2 C2 T2 V2 N3 C3 T3 V3 V4 V5 V6 V7 V8 V9 N4 V4";

const Cell* FindCell(const std::string& proc, int topology) {
  for (const Cell& c : kCells)
    if (proc == c.proc && c.topology == topology) return &c;
  return nullptr;
}

// (topology, row) cells where the general interpreter reads the same layout as the row's
// procedure; everywhere else with a fixture the two differ.
bool GeneralAgrees(int topology, int row) {
  static const std::map<int, std::vector<int>> kAgree = {
      {kTriangles, {0, 1, 2, 4, 5, 8, 9, 10, 16, 17, 18, 21}},
      {kQuads, {0, 1, 2, 4, 5, 8, 9, 10, 16, 17, 18, 21}},
      {kStrip, {1, 5, 7, 17, 21}},
      {kQuadStrip, {5, 21}},
      {kFan, {1, 5, 21}}};
  const std::vector<int>& rows = kAgree.at(topology);
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// The general interpreter's count for the fixtures of the agreeing cells: a quad counts
// one, a quad strip its vertices less 3, all fans of a record their vertices less 2.
int GeneralCount(int topology) {
  switch (topology) {
    case kTriangles:
      return 2;
    case kQuads:
      return 2;
    case kStrip:
      return 3;
    case kQuadStrip:
      return 3;
    default:
      return 5;
  }
}

struct Drawn {
  Captured unlit, lit;
};

Drawn DrawBoth(const std::function<int()>& draw) {
  return {Capture(draw, false), Capture(draw, true)};
}

class FaceSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    saved = qelGlobal;
    qelGlobal.OpenglVertexArray = 1;
    qelGlobal.ExtVertexArray = 1;
  }
  void TearDown() override {
    qelGlobal = saved;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  // The feedback of a procedure on a payload, checked against an expectation.
  void ExpectDraws(DrawFunc f, int mode, std::vector<uint32_t> words, const char* expected,
                   int count) {
    Drawn d = DrawBoth(
        [&] { return f(mode, reinterpret_cast<int32_t*>(words.data()), int(words.size())); });
    EXPECT_TRUE(d.unlit.onlyTriangles && d.lit.onlyTriangles);
    EXPECT_EQ(Compare(d.unlit.triangles, Expected(expected, false)), "")
        << "positions, colours, texture";
    EXPECT_EQ(Compare(d.lit.triangles, Expected(expected, true)), "") << "normals";
    EXPECT_EQ(d.unlit.result, count);
    EXPECT_EQ(d.lit.result, count);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  GLTestWindow gl{kFeedbackSize, kFeedbackSize};
  QelGlobalRecord saved{};
};

}  // namespace

TEST_F(FaceSetTest, RowsOfTheProcedureTable) {
  for (int row = 0; row < QEL_DRAW_PROCS; row++) {
    SCOPED_TRACE("row " + std::to_string(row));
    const DrawProc& p = qelxDraw_proc[row];
    EXPECT_EQ(p.func, kProcs.at(kRows[row])) << kRows[row];
    int m = (row >> 2) & 3;
    EXPECT_EQ(p.colorMaterial, m != 0 ? 1 : 0);
    EXPECT_EQ(p.texturing, row >= 16 ? 1 : 0);
    EXPECT_EQ(p.flatShading, row == 0 || row == 16 ? 1 : 0);
  }
  const int primitives[8] = {-1,       GL_POLYGON,    GL_TRIANGLES,    GL_TRIANGLE_STRIP,
                             GL_QUADS, GL_QUAD_STRIP, GL_TRIANGLE_FAN, -1};
  for (int t = 0; t < 8; t++) EXPECT_EQ(FaceSetPrimitive(t), primitives[t]) << t;
  EXPECT_EQ(FaceSetPrimitive(255), -1);
}

// Every (topology, row) cell: the fixture's triangles in order with their positions, colours
// (with alpha), texture coordinates and normals, and the count; "nothing" cells draw nothing
// and return 0.
TEST_F(FaceSetTest, EveryCellOfTopologyAndRow) {
  for (int row = 0; row < QEL_DRAW_PROCS; row++) {
    for (int topology : kTopologies) {
      SCOPED_TRACE(std::string(kRows[row]) + " row " + std::to_string(row) + " topology " +
                   std::to_string(topology));
      const Cell* c = FindCell(kRows[row], topology);
      if (c) {
        ExpectDraws(qelxDraw_proc[row].func, Mode(topology), Words(c->payload), c->expected,
                    c->count);
      } else {
        ExpectDraws(qelxDraw_proc[row].func, Mode(topology), Words(kAnyPayload), "", 0);
      }
    }
  }
}

TEST_F(FaceSetTest, ProceduresOutsideTheTable) {
  for (const char* proc :
       {"draw_m0_n2", "draw_m2_n2", "tdraw_m0_n2", "draw_m3_n2", "tdraw_m1_n2", "tdraw_m2_n2"}) {
    for (int topology : kTopologies) {
      SCOPED_TRACE(std::string(proc) + " topology " + std::to_string(topology));
      const Cell* c = FindCell(proc, topology);
      ExpectDraws(kProcs.at(proc), Mode(topology), Words(c ? c->payload : kAnyPayload),
                  c ? c->expected : "", c ? c->count : 0);
    }
  }
}

// Where the format's two layouts agree, the general interpreter draws exactly what the
// procedure draws; where they differ, it draws something else from the same words.
TEST_F(FaceSetTest, GeneralInterpreterAgreesWhereTheLayoutsAgree) {
  int agreeing = 0;
  for (int row = 0; row < QEL_DRAW_PROCS; row++) {
    for (int topology : kTopologies) {
      const Cell* c = FindCell(kRows[row], topology);
      if (!c) continue;
      SCOPED_TRACE(std::string(kRows[row]) + " row " + std::to_string(row) + " topology " +
                   std::to_string(topology));
      std::vector<uint32_t> w = Words(c->payload);
      auto* ml = reinterpret_cast<int32_t*>(w.data());
      Drawn opt =
          DrawBoth([&] { return qelxDraw_proc[row].func(Mode(topology), ml, int(w.size())); });
      Drawn gen = DrawBoth([&] {
        return DrawFaceSetGeneral(Mode(topology), DecodeBindings(uint8_t(row)), ml, int(w.size()));
      });
      std::string diff = Compare(gen.unlit.triangles, opt.unlit.triangles) +
                         Compare(gen.lit.triangles, opt.lit.triangles);
      if (GeneralAgrees(topology, row)) {
        agreeing++;
        EXPECT_EQ(diff, "");
        EXPECT_EQ(gen.unlit.result, GeneralCount(topology));
      } else {
        EXPECT_NE(diff, "") << "the layouts of this cell differ";
      }
    }
  }
  EXPECT_EQ(agreeing, 12 + 12 + 5 + 2 + 3);
}

// The general layout in the cells where it differs from the procedures, and its counts.
TEST_F(FaceSetTest, GeneralInterpreterLayouts) {
  struct G {
    const char* what;
    int topology;
    uint8_t bindings;
    const char* payload;
    const char* expected;
    int count;
  };
  const G cases[] = {
      {"strip, one normal per strip", kStrip, 0x00, "N0 V0 V1 V2 V3", "0n0 1n0 2n0 | 2n0 1n0 3n0",
       2},
      {"strip, n = 2 per vertex", kStrip, 0x02, "N0 V0 N1 V1 N2 V2", "0n0 1n1 2n2", 1},
      {"strip, face colour and normal once", kStrip, 0x08, "C0 N0 V0 V1 V2", "0c0n0 1c0n0 2c0n0",
       1},
      {"triangles, one normal for the part", kTriangles, 0x03, "N0 V0 V1 V2 V3 V4 V5",
       "0n0 1n0 2n0 | 3n0 4n0 5n0", 2},
      {"bit 5 of the texture binding alone reads T", kTriangles, 0x20, "N0 T0 V0 T1 V1 T2 V2",
       "0t0n0 1t1n0 2t2n0", 1},
      {"T before c", kTriangles, 0x14, "N0 T0 C0 V0 T1 C1 V1 T2 C2 V2", "0c0t0n0 1c1t1n0 2c2t2n0",
       1},
      {"row 24 in the general layout", kTriangles, 0x18, "C0 N0 T0 V0 T1 V1 T2 V2",
       "0c0t0n0 1c0t1n0 2c0t2n0", 1},
      {"quads count one each", kQuads, 0x00, "N0 V0 V1 V2 V3", "0n0 1n0 3n0 | 1n0 2n0 3n0", 1},
      {"two fans: count of their vertices less 2", kFan, 0x08,
       "#13 C0 N0 V0 V1 V2 #16 C1 N1 V3 V4 V5 V6",
       "0c0n0 1c0n0 2c0n0 | 3c1n1 4c1n1 5c1n1 | 3c1n1 5c1n1 6c1n1", 5},
      {"quad strip: vertices less 3", kQuadStrip, 0x01, "N0 V0 N1 V1 N2 V2 N3 V3",
       "2n2 0n0 3n3 | 0n0 1n1 3n3", 1},
      {"quad strip of two vertices never counts below 0", kQuadStrip, 0x01, "N0 V0 N1 V1", "", 0},
  };
  for (const G& g : cases) {
    SCOPED_TRACE(g.what);
    std::vector<uint32_t> w = Words(g.payload);
    Drawn d = DrawBoth([&] {
      return DrawFaceSetGeneral(Mode(g.topology), DecodeBindings(g.bindings),
                                reinterpret_cast<int32_t*>(w.data()), int(w.size()));
    });
    EXPECT_EQ(Compare(d.unlit.triangles, Expected(g.expected, false)), "");
    EXPECT_EQ(Compare(d.lit.triangles, Expected(g.expected, true)), "");
    EXPECT_EQ(d.unlit.result, g.count);
  }
}

// Records that are not a whole number of faces, fans that count more words than remain,
// negative counts: nothing is drawn from words that are not there.
TEST_F(FaceSetTest, PartialFacesAndOverlongCounts) {
  struct P {
    const char* what;
    Cell cell;
  };
  const P cases[] = {
      {"half a second triangle",
       {"draw_m0_n0", kTriangles, "N0 V0 V1 V2 N1 V3 V4", "0n0 1n0 2n0", 1}},
      {"per-vertex triangles: only whole faces",
       {"draw_m0_n1", kTriangles, "N0 V0 N1 V1 N2 V2 N3 V3 N4 V4", "0n0 1n1 2n2", 1}},
      {"per-vertex quads: only whole faces",
       {"draw_m1_n1", kQuads, "C0 N0 V0 C1 N1 V1 C2 N2 V2 C3 N3 V3 C4 N4 V4 C5 N5 V5",
        "0c0n0 1c1n1 3c3n3 | 1c1n1 2c2n2 3c3n3", 2}},
      {"quad strip: an odd last vertex is left out",
       {"draw_m1_n1", kQuadStrip, "C0 N0 V0 C1 N1 V1 C2 N2 V2 C3 N3 V3 C4 N4 V4",
        "2c2n2 0c0n0 3c3n3 | 0c0n0 1c1n1 3c3n3", 2}},
      {"a strip cut inside its first unit", {"draw_m0_n0", kStrip, "N0 V0 V1 F0.5", "", 0}},
      {"a strip cut inside a later unit",
       {"draw_m1_n0", kStrip, "N0 C0 V0 C1 V1 C2 V2 N1 C3 F0.1", "0c0n0 1c1n0 2c2n0", 1}},
      {"a fan counting more words than remain",
       {"draw_m0_n1", kFan, "#1000 N0 V0 N1 V1 N2 V2", "0n0 1n1 2n2", 1}},
      {"a fan-as-triangles counting more words than remain",
       {"draw_m0_n0", kFan, "#1000 N0 V0 V1 V2 N1 V3", "0n0 1n0 2n0 | 0n1 2n1 3n1", 2}},
      {"a negative count owns no words",
       {"draw_m0_n1", kFan, "#-5 #18 N0 V0 N1 V1 N2 V2", "0n0 1n1 2n2", 1}},
      {"a fan count that ends inside a vertex",
       {"draw_m1_n1", kFan, "#17 C0 N0 V0 C1 N1 V1 C2 N2 V2", "", 0}},
      {"the strip's once-normal alone", {"draw_m1_n3", kStrip, "N0 C0", "", 0}},
  };
  for (const P& p : cases) {
    SCOPED_TRACE(p.what);
    const Cell& c = p.cell;
    ExpectDraws(kProcs.at(c.proc), Mode(c.topology), Words(c.payload), c.expected, c.count);
  }
}

// The layouts N V and T N V go to OpenGL as arrays of the payload itself; the arrays, the
// extension's calls and the immediate loop give the same feedback, and a payload at an odd
// address is drawn immediately.
TEST_F(FaceSetTest, VertexArrayAndImmediatePathsAgree) {
  struct Switches {
    const char* name;
    int core, ext;
    bool array;
  };
  const Switches paths[] = {
      {"core arrays", 1, 0, true}, {"extension arrays", 0, 1, true}, {"immediate", 0, 0, false}};
  for (const char* proc : {"draw_m0_n1", "tdraw_m0_n1"}) {
    for (int topology : {kTriangles, kStrip}) {
      const Cell* c = FindCell(proc, topology);
      ASSERT_NE(c, nullptr);
      std::vector<uint32_t> w = Words(c->payload);
      // The same words one byte off a float boundary.
      std::vector<unsigned char> odd(w.size() * 4 + 1);
      memcpy(odd.data() + 1, w.data(), w.size() * 4);
      for (const Switches& s : paths) {
        for (bool aligned : {true, false}) {
          SCOPED_TRACE(std::string(proc) + " topology " + std::to_string(topology) + " " + s.name +
                       (aligned ? "" : " misaligned"));
          qelGlobal.OpenglVertexArray = s.core;
          qelGlobal.ExtVertexArray = s.ext;
          auto* ml = aligned ? reinterpret_cast<int32_t*>(w.data())
                             : reinterpret_cast<int32_t*>(odd.data() + 1);
          glVertexPointer(3, GL_FLOAT, 0, nullptr);
          Drawn d = DrawBoth([&] { return kProcs.at(proc)(Mode(topology), ml, int(w.size())); });
          EXPECT_EQ(Compare(d.unlit.triangles, Expected(c->expected, false)), "");
          EXPECT_EQ(Compare(d.lit.triangles, Expected(c->expected, true)), "");
          EXPECT_EQ(d.unlit.result, c->count);
          GLvoid* pointer = nullptr;
          glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
          int vertexWord = std::string(proc) == "tdraw_m0_n1" ? 5 : 3;
          if (s.array && aligned)
            EXPECT_EQ(pointer, static_cast<void*>(ml + vertexWord)) << "drawn from the payload";
          else
            EXPECT_EQ(pointer, nullptr) << "drawn immediately";
          EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY)) << "no array left enabled";
          EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
          EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        }
      }
    }
  }
}

// Every reader on payloads of every length that end where the mapping ends: a read past the
// payload is a fault.
TEST_F(FaceSetTest, NeverReadsPastThePayload) {
  long page = sysconf(_SC_PAGESIZE);
  auto* map = static_cast<unsigned char*>(
      mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(map + page, size_t(page), PROT_NONE), 0);
  // Two fillings: small floats (also read as fan counts of about 10^9), and small
  // integers (fan counts within the record).
  const uint32_t fills[2] = {0x3E800000u /* 0.25f */, 7u};
  for (uint32_t fill : fills) {
    for (int words = 0; words <= 60; words++) {
      unsigned char* end = map + page;
      auto* ml = reinterpret_cast<int32_t*>(end - 4 * words);
      for (int k = 0; k < words; k++) memcpy(end - 4 * (words - k), &fill, 4);
      for (int topology = 1; topology <= 6; topology++) {
        int mode = Mode(topology);
        for (int b = 0; b < 64; b++) {
          if (b < QEL_DRAW_PROCS && topology > 1) qelxDraw_proc[b].func(mode, ml, words);
          if (topology > 1)
            DrawFaceSetGeneral(mode, DecodeBindings(uint8_t(b)), ml, words);
          else
            TessellatePolygon(DecodeBindings(uint8_t(b)), ml, words);
        }
      }
      for (const auto& [name, f] : kProcs)
        for (int topology = 2; topology <= 6; topology++) f(Mode(topology), ml, words);
    }
  }
  glFinish();
  munmap(map, size_t(2 * page));
  SUCCEED() << "no reader touched the protected page";
}

// Polygons go through the tessellator: the triangles cover the polygon, per-vertex
// colours arrive without their alpha, and the face attributes reach every triangle.
TEST_F(FaceSetTest, PolygonsAreTessellated) {
  // An L-shaped (concave) hexagon; twice its area in window pixels.
  const std::vector<std::string> corners = {"F-0.5 F-0.5 F0", "F0.5 F-0.5 F0", "F0.5 F0 F0",
                                            "F0 F0 F0",       "F0 F0.5 F0",    "F-0.5 F0.5 F0"};
  const double lArea = 2 * 0.75 * (kFeedbackSize / 2.0) * (kFeedbackSize / 2.0);
  for (int variant = 0; variant < 4; variant++) {
    std::string payload;
    uint8_t bindings = 0;
    switch (variant) {
      case 0:  // n = 0: one face normal
        payload = "N3";
        for (auto& v : corners) payload += " " + v;
        bindings = 0x00;
        break;
      case 1:  // m = 1, n = 1: colour and normal per vertex
        for (int k = 0; k < 6; k++)
          payload += " C" + std::to_string(k) + " N" + std::to_string(k) + " " + corners[k];
        bindings = 0x05;
        break;
      case 2:  // m = 2, n = 2: face colour and face normal
        payload = "C0 N2";
        for (auto& v : corners) payload += " " + v;
        bindings = 0x0A;
        break;
      default:  // n = 3: no normal read at all
        for (auto& v : corners) payload += " " + v;
        bindings = 0x03;
        break;
    }
    SCOPED_TRACE("variant " + std::to_string(variant));
    std::vector<uint32_t> w = Words(payload);
    Drawn d = DrawBoth([&] {
      TessellatePolygon(DecodeBindings(bindings), reinterpret_cast<int32_t*>(w.data()),
                        int(w.size()));
      return 0;
    });
    ASSERT_TRUE(d.unlit.onlyTriangles);
    EXPECT_EQ(d.unlit.triangles.size(), 12u) << "four triangles for six corners";
    EXPECT_NEAR(Area(d.unlit.triangles), lArea, 1.0) << "the triangles cover the L exactly";
    for (size_t i = 0; i < d.unlit.triangles.size(); i++) {
      const FbVertex& u = d.unlit.triangles[i];
      const FbVertex& l = d.lit.triangles[i];
      // Which corner is this vertex?
      int corner = -1;
      for (int k = 0; k < 6; k++) {
        std::vector<uint32_t> c = Words(corners[k]);
        float x, y;
        memcpy(&x, &c[0], 4);
        memcpy(&y, &c[1], 4);
        if (fabsf(u.x - (x + 1) * kFeedbackSize / 2) < 0.01f &&
            fabsf(u.y - (y + 1) * kFeedbackSize / 2) < 0.01f)
          corner = k;
      }
      ASSERT_GE(corner, 0) << "only the polygon's own corners are emitted";
      Triangles want;
      switch (variant) {
        case 0:
          want = Expected("0n3 0n3 0n3", true);
          break;
        case 1:
          want = Expected("0n" + std::to_string(corner) + " 0 0", true);
          break;
        case 2:
          want = Expected("0n2 0 0", true);
          break;
        default:
          want = Expected("0 0 0", true);
          break;
      }
      EXPECT_NEAR(l.r, want[0].r, 2e-3) << "normal of corner " << corner;
      if (variant == 1) {
        Triangles c = Expected("0c" + std::to_string(corner) + " 0 0", false);
        EXPECT_NEAR(u.r, c[0].r, 2e-3);
        EXPECT_NEAR(u.g, c[0].g, 2e-3);
        EXPECT_NEAR(u.b, c[0].b, 2e-3);
        EXPECT_FLOAT_EQ(u.a, 1.0f) << "polygon colours are sent without alpha";
      }
      if (variant == 2) {
        Triangles c = Expected("0c0 0 0", false);
        EXPECT_NEAR(u.r, c[0].r, 2e-3);
        EXPECT_FLOAT_EQ(u.a, 1.0f);
      }
    }
  }
}

// Polygons the tessellator cannot draw without a combine callback, degenerate ones and
// ones with coordinates that are not numbers: no crash, and OpenGL is left in order.
TEST_F(FaceSetTest, AwkwardPolygonsDoNotCrash) {
  const char* cases[] = {
      "N0 F-0.5 F-0.5 F0 F0.5 F0.5 F0 F0.5 F-0.5 F0 F-0.5 F0.5 F0",  // a bow tie
      "N0 F0 F0 F0 F0 F0 F0 F0 F0 F0",                               // one point thrice
      "N0 F0 F0 F0 F1 F1 F0",                                        // two vertices
      "N0 Fnan F0 F0 F1 F0 F0 F0 F1 F0",                             // NaN
      "N0 Finf F0 F0 F-inf F1 F0 F0 F1 F0",                          // infinities
      "N0 V0 V1 V2 V3 V4 V5 V6 V7 V8 V9 V0 V5 V2 V7 V4 V9",          // crossing edges
      "F0.5",                                                        // prefix cut
  };
  for (const char* p : cases) {
    SCOPED_TRACE(p);
    std::vector<uint32_t> w = Words(p);
    Captured c = Capture(
        [&] {
          TessellatePolygon(DecodeBindings(0), reinterpret_cast<int32_t*>(w.data()), int(w.size()));
          return 0;
        },
        false);
    EXPECT_TRUE(c.onlyTriangles);
  }
}

// The FaceSet callback through the walker, on a document made by the scene writer:
// statistics per topology and bindings, the switch between procedure and interpreter, and
// the topologies that count nowhere.
TEST_F(FaceSetTest, CallbackStatisticsAndReaderChoice) {
  TestInstance inst;
  WNDPROP* t = inst.target();
  inst->RenderingActive = 1;
  qelwrite::SceneWriter w;
  w.Header();
  // A triangle strip with bindings 0: for the procedure a normal per triangle (N V V V,
  // then N V), for the interpreter one normal and then vertices only (the second normal's
  // words are a fourth vertex).
  qelwrite::Words strip;
  strip.n(0, 0, 1).v(-0.5f, -0.5f, 0).v(0.5f, -0.5f, 0).v(0, 0.5f, 0).n(0, 1, 0).v(0.5f, 0.5f, 0);
  w.FaceSet(3, 0x00, strip);
  qelwrite::Words empty;
  empty.n(0, 0, 1).v(0, 0, 0);
  w.FaceSet(5, 0x00, empty);  // a quad strip without per-vertex data: an empty cell
  w.FaceSet(7, 0x00, strip);  // no such topology
  w.FaceSet(0, 0x00, strip);
  std::vector<char> doc(w.data().begin(), w.data().end());
  ConvertRecords(doc.data(), doc.size(), 0);

  for (int optimise : {1, 0}) {
    SCOPED_TRACE(optimise ? "procedures" : "interpreter");
    inst->RenderingOptimization = optimise;
    memset(&t->Primitives, 0, sizeof t->Primitives);
    Drawn d = DrawBoth([&] {
      WalkRecords(t, doc.data(), doc.size(), 0, 0, qelxCb);
      return 0;
    });
    int triangles = optimise ? 2 : 3;
    ASSERT_EQ(d.lit.triangles.size(), size_t(3 * triangles));
    // Lit with the test light along +z: normal (0, 0, 1) gives 1, (0, 1, 0) gives 0.
    EXPECT_NEAR(d.lit.triangles[3].r, optimise ? 0.0f : 1.0f, 1e-3) << "second triangle's normal";
    const PrimitiveCount& s = t->Primitives.FaceSet[3][0];
    EXPECT_EQ(s.count, 2) << "two walks";
    EXPECT_EQ(s.size, 2 * int(8 + strip.size() * 4));
    EXPECT_EQ(s.rendered, 2 * triangles);
    const PrimitiveCount& e = t->Primitives.FaceSet[5][0];
    EXPECT_EQ(e.count, 2) << "an empty cell still counts";
    EXPECT_EQ(e.size, 2 * int(8 + empty.size() * 4));
    EXPECT_EQ(e.rendered, 0);
    for (int b = 0; b < 256; b++) {
      EXPECT_EQ(t->Primitives.FaceSet[7][b].count, 0) << "topology 7 counts nowhere";
      EXPECT_EQ(t->Primitives.FaceSet[0][b].count, 0) << "topology 0 counts nowhere";
    }
    EXPECT_EQ(t->Primitives.sum, 2 * triangles);
    EXPECT_EQ(t->Primitives.Records[QEL_FACESET].count, 8) << "the walker counts every record";
  }

  // Not rendering: counted, not drawn.
  inst->RenderingActive = 0;
  memset(&t->Primitives, 0, sizeof t->Primitives);
  Captured c = Capture(
      [&] {
        WalkRecords(t, doc.data(), doc.size(), 0, 0, qelxCb);
        return 0;
      },
      false);
  EXPECT_TRUE(c.triangles.empty());
  EXPECT_EQ(t->Primitives.FaceSet[3][0].count, 1);
  EXPECT_EQ(t->Primitives.FaceSet[3][0].rendered, 0);
  EXPECT_EQ(t->Primitives.sum, 0);
}

// The callback switches colour material with the row, and a polygon adds one primitive.
TEST_F(FaceSetTest, CallbackSwitchesColourMaterialAndCountsPolygons) {
  TestInstance inst;
  WNDPROP* t = inst.target();
  inst->RenderingOptimization = 1;
  t->CurrentColorMaterial = GL_AMBIENT_AND_DIFFUSE;  // as every pass starts
  std::vector<uint32_t> tri = Words("C0 N0 V0 V1 V2");
  RecordHeader h{QEL_FACESET, kTriangles, 0x08, 0, __builtin_bswap32(uint32_t(tri.size() * 4))};
  glDisable(GL_COLOR_MATERIAL);
  cbFaceSet(t, &h, reinterpret_cast<int32_t*>(tri.data()), int(tri.size()));
  EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL)) << "row 8 has a colour binding";
  EXPECT_EQ(t->Primitives.FaceSet[kTriangles][0x08].rendered, 1);

  std::vector<uint32_t> poly = Words("N0 V0 V1 V2 V3");
  RecordHeader p{QEL_FACESET, 1, 0x00, 0, __builtin_bswap32(uint32_t(poly.size() * 4))};
  cbFaceSet(t, &p, reinterpret_cast<int32_t*>(poly.data()), int(poly.size()));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL)) << "a polygon without colours";
  EXPECT_EQ(t->Primitives.FaceSet[1][0].count, 1);
  EXPECT_EQ(t->Primitives.FaceSet[1][0].rendered, 1);
  EXPECT_EQ(t->Primitives.sum, 2);
}
