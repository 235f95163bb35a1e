// The page layout, the page's styles and blocks, the progress line and nphost's option
// table, without X.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout.h"
#include "options.h"
#include "page.h"
#include "strutil.h"

using namespace nphost;

namespace {

// Every character 7 pixels wide in the body, 14 in headings; line heights differ by style.
LayoutMetrics Fixed() {
  LayoutMetrics m;
  for (int s = 0; s < PageItem::kStyles; s++) m.style[s] = StyleMetrics{11, 3};
  m.style[PageItem::Heading1] = StyleMetrics{24, 6};
  m.width = [](PageItem::Style s, std::string_view t) {
    return int(t.size()) * (s == PageItem::Heading1 ? 14 : 7);
  };
  return m;
}

// By default an item starts a block of its own; with breakBefore false it continues the line of
// the item before it.
FlowItem Text(const std::string& t, bool breakBefore = true,
              PageItem::Style style = PageItem::Body) {
  FlowItem f;
  f.text = t;
  f.breakBefore = breakBefore;
  f.style = style;
  return f;
}

FlowItem Box(int w, int h, bool breakBefore) {
  FlowItem f;
  f.box = true;
  f.breakBefore = breakBefore;
  f.width = w;
  f.height = h;
  return f;
}

// Keeps the layout's own order and drops the positions, so a test can compare the line breaks
// alone.
std::vector<std::string> Lines(const Layout& l) {
  std::vector<std::string> out;
  for (const PlacedText& t : l.texts) out.push_back(t.text);
  return out;
}

const char kPara[] = "one two three four five six seven eight nine ten";

}  // namespace

