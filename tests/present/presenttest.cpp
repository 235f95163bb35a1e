/*
 * Runs one plug-in instance inside a real Xt/Motif event loop and reads its windows back as RGB
 * pictures. SetUp initialises the plug-in with a browser table that records URL requests, and Open
 * then builds the widget tree and the instance that the sending, waiting and capturing methods
 * rely on. Input and event dispatch alternate: timers and redraws get their turn when one of the
 * pumping methods runs the loop. TearDown releases things in the reverse order: stream, instance,
 * widgets, and last the redirected standard error.
 */
#include "presenttest.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <unistd.h>

#include <X11/Shell.h>
#include <X11/Xutil.h>
#include <Xm/BulletinB.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "../core/coretest.h"
#include "../intake/intaketest.h"
#include "npdraw.h"
#include "npqelconf.h"
#include "npupp.h"
#include "qelwrite.h"
#include "testutil.h"

namespace {

std::vector<Request> gRequests;

// A null target is kept apart from an empty one by recording it as "(null)".
NPError RecordGetURL(NPP, const char* url, const char* target) {
  gRequests.push_back({url ? url : "", target ? target : "(null)"});
  return NPERR_NO_ERROR;
}

long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Request& r) {
  return os << r.url << " -> " << r.target;
}

// XQueryTree lists children from the bottom of the stacking order up, so the result is in that
// order too.
std::vector<Window> NamedTopLevels(Display* d, int screen, const std::string& name) {
  std::vector<Window> out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, RootWindow(d, screen), &root, &parent, &children, &n)) return out;
  for (unsigned i = 0; i < n; i++) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d, children[i], &wa) || wa.map_state != IsViewable) continue;
    char* title = nullptr;
    bool match = name.empty();
    if (!match && XFetchName(d, children[i], &title) && title) match = name == title;
    if (title) XFree(title);
    if (match) out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

void PresentTest::SetUp() {
  ASSERT_FALSE(PrivateDisplay().empty());
  // The tests of one program share the working directory and the process: each starts
  // from the defaults, with no file of the test before it.
  for (const char* f : {"qelconf.txt", "monitor.txt", "stderr.txt"})
    unlink((TestDir() + "/" + f).c_str());
  SetQelConfigDefaults();
  // Static, so the table whose address goes to NP_Initialize outlives this call and is filled in
  // once per process.
  static NPNetscapeFuncs browser = [] {
    NPNetscapeFuncs t = MakeBrowserTable();
    t.geturl = RecordGetURL;
    return t;
  }();
  NPPluginFuncs funcs;
  memset(&funcs, 0, sizeof funcs);
  funcs.size = sizeof funcs;
  ASSERT_EQ(NP_Initialize(&browser, &funcs), NPERR_NO_ERROR);
  // Cleared after NP_Initialize, so a request made during initialisation does not count as the
  // test's own.
  gRequests.clear();
}

void PresentTest::TearDown() {
  // The stream was built on npp, so it goes while the instance still exists.
  delete stream_;
  stream_ = nullptr;
  if (rec) {
    NPP_SetWindow(&npp, nullptr);
    NPP_Destroy(&npp, nullptr);
    rec = nullptr;
  }
  // If Open did not get as far as the shell, display and app are unset and Pump must not run. The
  // first Pump dispatches what destroying the instance left queued, while the widgets still exist.
  if (top) {
    Pump();
    XtDestroyWidget(top);
    Pump();
  }
  if (savedErr_ >= 0) {
    fflush(stderr);
    dup2(savedErr_, 2);
    close(savedErr_);
  }
}

void PresentTest::Open(const std::string& config, int width, int height,
                       const std::vector<std::pair<const char*, const char*>>& params) {
  if (!config.empty()) WriteConfig(config);
  int argc = 0;
  // No display is named, so Xt takes DISPLAY, which PrivateDisplay set to the private server when
  // SetUp called it.
  top = XtVaOpenApplication(&app, "PresentTest", nullptr, 0, &argc, nullptr, nullptr,
                            applicationShellWidgetClass, XmNwidth, width, XmNheight, height,
                            NULL);
  ASSERT_NE(top, nullptr);
  display = XtDisplay(top);
  Widget page = XtVaCreateManagedWidget("page", xmBulletinBoardWidgetClass, top, XmNmarginWidth,
                                        0, XmNmarginHeight, 0, NULL);
  form = XtVaCreateManagedWidget("browserArea", xmFormWidgetClass, page, XmNwidth, width,
                                 XmNheight, height, NULL);
  XtRealizeWidget(top);
  // The window exists only from XtRealizeWidget on, so this cannot move above it.
  KeepContents(display, XtWindow(top));
  Pump();
  ASSERT_EQ(NewInstance(&npp, "application/x-quelmar", params), NPERR_NO_ERROR);
  rec = Record(&npp);
  FillWindow(&win, &ws, display, XtWindow(form), width, height);
  ASSERT_EQ(NPP_SetWindow(&npp, &win), NPERR_NO_ERROR);
  ASSERT_NE(rec->Inline.glxContext, nullptr);
  Pump();
}

