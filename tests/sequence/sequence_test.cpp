// Sequence entries of a scene document, without X: the file-name templates a page gives, the
// frames the step and replay operations ask the browser for, the one request on its way at a
// time, requests the browser refuses or answers with a page, the swap of arrived frames and
// the camera that follows the sequence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <functional>
#include <string>
#include <vector>

#include "../core/coretest.h"
#include "npcamera.h"
#include "npdraw.h"
#include "npsequence.h"
#include "nptimesensor.h"
#include "qeltemplate.h"
#include "qelwrite.h"
#include "sequencetest.h"
#include "symqel.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

int Count(const Strings& lines, const std::string& part) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

}  // namespace

// ---- Templates --------------------------------------------------------------------------

// A page's template through the expander and the request: the URL asked for, or nothing.
TEST_F(SequenceTest, TemplatesOfAPage) {
  const std::string long509(509, 'a');
  struct Case {
    std::string tmpl;
    int frame;
    std::string url;  // "": nothing is asked for
  } cases[] = {
      {"frame%03d.qel", 7, "frame007.qel"},
      {"100%%_%d", 5, "100%_5"},
      {"f%09d.qel", 42, "f000000042.qel"},
      {"f%5d.qel", 3, "f    3.qel"},
      {"still.qel", 3, "still.qel"},
      {"f%d.qel", -4, "f-4.qel"},
      {"%d%d", 1, ""},
      {"f%s.qel", 1, ""},
      {"f%n.qel", 1, ""},
      {"f%*d.qel", 1, ""},
      {"f%ld.qel", 1, ""},
      {"f%10d.qel", 1, ""},
      {"f%-3d.qel", 1, ""},
      {"f%", 1, ""},
      {long509 + "%d", 12, long509 + "12"},  // 511 characters
      {long509 + "%d", 123, ""},             // 512 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl.substr(0, 40) + " frame " + std::to_string(c.frame));
    char out[512];
    int n = ExpandTemplate(out, sizeof out, c.tmpl.c_str(), c.frame);
    if (!c.url.empty()) {
      EXPECT_EQ(n, int(c.url.size()));
      EXPECT_EQ(out, c.url);
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_STREQ(out, "");
    }

    const std::string value = c.tmpl + ";" + std::to_string(c.frame) + "-" +
                              std::to_string(c.frame);
    testing::internal::CaptureStderr();
    Open({{"SEQUENCE", value.c_str()}});
    StatusLines().clear();
    SequenceFirstFrame(This);
    std::string err = testing::internal::GetCapturedStderr();
    if (!c.url.empty()) {
      EXPECT_THAT(Requested(), ElementsAre(c.url));
      EXPECT_EQ(This->list[1].pending, 1);
      EXPECT_EQ(This->CurrentScene, 1);
    } else {
      EXPECT_THAT(Requested(), ElementsAre());
      EXPECT_EQ(This->CurrentScene, 0);
      EXPECT_EQ(Count(Strings{err}, "Quelmar: "), 1) << err;
      if (This->SceneCount > 1) {
        // Accepted by the page but too long for this frame: said once on the status line too.
        EXPECT_EQ(Count(StatusLines(), "Quelmar: sequence"), 1);
        EXPECT_EQ(This->list[1].nr, c.frame - 1) << "left before the first frame";
        EXPECT_EQ(This->list[1].pending, 0);
      }
    }
    NPP_Destroy(npp(), nullptr);
    This = nullptr;
  }
}

// ---- Steps and replay -----------------------------------------------------------------------

namespace {

// One operation and the URL it asks for ("": nothing); "arrive" delivers the frame asked for
// last and swaps it in.
struct Step {
  const char* op;
  int arg;
  const char* url;
};

}  // namespace

