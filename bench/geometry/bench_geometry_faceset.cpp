// A FaceSet of 10^6 triangles with a normal per vertex (bindings 0x01) drawn by the FaceSet
// callback in a small window with Mesa, three ways: the general interpreter (rendering
// optimisation off), the optimised procedure's immediate loop (vertex arrays off) and the
// same procedure's vertex-array call. Each is set against the limit: one glDrawArrays of
// the same triangles from a client array prepared beforehand, in the same run. Every
// iteration ends with glFinish. Goal for the vertex-array path: at most 1.3.
//
// Uses $DISPLAY, or starts a private Xvfb with the test suite's script when there is none.
#include <GL/gl.h>
#include <GL/glx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "benchratio.h"
#include "npdraw.h"
#include "npdraw_proc.h"
#include "npdrawcb.h"
#include "npqelglobal.h"
#include "symqel.h"

namespace {

constexpr int kTriangles = 1000000;
constexpr int kWords = kTriangles * 3 * 6;  // N V per vertex
constexpr int kWindow = 64;

struct Context {
  Display* dpy = nullptr;
  Window win = 0;
  GLXContext ctx = nullptr;
  std::string xvfbDir;
};
Context gContext;

bool OpenDisplay() {
  gContext.dpy = XOpenDisplay(nullptr);
  if (gContext.dpy) return true;
  char dir[] = "/tmp/qelbenchx.XXXXXX";
  if (!mkdtemp(dir)) return false;
  gContext.xvfbDir = dir;
  std::string start =
      std::string("sh " QEL_SOURCE_DIR "/tests/xvfb.sh start ") + dir + " >/dev/null";
  if (system(start.c_str()) != 0) return false;
  std::ifstream in(gContext.xvfbDir + "/display");
  std::string display;
  if (!(in >> display)) return false;
  gContext.dpy = XOpenDisplay(display.c_str());
  return gContext.dpy != nullptr;
}

void CloseDisplay() {
  if (gContext.dpy) {
    glXMakeCurrent(gContext.dpy, None, nullptr);
    if (gContext.ctx) glXDestroyContext(gContext.dpy, gContext.ctx);
    if (gContext.win) XDestroyWindow(gContext.dpy, gContext.win);
    XCloseDisplay(gContext.dpy);
  }
  if (!gContext.xvfbDir.empty()) {
    std::string stop = "sh " QEL_SOURCE_DIR "/tests/xvfb.sh stop " + gContext.xvfbDir;
    if (system(stop.c_str()) != 0) fprintf(stderr, "could not stop the private X server\n");
    rmdir(gContext.xvfbDir.c_str());
  }
}

bool MakeContext() {
  if (!OpenDisplay()) return false;
  Display* d = gContext.dpy;
  int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
  XVisualInfo* vi = glXChooseVisual(d, DefaultScreen(d), attrs);
  if (!vi) return false;
  XSetWindowAttributes swa{};
  swa.colormap = XCreateColormap(d, RootWindow(d, vi->screen), vi->visual, AllocNone);
  gContext.win = XCreateWindow(d, RootWindow(d, vi->screen), 0, 0, kWindow, kWindow, 0, vi->depth,
                               InputOutput, vi->visual, CWColormap, &swa);
  gContext.ctx = glXCreateContext(d, vi, nullptr, True);
  XFree(vi);
  if (!gContext.ctx || !glXMakeCurrent(d, gContext.win, gContext.ctx)) return false;
  glViewport(0, 0, kWindow, kWindow);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  return true;
}

// Small triangles spread over the view, a normal per vertex, as the record's payload.
std::vector<float>& Payload() {
  static std::vector<float> p = [] {
    std::vector<float> v(kWords);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-0.9f, 0.9f), off(-0.02f, 0.02f);
    float* f = v.data();
    for (int t = 0; t < kTriangles; t++) {
      float cx = pos(rng), cy = pos(rng), cz = pos(rng);
      for (int k = 0; k < 3; k++) {
        *f++ = 0, *f++ = 0, *f++ = 1;
        *f++ = cx + off(rng), *f++ = cy + off(rng), *f++ = cz;
      }
    }
    return v;
  }();
  return p;
}

struct Target {
  PluginInstance* This;
  WNDPROP* t;
  RecordHeader head;
};

Target& FaceSetTarget() {
  static Target target = [] {
    Target x;
    x.This = static_cast<PluginInstance*>(calloc(1, sizeof(PluginInstance)));
    x.This->RenderingActive = 1;
    x.This->Inline.This = x.This;
    x.t = &x.This->Inline;
    x.t->CurrentColorMaterial = GL_AMBIENT_AND_DIFFUSE;
    x.head = RecordHeader{QEL_FACESET, 2, 0x01, QEL_FLAG_CONVERTED,
                          __builtin_bswap32(uint32_t(kWords) * 4)};
    return x;
  }();
  return target;
}

void DrawRecord(benchmark::State& state, int optimise, int vertexArrays) {
  Target& x = FaceSetTarget();
  x.This->RenderingOptimization = optimise;
  qelGlobal.OpenglVertexArray = vertexArrays;
  qelGlobal.ExtVertexArray = 0;
  auto* ml = reinterpret_cast<int32_t*>(Payload().data());
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    cbFaceSet(x.t, &x.head, ml, kWords);
    glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}

void BM_GeneralReader(benchmark::State& state) { DrawRecord(state, 0, 0); }
void BM_ImmediateProcedure(benchmark::State& state) { DrawRecord(state, 1, 0); }
void BM_VertexArrayProcedure(benchmark::State& state) { DrawRecord(state, 1, 1); }

void BM_DrawArraysLimit(benchmark::State& state) {
  static std::vector<float> prepared = Payload();  // a copy of its own
  glInterleavedArrays(GL_N3F_V3F, 0, prepared.data());
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
    glFinish();
  }
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}

#define QEL_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)
QEL_BENCH(BM_DrawArraysLimit);
QEL_BENCH(BM_GeneralReader);
QEL_BENCH(BM_ImmediateProcedure);
QEL_BENCH(BM_VertexArrayProcedure);

}  // namespace

int main(int argc, char** argv) {
  if (!MakeContext()) {
    fprintf(stderr, "bench_geometry_faceset: no OpenGL context\n");
    CloseDisplay();
    return 1;
  }
  const std::string limit = "BM_DrawArraysLimit/min_time:2.000/real_time";
  int rc =
      RunBenchmarksWithRatios(argc, argv,
                              {{"BM_GeneralReader/min_time:2.000/real_time", limit, 0},
                               {"BM_ImmediateProcedure/min_time:2.000/real_time", limit, 0},
                               {"BM_VertexArrayProcedure/min_time:2.000/real_time", limit, 1.3}});
  CloseDisplay();
  return rc;
}
