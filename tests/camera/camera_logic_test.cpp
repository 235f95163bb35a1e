// Scene cameras over the instance record, without X: selection and stepping, the limit of
// 5000, registration in walk order with the camera names in force, tool cameras, records
// too short to register, progressive continuations, and a buffer swapped under the
// engine's references.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "npcamera.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "qelwrite.h"
#include "scenetest.h"
#include "symqel.h"

namespace {

struct Pose {
  int camera, sub;
};

// One camera operation from a starting selection, and the selection it leaves.
struct StepCase {
  const char* what;
  std::function<void(PluginInstance*)> op;
  int maxCamera, camera, sub, maxSub, interpolate;
  Pose want;
};

void RunSteps(const std::vector<StepCase>& cases) {
  for (const StepCase& c : cases) {
    TestInstance inst;
    inst->MaxCamera = c.maxCamera;
    inst->Camera = c.camera;
    inst->SubCamera = c.sub;
    inst->MaxSubCamera = c.maxSub;
    inst->InterpolateCameras = c.interpolate;
    c.op(inst.get());
    EXPECT_EQ(inst->Camera, c.want.camera) << c.what;
    EXPECT_EQ(inst->SubCamera, c.want.sub) << c.what;
  }
}

auto Nr(int nr, int sub) {
  return [=](PluginInstance* p) { ViewSubCameraNr(p, nr, sub); };
}

qelwrite::Camera At(float x) {
  qelwrite::Camera c;
  c.position = {x, 0, 10};
  return c;
}

}  // namespace

TEST(CameraSelection, StepsThroughThreeCameras) {
  RunSteps({
      {"next from 3 wraps to 1", ViewNextCamera, 3, 3, 0, 4, 0, {1, 0}},
      {"next from 1", ViewNextCamera, 3, 1, 2, 4, 0, {2, 0}},
      {"previous from 1 wraps to 3", ViewPreviousCamera, 3, 1, 0, 4, 0, {3, 0}},
      {"previous from the default camera", ViewPreviousCamera, 3, 0, 0, 4, 0, {3, 0}},
      {"a number above the last is clamped", Nr(9, 2), 3, 1, 0, 4, 0, {3, 2}},
      {"a negative number keeps the camera", Nr(-1, 1), 3, 2, 0, 4, 0, {2, 1}},
      {"a step outside the flight keeps the step", Nr(2, 4), 3, 1, 3, 4, 0, {2, 3}},
      {"without cameras only the default camera", Nr(2, 1), 0, 0, 0, 4, 0, {0, 0}},
      {"next without cameras", ViewNextCamera, 0, 0, 0, 4, 0, {0, 0}},
      {"interpolation off: the next flight step is the next camera", ViewNextSubCamera, 3, 3,
       0, 4, 0, {1, 0}},
      {"the last flight step moves on", ViewNextSubCamera, 3, 1, 3, 4, 1, {2, 0}},
      {"the flight from the last camera ends at 1", ViewNextSubCamera, 3, 3, 3, 4, 1, {1, 0}},
  });
}

TEST(CameraSelection, FourFlightStepsReachTheNextCamera) {
  TestInstance inst;
  inst->MaxCamera = 3;
  inst->Camera = 1;
  inst->MaxSubCamera = 4;
  inst->InterpolateCameras = 1;
  std::vector<std::pair<int, int>> seen;
  for (int i = 0; i < 4; i++) {
    ViewNextSubCamera(inst.get());
    seen.push_back({inst->Camera, inst->SubCamera});
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {2, 0}}));
  inst->PlayCameras = 0;
  ViewReplayCameras(inst.get());
  EXPECT_EQ(inst->PlayCameras, 1);
  EXPECT_EQ(inst->SubCamera, 1) << "replay takes its first step at once";
}