void PresentTest::Load(const std::string& doc) {
  Send(doc);
  End();
}

// Successive calls must pass the same document, because sent_ is an offset into it. With 1000
// bytes, Send(doc, 400) sends bytes 0 to 399 and a following Send(doc) sends 400 to 999; the
// stream announces all 1000 from the start.
void PresentTest::Send(const std::string& doc, long upTo, size_t piece) {
  if (!stream_) {
    stream_ = new Stream(&npp, "http://127.0.0.1/scene.qel", uint32(doc.size()));
    ASSERT_EQ(stream_->opened(), NPERR_NO_ERROR);
    sent_ = 0;
  }
  size_t end = upTo < 0 ? doc.size() : std::min(doc.size(), size_t(upTo));
  if (end <= sent_) return;
  stream_->Send(doc.substr(sent_, end - sent_), {piece ? piece : end - sent_},
                [this](size_t) { RunFor(5); });
  sent_ = end;
  Pump();
}

void PresentTest::End() {
  if (!stream_) return;
  EXPECT_EQ(stream_->End(), NPERR_NO_ERROR);
  delete stream_;
  stream_ = nullptr;
  Pump();
}

void PresentTest::Pump() {
  // XSync has brought the events of earlier requests into the queue, so this loop sees them. It
  // stops when nothing is pending; timers due later need RunFor.
  XSync(display, False);
  while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
}

// The callback writes to a local, which is valid because the loop cannot end before the callback
// has run. ms is a lower bound: a slow event handler prolongs it.
void PresentTest::RunFor(int ms) {
  bool done = false;
  XtAppAddTimeOut(
      app, (unsigned long)ms, [](XtPointer p, XtIntervalId*) { *static_cast<bool*>(p) = true; },
      &done);
  while (!done) XtAppProcessEvent(app, XtIMAll);
}

bool PresentTest::WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  long deadline = NowMs() + timeoutMs;
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0.
  while (!pred()) {
    if (NowMs() > deadline) return false;
    RunFor(10);
  }
  return true;
}

Picture PresentTest::Embedded() { return Capture(display, rec->Inline.window); }

Picture PresentTest::OnScreen(Display* d, Window w) {
  Picture p;
  XWindowAttributes wa;
  if (!XGetWindowAttributes(d, w, &wa)) return p;
  XImage* img = XGetImage(d, w, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
  if (!img) return p;
  p.width = wa.width;
  p.height = wa.height;
  p.channels = 3;
  p.px.resize(size_t(p.width) * p.height * 3);
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x < p.width; x++) {
      unsigned long v = XGetPixel(img, x, y);
      uint8_t* o = &p.px[(size_t(y) * p.width + x) * 3];
      // The masks give each channel's place in the pixel: with red_mask 0xff0000 the shift is 16,
      // and 0x804020 yields red 0x80. The cast fits channels of eight bits, as on the private
      // server's 24-bit screens.
      o[0] = uint8_t((v & img->red_mask) >> __builtin_ctzl(img->red_mask));
      o[1] = uint8_t((v & img->green_mask) >> __builtin_ctzl(img->green_mask));
      o[2] = uint8_t((v & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    }
  }
  XDestroyImage(img);
  return p;
}

Picture PresentTest::Settled(const std::function<Picture()>& capture) {
  Picture last = capture();
  for (long deadline = NowMs() + 10000; NowMs() < deadline;) {
    RunFor(20);
    Picture now = capture();
    // Equal widths and equal byte counts imply equal heights. Two failed captures agree as well,
    // so the result can be an empty picture.
    if (now.width == last.width && now.px == last.px) return now;
    last = std::move(now);
  }
  ADD_FAILURE() << "the picture does not settle";
  return last;
}

std::vector<Request>& PresentTest::Requests() { return gRequests; }

void PresentTest::CaptureErrors() {
  fflush(stderr);
  errFile_ = TestDir() + "/stderr.txt";
  int fd = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Saved on the first call only; on a second call descriptor 2 is already the capture file, and
  // saving that would lose the real standard error.
  if (savedErr_ < 0) savedErr_ = dup(2);
  dup2(fd, 2);
  close(fd);
}

std::string PresentTest::Errors() {
  fflush(stderr);
  return errFile_.empty() ? "" : ReadFile(errFile_);
}
