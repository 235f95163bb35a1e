// Time from NPP_SetWindow to the first finished frame of a small scene document, against a
// minimal Motif + GLw program that makes one drawing area of the same size and clears it
// when it is first exposed. Both run in one Motif application on the same X server. Without
// a DISPLAY a private Xvfb is started for the run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "benchratio.h"
#include "benchxvfb.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Shell.h>
#include <Xm/BulletinB.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "npdraw.h"
#include "npqel.h"
#include "npupp.h"
#include "qelglw.h"
#include "qelwrite.h"
#include "symqel.h"
#include "tools.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct App {
  XtAppContext app = nullptr;
  Widget top = nullptr, form = nullptr;
  Display* display = nullptr;
};
App gApp;
BenchXvfb gXvfb;

void Pump() {
  XSync(gApp.display, False);
  while (XtAppPending(gApp.app)) XtAppProcessEvent(gApp.app, XtIMAll);
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool OpenApp() {
  int argc = 0;
  gApp.top = XtVaOpenApplication(&gApp.app, "FrameBench", nullptr, 0, &argc, nullptr, nullptr,
                                 applicationShellWidgetClass, XmNwidth, kWidth, XmNheight,
                                 kHeight, NULL);
  if (!gApp.top) return false;
  gApp.display = XtDisplay(gApp.top);
  Widget page = XtVaCreateManagedWidget("page", xmBulletinBoardWidgetClass, gApp.top,
                                        XmNmarginWidth, 0, XmNmarginHeight, 0, NULL);
  gApp.form = XtVaCreateManagedWidget("browserArea", xmFormWidgetClass, page, XmNwidth, kWidth,
                                      XmNheight, kHeight, NULL);
  XtRealizeWidget(gApp.top);
  Pump();
  return true;
}

NPPluginFuncs gPlugin;

void StartPlugin() {
  static NPNetscapeFuncs browser;
  memset(&browser, 0, sizeof browser);
  browser.size = sizeof browser;
  browser.version = (0 << 8) | 19;
  browser.status = [](NPP, const char*) {};
  browser.uagent = [](NPP) -> const char* { return "bench"; };
  memset(&gPlugin, 0, sizeof gPlugin);
  gPlugin.size = sizeof gPlugin;
  NP_Initialize(&browser, &gPlugin);
}

const std::string& Document() {
  static const std::string doc = [] {
    qelwrite::SceneWriter w;
    w.Header();
    qelwrite::Words tris;
    for (int i = 0; i < 100; i++) {
      float x = float(i % 10) * 0.2f - 1.0f, y = float(i / 10) * 0.2f - 1.0f;
      tris.c({uint8_t(20 * (i % 10)), uint8_t(20 * (i / 10)), 128, 255}).n(0, 0, 1);
      tris.v(x, y, 0).v(x + 0.15f, y, 0).v(x, y + 0.15f, 0);
    }
    w.FaceSet(2, 0x0A, tris);
    return w.str();
  }();
  return doc;
}

// The plug-in: a new instance holds the whole document, as the intake leaves it; the time
// runs from NPP_SetWindow until its first frame has been painted.
void BM_FirstFrame(benchmark::State& state) {
  NPSetWindowCallbackStruct ws{};
  ws.type = NP_SETWINDOW;
  ws.display = gApp.display;
  ws.visual = DefaultVisual(gApp.display, DefaultScreen(gApp.display));
  ws.colormap = DefaultColormap(gApp.display, DefaultScreen(gApp.display));
  ws.depth = unsigned(DefaultDepth(gApp.display, DefaultScreen(gApp.display)));
  for (auto _ : state) {
    NPP_t npp{};
    char type[] = "application/x-quelmar";
    if (NPP_New(type, &npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) {
      state.SkipWithError("NPP_New failed");
      break;
    }
    auto* rec = static_cast<PluginInstance*>(npp.pdata);
    SceneBuffer& b = rec->list[0];
    const std::string& doc = Document();
    b.start = static_cast<char*>(MapAlloc(doc.size(), 0));
    memcpy(b.start, doc.data(), doc.size());
    b.size = b.allocated = int(doc.size());
    ConvertSceneBuffer(&b);
    rec->transferInProgress = 0;

    NPWindow win{};
    win.window = reinterpret_cast<void*>(XtWindow(gApp.form));
    win.width = kWidth;
    win.height = kHeight;
    win.ws_info = &ws;
    win.type = NPWindowTypeWindow;
    auto t0 = std::chrono::steady_clock::now();
    NPP_SetWindow(&npp, &win);
    while (!rec->transferedAndExposed && rec->Inline.glxContext)
      XtAppProcessEvent(gApp.app, XtIMAll);
    state.SetIterationTime(Seconds(t0));
    if (!rec->transferedAndExposed) state.SkipWithError("no frame was painted");

    NPP_SetWindow(&npp, nullptr);
    NPP_Destroy(&npp, nullptr);
    Pump();
  }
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
void BM_ClearOneWindow(benchmark::State& state) {
  int attribs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_SAMPLES_ARB, 4, None};
  for (auto _ : state) {
    Baseline b;
    auto t0 = std::chrono::steady_clock::now();
    Widget w = XtVaCreateWidget("baseline", glwMDrawingAreaWidgetClass, gApp.form, XmNwidth,
                                kWidth, XmNheight, kHeight, GLwNattribList, attribs, NULL);
    XtAddCallback(w, GLwNginitCallback, BaselineInit, &b);
    XtAddCallback(w, GLwNexposeCallback, BaselineExpose, &b);
    XtManageChild(w);
    while (!b.done && b.context) XtAppProcessEvent(gApp.app, XtIMAll);
    state.SetIterationTime(Seconds(t0));
    if (!b.done) state.SkipWithError("the window was not cleared");

    if (b.context) glXDestroyContext(gApp.display, b.context);
    XtDestroyWidget(w);
    Pump();
  }
}

}  // namespace

BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ClearOneWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

int main(int argc, char** argv) {
  // The plug-in reads and writes its configuration in the working directory.
  char dir[] = "/tmp/qelbenchcwd.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  if (!gXvfb.Start(false)) {
    fprintf(stderr, "no X server\n");
    return 1;
  }
  int rc = 1;
  if (OpenApp()) {
    StartPlugin();
    rc = RunBenchmarksWithRatios(argc, argv,
                                 {{"BM_FirstFrame/min_time:2.000/manual_time",
                                   "BM_ClearOneWindow/min_time:2.000/manual_time", 0}});
    NP_Shutdown();
  }
  gXvfb.Stop();
  std::string cleanup = std::string("rm -rf ") + dir;
  if (system(cleanup.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir);
  return rc;
}
