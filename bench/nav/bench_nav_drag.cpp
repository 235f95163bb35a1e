// Navigation frame rate: frames per second that an instance paints while its 10^6-triangle
// scene turns under a continuous drag (button 1 held, XTest motion at 60 events per second,
// round a circle, for 5 s per sample), against the renderer's best: the same frames drawn
// from one vertex buffer object in the same window and context, with the frame's own set-up
// and at most one frame per motion event, for the same 5 s. Once as configured by default
// and once with useDisplayList on (the scene compiled into a display list at its first
// complete frame). Goal: at least 0.9 of the renderer's frame rate, a time ratio per frame
// of at most 1.11.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <math.h>
#include <stdio.h>

#include <X11/extensions/XTest.h>

#include <chrono>
#include <string>
#include <vector>

#include "benchscene.h"
#include "benchx.h"
#include "npqelglobal.h"

namespace {

constexpr int kTriangles = 1000000;
constexpr int kWidth = 640, kHeight = 480;
constexpr double kTick = 1.0 / 60;  // seconds between motion events
constexpr int kDragSeconds = 5;     // of one sample
constexpr double kLongest = 30;     // a sample goes on until it has two frames, this long at most

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The instance showing the scene, and the pointer's way round its window.
struct Dragged {
  BenchApp* app = nullptr;
  BenchInstance shown;
  int ox = 0, oy = 0;  // the drawing window's origin on the root
  int step = 0;
  XtIntervalId tick = 0;  // the pending motion timer, 0 when none

  void Pointer() {
    double a = 2 * M_PI * (step++ % 120) / 120;  // once round in 2 s
    XTestFakeMotionEvent(app->display, DefaultScreen(app->display),
                         ox + kWidth / 2 + int(150 * cos(a)), oy + kHeight / 2 + int(150 * sin(a)),
                         CurrentTime);
    XFlush(app->display);
  }
};

// Sends the next motion event and arms the timer for the one after it.
void MotionTick(XtPointer client, XtIntervalId*) {
  auto* d = static_cast<Dragged*>(client);
  d->Pointer();
  d->tick = XtAppAddTimeOut(d->app->app, (unsigned long)(kTick * 1000), MotionTick, d);
}

// Seconds per frame from the end times of the frames of a sample: the span from the first
// to the last over the frames between, so that no partial frame counts.
double PerFrame(const std::vector<double>& ends) {
  if (ends.size() < 2) throw BenchError("fewer than two frames were painted during the drag");
  return (ends.back() - ends.front()) / double(ends.size() - 1);
}

// The frames the instance paints during `seconds` of dragging (longer while it has fewer
// than two), seen by the end time each finished frame leaves in its target.
double DragFrames(Dragged& d, double seconds) {
  BenchApp& a = *d.app;
  WNDPROP* t = &d.shown.rec->Inline;
  d.Pointer();
  XTestFakeButtonEvent(a.display, 1, True, CurrentTime);
  d.tick = XtAppAddTimeOut(a.app, (unsigned long)(kTick * 1000), MotionTick, &d);
  bool done = false;
  XtAppAddTimeOut(
      a.app, (unsigned long)(seconds * 1000),
      [](XtPointer p, XtIntervalId*) { *static_cast<bool*>(p) = true; }, &done);
  struct timeval last = t->Render.End.t;
  std::vector<double> ends;
  auto t0 = Clock::now();
  while (!done || (ends.size() < 2 && Since(t0) < kLongest)) {
    XtAppProcessEvent(a.app, XtIMAll);
    if (t->Render.End.t.tv_sec != last.tv_sec || t->Render.End.t.tv_usec != last.tv_usec) {
      last = t->Render.End.t;
      ends.push_back(double(last.tv_sec) + double(last.tv_usec) * 1e-6);
    }
  }
  XtRemoveTimeOut(d.tick);
  d.tick = 0;
  XTestFakeButtonEvent(a.display, 1, False, CurrentTime);
  a.Pump();
  return PerFrame(ends);
}

// The renderer's best: the scene's triangles in one vertex buffer object.
struct BestFrames {
  WNDPROP* t = nullptr;
  GLuint vbo = 0;
  PFNGLGENBUFFERSPROC genBuffers = nullptr;
  PFNGLBINDBUFFERPROC bindBuffer = nullptr;
  PFNGLBUFFERDATAPROC bufferData = nullptr;
  PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;

