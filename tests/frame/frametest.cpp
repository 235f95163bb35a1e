/*
 * Runs one plug-in instance inside a Motif application so that tests can paint into a real window
 * and read back the result. SetUp builds the widgets and the instance, but the instance has no
 * window until SetWindow passes one on, so SetWindow comes before painting or capturing. Documents
 * go straight into the instance record, with no stream involved, and each fresh document after the
 * first needs Forget. Results come back as window pixels or as entries of the measurement log.
 */
#include "frametest.h"

#include <string.h>

#include <X11/Shell.h>
#include <Xm/BulletinB.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "coretest.h"
#include "snapshot.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "npqel.h"
#include "symqel.h"
#include "tools.h"

Picture Capture(Display* display, Window window) {
  Picture s;
  // The contents of the window's top-level window are kept off screen (see SetUp), so tests
  // that run side by side on one server do not see each other's windows.
  Window root = 0, parent = 0, *children = nullptr, toplevel = window;
  unsigned n = 0;
  // Climbs one parent at a time and stops at the window directly below the root. Each query
  // returns a new child list, which has to be freed on every pass although only the parent is of
  // interest.
  while (XQueryTree(display, toplevel, &root, &parent, &children, &n) && parent != root) {
    if (children) XFree(children);
    toplevel = parent;
  }
  if (children) XFree(children);
  XSync(display, False);
  nphost::RgbImage img;
  std::string error;
  if (!nphost::CaptureWindow(display, window, toplevel, true, &img, &error)) {
    ADD_FAILURE() << error;
    return s;
  }
  s.width = img.width;
  s.height = img.height;
  s.channels = 3;
  s.px = std::move(img.rgb);
  return s;
}

void KeepContents(Display* display, Window toplevel) {
  ASSERT_TRUE(nphost::KeepContents(display, toplevel)) << "no Composite extension";
  XSync(display, False);
}

void FrameTest::SetUp() {
  int argc = 0;
  top = XtVaOpenApplication(&app, "FrameTest", nullptr, 0, &argc, nullptr, nullptr,
                            applicationShellWidgetClass, XmNwidth, 400, XmNheight, 300, NULL);
  ASSERT_NE(top, nullptr);
  display = XtDisplay(top);
  // The page holds the instance's area at the size the browser gives it.
  Widget page = XtVaCreateManagedWidget("page", xmBulletinBoardWidgetClass, top, XmNmarginWidth,
                                        0, XmNmarginHeight, 0, NULL);
  form = XtVaCreateManagedWidget("browserArea", xmFormWidgetClass, page, XmNwidth, 400,
                                 XmNheight, 300, NULL);
  XtRealizeWidget(top);
  KeepContents(display, XtWindow(top));
  Pump();
  StartPlugin();
  ASSERT_EQ(NewInstance(&npp, DocumentType()), NPERR_NO_ERROR);
  // Set only once the instance exists. TearDown runs even when an assertion above has failed, and
  // takes a null rec to mean there is no instance to destroy.
  rec = Record(&npp);
}

void FrameTest::TearDown() {
  if (rec) {
    NPP_SetWindow(&npp, nullptr);
    NPP_Destroy(&npp, nullptr);
  }
  if (top) {
    // Events still queued are dispatched while the widgets exist.
    Pump();
    XtDestroyWidget(top);
  }
}

void FrameTest::Pump() {
  // The round trip makes the server handle all requests sent so far, so the events they cause are
  // queued before the loop looks for them. The loop ends when nothing is pending and does not wait
  // for later timers.
  XSync(display, False);
  while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
}

void FrameTest::RunFor(int ms) {
  bool done = false;
  XtAppAddTimeOut(
      app, (unsigned long)ms, [](XtPointer p, XtIntervalId*) { *static_cast<bool*>(p) = true; },
      &done);
  while (!done) XtAppProcessEvent(app, XtIMAll);
}