// MaxCamera counts every Camera record, but no selection goes beyond entry 5000.
TEST(CameraSelection, NothingSelectsBeyondTheTable) {
  const int many = QEL_MAX_CAMERAS + 3;
  RunSteps({
      {"a number beyond the table", Nr(many, 0), many, 1, 0, 4, 0, {5000, 0}},
      {"next from the last entry", ViewNextCamera, many, 5000, 0, 4, 0, {1, 0}},
      {"previous from 1", ViewPreviousCamera, many, 1, 0, 4, 0, {5000, 0}},
      {"the last flight step from the last entry", ViewNextSubCamera, many, 5000, 3, 4, 1,
       {1, 0}},
      {"a chosen camera beyond the table",
       [](PluginInstance* p) { ViewSubCameraFloat(p, QEL_MAX_CAMERAS + 3, 0.5f); }, many, 1, 0,
       4, 0, {5000, 0}},
  });
  TestInstance inst;
  inst->MaxCamera = many;
  inst->Cameras[5000].name = const_cast<char*>("last");
  ViewCameraName(inst.get(), "last");
  EXPECT_EQ(inst->Camera, 5000);
  EXPECT_EQ(CameraLimit(inst.get()), 5000);
  inst->MaxCamera = -4;
  EXPECT_EQ(CameraLimit(inst.get()), 0);
}

TEST(CameraSelection, ChosenByNameOrNumberAndStep) {
  TestInstance inst;
  inst->MaxCamera = 3;
  inst->Camera = 1;
  char front[] = "front", side[] = "side", none[] = "(Default)";
  inst->Cameras[0].name = none;  // as instance creation names the default camera
  inst->Cameras[2].name = front;
  inst->Cameras[3].name = side;
  ViewCameraName(inst.get(), "side");
  EXPECT_EQ(inst->Camera, 3);
  ViewCameraName(inst.get(), "(Default)");
  EXPECT_EQ(inst->Camera, 0) << "camera 0 is the default camera";
  ViewCameraName(inst.get(), "top");
  EXPECT_EQ(inst->Camera, 0) << "no such name: nothing changes";
  ViewSubCameraFloat(inst.get(), 2, 1.0f);
  EXPECT_EQ(inst->Camera, 2);
  EXPECT_EQ(inst->SubCameraFloat, 1);
  ViewSubCameraFloat(inst.get(), 0, 1.5f);
  EXPECT_EQ(inst->Camera, 2) << "0 keeps the camera";
  EXPECT_EQ(inst->SubCameraFloat, 1) << "a step beyond 1 is not taken";
}

TEST(CameraSelection, EverySelectionTellsTheListener) {
  static int told = 0;
  told = 0;
  SetCameraListener([](PluginInstance*) { told++; });
  TestInstance inst;
  inst->MaxCamera = 2;
  ViewCameraNr(inst.get(), 1);
  ViewNextCamera(inst.get());
  ViewPreviousCamera(inst.get());
  ViewNextSubCamera(inst.get());
  ViewSubCameraFloat(inst.get(), 1, 0);
  ViewHome(inst.get());
  SetCameraListener(nullptr);
  EXPECT_EQ(told, 6);
}

namespace {

// The names of entries 1..n as a list, "-" for an unregistered one.
std::string Names(PluginInstance* p, int n) {
  std::string s;
  for (int i = 1; i <= n; i++) {
    const char* name = p->Cameras[i].name;
    s += (i > 1 ? "," : "") + std::string(name ? name : "-");
  }
  return s;
}

}  // namespace

