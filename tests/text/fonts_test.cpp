// The generated polygon fonts: every code has a glyph, the codes land where the layout and
// the scene documents expect them, composites are made of simple glyphs, triangles run
// clockwise, and the advances are those of the fonts they come from.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "nptext.h"

namespace {

// What is expected of one font. boxCodes holds the character codes that must resolve to glyph 0,
// the box; all other codes must resolve to something else.
struct FontCase {
  const char* name;
  const PolygonFont* font;
  int unitsPerEm;
  std::set<int> boxCodes;
};

// Both ends are included, and the codes are added to s, so nested calls join ranges: Range(127,
// 159, Range(0, 31)) holds 33 + 32 = 65 codes.
std::set<int> Range(int from, int to, std::set<int> s = {}) {
  for (int c = from; c <= to; c++) s.insert(c);
  return s;
}

std::vector<FontCase> Fonts() {
  std::set<int> sansBoxes =
      Range(0, 31, {127, 128, 129, 136, 137, 138, 141, 142, 143, 144, 152, 154, 157, 158, 159});
  return {{"serif", &SerifFont, 2048, Range(127, 159, Range(0, 31))},
          {"sans", &SansFont, 1000, sansBoxes},
          {"mono", &MonoFont, 2048, Range(127, 159, Range(0, 31))}};
}

// Goes from character code to glyph number to glyph, without a range check: code must be 0 to 255.
// The parts of composites hold glyph numbers already and index Glyph directly.
const CharacterDef& GlyphAt(const PolygonFont& f, int code) { return *f.Glyph[f.Index[code]]; }

// The codes 192-255 that are no accented letters.
const std::set<int> kPlainLatin = {198, 208, 215, 216, 222, 223, 230, 240, 247, 248, 254};

TEST(PolygonFonts, TheFontNumbersSelectTheThreeFonts) {
  EXPECT_EQ(TextFonts[0], &SerifFont);
  EXPECT_EQ(TextFonts[1], &SansFont);
  EXPECT_EQ(TextFonts[2], &MonoFont);
}

TEST(PolygonFonts, EveryCodeResolvesToAGlyphOfItsFont) {
  for (const FontCase& fc : Fonts()) {
    const PolygonFont& f = *fc.font;
    // Codes 32 to 126 use glyphs 3 to 97, so a font needs at least 98 glyphs.
    ASSERT_GT(f.GlyphCount, 97) << fc.name;
    for (int c = 0; c < 256; c++) {
      // ASSERT rather than EXPECT, because the other tests use these numbers to index Glyph.
      ASSERT_GE(f.Index[c], 0) << fc.name << " code " << c;
      ASSERT_LT(f.Index[c], f.GlyphCount) << fc.name << " code " << c;
      // Checked in both directions: a listed code must draw the box, and a code that draws the box
      // must be listed.
      EXPECT_EQ(fc.boxCodes.count(c) > 0, f.Index[c] == 0) << fc.name << " code " << c;
    }
    for (int g = 0; g < f.GlyphCount; g++) {
      EXPECT_EQ(f.Glyph[g]->UnitsPerEm, fc.unitsPerEm) << fc.name << " glyph " << g;
      // The count is negative for a composite, which needs a list too; only a count of 0 goes with
      // a null list.
      EXPECT_EQ(f.Glyph[g]->TriangleCount != 0, f.Glyph[g]->TriangleList != nullptr)
          << fc.name << " glyph " << g;
    }
  }
}

TEST(PolygonFonts, AsciiAndTheSharedCodesUseTheirGlyphs) {
  for (const FontCase& fc : Fonts()) {
    const PolygonFont& f = *fc.font;
    // Space, 32, is glyph 3 and 'A', 65, is glyph 36.
    for (int c = 32; c <= 126; c++) EXPECT_EQ(f.Index[c], c - 29) << fc.name << " code " << c;
    EXPECT_EQ(f.Glyph[3]->TriangleCount, 0) << fc.name << ": glyph 3 is the empty space";
    EXPECT_EQ(f.Index[160], 3) << fc.name << ": the no-break space is the space";
    EXPECT_EQ(f.Index[173], f.Index['-']) << fc.name << ": the soft hyphen is the hyphen";
    for (int c = 33; c <= 126; c++)
      EXPECT_GT(GlyphAt(f, c).TriangleCount, 0) << fc.name << " code " << c << " draws";
  }
}

// The box is hollow: its middle is not covered, a point just inside its frame is.
bool Covers(const Triangle& t, double x, double y) {
  // The sign tells on which side of the line a-b the point lies. Three equal signs mean inside,
  // whichever way the triangle runs, and 0 counts as covered. For (0,0), (0,2), (2,0) and the
  // point (0.5, 0.5) the values are -1, -2 and -1.
  auto side = [&](TextVertex a, TextVertex b) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
  };
  double s1 = side(t.v1, t.v2), s2 = side(t.v2, t.v3), s3 = side(t.v3, t.v1);
  return (s1 <= 0 && s2 <= 0 && s3 <= 0) || (s1 >= 0 && s2 >= 0 && s3 >= 0);
}

