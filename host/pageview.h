// The page view of a browser window: an HTML page's text drawn with Xft and its embeds'
// forms, placed by the layout (layout.h) at the view's width and laid out again when the
// window is resized; scrolled by the scroll bars, the wheel and Page Up, Page Down, Home and
// End while the pointer is not over an embed.
// Scrolling moves the embeds' forms inside the view, which never grows: an embed out of
// sight is parked just outside it, so pages longer than an X window can be shown.
#ifndef NPHOST_PAGEVIEW_H
#define NPHOST_PAGEVIEW_H

#include <X11/Intrinsic.h>
#include <X11/Xft/Xft.h>

#include <string>
#include <vector>

#include "layout.h"
#include "page.h"

namespace nphost {

// A size attribute of an embed: pixels, or a percentage of the view.
struct EmbedLength {
  int value = 0;
  bool percent = false;
  // Parses "120", "120px" or "50%"; the fallback for a missing or unreadable value.
  static EmbedLength Parse(const std::string* text, int fallback);
  int Resolve(int viewLength) const;
};

class PageView {
 public:
  // Builds the view in the document area (a form); the page appears with Relayout.
  explicit PageView(Widget area);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  Widget root() const { return root_; }  // the document area's content
  Widget view() const { return view_; }  // the parent of the embeds' forms

  void AddText(const PageItem& item);
  void AddText(const std::string& text, bool breakBefore);
  // An embed's form, made by the caller under view().
  void AddBox(Widget form, bool breakBefore, EmbedLength width, EmbedLength height);
  // Sizes of a box as the view's current size gives them.
  void BoxSize(EmbedLength width, EmbedLength height, int* w, int* h) const;

  // Lays the page out at the view's width (or the held one) and places everything.
  void Relayout();
  // Scrolls for a key (Prior, Next, Home, End); false for other keys.
  bool ScrollKey(KeySym key);
  void ScrollBy(int dy);
  void ScrollTo(int x, int y);
  int scrollY() const { return scrollY_; }
  // Is the pointer, at a root position, over one of the embeds?
  bool OverEmbed(int xRoot, int yRoot) const;

  // For a picture of the whole page: keeps the layout's width and says by how much the
  // view must grow to show the page whole (0, 0 when it already does).
  void HoldWidth();
  void Shortfall(int* dw, int* dh) const;

 private:
  struct Box {
    Widget form;  // nullptr for text
    EmbedLength width, height;
  };
  struct Fonts;

  static void ResizeCB(Widget w, XtPointer self, XtPointer call);
  static void ExposeCB(Widget w, XtPointer self, XtPointer call);
  static void ScrollCB(Widget w, XtPointer self, XtPointer call);
  static void WheelEH(Widget w, XtPointer self, XEvent* ev, Boolean* cont);
  static void DestroyCB(Widget w, XtPointer self, XtPointer call);
  LayoutMetrics Metrics();
  void Arrange();
  void PlaceBoxes();
  void UpdateBars();
  void Draw(const XRectangle& area);

  Widget root_ = nullptr, view_ = nullptr, vbar_ = nullptr, hbar_ = nullptr;
  Fonts* fonts_ = nullptr;
  XftDraw* draw_ = nullptr;
  XftColor ink_{};
  bool inkAllocated_ = false;
  std::vector<FlowItem> flow_;
  std::vector<Box> boxes_;  // by flow index; form nullptr for text
  Layout layout_;
  int viewW_ = 0, viewH_ = 0;
  int scrollX_ = 0, scrollY_ = 0;
  int heldWidth_ = 0;
  bool arranging_ = false;
};

}  // namespace nphost

#endif