// Cameras are numbered in walk order; a name applies to every camera registered after it
// until the next name; the first scene camera replaces the default camera; a second walk
// registers nothing again.
TEST(CameraRegistration, NumbersAndNamesInWalkOrder) {
  qelwrite::SceneWriter w;
  w.Header();
  w.Camera(At(1));
  w.CameraName("front");
  w.Camera(At(2));
  qelwrite::Camera ortho = At(3);
  ortho.perspective = false;
  w.Camera(ortho);
  w.CameraName("side");
  w.Camera(At(4));
  TestInstance inst;
  inst.SetScene(0, w.str());
  RenderQEL(inst.target(), 0, 0);
  EXPECT_EQ(inst->MaxCamera, 4);
  EXPECT_EQ(inst->Camera, 1);
  EXPECT_EQ(Names(inst.get(), 4), ",front,front,side");
  for (int i = 1; i <= 4; i++) {
    float x;
    memcpy(&x, inst->Cameras[i].Position, sizeof x);
    EXPECT_EQ(x, float(i)) << "entry " << i << " points at its record";
  }
  EXPECT_NE(*inst->Cameras[2].perspective, 0);
  EXPECT_EQ(*inst->Cameras[3].perspective, 0);

  char kept[] = "kept";
  inst->Cameras[2].name = kept;
  inst->Camera = 3;
  inst->transferedAndExposed = 1;  // the document is complete: a walk from the first record
  RenderQEL(inst.target(), 0, 0);
  EXPECT_EQ(inst->MaxCamera, 4) << "the numbers restart with every walk";
  EXPECT_EQ(inst->Cameras[2].name, kept) << "a registered entry is not touched";
  EXPECT_EQ(inst->Camera, 3);
}

// A Camera record without its nine words is neither numbered nor registered.
TEST(CameraRegistration, ShortRecordsAreNotRegistered) {
  qelwrite::SceneWriter w;
  w.Header();
  w.Camera(At(1));
  qelwrite::Words eight;
  for (int i = 0; i < 8; i++) eight.f(7);
  w.Record(QEL_CAMERA, 0, 1, 0, eight);
  w.Camera(At(2));
  TestInstance inst;
  inst.SetScene(0, w.str());
  RenderQEL(inst.target(), 0, 0);
  EXPECT_EQ(inst->MaxCamera, 2);
  float x;
  memcpy(&x, inst->Cameras[2].Position, sizeof x);
  EXPECT_EQ(x, 2.0f);
  // Called on its own, too.
  std::vector<uint32_t> words(8, 0);
  RecordHeader h{QEL_CAMERA, 0, 1, QEL_FLAG_CONVERTED, __builtin_bswap32(32)};
  inst.target()->CurrentCamera = 0;
  cbCamera(inst.target(), &h, reinterpret_cast<int32_t*>(words.data()), 8);
  EXPECT_EQ(inst.target()->CurrentCamera, 0);
}

// Records beyond number 5000 count, but the table stops at 5000.
TEST(CameraRegistration, CamerasBeyondTheTableCountButAreNotRegistered) {
  qelwrite::SceneWriter w;
  w.Header();
  for (int i = 0; i < QEL_MAX_CAMERAS + 3; i++) w.Camera(At(float(i)));
  TestInstance inst;
  inst.SetScene(0, w.str());
  RenderQEL(inst.target(), 0, 0);
  EXPECT_EQ(inst->MaxCamera, QEL_MAX_CAMERAS + 3);
  EXPECT_NE(inst->Cameras[QEL_MAX_CAMERAS].name, nullptr);
  ViewCameraNr(inst.get(), QEL_MAX_CAMERAS + 3);
  EXPECT_EQ(inst->Camera, QEL_MAX_CAMERAS);
}

// The first camera a tool's walk meets is the tool's camera; later walks keep it.
TEST(CameraRegistration, ToolCameras) {
  qelwrite::SceneWriter scene, tool;
  scene.Header();
  scene.Camera(At(1));
  tool.Header();
  tool.Camera(At(5));
  tool.Camera(At(6));
  TestInstance inst;
  inst.SetScene(0, scene.str());
  inst.SetTool(3, tool.str());
  WNDPROP* t = inst.target();
  inst->transferedAndExposed = 1;  // every walk from the first record
  for (int walk = 0; walk < 2; walk++) {
    t->CurrentObject = 0;
    RenderQEL(t, 0, 0);
    t->CurrentObject = 3;
    RenderQEL(t, 0, 3);
    EXPECT_EQ(inst->ToolCameras[3], 2) << "walk " << walk;
    EXPECT_EQ(inst->MaxCamera, 3);
  }
}

