// Time from NPP_SetWindow to the first finished frame of a small scene document, against a
// minimal Motif + GLw program that makes one drawing area of the same size and clears it
// when it is first exposed. Both run in one Motif application on the same X server, in
// 640x480 windows; every repetition makes a new instance or a new drawing area.
#include <GL/gl.h>
#include <GL/glx.h>

#include <chrono>
#include <string>

#include "benchx.h"
#include "qelglw.h"
#include "qelwrite.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// 100 lit triangles.
std::string Document() { return TriangleGrid(10, 0.2f, 0.15f, 20); }

// The plug-in: a new instance holds the whole document, as the intake leaves it; the time
// runs from NPP_SetWindow until its first frame has been painted.
double FirstFrames(BenchApp& app, const std::string& doc, int reps) {
  double total = 0;
  for (int i = 0; i < reps; i++) {
    BenchInstance b;
    if (!NewSceneInstance(&b, doc)) throw BenchError("NPP_New failed");
    try {
      total += ShowInstance(app, &b);
    } catch (...) {
      CloseInstance(app, &b);
      throw;
    }
    CloseInstance(app, &b);
  }
  return total;
}

struct Baseline {
  GLXContext context = nullptr;
  bool done = false;
};

void BaselineInit(Widget w, XtPointer client, XtPointer) {
  auto* b = static_cast<Baseline*>(client);
  XVisualInfo* vi = nullptr;
  XtVaGetValues(w, GLwNvisualInfo, &vi, NULL);
  b->context = glXCreateContext(XtDisplay(w), vi, nullptr, True);
}

void BaselineExpose(Widget w, XtPointer client, XtPointer) {
  auto* b = static_cast<Baseline*>(client);
  if (b->done || !b->context) return;
  glXMakeCurrent(XtDisplay(w), XtWindow(w), b->context);
  glClearColor(1, 1, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glXSwapBuffers(XtDisplay(w), XtWindow(w));
  glFinish();
  glXMakeCurrent(XtDisplay(w), None, nullptr);
  b->done = true;
}

// A minimal program: one drawing area of the same size and visual kind (double-buffered,
// depth, 4 samples), its context made when it is realized, cleared at its first expose.
double ClearWindows(BenchApp& app, int reps) {
  int attribs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_SAMPLES_ARB, 4, None};
  double total = 0;
  for (int i = 0; i < reps; i++) {
    Baseline b;
    auto t0 = std::chrono::steady_clock::now();
    Widget w = XtVaCreateWidget("baseline", glwMDrawingAreaWidgetClass, app.form, XmNwidth,
                                kWidth, XmNheight, kHeight, GLwNattribList, attribs, NULL);
    XtAddCallback(w, GLwNginitCallback, BaselineInit, &b);
    XtAddCallback(w, GLwNexposeCallback, BaselineExpose, &b);
    XtManageChild(w);
    while (!b.done && b.context) XtAppProcessEvent(app.app, XtIMAll);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (b.context) glXDestroyContext(app.display, b.context);
    XtDestroyWidget(w);
    app.Pump();
    if (!b.done) throw BenchError("the window was not cleared");
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  const BenchLine line{"NPP_SetWindow to the first frame, 640x480, small scene",
                       "minimal Motif + GLw program clearing one window"};
  BenchWorkDir dir;
  BenchDisplay display;
  BenchApp app;
  if (!dir.ok() || !display.ok() || !app.Open(kWidth, kHeight)) {
    bench.Fail(line, "no X server");
    return bench.Finish();
  }
  StartPluginForBench();
  const std::string doc = Document();
  bench.Pair(line, [&](int n) { return FirstFrames(app, doc, n); },
             [&](int n) { return ClearWindows(app, n); });
  NP_Shutdown();
  return bench.Finish();
}