TEST_F(SequenceTest, StepsAndReplayOverFrames10To12) {
  struct Case {
    const char* name;
    bool loop;
    std::vector<Step> steps;
    int playAtEnd;
  } cases[] = {
      {"without loop: 10, 11, 12, then replay ends",
       false,
       {{"play", 0, ""}, {"first", 0, "f010.qel"}, {"arrive", 0, ""}, {"next", 0, "f011.qel"},
        {"arrive", 0, ""}, {"next", 0, "f012.qel"}, {"arrive", 0, ""}, {"next", 0, ""},
        {"next", 0, ""}},
       0},
      {"with loop: after 12 comes 10 again",
       true,
       {{"play", 0, ""}, {"first", 0, "f010.qel"}, {"arrive", 0, ""}, {"next", 0, "f011.qel"},
        {"arrive", 0, ""}, {"next", 0, "f012.qel"}, {"arrive", 0, ""}, {"next", 0, "f010.qel"},
        {"arrive", 0, ""}, {"next", 0, "f011.qel"}},
       1},
      {"a pending request blocks every other",
       false,
       {{"first", 0, "f010.qel"}, {"next", 0, ""}, {"last", 0, ""}, {"nr", 11, ""},
        {"previous", 0, ""}, {"first", 0, ""}, {"arrive", 0, ""}, {"next", 0, "f011.qel"}},
       0},
      {"previous at the first frame does nothing",
       false,
       {{"first", 0, "f010.qel"}, {"arrive", 0, ""}, {"previous", 0, ""}, {"nr", 12, "f012.qel"},
        {"arrive", 0, ""}, {"previous", 0, "f011.qel"}},
       0},
      {"last, and numbers outside the range",
       false,
       {{"last", 0, "f012.qel"}, {"arrive", 0, ""}, {"nr", 9, ""}, {"nr", 13, ""},
        {"nr", 10, "f010.qel"}},
       0},
      {"replay from the menu starts after the frame shown",
       false,
       {{"first", 0, "f010.qel"}, {"arrive", 0, ""}, {"replay", 0, "f011.qel"}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open({{"SEQUENCE", "f%03d.qel;10-12"}});
    This->LoopSequence = c.loop;
    int k = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE("step " + std::to_string(k++) + " " + s.op);
      const std::string op = s.op;
      if (op == "play") This->PlaySequence = 1;
      else if (op == "first") SequenceFirstFrame(This);
      else if (op == "last") SequenceLastFrame(This);
      else if (op == "next") SequenceNextFrame(This);
      else if (op == "previous") SequencePreviousFrame(This);
      else if (op == "replay") SequenceReplayFrames(This);
      else if (op == "nr") SequenceFrameNr(This, s.arg);
      else if (op == "arrive") ArriveAndSwap(CubeFrame(float(k)));
      if (op == "arrive") continue;
      if (*s.url) EXPECT_THAT(Requested(), ElementsAre(s.url));
      else EXPECT_THAT(Requested(), ElementsAre());
    }
    EXPECT_EQ(This->PlaySequence, c.playAtEnd);
    NPP_Destroy(npp(), nullptr);
    This = nullptr;
  }
}

// A number asked for by number shows its URL on the status line; the steps show none.
TEST_F(SequenceTest, AFrameByNumberShowsItsUrl) {
  Open({{"SEQUENCE", "f%03d.qel;10-12"}});
  StatusLines().clear();
  SequenceFrameNr(This, 11);
  EXPECT_THAT(StatusLines(), ElementsAre("f011.qel"));
  ArriveAndSwap(CubeFrame(1));
  StatusLines().clear();
  SequenceNextFrame(This);
  EXPECT_THAT(StatusLines(), ElementsAre());
  EXPECT_THAT(Requested(), ElementsAre("f012.qel"));
}

// Requests that bring no frame leave nothing pending: the browser refusing the request, a
// page in place of the frame, a frame without data. A page for anything else (a texture)
// leaves the frame's request pending.
TEST_F(SequenceTest, RequestsThatBringNoFrameAreNotPending) {
  Open({{"SEQUENCE", "seq/f%03d.qel;10-12"}});
  Answer(NPERR_GENERIC_ERROR);
  testing::internal::CaptureStderr();
  SequenceFirstFrame(This);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(Requested(), ElementsAre("seq/f010.qel"));
  EXPECT_EQ(This->list[1].pending, 0);
  EXPECT_EQ(Count(Strings{err}, "Quelmar: seq/f010.qel"), 1) << err;
  EXPECT_EQ(Count(StatusLines(), "Quelmar: seq/f010.qel"), 1);
  Answer(NPERR_NO_ERROR);
  SequenceNextFrame(This);
  EXPECT_THAT(Requested(), ElementsAre("seq/f011.qel"));
  ASSERT_EQ(This->list[1].pending, 1);

  testing::internal::CaptureStderr();
  Stream texture(npp(), "http://h/seq/wood.rgb", 0, "text/html");
  EXPECT_EQ(texture.opened(), NPERR_INVALID_URL);
  EXPECT_EQ(This->list[1].pending, 1) << "not the frame's page";
  Stream page(npp(), "http://h/seq/f011.qel", 0, "text/html");
  EXPECT_EQ(page.opened(), NPERR_INVALID_URL);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(This->list[1].pending, 0);

  SequenceNextFrame(This);
  EXPECT_THAT(Requested(), ElementsAre("seq/f012.qel"));
  testing::internal::CaptureStderr();
  {
    Stream empty(npp(), "http://h/seq/f012.qel");
  }
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(This->list[1].pending, 0);
  EXPECT_EQ(Count(Strings{err}, "Quelmar: http://h/seq/f012.qel"), 1) << err;
  SwapScenes(This);
  EXPECT_EQ(This->list[1].start, nullptr) << "nothing arrived, nothing shown";
  EXPECT_EQ(This->SwapScenesRedraw, 0);
}

// The last frame of a looping sequence that the browser does not find: its page matches the
// frame asked for, although the entry's number already stands before its first frame.
TEST_F(SequenceTest, ThePageOfALoopingSequencesLastFrame) {
  Open({{"SEQUENCE", "f%d.qel;1-2"}});
  This->LoopSequence = 1;
  SequenceLastFrame(This);
  EXPECT_THAT(Requested(), ElementsAre("f2.qel"));
  EXPECT_EQ(This->list[1].nr, 0);
  testing::internal::CaptureStderr();
  Stream page(npp(), "http://h/f2.qel", 0, "text/html");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(This->list[1].pending, 0);
  SequenceNextFrame(This);
  EXPECT_THAT(Requested(), ElementsAre("f1.qel"));
}

// ---- The swap -------------------------------------------------------------------------------

// Two sequences of one frame each, in replay: each swap shows the frame that arrived, and the
// other entry keeps the frame it shows.
TEST_F(SequenceTest, TwoSequencesEachKeepTheirFrame) {
  // The last SEQUENCE of the tag becomes entry 1.
  Open({{"SEQUENCE", "b%d.qel;1-1"}, {"SEQUENCE", "a%d.qel;1-1"}});
  ASSERT_EQ(This->SceneCount, 3);
  Place(This->list[0], CubeFrame(1));
  This->PlaySequence = 1;
  SequenceFirstFrame(This);
  EXPECT_THAT(Requested(), ElementsAre("a1.qel"));
  ArriveAndSwap(CubeFrame(2));
  char* a = This->list[1].start;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(This->list[2].start, nullptr);
  EXPECT_EQ(This->SwapScenesRedraw, 1);
  This->SwapScenesRedraw = 0;

  SequenceNextFrame(This);  // as the frame loop does after the painted swap
  EXPECT_THAT(Requested(), ElementsAre("b1.qel"));
  EXPECT_EQ(This->CurrentScene, 2);
  ArriveAndSwap(CubeFrame(3));
  EXPECT_EQ(This->list[1].start, a) << "entry 1 keeps its frame";
  ASSERT_NE(This->list[2].start, nullptr);
  EXPECT_EQ(This->SwapScenesRedraw, 1);
  SequenceNextFrame(This);
  EXPECT_THAT(Requested(), ElementsAre());
  EXPECT_EQ(This->PlaySequence, 0);

  // Every entry is walked: the document's cube and both frames' cubes.
  Walk();
  EXPECT_EQ(This->Inline.Primitives.Records[QEL_CUBE].count, 3);
}

// ---- Cameras in step with the sequence -------------------------------------------------------

TEST_F(SequenceTest, CamerasInStepWithTheSequence) {
  struct Case {
    const char* name;
    int frame;
    int interpolate, maxSub, loopCameras, loopSequence;
    int syncFrom, syncTo;
    int camera, sub;
  } cases[] = {
      {"frame 50, no interpolation", 50, 0, 4, 0, 0, 2, 6, 4, 0},
      {"frame 100, no interpolation", 100, 0, 4, 0, 0, 2, 6, 6, 0},
      {"frame 0, no interpolation", 0, 0, 4, 0, 0, 2, 6, 2, 0},
      {"frame 50, 4 steps: 17 positions, a = 8", 50, 1, 4, 0, 0, 2, 6, 4, 0},
      {"frame 30, 4 steps: a = 5", 30, 1, 4, 0, 0, 2, 6, 3, 1},
      {"frame 100, 4 steps: the last camera", 100, 1, 4, 0, 0, 2, 6, 6, 0},
      {"frame 100, 4 steps, looping cameras: 20 positions", 100, 1, 4, 1, 0, 2, 6, 6, 3},
      {"frame 50, 4 steps, looping cameras: a = 10", 50, 1, 4, 1, 0, 2, 6, 4, 2},
      {"MAXSUBCAMERA=0 with interpolation: the rule without it", 50, 1, 0, 0, 0, 2, 6, 4, 0},
      {"the last frame of a looping sequence", -1, 0, 4, 0, 1, 2, 6, 6, 0},
      {"synchronisation from camera 0 does not apply", 50, 0, 4, 0, 0, 0, 6, 1, 0},
      {"no range set: the scene's cameras 1 to 10", 50, 0, 4, 0, 0, 0, 0, 6, 0},
      {"no range set, frame 100", 100, 0, 4, 0, 0, 0, 0, 10, 0},
      {"an empty camera range does not apply", 50, 0, 4, 0, 0, 6, 6, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open({{"SEQUENCE", "f%d.qel;0-100"}, {"SYNCCAMERAS", nullptr}});
    ASSERT_EQ(This->SynchronizeCameras, 1);
    This->MaxCamera = 10;
    This->Camera = 1;
    This->SubCamera = 0;
    This->CameraSyncFrom = c.syncFrom;
    This->CameraSyncTo = c.syncTo;
    This->InterpolateCameras = c.interpolate;
    This->MaxSubCamera = c.maxSub;
    This->LoopCameras = c.loopCameras;
    This->LoopSequence = c.loopSequence;
    This->list[1].nr = c.frame;
    Place(This->list1[1], CubeFrame(1));
    SwapScenes(This);
    EXPECT_EQ(This->Camera, c.camera);
    EXPECT_EQ(This->SubCamera, c.sub);
    NPP_Destroy(npp(), nullptr);
    This = nullptr;
  }
}

// ---- Nothing points into a frame that has gone ------------------------------------------------

namespace {

// A Transform start with a translation (0, 0, 0).
qelwrite::Transform Moving() {
  qelwrite::Transform t;
  t.translation = qelwrite::Vec3{0, 0, 0};
  return t;
}

// A frame with what the engine keeps pointers to: a named and an unnamed camera, text lines,
// an anchor and a time sensor (number 1) that drives a Transform.
std::string RichFrame(const char* name, float x) {
  qelwrite::SceneWriter w;
  w.Header();
  w.CameraName(name);
  qelwrite::Camera c;
  c.position = {x, 0, 10};
  w.Camera(c);
  c.position = {x, 1, 10};
  w.CameraName("");
  w.Camera(c);
  w.TextLine(name);
  w.TextLine("below", true);
  w.Anchor("link.html", "frame");
  w.Cube(1, 1, 1);
  w.AnchorEnd();
  w.AsciiText(1.2f, 0, 0.5f, 0);
  qelwrite::TransformFields t = w.Transform(Moving());
  w.Cube(1, 1, 1);
  w.TransformEnd();
  const qelwrite::Key keys[] = {{0, {0, 0, 0}}, {1, {x, 0, 0}}};
  size_t interpolator = w.Interpolator(true, t.translation, keys);
  const size_t drives[] = {interpolator};
  w.TimeSensor(1, true, drives, 2.0f);
  return w.str();
}

// A mapping of its own, outside the arena: unmapped, any later read of it faults.
struct OwnMapping {
  char* p = nullptr;
  size_t size = 0;
  explicit OwnMapping(const std::string& doc) : size(doc.size()) {
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    p = static_cast<char*>(m);
    memcpy(p, doc.data(), size);
  }
  void Unmap() {
    if (p) munmap(p, size);
  }
  bool Holds(const void* q) const {
    auto a = reinterpret_cast<uintptr_t>(q), lo = reinterpret_cast<uintptr_t>(p);
    return q && a >= lo && a < lo + size;
  }
};

}  // namespace

TEST_F(SequenceTest, ASwapLeavesNothingInTheFrameThatWent) {
  Open({{"SEQUENCE", "f%d.qel;1-2"}});
  WNDPROP* t = This->WndProp;
  This->Pick.active = 1;  // anchors are kept by picking walks
  qelwrite::SceneWriter main;
  main.Header();
  qelwrite::Camera c0;
  main.Camera(c0);
  Place(This->list[0], main.str());

  OwnMapping old(RichFrame("old", 1));
  ASSERT_NE(old.p, nullptr);
  SceneBuffer& shown = This->list[1];  // the entry keeps its template and range
  shown.start = old.p;
  shown.size = shown.allocated = int(old.size);
  This->Anchor = 0;
  Walk();
  ASSERT_EQ(This->MaxCamera, 3);
  EXPECT_STREQ(This->Cameras[2].name, "old");
  EXPECT_STREQ(This->Cameras[3].name, "");
  EXPECT_TRUE(old.Holds(This->Cameras[3].Position)) << "the unnamed camera is registered";
  EXPECT_TRUE(old.Holds(This->Anchors[0].url));
  EXPECT_TRUE(old.Holds(t->asciiText));
  ASSERT_EQ(This->MaxTimeSensor, 2);
  EXPECT_TRUE(old.Holds(This->TimeSensor[1].forwards));

  SequenceFirstFrame(This);
  EXPECT_THAT(Requested(), ElementsAre("f1.qel"));
  ArriveAndSwap(RichFrame("new", 2));
  old.Unmap();
  char* frame = This->list[1].start;
  ASSERT_NE(frame, nullptr);

  for (int i = 0; i <= CameraLimit(This); i++) {
    const CameraEntry& e = This->Cameras[i];
    for (const void* p : {static_cast<const void*>(e.name), static_cast<const void*>(e.Position),
                          static_cast<const void*>(e.Orient), static_cast<const void*>(e.perspective),
                          static_cast<const void*>(e.focalDistance), static_cast<const void*>(e.height)})
      EXPECT_FALSE(old.Holds(p)) << "camera " << i;
  }
  for (const AnchorEntry& a : This->Anchors) EXPECT_FALSE(old.Holds(a.url) || old.Holds(a.target));
  for (const TimeSensorEntry& s : This->TimeSensor)
    EXPECT_FALSE(old.Holds(s.head) || old.Holds(s.forwards));
  EXPECT_EQ(This->MaxTimeSensor, 0) << "sensor 1 goes, and nothing below it was registered";
  EXPECT_FALSE(old.Holds(t->asciiText) || old.Holds(t->appendText[0]) ||
               old.Holds(t->cameraName) || old.Holds(t->Head) || old.Holds(t->CurrentMatrix) ||
               old.Holds(t->CurrentMaterial) || old.Holds(t->resume[1]));

  // What follows those pointers runs over the gone frame without touching it.
  ViewCameraName(This, "none of them");
  UpdateInterpolatorsAt(This, SENSOR_TICK, 1.0);

  // The next walk registers the new frame's cameras and sensor under the same numbers.
  This->Anchor = 0;
  Walk();
  EXPECT_EQ(This->MaxCamera, 3);
  EXPECT_STREQ(This->Cameras[2].name, "new");
  EXPECT_GE(reinterpret_cast<char*>(This->Cameras[3].Position), frame);
  EXPECT_LT(reinterpret_cast<char*>(This->Cameras[3].Position), frame + This->list[1].size);
  EXPECT_EQ(This->MaxTimeSensor, 2);
  EXPECT_GE(reinterpret_cast<char*>(This->TimeSensor[1].forwards), frame);
  EXPECT_LT(reinterpret_cast<char*>(This->TimeSensor[1].forwards), frame + This->list[1].size);
  EXPECT_STREQ(This->Anchors[0].url, "link.html");
  EXPECT_STREQ(t->asciiText, "new");
}
