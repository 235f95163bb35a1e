// The decisions behind the Steering and Player dialogs, without X: slider conversions,
// scales made from steering parameters (empty, reversed and non-positive ranges among them),
// the steering lines a slider or a typed value sends, typed frame rates, the Player's time
// slider and the TIFF name template.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <limits>
#include <string>

#include "connection.h"
#include "logscale.h"
#include "npxwinqep.h"

namespace {

SteeringParameter Int(int from, int to, int val) {
  // Zeroed first, so log_enabled and logscale are off, as they stay for an integer. The type
  // decides which union member, i, f or d, holds the bounds and value.
  SteeringParameter p{};
  p.type = 1;
  p.from.i = from, p.to.i = to, p.val.i = val;
  return p;
}
SteeringParameter Float(float from, float to, float val, bool log = false) {
  SteeringParameter p{};
  p.type = 2;
  p.from.f = from, p.to.f = to, p.val.f = val;
  // Worked out after type and bounds are set, because SteeringLogPossible reads them. The logscale
  // flag is stored as asked, without checking it against this result.
  p.log_enabled = SteeringLogPossible(p);
  p.logscale = log;
  return p;
}
SteeringParameter Double(double from, double to, double val, bool log = false) {
  SteeringParameter p{};
  p.type = 3;
  p.from.d = from, p.to.d = to, p.val.d = val;
  p.log_enabled = SteeringLogPossible(p);
  p.logscale = log;
  return p;
}

TEST(SliderConversion, TableOfRangesAndPositions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Slider positions are percentages. The logarithmic value is from * (to / from)^(x / 100), so
  // 1..100 at 50 gives 100^0.5 = 10. With a bound at or below 0 it becomes linear: 0..8 at 25
  // gives 2. The way back on a reversed range is (2 - 8) / (0 - 8) * 100 = 75, and where no scale
  // can be formed x comes back unchanged.
  struct Case {
    const char* name;
    double (*f)(double, double, double);
    double from, to, x, expected;
  } cases[] = {
      {"log 1..100 at 50 is 10", slider2logscale, 1, 100, 50, 10},
      {"log 1..100 at 0 is 1", slider2logscale, 1, 100, 0, 1},
      {"log 1..100 at 100 is 100", slider2logscale, 1, 100, 100, 100},
      {"log with bound 0 falls back to linear", slider2logscale, 0, 8, 25, 2},
      {"log with negative bound is linear", slider2logscale, -4, 4, 50, 0},
      {"linear 0..8 value 2 is 25", linear2slider, 0, 8, 2, 25},
      {"linear from = to gives x", linear2slider, 3, 3, 7, 7},
      {"linear reversed 8..0 value 2 is 75", linear2slider, 8, 0, 2, 75},
      {"logscale 1..100 value 10 is 50", logscale2slider, 1, 100, 10, 50},
      {"logscale from -1 gives x", logscale2slider, -1, 100, 10, 10},
      {"logscale from 0 gives x", logscale2slider, 0, 100, 10, 10},
      {"logscale to 0 gives x", logscale2slider, 1, 0, 10, 10},
      {"logscale from = to gives x", logscale2slider, 5, 5, 9, 9},
      {"logscale value 0 lies at the start", logscale2slider, 1, 100, 0, 0},
      {"logscale negative value lies at the start", logscale2slider, 1, 100, -3, 0},
  };
  for (const Case& c : cases) {
    double r = c.f(c.from, c.to, c.x);
    EXPECT_FALSE(isnan(r)) << c.name;
    EXPECT_NEAR(r, c.expected, 1e-9) << c.name;
  }
  // A NaN goes to the lower end, and values beyond the range are limited before they become an
  // int, since converting 1e300 directly is undefined. Inside the range the fraction is cut off,
  // not rounded: 49.9 gives 49.
  EXPECT_EQ(ClampPosition(nan, 0, 100), 0);
  EXPECT_EQ(ClampPosition(-5, 0, 100), 0);
  EXPECT_EQ(ClampPosition(1e300, 0, 100), 100);
  EXPECT_EQ(ClampPosition(49.9, 0, 100), 49);
}

// An integer scale uses the parameter's own bounds, a float or double one 0..100. For 1..100 at 10
// the linear position is 9 / 99 * 100 = 9.09, cut to 9. An unusable integer range becomes
// from..from + 1, or is moved down by one at the top of int, where adding 1 would overflow. The
// width of -1e308..1e308 overflows to infinity, so that scale is made insensitive too.
TEST(SteeringScale, EveryRangeGivesAUsableScale) {
  struct Case {
    const char* name;
    SteeringParameter p;
    SteeringScale expected;
    // Depends on the type and on both bounds being above 0, not on their order: 3..3 and 8..1
    // still count as possible, although their sliders are insensitive.
    bool log;
  } cases[] = {
      {"integer 1..64 at 8", Int(1, 64, 8), {1, 64, 8, true}, false},
      {"integer value outside is clamped", Int(1, 64, 99), {1, 64, 64, true}, false},
      {"integer from = to", Int(5, 5, 5), {5, 6, 5, false}, false},
      {"integer reversed", Int(10, 2, 4), {10, 11, 10, false}, false},
      {"integer at the top of int", Int(INT32_MAX, INT32_MAX, 0), {INT32_MAX - 1, INT32_MAX, INT32_MAX - 1, false}, false},
      {"float 0..8 at 2 is linear 25", Float(0, 8, 2), {0, 100, 25, true}, false},
      {"float 1..100 at 10 may be logarithmic", Float(1, 100, 10), {0, 100, 9, true}, true},
      {"float from = to", Float(3, 3, 3), {0, 100, 0, false}, true},
      {"float reversed", Float(8, 1, 2), {0, 100, 0, false}, true},
      {"double value beyond the range", Double(0, 1, 5), {0, 100, 100, true}, false},
      {"double with a negative bound", Double(-1, 1, 0), {0, 100, 50, true}, false},
      {"double infinite range", Double(-1e308, 1e308, 0), {0, 100, 0, false}, false},
  };
  for (const Case& c : cases) {
    SteeringScale s = SteeringSliderScale(c.p);
    EXPECT_EQ(s.minimum, c.expected.minimum) << c.name;
    EXPECT_EQ(s.maximum, c.expected.maximum) << c.name;
    EXPECT_EQ(s.value, c.expected.value) << c.name;
    EXPECT_EQ(s.sensitive, c.expected.sensitive) << c.name;
    EXPECT_GT(s.maximum, s.minimum) << c.name;
    EXPECT_EQ(SteeringLogPossible(c.p), c.log) << c.name;
  }
  SteeringParameter other{};
  // A type that is none of the three gets a plain 0..100 scale at 0.
  other.type = 7;
  SteeringScale s = SteeringSliderScale(other);
  EXPECT_EQ(s.minimum, 0);
  EXPECT_EQ(s.maximum, 100);
  EXPECT_EQ(s.value, 0);
}

TEST(SteeringSlider, MessagesAndFieldTexts) {
  // A float is written with six decimals, a double in its short form, so the same 2 reads
  // "2.000000" or "2". An integer takes the slider position itself as its value, not as a
  // percentage.
  struct Case {
    const char* name;
    SteeringParameter p;
    int index, position;
    const char* line;
    const char* text;
  } cases[] = {
      {"float 1..100 logarithmic at 50", Float(1, 100, 1, true), 0, 50, "gui: 0,2,10.000000\r\n",
       "10.000000"},
      {"float 0..8 linear at 25", Float(0, 8, 0), 1, 25, "gui: 1,2,2.000000\r\n", "2.000000"},
      {"double 0..8 linear at 25", Double(0, 8, 0), 2, 25, "gui: 2,3,2\r\n", "2"},
      {"double 1..1000 logarithmic at 100", Double(1, 1000, 1, true), 3, 100,
       "gui: 3,3,1000\r\n", "1000"},
      {"integer carries the slider value", Int(1, 64, 1), 9, 37, "gui: 9,1,37\r\n", "37"},
  };
  // Not a const reference, because SteeringFromSlider stores the new value in the parameter as
  // well as writing the line and the field text.
  for (Case& c : cases) {
    char line[128], text[64];
    ASSERT_TRUE(SteeringFromSlider(c.p, c.index, c.position, line, sizeof line, text, sizeof text))
        << c.name;
    EXPECT_STREQ(line, c.line) << c.name;
    EXPECT_STREQ(text, c.text) << c.name;
  }
  SteeringParameter f = Float(1, 100, 1, true);
  char line[128], text[64];
  SteeringFromSlider(f, 0, 50, line, sizeof line, text, sizeof text);
  EXPECT_FLOAT_EQ(f.val.f, 10.0f);
  SteeringParameter other{};
  other.type = 4;
  EXPECT_FALSE(SteeringFromSlider(other, 0, 50, line, sizeof line, text, sizeof text));
  // The buffer still held the line of the call before, so this shows that a refused type clears
  // it.
  EXPECT_STREQ(line, "");
  // A line that does not fit is not sent cut.
  SteeringParameter i = Int(0, 100, 0);
  // The line "gui: 0,1,50\r\n" needs 13 characters and a terminating null, far more than 8.
  char tiny[8];
  EXPECT_FALSE(SteeringFromSlider(i, 0, 50, tiny, sizeof tiny, text, sizeof text));
}

TEST(SteeringValue, TypedValues) {
  // The text is read as a number and compared with the current value, and only a difference gives
  // a line. So "abc", read as 0, is sent when the value is 8 but not when it is 0. Typed numbers
  // are not held to the range: 0..1 still sends 2147483647, where the integer saturates. 1e39 is
  // more than a float can hold and reads as 0.
  struct Case {
    const char* name;
    SteeringParameter p;
    const char* typed;
    const char* line;  // null: nothing is sent
  } cases[] = {
      {"the current integer again", Int(1, 64, 8), "8", nullptr},
      {"a new integer", Int(1, 64, 8), "12", "gui: 4,1,12\r\n"},
      {"an integer reads its decimal prefix", Int(1, 64, 8), "3.7", "gui: 4,1,3\r\n"},
      {"no number reads as 0", Int(1, 64, 8), "abc", "gui: 4,1,0\r\n"},
      {"no number when the value is 0", Int(-5, 5, 0), "abc", nullptr},
      {"integer beyond int saturates", Int(0, 1, 0), "99999999999", "gui: 4,1,2147483647\r\n"},
      {"2.5e1 into a double", Double(0, 100, 1), "2.5e1", "gui: 4,3,25\r\n"},
      {"2.5e1 into a float", Float(0, 100, 1), "2.5e1", "gui: 4,2,25\r\n"},
      {"the current double again", Double(0, 8, 2), "2.0", nullptr},
      {"the current float again", Float(0, 8, 1.5f), "1.5", nullptr},
      {"nan reads as 0", Double(0, 8, 2), "nan", "gui: 4,3,0\r\n"},
      {"a float beyond float reads as 0", Float(0, 8, 2), "1e39", "gui: 4,2,0\r\n"},
  };
  for (Case& c : cases) {
    char line[128];
    const bool sent = SteeringFromText(c.p, 4, c.typed, line, sizeof line);
    EXPECT_EQ(sent, c.line != nullptr) << c.name;
    if (c.line) {
      EXPECT_STREQ(line, c.line) << c.name;
    }
  }
}

TEST(SteeringSwitch, LogscaleOnlyWhereBothBoundsArePositive) {
  // Receives the lower bound, the upper bound, the value and the slider position on the new scale,
  // in that order.
  double v[4];
  SteeringParameter f = Float(1, 100, 10);
  ASSERT_TRUE(SteeringSwitchScale(f, true, v));
  EXPECT_EQ(f.logscale, 1);
  EXPECT_DOUBLE_EQ(v[0], 1);
  EXPECT_DOUBLE_EQ(v[1], 100);
  EXPECT_DOUBLE_EQ(v[2], 10);
  EXPECT_NEAR(v[3], 50, 1e-9);
  ASSERT_TRUE(SteeringSwitchScale(f, false, v));
  EXPECT_EQ(f.logscale, 0);
  // Back on the linear scale the value 10 is unchanged but its position is (10 - 1) / (100 - 1) *
  // 100, about 9.09 instead of 50.
  EXPECT_NEAR(v[3], 9.0 / 99.0 * 100.0, 1e-5);

  SteeringParameter zero = Float(0, 8, 2);
  SteeringParameter before = zero;
  EXPECT_FALSE(SteeringSwitchScale(zero, true, v));
  EXPECT_EQ(memcmp(&zero, &before, sizeof zero), 0) << "a range from 0 changes nothing";
  SteeringParameter integer = Int(1, 64, 8);
  integer.log_enabled = 1;  // even when asked for, an integer keeps its own scale
  EXPECT_FALSE(SteeringSwitchScale(integer, true, v));
}

TEST(PlayerDecisions, TypedRatesAndTheTimeSlider) {
  // The number at the start of the text counts, so " 12fps" gives 12. Zero, negative, infinite and
  // NaN rates, those too large for a float and text without a number all become 1, which keeps the
  // rate usable as a divisor for the play time.
  struct Rate {
    const char* typed;
    float rate;
  } rates[] = {{"25", 25}, {"2.5", 2.5f}, {"0", 1}, {"-3", 1}, {"abc", 1}, {"", 1},
               {"nan", 1}, {"inf", 1}, {"1e39", 1}, {" 12fps", 12}};
  for (const Rate& r : rates) EXPECT_FLOAT_EQ(TypedFrameRate(r.typed), r.rate) << r.typed;

  // Seconds become milliseconds, 2.5 of 10 giving 2500 of 10000. The maximum is at least 1, so
  // that an empty play time or one of 0.4 ms still makes a valid scale, and the position is held
  // between 0 and the maximum.
  struct Scale {
    float playtime, seconds;
    int maximum, value;
  } scales[] = {{10, 2.5f, 10000, 2500}, {0, 0, 1, 0}, {10, 12, 10000, 10000},
                {1, -1, 1000, 0},        {0.0004f, 0, 1, 0}};
  for (const Scale& s : scales) {
    PlayerScale p = PlayerSliderScale(s.playtime, s.seconds);
    EXPECT_EQ(p.maximum, s.maximum) << s.playtime << " " << s.seconds;
    EXPECT_EQ(p.value, s.value) << s.playtime << " " << s.seconds;
  }
}

TEST(PlayerDecisions, TiffTemplates) {
  // One record serves all the steps, so each starts from what the step before left behind, and a
  // refused template can be seen to change nothing.
  Connection con{};
  // The name is what precedes the first star, the counter is the number of stars and the end is
  // what follows the last one, so "a*b*c" loses its b. The final template has no star and keeps
  // the empty end left by "*".
  struct Step {
    std::string typed;
    bool ok;
    const char* name;
    int counter;
    const char* end;
  } steps[] = {
      {"frame***.tif", true, "frame", 3, ".tif"},
      {"movie", true, "movie", 0, ".tif"},  // no '*': the end stays
      {"a*b*c", true, "a", 2, "c"},
      {"*", true, "", 1, ""},
      {"img%d*.tif", false, "", 1, ""},     // a '%' is refused, nothing changes
      {std::string(512, 'x'), false, "", 1, ""},
      {std::string(511, 'y'), true, nullptr, 0, ""},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(SplitTiffTemplate(con, s.typed.c_str()), s.ok) << s.typed.substr(0, 20);
    // A null name stands for the whole typed text, used for the 511 characters that just fit.
    EXPECT_EQ(std::string(con.tiff_name), s.name ? std::string(s.name) : s.typed)
        << s.typed.substr(0, 20);
    EXPECT_EQ(con.tiffcounter, s.counter) << s.typed.substr(0, 20);
    EXPECT_STREQ(con.tiff_end, s.end) << s.typed.substr(0, 20);
  }
}

}  // namespace
