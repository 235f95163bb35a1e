// The page view: the fonts of each text style, embed sizes, drawing of the laid-out text
// with Xft, the embeds' forms and scrolling.
// The view's window never grows: scrolling moves the embeds' forms, and one out of sight
// is parked just outside the view.
#include "pageview.h"

#include <X11/IntrinsicP.h>
#include <Xm/DrawingA.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include <algorithm>

#include "strutil.h"

namespace nphost {

namespace {

// Items pile up in two vectors matched by index: flow_ holds what the layout needs, boxes_ the
// embeds' forms and their asked sizes. Relayout turns them into layout_ and sizes the view, the
// bars and the forms, so an added item shows only after the next Relayout. PlaceBoxes, UpdateBars
// and Draw then read layout_ in page coordinates and subtract scrollX_ and scrollY_ where they
// need a place in the view. Bars, wheel and keys end in ScrollTo, which limits the offsets, moves
// the forms and clears the window, so the text is redrawn by the Expose event that follows.
constexpr int kBar = 15;         // width of a scroll bar
constexpr int kWheelStep = 48;   // pixels a wheel step scrolls
constexpr int kPageOverlap = 40; // what Page Down keeps in sight of the page before
constexpr int kMaxLength = 8192; // largest embed side

// One font for each style, in the order of PageItem::Style.
constexpr const char* kFontNames[PageItem::kStyles] = {
    "Liberation Sans,sans-serif:pixelsize=14",
    "Liberation Sans,sans-serif:bold:pixelsize=26",
    "Liberation Sans,sans-serif:bold:pixelsize=20",
    "Liberation Sans,sans-serif:bold:pixelsize=16",
    "Liberation Sans,sans-serif:bold:pixelsize=14",
    "Liberation Mono,monospace:pixelsize=13",
};

}  // namespace

// The fonts of a display, opened once for the run.
struct PageView::Fonts {
  XftFont* font[PageItem::kStyles] = {};

