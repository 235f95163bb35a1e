// Animation and sequence replay against the frames they ask for.
//
// A tick of the time-sensor engine: 256 sensors of 8 interpolators each, 32 keys an
// interpolator, every interpolator moving its own Transform around a cube (2048 of them),
// against one frame of that scene painted by the instance in its window (the frame a tick
// asks for). Goal: a tick costs under 1 % of the frame, a ratio of at most 0.01.
//
// A sequence swap: from the swap timer's call of SwapScenes until the frame that shows the
// swapped-in frame has been painted (the redraw timer, the walk of the document and the
// frame, the buffer swap), against the frame period of an entry played at 25 frames a second.
// Goal: the frame shows within a quarter of its period, a ratio of at most 0.25.
//
// Uses $DISPLAY, or starts a private Xvfb with the test suite's script when there is none.
#include <math.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "benchx.h"
#include "npqel.h"
#include "npsequence.h"
#include "nptimesensor.h"
#include "qelwrite.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kSensors = 256, kInterpolators = 8, kKeys = 32;
constexpr double kFps = 25;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// 2048 small cubes, each in a Transform whose translation one interpolator moves round a
// circle of its own; sensor s drives the Transforms 8 s to 8 s + 7, over a looping cycle.
std::string AnimatedScene() {
  qelwrite::SceneWriter w;
  w.Header();
  std::vector<size_t> targets;
  for (int i = 0; i < kSensors * kInterpolators; i++) {
    qelwrite::Transform t;
    t.translation = qelwrite::Vec3{0, 0, 0};
    targets.push_back(w.Transform(t).translation);
    w.Cube(0.08f, 0.08f, 0.08f);
    w.TransformEnd();
  }
  std::vector<size_t> interpolators;
  for (int i = 0; i < kSensors * kInterpolators; i++) {
    const float cx = float(i % 64) / 8 - 4, cy = float(i / 64) / 5.3f - 3;
    std::vector<qelwrite::Key> keys;
    for (int k = 0; k < kKeys; k++) {
      const float a = float(2 * M_PI) * float(k) / float(kKeys - 1);
      keys.push_back({float(k) / float(kKeys - 1), {cx + 0.05f * cosf(a), cy + 0.05f * sinf(a), 0}});
    }
    interpolators.push_back(w.Interpolator(true, targets[size_t(i)], keys));
  }
  for (int s = 0; s < kSensors; s++) {
    std::vector<size_t> drives(interpolators.begin() + s * kInterpolators,
                               interpolators.begin() + (s + 1) * kInterpolators);
    w.TimeSensor(uint8_t(s), true, drives, 3.0f + float(s % 5));
  }
  return w.str();
}

// A new instance holding `document`, shown in the application's window; false (and the line
// reported failed) when that does not work.
bool Show(BenchRun& bench, const BenchLine& line, BenchApp& app, BenchInstance* b,
          const std::string& document) {
  if (!NewSceneInstance(b, document)) {
    bench.Fail(line, "no instance");
    return false;
  }
  try {
    ShowInstance(app, b);
  } catch (const BenchError& e) {
    CloseInstance(app, b);
    bench.Fail(line, e.what());
    return false;
  }
  return true;
}

void TickAgainstFrame(BenchRun& bench, BenchApp& app) {
  const BenchLine line{"a tick of 256 sensors x 8 interpolators x 32 keys",
                       "a frame of the same scene (2048 moved cubes, 640x480)", 0.01};
  if (!bench.Wanted(line)) return;
  BenchInstance b;
  if (!Show(bench, line, app, &b, AnimatedScene())) return;
  PluginInstance* This = b.rec;
  if (This->MaxTimeSensor != kSensors) {
    CloseInstance(app, &b);
    return bench.Fail(line, "the sensors were not registered");
  }
  double now = 100;
  UpdateInterpolatorsAt(This, SENSOR_PLAY, now);  // the Transforms move from here on
  bench.Pair(
      line, [&] { UpdateInterpolatorsAt(This, SENSOR_TICK, now += 0.001); },
      [&] { Paint(&This->Inline); });
  CloseInstance(app, &b);
}

// A frame of the sequence: a cube of 12 triangles behind a Header.
std::string Frame() {
  qelwrite::SceneWriter w;
  w.Header();
  w.Cube(1, 1, 1);
  return w.str();
}

void SwapAgainstFramePeriod(BenchRun& bench, BenchApp& app) {
  const BenchLine line{"sequence swap until the frame is painted", "the frame period at 25 fps",
                       0.25};
  if (!bench.Wanted(line)) return;
  BenchInstance b;
  if (!Show(bench, line, app, &b, Frame())) return;
  PluginInstance* This = b.rec;
  This->SceneCount = 2;  // one sequence entry, as SEQUENCE=...;1-100,25 makes it
  This->list[1].from = 1;
  This->list[1].to = 100;
  This->list[1].fps = float(kFps);
  const std::string frame = Frame();
  auto swaps = [&](int n) {
    double seconds = 0;
    for (int i = 0; i < n; i++) {
      SceneBuffer& back = This->list1[1];  // the frame has arrived, as the intake leaves it
      back.start = static_cast<char*>(MapAlloc(frame.size(), 0));
      if (!back.start) throw BenchError("no memory for the frame");
      memcpy(back.start, frame.data(), frame.size());
      back.size = back.allocated = int(frame.size());
      back.converted = 0;
      ConvertSceneBuffer(&back);
      auto t0 = Clock::now();
      SwapScenes(This);
      while (This->SwapScenesRedraw && Since(t0) < 5) XtAppProcessEvent(app.app, XtIMAll);
      if (This->SwapScenesRedraw) throw BenchError("the swapped frame was not painted");
      seconds += Since(t0);
    }
    return seconds;
  };
  bench.Pair(line, swaps, [](int n) { return double(n) / kFps; });
  CloseInstance(app, &b);
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  BenchWorkDir dir;
  BenchDisplay display;
  BenchApp app;
  if (!dir.ok() || !display.ok() || !app.Open(kWidth, kHeight)) {
    bench.Fail({"a tick of 256 sensors x 8 interpolators x 32 keys", "a frame of the same scene"},
               "no X server");
    return bench.Finish();
  }
  TickAgainstFrame(bench, app);
  SwapAgainstFramePeriod(bench, app);
  NP_Shutdown();
  return bench.Finish();
}