TEST(PolygonFonts, GlyphZeroIsAHollowBoxThatControlCodesDraw) {
  for (const FontCase& fc : Fonts()) {
    const CharacterDef& box = *fc.font->Glyph[0];
    ASSERT_GT(box.TriangleCount, 0) << fc.name;
    const TextBox& b = box.BoundingBox;
    double mx = (b.xmin + b.xmax) / 2.0, my = (b.ymin + b.ymax) / 2.0;
    // One hundredth of the width plus one unit in from the left side: for a box from 100 to 1100
    // this is 111. The frame must be thicker than that.
    double edge = b.xmin + 0.01 * (b.xmax - b.xmin) + 1;
    bool middle = false, frame = false;
    for (int i = 0; i < box.TriangleCount; i++) {
      middle |= Covers(box.TriangleList[i], mx, my);
      frame |= Covers(box.TriangleList[i], edge, my);
    }
    EXPECT_FALSE(middle) << fc.name;
    EXPECT_TRUE(frame) << fc.name;
    EXPECT_EQ(fc.font->Index[10], 0) << fc.name << ": a line feed draws the box";
  }
}

TEST(PolygonFonts, AccentedLettersAreCompositesOfTwoSimpleGlyphs) {
  for (const FontCase& fc : Fonts()) {
    const PolygonFont& f = *fc.font;
    for (int c = 0; c < 256; c++) {
      const CharacterDef& g = GlyphAt(f, c);
      bool accented = c >= 192 && !kPlainLatin.count(c);
      // A negative TriangleCount marks a composite and gives its number of parts, so -2 means two.
      // Each part is stored as a Triangle: v1.x is a glyph number, v2 the offset at which that
      // glyph is placed, and the other coordinates are 0.
      EXPECT_EQ(g.TriangleCount < 0, accented) << fc.name << " code " << c;
      if (g.TriangleCount >= 0) continue;
      ASSERT_EQ(g.TriangleCount, -2) << fc.name << " code " << c;
      for (int k = 0; k < 2; k++) {
        const Triangle& part = g.TriangleList[k];
        ASSERT_GE(part.v1.x, 0);
        ASSERT_LT(part.v1.x, f.GlyphCount);
        EXPECT_EQ(part.v1.y, 0);
        EXPECT_EQ(part.v3.x, 0);
        EXPECT_EQ(part.v3.y, 0);
        // A component has a positive count, so composites are never nested and one level of lookup
        // draws them.
        EXPECT_GT(f.Glyph[part.v1.x]->TriangleCount, 0)
            << fc.name << " code " << c << ": a component is a simple glyph";
      }
    }
  }
}

// Where a part of a composite lies in the composite's units.
TextBox PartBox(const PolygonFont& f, const Triangle& part) {
  // The part's own box moved by its offset: a glyph from 0 to 200 with v2.x = 100 lies from 100 to
  // 300. The casts are needed because braces do not allow narrowing from int.
  TextBox b = f.Glyph[part.v1.x]->BoundingBox;
  return {int16_t(b.xmin + part.v2.x), int16_t(b.xmax + part.v2.x), int16_t(b.ymin + part.v2.y),
          int16_t(b.ymax + part.v2.y)};
}

