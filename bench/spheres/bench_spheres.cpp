// Sphere records drawn by their callback with Mesa in a small window: a set of 10^5
// coloured spheres in every sphere substitute, and 10^5 sorted illuminated segments (10^3
// spheres trailing polylines of 100 vertices). The limits, in the same run: the same points
// as one glDrawArrays of a colour and vertex array, and the same segments as one
// glDrawArrays of GL_LINES. Every frame clears, draws and ends with glFinish, in a 64x64
// window, so that the cost per sphere and per segment shows rather than the fill.
// Goals: points at most 1.5, sorted segments at most 3; the other substitutes are printed
// against the points' limit without a goal.
//
// Uses $DISPLAY, or starts a private Xvfb with the test suite's script when there is none.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchgl.h"
#include "benchplugin.h"
#include "benchratio.h"
#include "nplight.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "npqelglobal.h"
#include "nptexture.h"
#include "symqel.h"
#include "tools.h"

namespace {

constexpr int kSpheres = 100000;
constexpr int kLineSpheres = 1000, kVertices = 100;  // 10^5 segments
constexpr int kWindow = 64;

uint32_t ColourWord(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16 | 0xFFu << 24; }

void Put(std::vector<uint32_t>& w, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  w.push_back(u);
}

// A record as the walker hands it over: the header and its payload in host order.
struct Record {
  RecordHeader head{};
  std::vector<uint32_t> words;
  void Seal(uint8_t topology, uint8_t flags) {
    head = RecordHeader{QEL_SPHERE, topology, flags, QEL_FLAG_CONVERTED,
                        __builtin_bswap32(uint32_t(words.size() * 4))};
  }
  void Draw(WNDPROP* t) { cbSphere(t, &head, reinterpret_cast<int32_t*>(words.data()), int(words.size())); }
};

struct Scene {
  PluginInstance* This = nullptr;
  WNDPROP* t = nullptr;
  Record points, lines;
  std::vector<float> pointXYZ;
  std::vector<uint32_t> pointRGBA;
  std::vector<float> lineXYZ;
  std::vector<uint32_t> lineRGBA;
};
Scene gScene;

// 10^5 spheres on a grid filling the window, each with its colour (flags 0x02).
void MakePoints(Scene& s) {
  std::vector<uint32_t>& w = s.points.words;
  Put(w, 0.004f);
  const int side = int(ceil(sqrt(double(kSpheres))));
  for (int i = 0; i < kSpheres; i++) {
    float x = -0.95f + 1.9f * float(i % side) / float(side), y = -0.95f + 1.9f * float(i / side) / float(side);
    uint32_t c = ColourWord(unsigned(i * 7) & 255, unsigned(i * 13) & 255, 200);
    w.push_back(c);
    Put(w, x), Put(w, y), Put(w, 0);
    s.pointXYZ.insert(s.pointXYZ.end(), {x, y, 0});
    s.pointRGBA.push_back(c);
  }
  s.points.Seal(0, 0x02);
}

// 10^3 spheres with their colour and a polyline of 100 vertices each (flags 0x06), the
// polylines crossing one another in depth.
void MakeLines(Scene& s) {
  std::vector<uint32_t>& w = s.lines.words;
  Put(w, 0.01f);
  for (int i = 0; i < kLineSpheres; i++) {
    float y0 = -0.9f + 1.8f * float(i) / kLineSpheres, z0 = sinf(float(i)) * 0.5f;
    uint32_t c = ColourWord(unsigned(i) & 255, 255 - (unsigned(i) & 255), 128);
    w.push_back(c);
    w.push_back(kVertices);
    float prev[3] = {-0.9f, y0, z0};
    Put(w, prev[0]), Put(w, prev[1]), Put(w, prev[2]);
    for (int k = 1; k <= kVertices; k++) {
      float p[3] = {-0.9f + 1.8f * float(k) / kVertices, y0 + 0.05f * sinf(float(k) * 0.3f),
                    z0 + 0.3f * cosf(float(k + i) * 0.2f)};
      Put(w, p[0]), Put(w, p[1]), Put(w, p[2]);
      s.lineXYZ.insert(s.lineXYZ.end(), {prev[0], prev[1], prev[2], p[0], p[1], p[2]});
      s.lineRGBA.insert(s.lineRGBA.end(), {c, c});
      memcpy(prev, p, sizeof prev);
    }
  }
  s.lines.Seal(0, 0x06);
}

bool MakeScene() {
  static BenchGL gl(kWindow);
  if (!gl.ok()) return false;
  StartPluginForBench();
  Scene& s = gScene;
  s.This = static_cast<PluginInstance*>(MapAlloc(sizeof(PluginInstance), -1));
  if (!s.This) return false;
  s.This->Inline.This = s.This;
  s.This->RenderingActive = s.This->ChangeMaterial = s.This->ChangeMatrix = 1;
  s.This->Lighting = s.This->Texturing = 1;
  s.This->HeadLight = 1;
  s.This->HeadLightIntensity = 100;
  s.This->LineWidth = s.This->PointWidth = 1;
  s.This->Sphere.Quality = 0;
  for (RotationRecord& r : s.This->Rotation.Object) r.quat.current[3] = 1;
  s.t = &s.This->Inline;
  s.t->CurrentColorMaterial = GL_AMBIENT_AND_DIFFUSE;
  s.t->Orient[2] = 1;
  qelGlobal.OpenglTextureObject = 1;
  GenQuadrics(s.t);
  MakePoints(s);
  MakeLines(s);

  glViewport(0, 0, kWindow, kWindow);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  return true;
}

template <class F>
void Frames(benchmark::State& state, int64_t items, F draw) {
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * items);
}