// A document that arrives in two parts: the continuation numbers its cameras on from where
// the first part ended.
TEST(CameraRegistration, AProgressiveContinuationNumbersOn) {
  qelwrite::SceneWriter w;
  w.Header();
  w.CameraName("a");
  w.Camera(At(1));
  w.Camera(At(2));
  size_t cut = w.data().size();
  w.CameraName("b");
  w.Camera(At(3));
  w.Camera(At(4));
  std::string doc = w.str();
  TestInstance inst;
  inst.SetScene(0, doc.substr(0, cut));
  RenderQEL(inst.target(), 0, 0);
  EXPECT_EQ(inst->MaxCamera, 2);
  inst.Append(0, doc.substr(cut));
  RenderQEL(inst.target(), 0, 0);
  EXPECT_EQ(inst->MaxCamera, 4);
  EXPECT_EQ(Names(inst.get(), 4), "a,a,b,b");
}

// The release hook before a buffer goes: nothing keeps pointing into it (the buffer is
// freed, so a stale read fails under the address sanitizer), and the next walk registers the
// cameras, names, texts and anchors of the new buffer.
TEST(ReleaseHook, ABufferSwappedUnderTheEngine) {
  auto document = [](const char* name, float x, const char* text, const char* url) {
    qelwrite::SceneWriter w;
    w.Header();
    w.CameraName(name);
    w.Camera(At(x));
    w.TextLine(text);
    w.TextLine("more", true);
    w.Anchor(url, "frame");
    w.Cube(1, 1, 1);
    w.AnchorEnd();
    w.AsciiText(1.2f, 0, 0.5f, 0);
    w.Camera(At(x + 1));
    return w.str();
  };
  TestInstance inst;
  WNDPROP* t = inst.target();
  inst->Pick.active = 1;
  auto load = [&](const std::string& doc) {
    auto buffer = std::make_unique<char[]>(doc.size());
    memcpy(buffer.get(), doc.data(), doc.size());
    SceneBuffer& b = inst->list[0];
    b = SceneBuffer{};
    b.start = buffer.get();
    b.size = b.allocated = int(doc.size());
    inst->Anchor = 0;
    RenderQEL(t, 0, 0);
    return buffer;
  };
  auto old = load(document("first", 1, "hello", "a.html"));
  EXPECT_STREQ(inst->Cameras[1].name, "first");
  EXPECT_STREQ(inst->Anchors[0].url, "a.html");
  EXPECT_STREQ(inst->Anchors[0].target, "frame");
  EXPECT_STREQ(t->asciiText, "hello");
  EXPECT_EQ(t->numAppendText, 1);

  ReleaseSceneReferences(inst.get(), old.get(), size_t(inst->list[0].size));
  const uintptr_t lo = reinterpret_cast<uintptr_t>(old.get()), hi = lo + uintptr_t(inst->list[0].size);
  old.reset();
  inst->list[0] = SceneBuffer{};
  auto inside = [&](const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    return a >= lo && a < hi;
  };
  for (int i = 0; i <= CameraLimit(inst.get()); i++) EXPECT_FALSE(inside(inst->Cameras[i].name)) << i;
  EXPECT_FALSE(inside(inst->Anchors[0].url));
  EXPECT_FALSE(inside(t->asciiText));
  EXPECT_FALSE(inside(t->appendText[0]));
  EXPECT_FALSE(inside(t->cameraName));
  ViewCameraName(inst.get(), "first");  // reads every registered name

  auto fresh = load(document("second", 5, "world", "b.html"));
  EXPECT_STREQ(inst->Cameras[1].name, "second");
  EXPECT_STREQ(inst->Cameras[2].name, "second");
  EXPECT_STREQ(inst->Anchors[0].url, "b.html");
  EXPECT_STREQ(t->asciiText, "world");
  EXPECT_EQ(t->numAppendText, 1) << "a walk from the first record starts without texts";
  ViewCameraName(inst.get(), "second");
  EXPECT_EQ(inst->Camera, 1);
  ReleaseSceneReferences(inst.get(), fresh.get(), size_t(inst->list[0].size));
  inst->list[0] = SceneBuffer{};
}