bool FrameTest::RunUntil(const std::function<bool()>& pred, int ms) {
  bool expired = false;
  // The timer also wakes the loop, which would otherwise block when no event arrives to have pred
  // checked again.
  XtIntervalId guard = XtAppAddTimeOut(
      app, (unsigned long)ms, [](XtPointer p, XtIntervalId*) { *static_cast<bool*>(p) = true; },
      &expired);
  while (!pred() && !expired) XtAppProcessEvent(app, XtIMAll);
  // A timer left behind would later write to expired, a local that is gone by then.
  if (!expired) XtRemoveTimeOut(guard);
  return pred();
}

void FrameTest::SetWindow(int width, int height) {
  XtVaSetValues(form, XmNwidth, width, XmNheight, height, NULL);
  Pump();
  FillWindow(&win, &ws, display, XtWindow(form), width, height);
  ASSERT_EQ(NPP_SetWindow(&npp, &win), NPERR_NO_ERROR);
  ASSERT_NE(rec->Inline.glxContext, nullptr);
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(display, rec->Inline.window, &wa));
  ASSERT_EQ(wa.width, width);
  ASSERT_EQ(wa.height, height);
  // The window's own redraw request is handled (the empty document paints nothing).
  RunFor(30);
}

void FrameTest::Deliver(const std::string& doc, long size, bool complete) {
  SceneBuffer& b = rec->list[0];
  // The size is a running total, not an increment: for a 100-byte document, Deliver(doc, 40,
  // false) copies bytes 0 to 39, and a following Deliver(doc) copies 40 to 99. The total must
  // therefore never drop below what has already been delivered.
  size_t n = size < 0 ? doc.size() : size_t(size);
  if (!b.start) {
    b.start = static_cast<char*>(MapAlloc(doc.size() + 1, 0));
    ASSERT_NE(b.start, nullptr);
    b.allocated = int(doc.size() + 1);
  }
  ASSERT_LE(n, size_t(b.allocated));
  memcpy(b.start + b.size, doc.data() + b.size, n - size_t(b.size));
  b.size = int(n);
  ConvertSceneBuffer(&b);
  rec->transferInProgress = complete ? 0 : 1;
}

void FrameTest::DeliverImage(const unsigned char* pixels, int width, int height, int components,
                             const std::string& file) {
  // Rows are packed without padding: 80 by 60 pixels with 3 components take 14400 bytes.
  size_t n = size_t(width) * height * components;
  rec->rgbImage.data = static_cast<unsigned char*>(MapAlloc(n, 0));
  ASSERT_NE(rec->rgbImage.data, nullptr);
  memcpy(rec->rgbImage.data, pixels, n);
  rec->rgbImage.width = width;
  rec->rgbImage.height = height;
  rec->rgbImage.components = components;
  // The document's own bytes stay in scene 0, as the intake keeps them.
  Deliver(file);
}

void FrameTest::Forget() {
  SceneBuffer& b = rec->list[0];
  if (b.start) MapFree(b.start, size_t(b.allocated), 0);
  // Clearing start and size makes the next Deliver allocate again and copy from byte 0. The memory
  // is freed first because its address and length are lost here.
  b = SceneBuffer{};
  MapFree(rec->rgbImage.data, 0, 0);
  rec->rgbImage.data = nullptr;
  ClearResumePoints(rec, -1);
  rec->transferInProgress = 1;
  rec->transferedAndExposed = 0;
}

void FrameTest::PaintInline() { Paint(&rec->Inline); }

Picture FrameTest::Shown() { return Capture(display, rec->Inline.window); }

// The count is also the index of the next entry. If Mark returns 12 and three entries follow,
// Events(12) yields entries 12, 13 and 14.
int FrameTest::Mark() const { return rec->measureSamples; }

std::vector<int> FrameTest::Events(int from) const {
  std::vector<int> out;
  for (int i = from; i < rec->measureSamples; i++) out.push_back(rec->measureList[i].event);
  return out;
}

std::vector<int> FrameTest::Props(MeasureEvent event, int from) const {
  std::vector<int> out;
  for (int i = from; i < rec->measureSamples; i++)
    if (rec->measureList[i].event == event) out.push_back(rec->measureList[i].prop);
  return out;
}
