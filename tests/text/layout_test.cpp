// The layout of polygon-font text, with a small font whose numbers are worked by hand: where
// each glyph goes for every path and alignment, the scale of restricted text, composites,
// chains of pieces, and the advanced position.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "nptext.h"

namespace {

// Glyphs: 0 the box (advance 10 of 10 units), 'a' (5 of 10, one triangle), 'b' (20 of 20
// units, two triangles), the space (4 of 10, empty), and code 0xE9: 'a' plus 'b' moved by
// (2, 3) in b's units (advance 6 of 10).
constexpr Triangle kOne[] = {{{0, 0}, {0, 10}, {10, 0}}};
// A square of side 20 in two triangles, so that a count of 2 tells 'b' apart from the other
// glyphs.
constexpr Triangle kTwo[] = {{{0, 0}, {0, 20}, {20, 0}}, {{0, 20}, {20, 20}, {20, 0}}};
// The parts of a composite are stored in triangle form: the first pair begins with the glyph
// number, and the second pair is the offset. The second entry is therefore glyph 2, 'b', moved by
// (2, 3).
constexpr Triangle kParts[] = {{{1, 0}, {0, 0}, {0, 0}}, {{2, 0}, {2, 3}, {0, 0}}};

// Owns the memory that its PolygonFont points into. A copy would still point into the original,
// hence the deleted copy constructor.
struct TestFont {
  explicit TestFont(int16_t advanceOfA = 5) {
    // Each entry gives units per em, advance, box, number of triangles and the triangles; the -2
    // marks a composite of two parts. The vector is filled in one go before addresses are taken,
    // since growing it later would move the entries.
    defs = {{10, 10, {0, 10, 0, 10}, 1, kOne},
            {10, advanceOfA, {0, 10, 0, 10}, 1, kOne},
            {20, 20, {0, 20, 0, 20}, 2, kTwo},
            {10, 4, {0, 0, 0, 0}, 0, nullptr},
            {10, 6, {0, 20, 0, 20}, -2, kParts}};
    for (const CharacterDef& d : defs) glyphs.push_back(&d);
    // A code that is not assigned below maps to glyph 0, the box.
    memset(index, 0, sizeof index);
    index['a'] = 1;
    index['b'] = 2;
    index[' '] = 3;
    index[0xE9] = 4;
    font = {glyphs.data(), index, int32_t(glyphs.size())};
  }
  TestFont(const TestFont&) = delete;
  std::vector<CharacterDef> defs;
  std::vector<const CharacterDef*> glyphs;
  int32_t index[256];
  PolygonFont font;
};

// One call of the drawing callback: how many triangles, where, and at what scale.
struct Placed {
  int n;
  float x, y, xScale, yScale;
};

// Stands in for the drawing: LayoutText passes the caller's vector through as ctx, and each glyph
// or part drawn adds an entry.
void Record(void* ctx, const Triangle*, int n, float x, float y, float xs, float ys) {
  static_cast<std::vector<Placed>*>(ctx)->push_back({n, x, y, xs, ys});
}

// The common starting point of the tests: upright text at (10, 20), height 2, so a glyph with 10
// units per em is scaled by 0.2.
textattrtype Attr() {
  textattrtype a{};
  a.Fontindex = 0;
  a.Expansion = 1;
  a.Spacing = 0.5f;  // a gap of 1 at height 2
  a.Path = Right;
  a.HorAlign = NormHoriz;
  a.VertAlign = NormVert;
  a.Position[0] = 10;
  a.Position[1] = 20;
  a.Up[1] = 1;
  a.Base[0] = 1;
  a.BaseUpRatio = 1;
  a.Height = 2;
  return a;
}

struct Result {
  std::vector<Placed> placed;
  float position[2];
  int triangles;
};

// Lays out a single piece and returns what was drawn and where the position ended. The attributes
// are copied into the piece, so the caller's own stay unchanged and the advanced position is read
// from the piece.
Result Lay(const textattrtype& attr, const std::string& text, textmodetype mode = NormMode,
           const PolygonFont* const* fonts = nullptr) {
  static TestFont font;
  const PolygonFont* mine[3] = {&font.font, &font.font, &font.font};
  // The piece takes a pointer to writable characters, so the text is copied into a string that
  // lives through the call.
  std::string copy = text;
  textstringtype t{};
  t.attr = attr;
  t.string = copy.data();
  t.len = int(copy.size());
  Result r;
  r.triangles = LayoutText(&t, mode, fonts ? fonts : mine, Record, &r.placed);
  r.position[0] = t.attr.Position[0];
  r.position[1] = t.attr.Position[1];
  return r;
}

// "ab" at height 2 with a gap of 1: a advances 1, b 2. Along a horizontal path the text is
// 4 wide and 2 high, along a vertical one 2 wide and 5 high. The position is (10, 20).
TEST(TextLayout, PathsAndAlignments) {
  // Worked from the numbers above: centred text starts at 10 - 4 / 2 = 8, and continuous 0.25 at
  // 10 - 0.25 * 4 = 9. On the left path each glyph is placed after its advance is subtracted: 'a'
  // at 10 - 1 = 9, 'b' at 9 - 1 - 2 = 6. On vertical paths each glyph is centred by its own width,
  // 'a' at 9.5 and 'b' at 9, and the end keeps the x of the last glyph.
  struct Case {
    const char* name;
    PathType path;
    HorAlignType h;
    VertAlignType v;
    float cont;
    float a[2], b[2], end[2];
  } cases[] = {
      {"right, normal", Right, NormHoriz, NormVert, 0, {10, 20}, {12, 20}, {14, 20}},
      {"right, left aligned", Right, LeftAlign, NormVert, 0, {10, 20}, {12, 20}, {14, 20}},
      {"right, centred", Right, Ctr, NormVert, 0, {8, 20}, {10, 20}, {12, 20}},
      {"right, right aligned", Right, RightAlign, NormVert, 0, {6, 20}, {8, 20}, {10, 20}},
      {"right, continuous 0.25", Right, ContHoriz, NormVert, 0.25f, {9, 20}, {11, 20}, {13, 20}},
      {"right, top keeps the baseline", Right, NormHoriz, Top, 0, {10, 20}, {12, 20}, {14, 20}},
      {"right, bottom: on the baseline", Right, NormHoriz, Bottom, 0, {10, 20}, {12, 20}, {14, 20}},
      {"right, cont. vertical 0.5", Right, NormHoriz, ContVert, 0.5f, {10, 19}, {12, 19}, {14, 19}},
      {"left, normal", Left, NormHoriz, NormVert, 0, {9, 20}, {6, 20}, {6, 20}},
      {"left, left aligned", Left, LeftAlign, NormVert, 0, {13, 20}, {10, 20}, {10, 20}},
      {"left, centred", Left, Ctr, NormVert, 0, {11, 20}, {8, 20}, {8, 20}},
      {"left, continuous 0.25", Left, ContHoriz, NormVert, 0.25f, {10, 20}, {7, 20}, {7, 20}},
      {"up, normal", Up, NormHoriz, NormVert, 0, {9.5f, 20}, {9, 23}, {9, 25}},
      {"up, top", Up, NormHoriz, Top, 0, {9.5f, 15}, {9, 18}, {9, 20}},
      {"up, half", Up, NormHoriz, Half, 0, {9.5f, 17.5f}, {9, 20.5f}, {9, 22.5f}},
      {"up, left aligned", Up, LeftAlign, NormVert, 0, {10, 20}, {10, 23}, {10, 25}},
      {"up, right aligned", Up, RightAlign, NormVert, 0, {9, 20}, {8, 23}, {8, 25}},
      {"up, continuous 0.25", Up, ContHoriz, NormVert, 0.25f, {9.75f, 20}, {9.5f, 23}, {9.5f, 25}},
      {"up, continuous vertical 0.2", Up, NormHoriz, ContVert, 0.2f, {9.5f, 19}, {9, 22}, {9, 24}},
      {"down, normal: 1 height below", Down, NormHoriz, NormVert, 0, {9.5f, 18}, {9, 15}, {9, 15}},
      {"down, cap", Down, NormHoriz, Cap, 0, {9.5f, 18}, {9, 15}, {9, 15}},
      {"down, base", Down, NormHoriz, Base, 0, {9.5f, 23}, {9, 20}, {9, 20}},
      {"down, half", Down, NormHoriz, Half, 0, {9.5f, 20.5f}, {9, 17.5f}, {9, 17.5f}},
  };
  for (const Case& c : cases) {
    textattrtype a = Attr();
    a.Path = c.path;
    a.HorAlign = c.h;
    a.VertAlign = c.v;
    // One number serves both directions, because no case uses a continuous alignment in both.
    a.ContHorAlign = a.ContVertAlign = c.cont;
    Result r = Lay(a, "ab");
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(r.placed.size(), 2u) << c.name;
    EXPECT_FLOAT_EQ(r.placed[0].x, c.a[0]) << c.name;
    EXPECT_FLOAT_EQ(r.placed[0].y, c.a[1]) << c.name;
    EXPECT_FLOAT_EQ(r.placed[1].x, c.b[0]) << c.name;
    EXPECT_FLOAT_EQ(r.placed[1].y, c.b[1]) << c.name;
    EXPECT_FLOAT_EQ(r.position[0], c.end[0]) << c.name;
    EXPECT_FLOAT_EQ(r.position[1], c.end[1]) << c.name;
    EXPECT_EQ(r.triangles, 3) << c.name;
  }
}

TEST(TextLayout, GlyphsTakeTheHeightAndExpansionAdvancesTheRatioToo) {
  textattrtype a = Attr();
  a.Expansion = 2;
  a.BaseUpRatio = 0.5f;
  Result r = Lay(a, "ab");
  ASSERT_EQ(r.placed.size(), 2u);
  // a: 5/10 units, height 2, expansion 2, ratio 0.5: advance 1; the gap 1 times the ratio.
  EXPECT_FLOAT_EQ(r.placed[1].x, 11.5f);
  EXPECT_FLOAT_EQ(r.placed[0].xScale, 0.4f);  // 2/10 times the expansion, not the ratio
  // The expansion widens but does not heighten: 2 / 10 = 0.2, half the horizontal scale.
  EXPECT_FLOAT_EQ(r.placed[0].yScale, 0.2f);
  EXPECT_FLOAT_EQ(r.placed[1].xScale, 0.2f);  // b has 20 units per em
  EXPECT_FLOAT_EQ(r.placed[1].yScale, 0.1f);
  EXPECT_FLOAT_EQ(r.position[0], 10 + 1 + 0.5f + 2);  // b advances 20/20 * 2 * 2 * 0.5
}

TEST(TextLayout, BaseAndUpTurnOnlyTheFinalAdvance) {
  // A quarter turn: the base direction points up and the up direction points left.
  textattrtype a = Attr();
  a.Base[0] = 0, a.Base[1] = 1;
  a.Up[0] = -1, a.Up[1] = 0;
  Result r = Lay(a, "ab");
  // The offsets given to the callback stay unturned, 2 along x, while the end position moves by
  // the full width of 4 along Base, from y 20 to 24.
  EXPECT_FLOAT_EQ(r.placed[1].x, 12);
  EXPECT_FLOAT_EQ(r.placed[1].y, 20);
  EXPECT_FLOAT_EQ(r.position[0], 10);
  EXPECT_FLOAT_EQ(r.position[1], 24);

  a.Path = Up;  // the vertical advance goes along Up: 5 high, centred on the last glyph
  r = Lay(a, "ab");
  // The unturned advance is (-1, 5). Its -1 goes along Base (0, 1) and its 5 along Up (-1, 0),
  // which together move the position by (-5, -1).
  EXPECT_FLOAT_EQ(r.position[0], 10 - 5);
  EXPECT_FLOAT_EQ(r.position[1], 20 - 1);
}

TEST(TextLayout, RestrictedTextScalesOffsetsButNotGlyphs) {
  // Unrestricted, the text is 4 by 2. The box {2, 10} allows factors 0.5 and 5, and the smaller
  // one wins: 'b' moves from offset 2 to 1 and the end from 4 to 2.
  struct Case {
    const char* name;
    float box[2];
    float b, end;
  } cases[] = {
      {"twice as wide, one em high: the smaller factor 1", {8, 2}, 12, 14},
      {"half as wide: factor 0.5", {2, 10}, 11, 12},
      {"a negative box counts by its size", {-2, -10}, 11, 12},
  };
  for (const Case& c : cases) {
    textattrtype a = Attr();
    a.RestrSize[0] = c.box[0];
    a.RestrSize[1] = c.box[1];
    Result r = Lay(a, "ab", RestrMode);
    ASSERT_EQ(r.placed.size(), 2u) << c.name;
    EXPECT_FLOAT_EQ(r.placed[1].x, c.b) << c.name;
    EXPECT_FLOAT_EQ(r.position[0], c.end) << c.name;
    // The glyph keeps 2 / 10 even where the offsets are halved.
    EXPECT_FLOAT_EQ(r.placed[0].xScale, 0.2f) << c.name;
  }
}

TEST(TextLayout, NothingToMeasureKeepsThePosition) {
  // Text without width or height leaves nothing to divide the box by, and such a division would
  // turn the position into NaN or infinity.
  struct Case {
    const char* name;
    std::string text;
    float height;
    HorAlignType h;
    textmodetype mode;
  } cases[] = {
      {"empty text", "", 2, NormHoriz, NormMode},
      {"empty text, centred", "", 2, Ctr, NormMode},
      {"empty restricted text", "", 2, NormHoriz, RestrMode},
      {"restricted text of height 0", "ab", 0, NormHoriz, RestrMode},
      {"restricted centred text of height 0", "ab", 0, Ctr, RestrMode},
  };
  for (const Case& c : cases) {
    textattrtype a = Attr();
    a.Height = c.height;
    a.HorAlign = c.h;
    a.RestrSize[0] = a.RestrSize[1] = 5;
    Result r = Lay(a, c.text, c.mode);
    EXPECT_FALSE(isnan(r.position[0]) || isnan(r.position[1])) << c.name;
    EXPECT_FLOAT_EQ(r.position[0], 10) << c.name;
    EXPECT_FLOAT_EQ(r.position[1], 20) << c.name;
    // At height 0 the glyphs are still passed to the callback, one call for each letter.
    EXPECT_EQ(r.placed.size(), c.text.size()) << c.name;
  }
}

TEST(TextLayout, CompositesPlaceEachPartWithItsOwnUnits) {
  textattrtype a = Attr();
  // Without gaps, the distances below come from advances and part offsets alone.
  a.Spacing = 0;
  // The 'a' is written as \x61 because a plain a after \xE9 would be read as another hexadecimal
  // digit of the same escape.
  Result r = Lay(a, "\xE9\x61");  // the composite, then a
  ASSERT_EQ(r.placed.size(), 3u);
  EXPECT_EQ(r.triangles, 1 + 2 + 1);
  EXPECT_EQ(r.placed[0].n, 1);
  EXPECT_FLOAT_EQ(r.placed[0].x, 10);
  EXPECT_FLOAT_EQ(r.placed[0].xScale, 0.2f);
  EXPECT_EQ(r.placed[1].n, 2);
  EXPECT_FLOAT_EQ(r.placed[1].x, 10 + 2 * 0.1f);  // b's units: 2/20 per unit
  EXPECT_FLOAT_EQ(r.placed[1].y, 20 + 3 * 0.1f);
  EXPECT_FLOAT_EQ(r.placed[1].xScale, 0.1f);
  // The composite advances by its own width, 6/10 of the height.
  EXPECT_FLOAT_EQ(r.placed[2].x, 10 + 1.2f);
}

TEST(TextLayout, SpacesAdvanceAndOtherCodesDrawTheBox) {
  textattrtype a = Attr();
  a.Spacing = 0;
  // The newline has no glyph of its own, so it draws the box, which advances 10/10 of the height,
  // or 2. The space advances 4/10 of it, or 0.8, and makes no call.
  Result r = Lay(a, "a \n");
  ASSERT_EQ(r.placed.size(), 2u) << "the space draws nothing";
  EXPECT_FLOAT_EQ(r.placed[1].x, 10 + 1 + 0.8f);
  EXPECT_EQ(r.triangles, 2);
  EXPECT_FLOAT_EQ(r.position[0], 10 + 1 + 0.8f + 2);
}

TEST(TextLayout, APieceChainTakesItsGapFromTheLastPiece) {
  static TestFont font;
  const PolygonFont* fonts[3] = {&font.font, &font.font, &font.font};
  char first[] = "a", second[] = "b";
  textstringtype p1{}, p2{};
  p1.attr = Attr();  // height 2, gap 1
  p1.string = first;
  p1.len = 1;
  p2.attr = Attr();
  p2.attr.Height = 4;
  // Unequal gaps show which one is left off the end of the line: leaving off the first piece's gap
  // of 1 would make the width 5 and the start 5.
  p2.attr.Spacing = 0;
  p2.string = second;
  p2.len = 1;
  // The pieces are linked both ways, and the chain is laid out from its first piece.
  p1.next = &p2;
  p2.previous = &p1;
  // Set on the first piece alone, yet it shifts the whole chain: 10 - 6 = 4.
  p1.attr.HorAlign = RightAlign;
  std::vector<Placed> placed;
  LayoutText(&p1, NormMode, fonts, Record, &placed);
  ASSERT_EQ(placed.size(), 2u);
  // Width 1 + 1 + 4, no trailing gap from the second piece: the text ends at the position.
  EXPECT_FLOAT_EQ(placed[0].x, 4);
  EXPECT_FLOAT_EQ(placed[1].x, 6);
  // Each piece is scaled by its own height, here 4 / 20.
  EXPECT_FLOAT_EQ(placed[1].yScale, 0.2f);
  // Starting at 4 and advancing by 6 brings the first piece's position back to 10.
  EXPECT_FLOAT_EQ(p1.attr.Position[0], 10);
}

TEST(TextLayout, FontNumbersOutsideTheFontsAreClamped) {
  // The three fonts differ in the advance of 'a', which at height 2 is 1, 2 or 3, so the end
  // position names the font used. Index -1 falls back to the first font and 7 to the last.
  TestFont f0(5), f1(10), f2(15);
  const PolygonFont* fonts[3] = {&f0.font, &f1.font, &f2.font};
  struct Case {
    int index;
    float end;
  } cases[] = {{-1, 11}, {0, 11}, {1, 12}, {2, 13}, {7, 13}};
  for (const Case& c : cases) {
    textattrtype a = Attr();
    a.Fontindex = c.index;
    Result r = Lay(a, "a", NormMode, fonts);
    EXPECT_FLOAT_EQ(r.position[0], c.end) << c.index;
  }
}

TEST(GraphText, FinalZeroDrawsAndMovesNothing) {
  textattrtype a = Attr();
  // With a final argument of 0 both calls return 0 and leave the position alone, whatever the
  // text.
  EXPECT_EQ(GraphText(&a, "some text", 0), 0);
  EXPECT_EQ(GraphRestrText(&a, "some text", 0), 0);
  EXPECT_EQ(a.Position[0], 10);
  EXPECT_EQ(a.Position[1], 20);
  // A null attribute record or a null text also gives 0, even when the final argument is 1.
  EXPECT_EQ(GraphText(nullptr, "x", 1), 0);
  EXPECT_EQ(GraphText(&a, nullptr, 1), 0);
}

}  // namespace
