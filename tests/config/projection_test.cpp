// Configuration lines that would make the projection degenerate: each is refused with a
// "Quelmar: " line naming it, the value in force stays, and wall 0 always has a frustum.
#include <math.h>
#include <stdlib.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "npqel.h"
#include "npqelconf.h"
#include "testutil.h"

using ::testing::HasSubstr;

namespace {

// The parser fills qelGlobal; this const view lets the table hold read-only pointers to its
// fields, which stay valid because each parse updates the same record.
const QelGlobalRecord& G = qelGlobal;

struct Row {
  const char* line;
  const float* field;
  float expect;         // the value after the line
  const char* message;  // null: taken without a word
};

TEST(Projection, DegenerateValuesAreRefusedLineByLine) {
  const Row rows[] = {
      {"projWidth: 0", &G.projWidth, 35, "projWidth must be above 0, line ignored"},
      {"projWidth: -35", &G.projWidth, 35, "projWidth must be above 0"},
      {"projHeight: 0", &G.projHeight, 28, "projHeight must be above 0"},
      {"projHeight: -0.5", &G.projHeight, 28, "projHeight must be above 0"},
      {"projWidth: 1e30", &G.projWidth, 35, "projWidth 1e+30 makes a projection screen too large"},
      {"projHeight: 2e19", &G.projHeight, 28, "projHeight 2e+19 makes a projection screen too large"},
      {"viewDist: 0", &G.viewDist, 35, "viewDist must be above 0"},
      {"viewDist: -35", &G.viewDist, 35, "viewDist must be above 0"},
      {"nearDist: 0", &G.nearDist, 0.05f, "nearDist must be above 0"},
      {"farDist: -50", &G.farDist, 50, "farDist must be above 0"},
      {"projWidth: 0.001", &G.projWidth, 0.001f, nullptr},
      {"projHeight: 1e15", &G.projHeight, 1e15f, nullptr},
      {"viewDist: 120", &G.viewDist, 120, nullptr},
      {"eyeDist: 0", &G.eyeDist, 0, nullptr},
      {"viewShift: -3", &G.viewShift, -3, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    // Every row starts from the defaults, so a refused line must leave the default itself (35, 28,
    // 0.05 or 50), not what an earlier row stored.
    SetQelConfigDefaults();
    const std::string text = std::string(r.line) + "\n";
    testing::internal::CaptureStderr();
    ParseQelConfig(text.data(), text.size(), true);
    const std::string err = testing::internal::GetCapturedStderr();
    // Compared as floats within a few rounding steps, since 0.05 and 0.001 have no exact binary
    // form.
    EXPECT_FLOAT_EQ(*r.field, r.expect);
    if (r.message) {
      EXPECT_THAT(err, HasSubstr("Quelmar: configuration line 1: "));
      EXPECT_THAT(err, HasSubstr(r.message));
    } else {
      // An accepted line must be silent, so any text on stderr fails the row.
      EXPECT_EQ(err, "");
    }
  }
}

// A file whose screen lines are all refused still gives wall 0 the screen in force.
TEST(Projection, WallZeroStaysValid) {
  // The expected halves come from the width and height in force after the whole text. In the first
  // case width 0 is refused and 35 stays, giving 17.5, while height 20 is taken, giving 10.
  struct Case {
    const char* text;
    float halfWidth, halfHeight;
  } cases[] = {
      {"projWidth: 0\nprojHeight: 20\n", 17.5f, 10.0f},
      {"projWidth: 1e30\nprojHeight: -1\n", 17.5f, 14.0f},
      {"projHeight: 1e20\nprojWidth: 1e18\n", 17.5f, 14.0f},
      {"projWidth: 8\nprojHeight: 6\nwall0: 0 0 0 0 0 0 0 1 0\n", 4.0f, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetQelConfigDefaults();
    ASSERT_TRUE(WriteFile(TestDir() + "/qelconf.txt", c.text));
    testing::internal::CaptureStderr();
    // Unlike the test above, this goes through the file on disk, and also builds the walls and
    // their frusta from the values read.
    InitQelConfig();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Quelmar: "));
    ASSERT_EQ(G.wall[0].set, 1);
    EXPECT_FLOAT_EQ(G.frustum[0].half_width, c.halfWidth);
    EXPECT_FLOAT_EQ(G.frustum[0].half_height, c.halfHeight);
    EXPECT_FLOAT_EQ(G.frustum[0].matrix[0], 1.0f);
    EXPECT_FLOAT_EQ(G.frustum[0].matrix[15], 1.0f);
    // A zero or overflowing screen size could put an infinity or NaN in any entry, which the two
    // diagonal checks alone would miss.
    for (float x : G.frustum[0].matrix) EXPECT_TRUE(isfinite(x));
  }
}

}  // namespace
