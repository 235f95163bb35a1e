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

#include <random>
#include <string>
#include <vector>

#include "benchgl.h"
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

// Depth test and one light, as the record is drawn in a scene.
void SetUpDrawing() {
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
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
  BenchGL gl(kWindow);
  if (!gl.ok()) {
    fprintf(stderr, "bench_geometry_faceset: no OpenGL context\n");
    return 1;
  }
  SetUpDrawing();
  const std::string limit = "BM_DrawArraysLimit/min_time:2.000/real_time";
  return RunBenchmarksWithRatios(argc, argv,
                                 {{"BM_GeneralReader/min_time:2.000/real_time", limit, 0},
                                  {"BM_ImmediateProcedure/min_time:2.000/real_time", limit, 0},
                                  {"BM_VertexArrayProcedure/min_time:2.000/real_time", limit, 1.3}});
}
