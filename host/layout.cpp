// Page layout: LineBuilder fills one line at a time from the left margin and places its
// pieces on a common baseline when the line ends.
// Pure: no X and no state beyond the call; a piece is placed only once its line ends.
#include "layout.h"

#include <algorithm>

namespace nphost {

namespace {

// The line being filled: its pieces in order, placed from the left margin.
class LineBuilder {
 public:
  LineBuilder(int pageWidth, const LayoutMetrics& m, Layout* out)
      : right_(std::max(pageWidth - kPageMargin, kPageMargin + 1)), m_(m), out_(out) {}

  bool empty() const { return pieces_.empty(); }

  // Starts a block: the current line ends, and a gap separates it from what was above.
  void Block() {
    Finish();
    if (lines_ > 0) y_ += kBlockGap;
  }

  // Ends the line; forced, an empty line still takes the height of the style (<br><br>).
  void Finish(bool forced = false, PageItem::Style style = PageItem::Body) {
    if (pieces_.empty() && !forced) return;
    int ascent = 0, descent = 0;
    if (pieces_.empty()) {
      ascent = m_.style[style].ascent;
      descent = m_.style[style].descent;
    }
    for (const Piece& p : pieces_) {
      if (p.box) {
        ascent = std::max(ascent, p.height);
      } else {
        ascent = std::max(ascent, m_.style[p.style].ascent);
        descent = std::max(descent, m_.style[p.style].descent);
      }
    }
    int baseline = y_ + ascent, bottom = baseline + descent;
    for (Piece& p : pieces_) {
      if (p.box)
        out_->boxes.push_back(PlacedBox{p.item, p.x, baseline - p.height});
      else
        out_->texts.push_back(PlacedText{p.style, p.x, baseline, y_, bottom, std::move(p.text)});
    }
    out_->width = std::max(out_->width, x_ + kPageMargin);
    pieces_.clear();
    x_ = kPageMargin;
    y_ = bottom;
    lines_++;
  }

  // A word of item; words of one item on one line become one piece.
  void Word(size_t item, PageItem::Style style, std::string_view word, bool wrap) {
    int w = m_.width(style, word);
    bool same = !pieces_.empty() && !pieces_.back().box && pieces_.back().item == item;
    int gap = pieces_.empty() ? 0 : same ? m_.width(style, " ") : kInlineGap;
    if (wrap && !pieces_.empty() && x_ + gap + w > right_) {
      Finish();
      gap = 0;
      same = false;
    }
    if (same) {
      pieces_.back().text += ' ';
      pieces_.back().text += word;
    } else {
      pieces_.push_back(Piece{false, item, style, x_ + gap, 0, std::string(word)});
    }
    x_ += gap + w;
  }

  void Box(size_t item, int width, int height) {
    int gap = pieces_.empty() ? 0 : kInlineGap;
    if (!pieces_.empty() && x_ + gap + width > right_) {
      Finish();
      gap = 0;
    }
    pieces_.push_back(Piece{true, item, PageItem::Body, x_ + gap, height, {}});
    x_ += gap + width;
  }

  int bottom() const { return y_; }

 private:
  struct Piece {
    bool box;
    size_t item;
    PageItem::Style style;
    int x, height;
    std::string text;
  };
  const int right_;
  const LayoutMetrics& m_;
  Layout* out_;
  std::vector<Piece> pieces_;
  int x_ = kPageMargin, y_ = kPageMargin;
  int lines_ = 0;
};

}  // namespace

Layout LayOutFlow(const std::vector<FlowItem>& flow, int pageWidth, const LayoutMetrics& m) {
  Layout out;
  LineBuilder line(pageWidth, m, &out);
  for (size_t i = 0; i < flow.size(); i++) {
    const FlowItem& f = flow[i];
    if (f.breakBefore) line.Block();
    if (f.box) {
      line.Box(i, std::max(f.width, 0), std::max(f.height, 0));
      continue;
    }
    bool wrap = f.style != PageItem::Pre;
    std::string_view rest = f.text;
    while (true) {
      size_t nl = rest.find('\n');
      std::string_view segment = rest.substr(0, nl);
      if (!wrap) {
        if (!segment.empty()) line.Word(i, f.style, segment, false);
      } else {
        size_t start = 0;
        while (start < segment.size()) {
          size_t end = segment.find(' ', start);
          if (end == std::string_view::npos) end = segment.size();
          if (end > start) line.Word(i, f.style, segment.substr(start, end - start), true);
          start = end + 1;
        }
      }
      if (nl == std::string_view::npos) break;
      line.Finish(true, f.style);
      rest = rest.substr(nl + 1);
    }
  }
  line.Finish();
  out.width = std::max(out.width, pageWidth);
  out.height = line.bottom() + kPageMargin;
  return out;
}

}  // namespace nphost
