// Page layout: the words of a page's paragraphs and its embeds placed in lines at a given
// width, as browsers flow inline content. Pure: text is measured by a function the caller
// gives, so that the layout runs without X.
// Lines break at blanks to fit the width, at '\n' (from <br>) and before an item that
// starts a block; an embed sits on the baseline of its line beside what fits there.
#ifndef NPHOST_LAYOUT_H
#define NPHOST_LAYOUT_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "page.h"

namespace nphost {

// Pixel sizes of one text style.
struct StyleMetrics {
  int ascent = 12, descent = 3;
};

struct LayoutMetrics {
  StyleMetrics style[PageItem::kStyles];
  // Width in pixels of text in a style.
  std::function<int(PageItem::Style, std::string_view)> width;
};

// What the layout places: a paragraph of text, or a box of a given size (an embed).
struct FlowItem {
  bool box = false;
  bool breakBefore = true;  // starts a block: a new line, with a gap above
  PageItem::Style style = PageItem::Body;
  std::string text;  // text: words separated by blanks, '\n' for a forced break
  int width = 0, height = 0;  // box
};

struct PlacedText {
  PageItem::Style style;
  int x, baseline;  // from the page's top left corner
  int top, bottom;  // the line's extent, for redrawing exposed parts
  std::string text;
};

struct PlacedBox {
  size_t item;  // index in the flow
  int x, y;
};

struct Layout {
  std::vector<PlacedText> texts;
  std::vector<PlacedBox> boxes;
  int width = 0;   // as wide as the widest line (at least the width asked for)
  int height = 0;  // to the last line's bottom, margins included
};

// Margin around the page, the gap between blocks and between inline items.
constexpr int kPageMargin = 8;
constexpr int kBlockGap = 8;
constexpr int kInlineGap = 6;

// Lays out the flow for a page width pageWidth (margins included).
Layout LayOutFlow(const std::vector<FlowItem>& flow, int pageWidth, const LayoutMetrics& m);

}  // namespace nphost

#endif
