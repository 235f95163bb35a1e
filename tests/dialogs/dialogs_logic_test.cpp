// The decisions behind the dialogs' fields that need no X server: the figures of the
// Information dialog, the Sequence Control slider's range, and what a typed frame number,
// speed, server port or client server becomes.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <string>

#include "npxdialog.h"

TEST(InfoFigures, LinesOfAText) {
  // The count is one more than the number of newlines, so a trailing newline opens a further line
  // ("a\n" gives 2) and five bare newlines give 6. Empty and null text both count as one line.
  struct Case {
    const char* text;
    int lines;
  } cases[] = {{"", 1}, {"one", 1}, {"a\nb", 2}, {"a\n", 2}, {"\n\n\n\n\n", 6}, {nullptr, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(InfoTextLines(c.text), c.lines) << (c.text ? c.text : "null");
}

TEST(InfoFigures, TransferAndRendering) {
  // The rate is bytes * 8 / seconds / 1,000,000: 1,000,000 bytes in 0.5 s give 16.00 Mbit/s.
  // Rendering adds primitives / seconds, 1000 / 0.25 = 4000.0. With zero seconds the rates are
  // left out, so nothing is divided by zero.
  struct Case {
    std::string got, want;
  } cases[] = {
      {InfoTransferText(0.0, 12345), "0.000000 s"},
      {InfoTransferText(0.5, 1000000), "0.500000 s (16.00 Mbit/s)"},
      {InfoTransferText(2.0, 250000), "2.000000 s (1.00 Mbit/s)"},
      {InfoRenderingText(0.0, 10, 100), "0.000000 s"},
      {InfoRenderingText(0.25, 1000, 500000), "0.250000 s (4000.0 Primitives/s, 16.00 Mbit/s)"},
      // Sizes beyond an int (ten scenes of 1 GB) are summed and shown whole.
      {InfoTransferText(1.0, 10LL * 1000000000), "1.000000 s (80000.00 Mbit/s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(InfoFigures, Visual) {
  EXPECT_EQ(InfoVisualText(true, true, 24), "OpenGL, DoubleBuffered, TrueColor, 24 bit");
  EXPECT_EQ(InfoVisualText(false, false, 8), "OpenGL, SingleBuffered, PseudoColor, 8 bit");
  EXPECT_EQ(InfoSamplesText(0), "None");
  EXPECT_EQ(InfoSamplesText(4), "4 samples/pixel");
}

// A Motif scale refuses a maximum that is not above its minimum and a value outside them.
TEST(SequenceScale, RangeAndValue) {
  // With from below to, the range is kept and nr is clamped into it, so 9 in 10..20 becomes 10.
  // Otherwise the scale is made insensitive, spans from..from + 1 and shows from. At INT_MAX the
  // minimum moves down instead, because from + 1 would overflow.
  struct Case {
    const char* name;
    int from, to, nr;
    FrameScale want;
  } cases[] = {
      {"a range", 10, 20, 15, {10, 20, 15, true}},
      {"at the start", 10, 20, 10, {10, 20, 10, true}},
      {"after a loop wrap", 10, 20, 9, {10, 20, 10, true}},
      {"beyond the end", 10, 20, 25, {10, 20, 20, true}},
      {"one frame (SEQUENCE=x.qel;10)", 10, 10, 10, {10, 11, 10, false}},
      {"one frame, before it", 10, 10, 9, {10, 11, 10, false}},
      {"a reversed range", 12, 5, 7, {12, 13, 12, false}},
      {"no sequence", 0, 0, 0, {0, 1, 0, false}},
      {"the largest frame", INT_MAX, INT_MAX, INT_MAX, {INT_MAX - 1, INT_MAX, INT_MAX, false}},
  };
  for (const Case& c : cases) {
    FrameScale s = SequenceFrameScale(c.from, c.to, c.nr);
    EXPECT_EQ(s.minimum, c.want.minimum) << c.name;
    EXPECT_EQ(s.maximum, c.want.maximum) << c.name;
    // Checked apart from the expected figures, so a row with a wrong expectation cannot let an
    // empty range through.
    EXPECT_LT(s.minimum, s.maximum) << c.name;
    EXPECT_EQ(s.value, c.want.value) << c.name;
    EXPECT_EQ(s.sensitive, c.want.sensitive) << c.name;
  }
}

TEST(TypedFields, FrameNumberAndSpeed) {
  // Leading digits count and the rest is ignored; text without a number is taken as 0. A number
  // too large for an int is refused.
  struct Frame {
    const char* text;
    bool taken;
    int nr;
  } frames[] = {{"12", true, 12},   {" 7", true, 7},   {"8abc", true, 8}, {"abc", true, 0},
                {"", true, 0},      {"-3", true, -3},  {"99999999999", false, -1}};
  for (const Frame& f : frames) {
    // No accepted row expects -1, so finding it afterwards shows that a refusal left the caller's
    // number alone.
    int nr = -1;
    EXPECT_EQ(TypedFrameNumber(f.text, &nr), f.taken) << f.text;
    EXPECT_EQ(nr, f.nr) << f.text;
  }
  // Text that gives no finite float becomes 0, including 1e99, which is beyond a float's range. A
  // negative speed passes through.
  struct Speed {
    const char* text;
    float fps;
  } speeds[] = {{"25", 25.0f}, {"2.5", 2.5f}, {"abc", 0.0f}, {"", 0.0f},
                {"nan", 0.0f}, {"inf", 0.0f}, {"1e99", 0.0f}, {"-1", -1.0f}};
  for (const Speed& s : speeds) EXPECT_EQ(TypedSpeed(s.text), s.fps) << s.text;
}

TEST(TypedFields, ServerPort) {
  // Ports 1 to 65535 are taken; anything else leaves the preset 9090 in place.
  struct Case {
    const char* text;
    bool taken;
    int port;
  } cases[] = {{"8080", true, 8080}, {"1", true, 1},      {"65535", true, 65535},
               {"0", false, 9090},   {"70000", false, 9090}, {"abc", false, 9090},
               {"", false, 9090},    {"-80", false, 9090},   {"99999999999", false, 9090}};
  for (const Case& c : cases) {
    int port = 9090;
    EXPECT_EQ(TypedServerPort(c.text, &port), c.taken) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(TypedFields, ClientServer) {
  // The host buffer below has 128 bytes, so 127 characters plus the terminator just fit and 128 do
  // not.
  const std::string longest(127, 'h'), tooLong(128, 'h');
  struct Case {
    std::string text;
    bool taken;
    std::string host;
    int port;
  } cases[] = {
      {"alpha 4000", true, "alpha", 4000},
      {"  beta\t4001 ", true, "beta", 4001},
      {"gamma", true, "gamma", 9090},  // a host alone keeps the port
      {"", true, "old", 9090},
      {"   ", true, "old", 9090},
      {"delta 0", false, "old", 9090},
      {"delta 70000", false, "old", 9090},
      {"delta abc", false, "old", 9090},
      {longest + " 80", true, longest, 80},
      {tooLong, false, "old", 9090},
      {tooLong + " 80", false, "old", 9090},
      {std::string(200, 'x') + " 8080", false, "old", 9090},
  };
  for (const Case& c : cases) {
    // Host and port are preset for each row because they change together or not at all: "delta 0"
    // has a usable host, yet "old" stays. Blank text is accepted but changes neither.
    char host[128];
    strcpy(host, "old");
    int port = 9090;
    EXPECT_EQ(TypedClientServer(c.text.c_str(), host, sizeof host, &port), c.taken) << c.text;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}
