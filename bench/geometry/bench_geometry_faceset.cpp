// A FaceSet of 10^6 triangles with a normal per vertex (bindings 0x01) drawn by the FaceSet
// callback three ways: the general interpreter (rendering optimisation off), the optimised
// procedure's immediate loop (vertex arrays off) and the same procedure's vertex-array call.
// Each is set against the limit: one glDrawArrays of the same triangles from a client array
// prepared beforehand. Goal for the vertex-array path: at most 1.3.
//
// The scene is shown by a real instance in a 640x480 window, as nphost shows it (the
// plug-in's visual with depth and 4-sample multisampling, its context); before every draw,
// of the path and of the limit alike, the frame's own set-up runs: the view (clear, depth
// test, lighting, shading, multisampling, camera) and the lights. Every draw ends with
// glFinish.
#include <GL/gl.h>
#include <GL/glx.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchscene.h"
#include "benchx.h"
#include "npdrawcb.h"
#include "npqelglobal.h"

namespace {

constexpr int kTriangles = 1000000;
constexpr int kWidth = 640, kHeight = 480;

// Pixels of the back buffer that differ from the clear colour.
long DrawnPixels() {
  std::vector<unsigned char> px(size_t(kWidth) * kHeight * 3);
  float clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  long n = 0;
  for (size_t i = 0; i < px.size(); i += 3)
    for (int c = 0; c < 3; c++)
      if (std::abs(int(px[i + c]) - int(clear[c] * 255 + 0.5f)) > 2) {
        n++;
        break;
      }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  const std::string limit = "one glDrawArrays from a prepared client array";
  const BenchLine lines[] = {
      {"FaceSet 10^6 triangles 640x480, general reader", limit},
      {"FaceSet 10^6 triangles 640x480, immediate procedure", limit},
      {"FaceSet 10^6 triangles 640x480, vertex-array procedure", limit, 1.3},
  };
  auto failAll = [&](const char* why) {
    for (const BenchLine& l : lines) bench.Fail(l, why);
    return bench.Finish();
  };
  BenchWorkDir dir;
  BenchDisplay display;
  BenchApp app;
  if (!dir.ok() || !display.ok() || !app.Open(kWidth, kHeight)) return failAll("no X server");

  BenchInstance shown;
  if (!NewSceneInstance(&shown, SpreadTriangles(kTriangles))) return failAll("no instance");
  try {
    ShowInstance(app, &shown);
  } catch (const BenchError& e) {
    return failAll(e.what());
  }
  PluginInstance* This = shown.rec;
  WNDPROP* t = &This->Inline;
  if (!glXMakeCurrent(t->display, t->window, t->glxContext)) return failAll("no OpenGL context");

  // The FaceSet record follows the Header record; its payload as the walk passes it.
  RecordHeader* head = SecondRecord(This);
  auto* payload = reinterpret_cast<int32_t*>(head + 1);
  const int words = int(RecordLength(head) / 4);
  const std::vector<float> prepared(reinterpret_cast<float*>(payload),
                                    reinterpret_cast<float*>(payload) + words);

  const int optimisation = This->RenderingOptimization, vertexArrays = qelGlobal.OpenglVertexArray,
            extArrays = qelGlobal.ExtVertexArray;
  auto drawRecord = [&] {
    FrameSetUp(t);
    cbFaceSet(t, head, payload, words);
    glFinish();
  };
  auto drawLimit = [&] {
    FrameSetUp(t);
    glInterleavedArrays(GL_N3F_V3F, 0, prepared.data());
    glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glFinish();
  };
  // The triangles must cover the window, or the fill would not be measured.
  drawLimit();
  if (DrawnPixels() < long(kWidth) * kHeight / 4) return failAll("the triangles are not in view");

  const int modes[3][2] = {{0, 0}, {1, 0}, {1, 1}};  // optimisation, vertex arrays
  for (int i = 0; i < 3; i++) {
    This->RenderingOptimization = modes[i][0];
    qelGlobal.OpenglVertexArray = modes[i][1];
    qelGlobal.ExtVertexArray = 0;
    // The renderer's threads share the machine: a draw waits for the slowest of them, so
    // single draws vary more than most samples do, and these lines take more pairs.
    BenchLine line = lines[i];
    line.pairs = 21;
    bench.Pair(line, drawRecord, drawLimit);
  }
  This->RenderingOptimization = optimisation;
  qelGlobal.OpenglVertexArray = vertexArrays;
  qelGlobal.ExtVertexArray = extArrays;

  glXMakeCurrent(t->display, None, nullptr);
  CloseInstance(app, &shown);
  return bench.Finish();
}