  bool Load(WNDPROP* target, const float* payload, size_t floats) {
    t = target;
    auto get = [](const char* name) {
      return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(get("glGenBuffers"));
    bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(get("glBindBuffer"));
    bufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(get("glBufferData"));
    deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(get("glDeleteBuffers"));
    if (!genBuffers || !bindBuffer || !bufferData || !deleteBuffers) return false;
    genBuffers(1, &vbo);
    bindBuffer(GL_ARRAY_BUFFER, vbo);
    bufferData(GL_ARRAY_BUFFER, GLsizeiptr(floats * sizeof(float)), payload, GL_STATIC_DRAW);
    bindBuffer(GL_ARRAY_BUFFER, 0);
    return glGetError() == GL_NO_ERROR;
  }

  // As many frames as the renderer draws in `seconds` (and at least two), at most one per
  // motion tick; each turned a little further, finished and swapped as the instance's are.
  double Frames(double seconds) {
    std::vector<double> ends;
    auto t0 = Clock::now();
    double next = 0, elapsed = 0;
    while ((elapsed = Since(t0)) < seconds || ends.size() < 2) {
      if (elapsed < next) {
        usleep(useconds_t((next - elapsed) * 1e6));
        continue;
      }
      next += kTick;
      if (next < elapsed) next = elapsed;  // behind: no catching up with frames not drawn
      FrameSetUp(t);
      glRotatef(float(ends.size()), 0.3f, 1, 0);
      bindBuffer(GL_ARRAY_BUFFER, vbo);
      glInterleavedArrays(GL_N3F_V3F, 0, nullptr);
      glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
      glDisableClientState(GL_NORMAL_ARRAY);
      glDisableClientState(GL_VERTEX_ARRAY);
      bindBuffer(GL_ARRAY_BUFFER, 0);
      glFlush();
      glFinish();
      glXSwapBuffers(t->display, t->window);
      ends.push_back(Since(t0));
    }
    return PerFrame(ends);
  }

  void Unload() {
    if (vbo) deleteBuffers(1, &vbo);
  }
};

// One line: an instance with the display list switch as given, shown, dragged, held against
// the renderer's best in its own context.
void MeasureLine(BenchRun& bench, BenchApp& app, const std::string& document, int displayList) {
  BenchLine line{std::string("drag-turned 10^6 triangles 640x480, ") +
                     (displayList ? "useDisplayList on" : "default configuration"),
                 "the same frames from one vertex buffer object", 1 / 0.9};
  line.reps = kDragSeconds;  // a repetition is a second of the drag; the warm-up is one
  line.pairs = 9;            // each pair takes 10 s
  if (!bench.Wanted(line)) return;
  const int saved = qelGlobal.useDisplayList;
  qelGlobal.useDisplayList = displayList;
  Dragged d;
  d.app = &app;
  bool shown = NewSceneInstance(&d.shown, document);
  qelGlobal.useDisplayList = saved;
  if (!shown) return bench.Fail(line, "no instance");
  try {
    ShowInstance(app, &d.shown);
  } catch (const BenchError& e) {
    CloseInstance(app, &d.shown);
    return bench.Fail(line, e.what());
  }
  WNDPROP* t = &d.shown.rec->Inline;
  Window child;
  XTranslateCoordinates(app.display, t->window, DefaultRootWindow(app.display), 0, 0, &d.ox,
                        &d.oy, &child);
  const RecordHeader* head = SecondRecord(d.shown.rec);
  const auto* payload = reinterpret_cast<const float*>(head + 1);

  BestFrames best;
  // The instance releases its context after every frame; the best frames take it meanwhile.
  auto current = [&] { return glXMakeCurrent(t->display, t->window, t->glxContext); };
  bool loaded = current() && best.Load(t, payload, RecordLength(head) / 4);
  glXMakeCurrent(t->display, None, nullptr);
  if (!loaded) {
    CloseInstance(app, &d.shown);
    return bench.Fail(line, "no vertex buffer object");
  }
  BenchResult r = bench.Measure(
      line, [&](int n) { return n * DragFrames(d, n); },
      [&](int n) {
        current();
        double s = best.Frames(n);
        glXMakeCurrent(t->display, None, nullptr);
        return n * s;
      });
  if (r.measured) {
    char note[64];
    snprintf(note, sizeof note, "%.1f fps vs %.1f fps", 1 / r.pathSeconds, 1 / r.baselineSeconds);
    r.note = note;
  }
  bench.Report(r);
  current();
  best.Unload();
  glXMakeCurrent(t->display, None, nullptr);
  CloseInstance(app, &d.shown);
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  BenchWorkDir dir;
  BenchDisplay display;
  BenchApp app;
  int ev, err, major, minor;
  if (!dir.ok() || !display.ok() || !app.Open(kWidth, kHeight) ||
      !XTestQueryExtension(app.display, &ev, &err, &major, &minor)) {
    bench.Fail({"drag-turned 10^6 triangles 640x480", "the same frames from one vertex buffer object"},
               "no X server with XTest");
    return bench.Finish();
  }
  XRaiseWindow(app.display, XtWindow(app.top));
  const std::string document = SpreadTriangles(kTriangles);
  MeasureLine(bench, app, document, 0);
  MeasureLine(bench, app, document, 1);
  NP_Shutdown();
  return bench.Finish();
}