TEST(PolygonFonts, AccentsSitAboveOrBelowTheirLetters) {
  struct Letter {
    int code, base;
    bool above;
  } letters[] = {{196, 'A', true},  {233, 'e', true},  {209, 'N', true},
                 {199, 'C', false}, {231, 'c', false}, {252, 'u', true}};
  for (const FontCase& fc : Fonts()) {
    const PolygonFont& f = *fc.font;
    for (const Letter& l : letters) {
      const CharacterDef& g = GlyphAt(f, l.code);
      ASSERT_EQ(g.TriangleCount, -2) << fc.name << " " << l.code;
      // The order of the parts matters: the base letter comes first, the accent second.
      EXPECT_EQ(g.TriangleList[0].v1.x, f.Index[l.base]) << fc.name << " " << l.code;
      TextBox base = PartBox(f, g.TriangleList[0]), accent = PartBox(f, g.TriangleList[1]);
      // A quarter of the letter's height is allowed as overlap. For a letter from 0 to 1400, an
      // accent above must start higher than 1050, and a cedilla must end lower than 350.
      if (l.above)
        EXPECT_GT(accent.ymin, base.ymax - (base.ymax - base.ymin) / 4) << fc.name << " " << l.code;
      else
        EXPECT_LT(accent.ymax, base.ymin + (base.ymax - base.ymin) / 4) << fc.name << " " << l.code;
      // The accent sits over the letter, not beside it.
      double middle = (accent.xmin + accent.xmax) / 2.0;
      EXPECT_GT(middle, base.xmin) << fc.name << " " << l.code;
      EXPECT_LT(middle, base.xmax) << fc.name << " " << l.code;
    }
    // The serif font's A with dieresis uses the dieresis of code 168, moved up and right.
    if (fc.font == &SerifFont) {
      const Triangle& accent = GlyphAt(f, 196).TriangleList[1];
      EXPECT_EQ(accent.v1.x, f.Index[168]);
      EXPECT_GT(accent.v2.x, 0);
      EXPECT_GT(accent.v2.y, 0);
    }
  }
}

TEST(PolygonFonts, TrianglesRunClockwiseInsideTheirBoxes) {
  for (const FontCase& fc : Fonts()) {
    const PolygonFont& f = *fc.font;
    for (int g = 0; g < f.GlyphCount; g++) {
      const CharacterDef& d = *f.Glyph[g];
      // A composite's negative count skips this loop, which is needed because its records hold
      // glyph numbers and offsets, not corners.
      for (int i = 0; i < d.TriangleCount; i++) {
        const Triangle& t = d.TriangleList[i];
        // The cross product of two sides, negative when the corners run clockwise: (0,0), (0,2),
        // (2,0) gives -4. A triangle without area gives 0 and is refused as well.
        long cross =
            long(t.v2.x - t.v1.x) * (t.v3.y - t.v1.y) - long(t.v2.y - t.v1.y) * (t.v3.x - t.v1.x);
        ASSERT_LT(cross, 0) << fc.name << " glyph " << g << " triangle " << i;
        for (TextVertex v : {t.v1, t.v2, t.v3}) {
          ASSERT_GE(v.x, d.BoundingBox.xmin) << fc.name << " glyph " << g;
          ASSERT_LE(v.x, d.BoundingBox.xmax) << fc.name << " glyph " << g;
          ASSERT_GE(v.y, d.BoundingBox.ymin) << fc.name << " glyph " << g;
          ASSERT_LE(v.y, d.BoundingBox.ymax) << fc.name << " glyph " << g;
        }
      }
    }
  }
}

TEST(PolygonFonts, AdvancesAreThoseOfTheSourceFonts) {
  const CharacterDef& a = GlyphAt(SerifFont, 'A');
  const CharacterDef& b = GlyphAt(SerifFont, 'B');
  // Advances are in font units, so they compare only within one em size: the serif space is 512 of
  // 2048, the sans space 278 of 1000. This sum and the next line together fix B at 1366.
  EXPECT_EQ(a.AdvanceWidth + b.AdvanceWidth, 1479 + 1366);
  EXPECT_EQ(a.AdvanceWidth, 1479);
  EXPECT_EQ(GlyphAt(SerifFont, ' ').AdvanceWidth, 512);
  EXPECT_EQ(GlyphAt(SansFont, ' ').AdvanceWidth, 278);
  // The fixed-width font advances every character, box and accented letters included, alike.
  for (int c = 0; c < 256; c++) EXPECT_EQ(GlyphAt(MonoFont, c).AdvanceWidth, 1229) << c;
  // An accented letter advances as its base letter.
  EXPECT_EQ(GlyphAt(SerifFont, 196).AdvanceWidth, a.AdvanceWidth);
}

// The sans serif font draws the Windows-1252 characters of codes 128-159 that the others box:
// the quotation marks among them are small glyphs high on the line.
TEST(PolygonFonts, TheSansFontDrawsWindowsQuotes) {
  for (int c : {145, 146, 147, 148}) {
    const CharacterDef& q = GlyphAt(SansFont, c);
    ASSERT_GT(q.TriangleCount, 0) << c;
    // 400 of the font's 1000 units per em: even the lowest point of a quotation mark lies above
    // that.
    EXPECT_GT(q.BoundingBox.ymin, 400) << c;
  }
  EXPECT_GT(GlyphAt(SansFont, 150).TriangleCount, 0);  // en dash
  EXPECT_EQ(SansFont.Index[128], 0);
  EXPECT_EQ(SerifFont.Index[145], 0);
}

}  // namespace
