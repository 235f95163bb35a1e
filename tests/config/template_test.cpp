// The expander of outside file-name templates.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "qeltemplate.h"

// The result counts the number conversions, so "%%" adds nothing and a plain name gives 0, which
// is still accepted.
TEST(Template, AcceptsOneDecimalConversionAndPercentSigns) {
  struct Case {
    const char* tmpl;
    int conversions;
  } cases[] = {
      {"frame%03d.qel", 1}, {"100%%_%d", 1}, {"%d", 1},        {"%9d", 1},   {"%09d", 1},
      {"%0d", 1},           {"plain.qel", 0}, {"", 0},         {"%%", 0},    {"a%%%%b%5d", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TemplateConversions(c.tmpl), c.conversions) << c.tmpl;
    // Every accepted template expands as printf would expand it.
    for (int n : {0, 7, -3, 123456, INT_MIN, INT_MAX}) {
      char want[128], got[128];
      // For a template without a conversion the extra argument is ignored by snprintf, so one call
      // serves all cases.
      snprintf(want, sizeof want, c.tmpl, n);
      EXPECT_EQ(ExpandTemplate(got, sizeof got, c.tmpl, n), int(strlen(want))) << c.tmpl;
      EXPECT_STREQ(got, want) << c.tmpl << " " << n;
    }
  }
}

// The limits lie close to accepted forms: "%9d" passes but "%10d" does not, and "%0d" passes but
// "%00d" does not. Two conversions are refused because only one number is supplied.
TEST(Template, RefusesEverythingElse) {
  for (const char* t : {"%d%d", "%s", "%n", "%*d", "%ld", "%i", "%u", "%x", "%10d", "%-3d",
                        "%+d", "% d", "%5.2d", "%00d", "%", "abc%", "%0", "a%d_%03d", "%%%d%d",
                        "%c", "%p", "%1$d"}) {
    EXPECT_EQ(TemplateConversions(t), -1) << t;
    char out[64] = "untouched";
    EXPECT_EQ(ExpandTemplate(out, sizeof out, t, 1), -1) << t;
    // The buffer starts with text, so this proves that a refusal empties it.
    EXPECT_STREQ(out, "") << t;
  }
  EXPECT_EQ(TemplateConversions(nullptr), -1);
}

// A name that does not fit is refused, never cut.
TEST(Template, NameThatDoesNotFitIsRefused) {
  // "frame007.qel" has 12 characters, and the terminator makes 13. One byte less must fail.
  char out[13];
  EXPECT_EQ(ExpandTemplate(out, sizeof out, "frame%03d.qel", 7), 12);
  EXPECT_STREQ(out, "frame007.qel");
  EXPECT_EQ(ExpandTemplate(out, 12, "frame%03d.qel", 7), -1);
  EXPECT_STREQ(out, "");
  // The width 3 is a minimum: seven digits make a name of 16 characters.
  EXPECT_EQ(ExpandTemplate(out, sizeof out, "frame%03d.qel", 1234567), -1);
  // An empty name still needs one byte for its terminator, so size 1 works and size 0 fails.
  EXPECT_EQ(ExpandTemplate(out, 1, "", 1), 0);
  EXPECT_EQ(ExpandTemplate(out, 0, "", 1), -1);
  std::string longName(2000, 'x');
  char big[4096];
  EXPECT_EQ(ExpandTemplate(big, sizeof big, (longName + "%d").c_str(), 5), 2001);
}
