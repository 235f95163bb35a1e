// One line of 40 characters drawn by GraphText (the layout, then one immediate-mode batch of
// triangles per glyph) against the limit: the same triangles drawn by one glDrawArrays from
// a client array prepared beforehand. Every draw ends with glFinish. Google Benchmark reports
// each alone; then the two run alternately, pair by pair, and the median of the per-pair
// ratios is printed with its range. Goal: at most 1.5.
//
// Uses $DISPLAY, or starts a private Xvfb with the test suite's script when there is none.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "benchgl.h"
#include "nptext.h"

namespace {

constexpr char kLine[] = "Polygon text: forty characters, one line";
static_assert(sizeof kLine - 1 == 40);
constexpr double kGoal = 1.5;

textattrtype Attr() {
  textattrtype a{};
  a.Expansion = 1;
  a.Path = Right;
  a.Up[1] = 1;
  a.Base[0] = 1;
  a.BaseUpRatio = 1;
  a.Height = 0.045f;
  a.Position[0] = -0.95f;
  return a;
}

// The triangles GraphText draws for the line, as normals and vertices in drawing order.
std::vector<float> PreparedLine() {
  std::vector<float> out;
  GlyphSink sink = [](void* ctx, const Triangle* v, int n, float x, float y, float xs, float ys) {
    auto* o = static_cast<std::vector<float>*>(ctx);
    for (int i = 0; i < n; i++)
      for (TextVertex p : {v[i].v3, v[i].v2, v[i].v1})
        o->insert(o->end(), {0, 0, 1, float(p.x) * xs + x, float(p.y) * ys + y, 0});
  };
  char text[sizeof kLine];
  std::copy_n(kLine, sizeof kLine, text);
  textstringtype t{};
  t.attr = Attr();
  t.string = text;
  t.len = int(sizeof kLine - 1);
  LayoutText(&t, NormMode, TextFonts, sink, &out);
  return out;
}

int gVertices = 0;

void DrawText() {
  textattrtype a = Attr();
  benchmark::DoNotOptimize(GraphText(&a, kLine, 1));
  glFinish();
}

void DrawLimit() {
  glDrawArrays(GL_TRIANGLES, 0, gVertices);
  glFinish();
}

void BM_GraphTextLine(benchmark::State& state) {
  for (auto _ : state) DrawText();
}
void BM_PreparedArrayLimit(benchmark::State& state) {
  for (auto _ : state) DrawLimit();
}
BENCHMARK(BM_PreparedArrayLimit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GraphTextLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Seconds for n calls of f.
double Time(void (*f)(), int n) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The ratio measured pair by pair, each pair in the other order than the one before.
void PrintPairedRatio() {
  constexpr int kPairs = 41, kCalls = 200;
  std::vector<double> ratios;
  for (int p = 0; p < kPairs; p++) {
    double text, limit;
    if (p % 2) {
      text = Time(DrawText, kCalls);
      limit = Time(DrawLimit, kCalls);
    } else {
      limit = Time(DrawLimit, kCalls);
      text = Time(DrawText, kCalls);
    }
    ratios.push_back(text / limit);
  }
  std::sort(ratios.begin(), ratios.end());
  double median = ratios[ratios.size() / 2];
  printf(
      "GraphText of a 40-character line / prepared vertex array: median ratio %.3f (range "
      "%.3f to %.3f over %d pairs), goal <= %.2f: %s\n",
      median, ratios.front(), ratios.back(), kPairs, kGoal, median <= kGoal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  BenchGL gl(64);
  if (!gl.ok()) {
    fprintf(stderr, "bench_text: no OpenGL context\n");
    return 1;
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  static std::vector<float> prepared = PreparedLine();
  gVertices = int(prepared.size() / 6);
  glInterleavedArrays(GL_N3F_V3F, 0, prepared.data());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintPairedRatio();
  benchmark::Shutdown();
  return 0;
}
