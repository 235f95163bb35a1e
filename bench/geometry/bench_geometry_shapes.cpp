// A frame of a scene of 10^4 small cubes and 10^4 low-quality cones walked through the record
// callbacks, against the limit: the same triangles as one FaceSet drawn by its vertex-array
// procedure. Every frame clears, draws and ends with glFinish, in a 64x64 window, so that
// the cost per shape shows rather than the fill. Goal: at most 1.5.
//
// The cones are drawn from the quadric display lists of the context; while the build makes
// none, the scene holds the cubes only (and says so).
//
// Uses $DISPLAY, or starts a private Xvfb with the test suite's script when there is none.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "benchplugin.h"
#include "benchratio.h"
#include "gltestutil.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "npqelglobal.h"
#include "nptexture.h"
#include "qelwrite.h"
#include "symqel.h"

namespace {

constexpr int kShapes = 10000;  // of each kind
constexpr int kWindow = 64;
constexpr float kSize = 0.02f;

// The private X server, when the benchmark had to start one.
std::string gXvfb;

bool EnsureDisplay() {
  if (getenv("DISPLAY")) return true;
  char dir[] = "/tmp/qelbenchx.XXXXXX";
  if (!mkdtemp(dir)) return false;
  gXvfb = dir;
  std::string start = std::string("sh " QEL_SOURCE_DIR "/tests/xvfb.sh start ") + dir + " >/dev/null";
  std::string display;
  if (system(start.c_str()) != 0 || !(std::ifstream(gXvfb + "/display") >> display)) return false;
  return setenv("DISPLAY", display.c_str(), 1) == 0;
}

void StopDisplay() {
  if (gXvfb.empty()) return;
  std::string stop = "sh " QEL_SOURCE_DIR "/tests/xvfb.sh stop " + gXvfb;
  if (system(stop.c_str()) != 0) fprintf(stderr, "could not stop the private X server\n");
  rmdir(gXvfb.c_str());
}

struct Scene {
  PluginInstance* This = nullptr;
  WNDPROP* t = nullptr;
  std::vector<char> doc;         // the shapes, converted
  std::vector<float> triangles;  // the same triangles: normal and vertex per corner
  RecordHeader faceSet{};
  bool cones = false;
};
Scene gScene;

void AddTriangle(std::vector<float>& out, const float n[3], const float a[3], const float b[3],
                 const float c[3]) {
  for (const float* v : {a, b, c}) out.insert(out.end(), {n[0], n[1], n[2], v[0], v[1], v[2]});
}

// The twelve triangles of a cube of side s at (x, y, 0), as the Cube record draws them.
void CubeTriangles(std::vector<float>& out, float x, float y, float s) {
  const float h = s / 2;
  for (int axis = 0; axis < 3; axis++)
    for (float side : {-1.0f, 1.0f}) {
      float n[3] = {0, 0, 0}, c[4][3];
      n[axis] = side;
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const float du[4] = {-1, 1, 1, -1}, dv[4] = {-1, -1, 1, 1};
      for (int k = 0; k < 4; k++) {
        c[k][axis] = side * h;
        c[k][u] = du[k] * h;
        c[k][v] = dv[k] * h;
        c[k][0] += x;
        c[k][1] += y;
      }
      AddTriangle(out, n, c[0], c[1], c[2]);
      AddTriangle(out, n, c[0], c[2], c[3]);
    }
}

// A cone of radius r and height s at (x, y, 0) standing on y: a side and a bottom disk of
// `slices` triangles each, as the low-quality quadric lists hold them.
void ConeTriangles(std::vector<float>& out, float x, float y, float r, float s, int slices) {
  const float apex[3] = {x, y + s / 2, 0}, centre[3] = {x, y - s / 2, 0}, down[3] = {0, -1, 0};
  for (int i = 0; i < slices; i++) {
    float a0 = 2 * float(M_PI) * float(i) / float(slices), a1 = 2 * float(M_PI) * float(i + 1) / float(slices);
    float p0[3] = {x + r * cosf(a0), y - s / 2, r * sinf(a0)};
    float p1[3] = {x + r * cosf(a1), y - s / 2, r * sinf(a1)};
    float n[3] = {cosf(a0), 0.5f, sinf(a0)};
    AddTriangle(out, n, p0, apex, p1);
    AddTriangle(out, down, centre, p0, p1);
  }
}

bool MakeScene() {
  if (!EnsureDisplay()) return false;
  static GLTestWindow gl(kWindow, kWindow);
  if (!gl.ok()) return false;
  StartPluginForBench();
  Scene& s = gScene;
  s.This = static_cast<PluginInstance*>(calloc(1, sizeof(PluginInstance)));
  s.This->Inline.This = s.This;
  s.This->Inline.display = gl.display();
  s.This->RenderingActive = s.This->ChangeMatrix = s.This->ChangeMaterial = 1;
  s.This->RenderingOptimization = 1;
  s.t = &s.This->Inline;
  s.t->CurrentColorMaterial = GL_AMBIENT_AND_DIFFUSE;
  GenQuadrics(s.t);
  s.cones = s.This->Cone.DL.LQ && s.This->Disk.DL.LQ;
  int slices = qelGlobal.quadricResolution.LQ;

  qelwrite::SceneWriter w;
  w.Header();
  for (int k = 0; k < kShapes; k++) {
    w.Cube(kSize, kSize, kSize);
    CubeTriangles(s.triangles, 0, 0, kSize);
    if (!s.cones) continue;
    w.Cone(kSize / 2, kSize);
    ConeTriangles(s.triangles, 0, 0, kSize / 2, kSize, slices);
  }
  s.doc.assign(w.data().begin(), w.data().end());
  ConvertRecords(s.doc.data(), s.doc.size(), 0);
  size_t words = s.triangles.size();
  s.faceSet = RecordHeader{QEL_FACESET, 2, 0x01, QEL_FLAG_CONVERTED,
                           __builtin_bswap32(uint32_t(words * 4))};

  glViewport(0, 0, kWindow, kWindow);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  return true;
}

void BM_ShapeRecords(benchmark::State& state) {
  Scene& s = gScene;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    WalkRecords(s.t, s.doc.data(), s.doc.size(), 0, 0, qelxCb);
    glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kShapes * (s.cones ? 2 : 1));
}

void BM_SameTrianglesAsOneFaceSet(benchmark::State& state) {
  Scene& s = gScene;
  qelGlobal.OpenglVertexArray = 1;
  qelGlobal.ExtVertexArray = 0;
  auto* ml = reinterpret_cast<int32_t*>(s.triangles.data());
  int n = int(s.triangles.size());
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    cbFaceSet(s.t, &s.faceSet, ml, n);
    glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kShapes * (s.cones ? 2 : 1));
}

#define QEL_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)
QEL_BENCH(BM_SameTrianglesAsOneFaceSet);
QEL_BENCH(BM_ShapeRecords);

}  // namespace

int main(int argc, char** argv) {
  if (!MakeScene()) {
    fprintf(stderr, "bench_geometry_shapes: no OpenGL context\n");
    StopDisplay();
    return 1;
  }
  if (!gScene.cones) printf("bench_geometry_shapes: no quadric lists yet: the scene holds the cubes only\n");
  int rc = RunBenchmarksWithRatios(argc, argv,
                                   {{"BM_ShapeRecords/min_time:0.500/real_time",
                                     "BM_SameTrianglesAsOneFaceSet/min_time:0.500/real_time", 1.5}});
  StopDisplay();
  return rc;
}