TEST(Layout, WrapsAtTheWidthAndNeverPastIt) {
  struct Case {
    int width;
    // Width 106 leaves 106 - 16 = 90 pixels, room for 12 characters (84), so the 13 of "one two
    // three" no longer fit. Width 20 leaves 4 pixels, less than one character.
    std::vector<std::string> lines;
  } cases[] = {
      // 16 + 7 per character: "one two three" is 13 characters, 91 + 16 = 107 pixels.
      {107, {"one two three", "four five six", "seven eight", "nine ten"}},
      {106, {"one two", "three four", "five six", "seven eight", "nine ten"}},
      {1000, {kPara}},
      // A word wider than the page stands alone on its line.
      {20, {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"}},
  };
  for (const Case& c : cases) {
    Layout l = LayOutFlow({Text(kPara)}, c.width, Fixed());
    EXPECT_EQ(Lines(l), c.lines) << "width " << c.width;
    for (const PlacedText& t : l.texts) {
      EXPECT_EQ(t.x, kPageMargin);
      // A line with a space in it was joined from several words and so must fit between the
      // margins. A single word may stick out, because it is not split.
      if (t.text.find(' ') != std::string::npos) {
        EXPECT_LE(t.x + int(t.text.size()) * 7, c.width - kPageMargin) << t.text;
      }
    }
    // Nothing is added between the wrapped lines of one block: four lines at width 107 take 4 * 14
    // = 56 pixels plus the two margins.
    EXPECT_EQ(l.height, kPageMargin + int(c.lines.size()) * 14 + kPageMargin) << c.width;
  }
}

TEST(Layout, BreaksBlocksHeadingsAndPre) {
  Layout l = LayOutFlow({Text("Title", true, PageItem::Heading1), Text("a\nb\n\nc"),
                         Text("  kept   as is  that is long", true, PageItem::Pre)},
                        60, Fixed());
  ASSERT_EQ(Lines(l), (std::vector<std::string>{"Title", "a", "b", "c",
                                                 "  kept   as is  that is long"}));
  // The heading takes its own line height; a block gap separates the blocks; the empty
  // line of <br><br> takes a line's height; pre is never wrapped.
  EXPECT_EQ(l.texts[0].baseline, kPageMargin + 24);
  // 30 is the full height of the heading's line, 24 + 6.
  EXPECT_EQ(l.texts[1].top, kPageMargin + 30 + kBlockGap);
  EXPECT_EQ(l.texts[2].top, l.texts[1].bottom);
  // The empty line leaves no entry in texts, only 14 pixels of space, so "c" directly follows "b"
  // in the list.
  EXPECT_EQ(l.texts[3].top, l.texts[2].bottom + 14);
  EXPECT_EQ(l.texts[4].top, l.texts[3].bottom + kBlockGap);
  // The pre line has 28 characters, 196 pixels, against a page of 60.
  EXPECT_GT(l.width, 60) << "the long pre line widens the page";
}

TEST(Layout, BoxesFlowInlineOnTheBaseline) {
  // Three 100-pixel boxes: side by side while they fit, the third on a line of its own.
  std::vector<FlowItem> flow = {Text("before"), Box(100, 50, true), Box(100, 80, false),
                                Box(100, 50, false), Text("after", false)};
  // Between the margins there are 246 pixels. Two boxes and the gap between them take 206; a third
  // with its gap would need 312 and has to wrap.
  Layout l = LayOutFlow(flow, 2 * kPageMargin + 206 + 40, Fixed());
  ASSERT_EQ(l.boxes.size(), 3u);
  const PlacedBox &a = l.boxes[0], &b = l.boxes[1], &c = l.boxes[2];
  EXPECT_EQ(a.x, kPageMargin);
  EXPECT_EQ(b.x, kPageMargin + 100 + kInlineGap);
  // The boxes are 50 and 80 high, so the shorter one starts 30 pixels lower.
  EXPECT_EQ(a.y + 50, b.y + 80) << "bottoms on one baseline";
  EXPECT_EQ(c.x, kPageMargin);
  EXPECT_GE(c.y, b.y + 80);
  // The text after the third box continues its line, beside it, on its baseline.
  ASSERT_EQ(l.texts.size(), 2u);
  EXPECT_EQ(l.texts[1].text, "after");
  EXPECT_EQ(l.texts[1].x, kPageMargin + 100 + kInlineGap);
  EXPECT_EQ(l.texts[1].baseline, c.y + 50);
  // Wide enough, all three share one line.
  Layout wide = LayOutFlow(flow, 1000, Fixed());
  // Boxes 0 and 2 have the same height, so equal bottoms here mean one shared line; in the narrow
  // layout they were on different ones.
  EXPECT_EQ(wide.boxes[0].y + 50, wide.boxes[2].y + 50);
  EXPECT_LT(wide.height, l.height);
}

TEST(Layout, EmptyAndDegenerate) {
  Layout l = LayOutFlow({}, 300, Fixed());
  EXPECT_EQ(l.height, 2 * kPageMargin);
  EXPECT_EQ(l.width, 300);
  // The page is narrower than its two margins, which leaves a negative width for text. The layout
  // must still finish, with one word to a line, and the box alone decides the page's width.
  Layout tiny = LayOutFlow({Text(kPara), Box(5000, 10, false)}, 1, Fixed());
  EXPECT_EQ(tiny.texts.size(), 10u);
  EXPECT_EQ(tiny.width, 2 * kPageMargin + 5000);
}

TEST(Page, StylesAndInlineEmbeds) {
  const char html[] =
      "<body><h1>Big</h1><h2>Mid</h2><h3>Small</h3><h5>Bold</h5><p>x <embed src=a.qel> y "
      "<embed src=b.qel></p><embed src=c.qel><pre>p  q</pre></body>";
  // sizeof counts the terminating zero of the array; the parser gets the length without it.
  Page p = ParseHtmlPage(html, sizeof html - 1, "");
  struct Want {
    PageItem::Kind kind;
    PageItem::Style style;
    bool breakBefore;
    const char* text;
  } want[] = {
      {PageItem::Text, PageItem::Heading1, true, "Big"},
      {PageItem::Text, PageItem::Heading2, true, "Mid"},
      {PageItem::Text, PageItem::Heading3, true, "Small"},
      {PageItem::Text, PageItem::Bold, true, "Bold"},
      {PageItem::Text, PageItem::Body, true, "x"},
      {PageItem::Embed, PageItem::Body, false, ""},  // beside "x"
      {PageItem::Text, PageItem::Body, false, "y"},
      {PageItem::Embed, PageItem::Body, false, ""},
      {PageItem::Embed, PageItem::Body, true, ""},  // after the paragraph
      {PageItem::Text, PageItem::Pre, true, "p  q"},
  };
  // Stops the test on a wrong count, since the loop indexes the parsed items by the size of want.
  ASSERT_EQ(p.items.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); i++) {
    EXPECT_EQ(p.items[i].kind, want[i].kind) << i;
    EXPECT_EQ(p.items[i].breakBefore, want[i].breakBefore) << i;
    // Embeds are compared by kind and breakBefore only; the style and text in their rows are
    // fillers.
    if (want[i].kind == PageItem::Text) {
      EXPECT_EQ(p.items[i].style, want[i].style) << i;
      EXPECT_EQ(p.items[i].text, want[i].text) << i;
    }
  }
}

TEST(Progress, NamesReceivedLengthAndRate) {
  struct Case {
    // Units step by 1024, and a length of 0 means unknown, which drops the "of" part. With 0 ms
    // counted as 1, 1536 bytes make 1536000 bytes/s, shown as 1.5 MB/s. The last row goes past 32
    // bits, hence the casts before the shift.
    int64_t received, length;
    long ms;
    const char* line;
  } cases[] = {
      {512, 2048, 1000, "a.qel: 512 bytes of 2.0 KB (512 bytes/s)"},
      {3 << 20, 0, 2000, "a.qel: 3.0 MB (1.5 MB/s)"},
      {1536, 1536, 0, "a.qel: 1.5 KB of 1.5 KB (1.5 MB/s)"},  // no time: a millisecond
      {int64_t(5) << 30, int64_t(6) << 30, 1000, "a.qel: 5.0 GB of 6.0 GB (5.0 GB/s)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressLine("a.qel", c.received, c.length, c.ms), c.line);
}

TEST(Options, StandardOptionsAndTheOneLineError) {
  struct Case {
    std::vector<const char*> args;
    std::string error;  // "" for accepted
    bool help, version, visible;
  } cases[] = {
      {{"-h"}, "", true, false, false},
      {{"--help"}, "", true, false, false},
      {{"--version"}, "", false, true, false},
      {{"--snapshot-area", "visible"}, "", false, false, true},
      {{"--snapshot-area=page"}, "", false, false, false},
      {{"--snapshot-area", "all"}, "--snapshot-area takes page or visible", false, false, false},
      {{"-v"}, "unknown option '-v'", false, false, false},
      {{"-display", ":0"}, "unknown option '-display'", false, false, false},  // not taken out
      {{"--version=2"}, "--version takes no value", false, false, false},
  };
  for (const Case& c : cases) {
    // The parser expects a program name in the first slot, as main gets it.
    std::vector<const char*> argv = {"nphost"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // A fresh object for each case, so that no flag set by an earlier one carries over.
    HostOptions o;
    EXPECT_EQ(ParseOptions(int(argv.size()), const_cast<char**>(argv.data()), &o), c.error)
        << c.args[0];
    // After an error the flags are not compared; the false values in those rows are fillers.
    if (!c.error.empty()) continue;
    EXPECT_EQ(o.help, c.help) << c.args[0];
    EXPECT_EQ(o.version, c.version) << c.args[0];
    EXPECT_EQ(o.snapshotVisible, c.visible) << c.args[0];
  }
  // Every option of the table is in the usage text.
  std::string usage = UsageText();
  // -xrm is an option of the X toolkit, and the usage text has to name it as well.
  for (const char* name : {"--plugin", "--snapshot-area", "--version", "--help", "-xrm"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
}