  // Keeps one set for the display last asked for, so page views on the same display share their
  // fonts and must not close them.
  static Fonts* For(Display* d, int screen) {
    static Display* display = nullptr;
    static Fonts* fonts = nullptr;
    if (fonts && display == d) return fonts;
    fonts = new Fonts;
    display = d;
    for (int s = 0; s < PageItem::kStyles; s++) {
      fonts->font[s] = XftFontOpenName(d, screen, kFontNames[s]);
      // A style that cannot be opened borrows the body font, which is why style 0 has to be opened
      // first. Body itself falls back to "sans" and may still be null, so Metrics and Draw test
      // for that.
      if (!fonts->font[s]) fonts->font[s] = s ? fonts->font[0] : XftFontOpenName(d, screen, "sans");
    }
    return fonts;
  }
};

// ---- sizes ----

EmbedLength EmbedLength::Parse(const std::string* text, int fallback) {
  // Reads only the leading digits, so "120px" gives 120 and "12.5%" gives 12 percent. Without a
  // usable number the result is the fallback in pixels, even when a percent sign was written.
  EmbedLength l;
  l.value = fallback;
  if (!text) return l;
  std::string v(Trim(*text));
  bool percent = !v.empty() && v.back() == '%';
  if (percent) v.pop_back();
  size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') digits++;
  long n = 0;
  if (!ParseInt(std::string_view(v).substr(0, digits), 1, 100000, &n)) return l;
  // The limit holds for the bare number, before a percentage is applied; Resolve limits the pixels
  // again.
  l.value = int(std::min<long>(n, kMaxLength));
  l.percent = percent;
  return l;
}

// 50% of a view 805 wide is 40250 / 100 = 402, rounded down. The lower bound of 1 keeps a small
// share, such as 1% of 40, from giving a window of size zero, which X refuses.
int EmbedLength::Resolve(int viewLength) const {
  long n = percent ? long(value) * viewLength / 100 : value;
  return int(std::clamp<long>(n, 1, kMaxLength));
}

// ---- building ----

PageView::PageView(Widget area) {
  // XmRESIZE_NONE here and on the view stops Motif from fitting them to their children; Arrange
  // sets the sizes itself.
  root_ = XtVaCreateManagedWidget(
      "page", xmDrawingAreaWidgetClass, area, XmNresizePolicy, XmRESIZE_NONE, XmNmarginWidth, 0,
      XmNmarginHeight, 0, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  view_ = XtVaCreateManagedWidget("view", xmDrawingAreaWidgetClass, root_, XmNresizePolicy,
                                  XmRESIZE_NONE, XmNmarginWidth, 0, XmNmarginHeight, 0,
                                  XmNtraversalOn, False, nullptr);
  // The bars are created unmanaged; Arrange manages one only when the page is larger than the view
  // in that direction.
  vbar_ = XtVaCreateWidget("vertical", xmScrollBarWidgetClass, root_, XmNorientation, XmVERTICAL,
                           nullptr);
  hbar_ = XtVaCreateWidget("horizontal", xmScrollBarWidgetClass, root_, XmNorientation,
                           XmHORIZONTAL, nullptr);
  XtAddCallback(root_, XmNresizeCallback, ResizeCB, this);
  XtAddCallback(view_, XmNexposeCallback, ExposeCB, this);
  XtAddCallback(view_, XmNdestroyCallback, DestroyCB, this);
  for (Widget bar : {vbar_, hbar_}) {
    XtAddCallback(bar, XmNvalueChangedCallback, ScrollCB, this);
    XtAddCallback(bar, XmNdragCallback, ScrollCB, this);
  }
  XtAddEventHandler(view_, ButtonPressMask, False, WheelEH, this);
  fonts_ = Fonts::For(XtDisplay(view_), XScreenNumberOfScreen(XtScreen(view_)));
}

// Works whichever goes first, the view or its widgets. If the widgets still live, the callbacks
// that hold this object must come off, or a later event would call into freed memory; if they are
// gone, DestroyCB has already nulled the pointers tested here.
PageView::~PageView() {
  if (draw_) XftDrawDestroy(draw_);
  if (view_) {
    XtRemoveCallback(view_, XmNdestroyCallback, DestroyCB, this);
    XtRemoveCallback(view_, XmNexposeCallback, ExposeCB, this);
    XtRemoveEventHandler(view_, ButtonPressMask, False, WheelEH, this);
    if (inkAllocated_) {
      Visual* visual = nullptr;
      Colormap colormap = 0;
      XtVaGetValues(view_, XmNcolormap, &colormap, nullptr);
      visual = DefaultVisualOfScreen(XtScreen(view_));
      XftColorFree(XtDisplay(view_), visual, colormap, &ink_);
    }
  }
  if (root_) XtRemoveCallback(root_, XmNresizeCallback, ResizeCB, this);
  for (Widget bar : {vbar_, hbar_})
    if (bar) {
      XtRemoveCallback(bar, XmNvalueChangedCallback, ScrollCB, this);
      XtRemoveCallback(bar, XmNdragCallback, ScrollCB, this);
    }
}

void PageView::DestroyCB(Widget, XtPointer p, XtPointer) {
  // The widgets went first (the window was closed): forget them.
  PageView* pv = static_cast<PageView*>(p);
  if (pv->draw_) XftDrawDestroy(pv->draw_);
  pv->draw_ = nullptr;
  pv->inkAllocated_ = false;
  // Null pointers are the sign that the window is gone: Relayout, ScrollTo, OverEmbed and Draw
  // return at once when they see them.
  pv->root_ = pv->view_ = pv->vbar_ = pv->hbar_ = nullptr;
}

void PageView::AddText(const PageItem& item) {
  FlowItem f;
  f.breakBefore = item.breakBefore;
  f.style = item.style;
  f.text = item.text;
  flow_.push_back(std::move(f));
  // Text gets an empty box too, so that an index into flow_ also fits boxes_.
  boxes_.push_back(Box{nullptr, {}, {}});
}

void PageView::AddText(const std::string& text, bool breakBefore) {
  PageItem item;
  item.text = text;
  item.breakBefore = breakBefore;
  AddText(item);
}

// The asked lengths are only stored here. Arrange turns them into pixels, since a percentage
// depends on the view's size and changes with it.
void PageView::AddBox(Widget form, bool breakBefore, EmbedLength width, EmbedLength height) {
  FlowItem f;
  f.box = true;
  f.breakBefore = breakBefore;
  flow_.push_back(std::move(f));
  boxes_.push_back(Box{form, width, height});
}

// Before the first layout viewW_ and viewH_ are 0, so the root's size stands in, without any room
// taken off for bars.
void PageView::BoxSize(EmbedLength width, EmbedLength height, int* w, int* h) const {
  Dimension vw = 0, vh = 0;
  XtVaGetValues(root_, XmNwidth, &vw, XmNheight, &vh, nullptr);
  *w = width.Resolve(viewW_ > 0 ? viewW_ : vw);
  *h = height.Resolve(viewH_ > 0 ? viewH_ : vh);
}

// ---- layout ----

LayoutMetrics PageView::Metrics() {
  LayoutMetrics m;
  Display* d = XtDisplay(view_);
  Fonts* fonts = fonts_;
  for (int s = 0; s < PageItem::kStyles; s++) {
    if (XftFont* f = fonts->font[s]) m.style[s] = StyleMetrics{f->ascent, f->descent};
  }
  // The function captures the display and the fonts but not this object. With no font at all, each
  // byte counts as 8 pixels, so the layout still gets usable widths.
  m.width = [d, fonts](PageItem::Style s, std::string_view text) {
    XftFont* f = fonts->font[s];
    if (!f) return int(text.size()) * 8;
    XGlyphInfo g;
    XftTextExtentsUtf8(d, f, reinterpret_cast<const FcChar8*>(text.data()), int(text.size()), &g);
    // The advance, not the inked width, so that spaces at the end of a piece count and the next
    // piece starts in the right place.
    return int(g.xOff);
  };
  return m;
}

// Configuring widgets inside Arrange can lead back here through ResizeCB; arranging_ turns such a
// nested call into nothing.
void PageView::Relayout() {
  if (!root_ || arranging_) return;
  arranging_ = true;
  Arrange();
  arranging_ = false;
}

void PageView::Arrange() {
  Dimension W = 0, H = 0;
  XtVaGetValues(root_, XmNwidth, &W, XmNheight, &H, nullptr);
  LayoutMetrics m = Metrics();
  bool vertical = false, horizontal = false;
  // A bar, once needed, stays for the next pass: at most three passes, no oscillation.
  for (int pass = 0; pass < 3; pass++) {
    viewW_ = std::max(1, int(W) - (vertical ? kBar : 0));
    viewH_ = std::max(1, int(H) - (horizontal ? kBar : 0));
    // Percentages are resolved anew in each pass, because a bar that has just appeared makes the
    // view smaller.
    for (size_t i = 0; i < flow_.size(); i++)
      if (flow_[i].box)
        BoxSize(boxes_[i].width, boxes_[i].height, &flow_[i].width, &flow_[i].height);
    layout_ = LayOutFlow(flow_, heldWidth_ ? heldWidth_ : viewW_, m);
    // With an area of 800 by 600 and content 790 by 700, the first pass asks for the vertical bar.
    // The second has a width of 785, so 790 now asks for the horizontal bar too, and the third
    // lays out at 785 by 585 with both.
    bool needV = layout_.height > viewH_, needH = layout_.width > viewW_;
    if (needV == vertical && needH == horizontal) break;
    vertical = vertical || needV;
    horizontal = horizontal || needH;
  }
  XtConfigureWidget(view_, 0, 0, Dimension(viewW_), Dimension(viewH_), 0);
  struct {
    Widget bar;
    bool shown;
    int x, y, w, h;
  } bars[] = {{vbar_, vertical, viewW_, 0, kBar, viewH_}, {hbar_, horizontal, 0, viewH_, viewW_, kBar}};
  for (auto& b : bars) {
    if (b.shown) {
      XtManageChild(b.bar);
      XtConfigureWidget(b.bar, Position(b.x), Position(b.y), Dimension(b.w), Dimension(b.h), 0);
    } else {
      XtUnmanageChild(b.bar);
    }
  }
  for (size_t i = 0; i < flow_.size(); i++) {
    if (!boxes_[i].form) continue;
    Dimension w = 0, h = 0;
    XtVaGetValues(boxes_[i].form, XmNwidth, &w, XmNheight, &h, nullptr);
    // A form is resized only when its size differs, so an embed is not disturbed by a layout that
    // leaves it as it was.
    if (w != flow_[i].width || h != flow_[i].height)
      XtResizeWidget(boxes_[i].form, Dimension(flow_[i].width), Dimension(flow_[i].height), 0);
  }
  // A page that has become shorter, or a view that has grown, may leave the old offset past the
  // end; it must be limited before PlaceBoxes and UpdateBars use it.
  scrollX_ = std::clamp(scrollX_, 0, std::max(0, layout_.width - viewW_));
  scrollY_ = std::clamp(scrollY_, 0, std::max(0, layout_.height - viewH_));
  PlaceBoxes();
  UpdateBars();
  // A size of 0 by 0 means the whole window, and True asks for an Expose event, which leads to
  // Draw.
  if (XtIsRealized(view_)) XClearArea(XtDisplay(view_), XtWindow(view_), 0, 0, 0, 0, True);
}

void PageView::PlaceBoxes() {
  for (const PlacedBox& p : layout_.boxes) {
    const Box& b = boxes_[p.item];
    if (!b.form) continue;
    int w = flow_[p.item].width, h = flow_[p.item].height;
    // Out of sight, a box waits just outside the view, so that positions stay small.
    int x = std::clamp(p.x - scrollX_, -w - 1, viewW_ + 1);
    // A box 300 high that lies 5000 pixels above the view is put at -301. Without the limit, a
    // place on a long page could overflow Position, which is 16 bits wide.
    int y = std::clamp(p.y - scrollY_, -h - 1, viewH_ + 1);
    Position cx = 0, cy = 0;
    XtVaGetValues(b.form, XmNx, &cx, XmNy, &cy, nullptr);
    if (cx != x || cy != y) XtMoveWidget(b.form, Position(x), Position(y));
    // Mapped after the move, so a form created with mapping off first appears in its right place.
    XtSetMappedWhenManaged(b.form, True);
  }
}

void PageView::UpdateBars() {
  struct {
    Widget bar;
    int content, view, value;
  } bars[] = {{vbar_, layout_.height, viewH_, scrollY_}, {hbar_, layout_.width, viewW_, scrollX_}};
  for (auto& b : bars) {
    if (!XtIsManaged(b.bar)) continue;
    // Motif wants the slider to be at least 1 and the value at most maximum minus slider. For
    // content of 2000 in a view of 600 the slider is 600 and the largest value 1400, the same
    // limit that ScrollTo uses.
    int max = std::max(b.content, b.view), slider = std::max(1, std::min(b.view, max));
    // Set in one call so that the bar never sees a new value against an old maximum. Setting
    // resources does not run the value callbacks, so this does not come back through ScrollCB.
    XtVaSetValues(b.bar, XmNminimum, 0, XmNmaximum, max, XmNsliderSize, slider, XmNvalue,
                  std::min(b.value, max - slider), XmNincrement, kWheelStep, XmNpageIncrement,
                  std::max(1, b.view - kPageOverlap), nullptr);
  }
}

// ---- scrolling ----

void PageView::ScrollTo(int x, int y) {
  if (!view_) return;
  x = std::clamp(x, 0, std::max(0, layout_.width - viewW_));
  y = std::clamp(y, 0, std::max(0, layout_.height - viewH_));
  if (x == scrollX_ && y == scrollY_) return;
  scrollX_ = x;
  scrollY_ = y;
  PlaceBoxes();
  UpdateBars();
  if (XtIsRealized(view_)) XClearArea(XtDisplay(view_), XtWindow(view_), 0, 0, 0, 0, True);
}

void PageView::ScrollBy(int dy) { ScrollTo(scrollX_, scrollY_ + dy); }

bool PageView::ScrollKey(KeySym key) {
  // A view 600 high moves by 560; one lower than the overlap still moves by 1.
  int page = std::max(1, viewH_ - kPageOverlap);
  switch (key) {
    case XK_Prior:
    case XK_KP_Prior:
      ScrollBy(-page);
      return true;
    case XK_Next:
    case XK_KP_Next:
      ScrollBy(page);
      return true;
    case XK_Home:
    case XK_KP_Home:
      ScrollTo(scrollX_, 0);
      return true;
    case XK_End:
    case XK_KP_End:
      // The page's height is past the last valid offset; ScrollTo brings it back to the end.
      ScrollTo(scrollX_, layout_.height);
      return true;
    default:
      return false;
  }
}

// Asks the server which child of the view lies under the point. Parked forms are children too,
// just outside the view, so the point must also be inside the view's own bounds.
bool PageView::OverEmbed(int xRoot, int yRoot) const {
  if (!view_ || !XtIsRealized(view_)) return false;
  Display* d = XtDisplay(view_);
  int x = 0, y = 0;
  Window child = None;
  if (!XTranslateCoordinates(d, RootWindowOfScreen(XtScreen(view_)), XtWindow(view_), xRoot,
                             yRoot, &x, &y, &child))
    return false;
  // Only the embeds' forms are windows inside the view.
  return child != None && x >= 0 && y >= 0 && x < viewW_ && y < viewH_;
}

// Serves both bars, while dragging and on release; the widget tells which offset changes and the
// other is passed on as it is.
void PageView::ScrollCB(Widget w, XtPointer p, XtPointer call) {
  PageView* pv = static_cast<PageView*>(p);
  auto* cbs = static_cast<XmScrollBarCallbackStruct*>(call);
  if (w == pv->vbar_)
    pv->ScrollTo(pv->scrollX_, cbs->value);
  else
    pv->ScrollTo(cbs->value, pv->scrollY_);
}

void PageView::WheelEH(Widget, XtPointer p, XEvent* ev, Boolean*) {
  PageView* pv = static_cast<PageView*>(p);
  // Over an embed the wheel is the plug-in's: such an event may reach the view only when
  // the plug-in's window does not take it, and then names the embed as subwindow.
  if (ev->type != ButtonPress || ev->xbutton.subwindow != None) return;
  // X reports a wheel step as a press of button 4 (up) or 5 (down).
  if (ev->xbutton.button == Button4) pv->ScrollBy(-kWheelStep);
  if (ev->xbutton.button == Button5) pv->ScrollBy(kWheelStep);
}

void PageView::ResizeCB(Widget, XtPointer p, XtPointer) { static_cast<PageView*>(p)->Relayout(); }

// ---- the whole page ----

void PageView::HoldWidth() {
  // The first call wins, so growing the window later does not wrap the text anew. Zero means not
  // held, so a call before the first layout has no effect.
  if (!heldWidth_) heldWidth_ = viewW_;
}

// Uses the last layout: a page 2000 high in an area of 600 gives a dh of 1400.
void PageView::Shortfall(int* dw, int* dh) const {
  // Once the view is as large as the page, the bars go and the view is the whole area.
  Dimension W = 0, H = 0;
  if (root_) XtVaGetValues(root_, XmNwidth, &W, XmNheight, &H, nullptr);
  *dw = std::max(0, layout_.width - int(W));
  *dh = std::max(0, layout_.height - int(H));
}

// ---- drawing ----

void PageView::ExposeCB(Widget, XtPointer p, XtPointer call) {
  PageView* pv = static_cast<PageView*>(p);
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  if (!cbs || !cbs->event || cbs->event->type != Expose) return;
  const XExposeEvent& e = cbs->event->xexpose;
  pv->Draw(XRectangle{short(e.x), short(e.y), (unsigned short)e.width, (unsigned short)e.height});
}

void PageView::Draw(const XRectangle& area) {
  if (!view_ || !XtIsRealized(view_)) return;
  Display* d = XtDisplay(view_);
  // Made at the first drawing, because the Xft drawable needs the view's window, which exists only
  // once the widget is realized. Both it and the ink are then kept for later calls.
  if (!draw_) {
    Colormap colormap = 0;
    Pixel foreground = 0;
    XtVaGetValues(view_, XmNcolormap, &colormap, XmNforeground, &foreground, nullptr);
    Visual* visual = DefaultVisualOfScreen(XtScreen(view_));
    draw_ = XftDrawCreate(d, XtWindow(view_), visual, colormap);
    XColor c;
    c.pixel = foreground;
    // Xft wants red, green and blue, while the widget has only a pixel value, so the server is
    // asked for its colour.
    XQueryColor(d, colormap, &c);
    XRenderColor rc{c.red, c.green, c.blue, 0xffff};
    inkAllocated_ = XftColorAllocValue(d, visual, colormap, &rc, &ink_);
    if (!draw_ || !inkAllocated_) return;
  }
  // Only the exposed part: drawing a glyph twice would darken its smoothed edges.
  XRectangle clip = area;
  XftDrawSetClipRectangles(draw_, 0, 0, &clip, 1);
  // The exposed band in page coordinates: at scroll 500, an area at y 100 and 50 high covers 600
  // to 650, and pieces of text wholly outside it are skipped.
  int top = area.y + scrollY_, bottom = top + area.height;
  for (const PlacedText& t : layout_.texts) {
    if (t.bottom < top || t.top > bottom) continue;
    XftFont* f = fonts_->font[t.style];
    if (!f) continue;
    XftDrawStringUtf8(draw_, &ink_, f, t.x - scrollX_, t.baseline - scrollY_,
                      reinterpret_cast<const FcChar8*>(t.text.data()), int(t.text.size()));
  }
}

}  // namespace nphost