void BM_SphereSet(benchmark::State& state) {
  Scene& s = gScene;
  s.This->Sphere.Rendering = int(state.range(0));
  s.This->IlluminateLines = 0;
  Frames(state, kSpheres, [&] { s.points.Draw(s.t); });
}

// The limit: one glDrawArrays of the same vertices and colours from client arrays.
void DrawArrays(GLenum mode, const std::vector<float>& xyz, const std::vector<uint32_t>& rgba) {
  glDisable(GL_LIGHTING);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, rgba.data());
  glDrawArrays(mode, 0, GLsizei(rgba.size()));
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glEnable(GL_LIGHTING);
}

void BM_SamePointsDrawArrays(benchmark::State& state) {
  Scene& s = gScene;
  Frames(state, kSpheres, [&] { DrawArrays(GL_POINTS, s.pointXYZ, s.pointRGBA); });
}

void BM_SortedIlluminatedSegments(benchmark::State& state) {
  Scene& s = gScene;
  s.This->Sphere.Rendering = 9;  // no substitute: the segments alone
  s.This->IlluminateLines = 1;
  s.This->SortTransparency = 1;
  UpdateIlluminationTextures(s.This);
  LoadNewTextures(s.t);
  Frames(state, kLineSpheres * kVertices, [&] { s.lines.Draw(s.t); });
}

void BM_SameSegmentsAsLines(benchmark::State& state) {
  Scene& s = gScene;
  Frames(state, int64_t(s.lineRGBA.size() / 2), [&] { DrawArrays(GL_LINES, s.lineXYZ, s.lineRGBA); });
}

#define QEL_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)
QEL_BENCH(BM_SamePointsDrawArrays);
QEL_BENCH(BM_SphereSet)->DenseRange(-1, 6)->ArgName("rendering");
QEL_BENCH(BM_SameSegmentsAsLines);
QEL_BENCH(BM_SortedIlluminatedSegments);

std::string Name(const char* bench, const char* arg = nullptr) {
  std::string n = bench;
  if (arg) n += std::string("/") + arg;
  return n + "/min_time:0.500/real_time";
}

}  // namespace

int main(int argc, char** argv) {
  if (!MakeScene()) {
    fprintf(stderr, "bench_spheres_sets: no OpenGL context\n");
    return 1;
  }
  std::vector<BenchRatio> ratios;
  const std::string points = Name("BM_SamePointsDrawArrays");
  for (int r = -1; r <= 6; r++) {
    std::string arg = "rendering:" + std::to_string(r);
    ratios.push_back({Name("BM_SphereSet", arg.c_str()), points, r == 1 ? 1.5 : 0});
  }
  ratios.push_back({Name("BM_SortedIlluminatedSegments"), Name("BM_SameSegmentsAsLines"), 3});
  return RunBenchmarksWithRatios(argc, argv, ratios);
}
