// Time sensors and interpolators over documents made by the scene writer, without X and on
// a clock the test sets: registration, the four modes, cycle ends and wraps, the key
// evaluation for positions and rotations, and documents whose offsets point anywhere, of
// which nothing may be written but the checked target words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../sequence/sequencetest.h"
#include "npdraw.h"
#include "nptimesensor.h"
#include "qelwrite.h"
#include "symqel.h"

using ::testing::HasSubstr;

namespace {

using Keys = std::vector<qelwrite::Key>;

// A Header, one Transform around a cube, and the interpolators of one sensor, each driving
// the translation (g = 3) or the rotation (g = 4) of that Transform.
struct Animated {
  std::string doc;
  size_t translation = 0, rotation = 0;  // byte offsets of the Transform's fields
};

Animated OneSensor(uint8_t number, bool loop, float interval, const Keys& moves,
                   const Keys& turns = {}) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Transform t;
  t.translation = qelwrite::Vec3{0, 0, 0};
  t.rotation = qelwrite::Vec4{0, 0, 1, 0};
  qelwrite::TransformFields f = w.Transform(t);
  w.Cube(1, 1, 1);
  w.TransformEnd();
  std::vector<size_t> drives;
  if (!moves.empty()) drives.push_back(w.Interpolator(true, f.translation, moves));
  if (!turns.empty()) drives.push_back(w.Interpolator(false, f.rotation, turns));
  w.TimeSensor(number, loop, drives, interval);
  return {w.str(), f.translation, f.rotation};
}

const Keys kZeroToTen = {{0, {0, 0, 0}}, {1, {10, 0, 0}}};

class TimeSensorTest : public SequenceTest {
 protected:
  // A scene instance showing `doc`, walked once so that its sensors are registered.
  void Show(const std::string& doc) {
    New();
    Place(This->list[0], doc);
    Walk();
  }
  std::vector<float> At(size_t offset, int count) {
    return FloatsAt(This->list[0].start, offset, count);
  }
  // Runs (mode, time) pairs.
  void Run(const std::vector<std::pair<int, double>>& steps) {
    for (auto [mode, now] : steps) UpdateInterpolatorsAt(This, mode, now);
  }
};

void ExpectFloats(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-5) << "component " << i;
}

}  // namespace

// ---- Registration -------------------------------------------------------------------------

TEST_F(TimeSensorTest, ASensorRegistersOnce) {
  Animated a = OneSensor(0, true, 4.0f, kZeroToTen);
  Show(a.doc);
  ASSERT_EQ(This->MaxTimeSensor, 1);
  const TimeSensorEntry& t = This->TimeSensor[0];
  EXPECT_EQ(t.head, This->list[0].start);
  EXPECT_EQ(t.cycleInterval, 4.0f);
  EXPECT_EQ(t.loop, 1);
  EXPECT_EQ(t.enabled, 0);
  EXPECT_EQ(This->InterpolatorTransform, 0) << "walking registers, it does not animate";
  This->TimeSensor[0].fraction = 0.5f;
  This->TimeSensor[0].enabled = 1;
  Walk();
  EXPECT_EQ(This->TimeSensor[0].fraction, 0.5f) << "a second walk registers nothing";
  EXPECT_EQ(This->TimeSensor[0].enabled, 1);
}

// Records numbered 3 then 1: sensor 1 is never taken, and its interpolator never written.
TEST_F(TimeSensorTest, SensorsThreeThenOne) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Transform t;
  t.translation = qelwrite::Vec3{0, 0, 0};
  qelwrite::TransformFields three = w.Transform(t);
  w.TransformEnd();
  qelwrite::TransformFields one = w.Transform(t);
  w.TransformEnd();
  const size_t d3[] = {w.Interpolator(true, three.translation, kZeroToTen)};
  const size_t d1[] = {w.Interpolator(true, one.translation, kZeroToTen)};
  w.TimeSensor(3, false, d3, 1.0f);
  w.TimeSensor(1, false, d1, 1.0f);
  Show(w.str());
  EXPECT_EQ(This->MaxTimeSensor, 4);
  EXPECT_NE(This->TimeSensor[3].head, nullptr);
  EXPECT_EQ(This->TimeSensor[1].head, nullptr);
  Run({{SENSOR_PLAY, 10}, {SENSOR_TICK, 10.5}});
  ExpectFloats(At(three.translation, 3), {5, 0, 0});
  ExpectFloats(At(one.translation, 3), {0, 0, 0});
}

// A graphics-pipe child walks the shared record but registers nothing in it.
TEST_F(TimeSensorTest, APipeChildRegistersNothing) {
  New();
  Place(This->list[0], OneSensor(0, true, 1.0f, kZeroToTen).doc);
  This->Inline.forked = 1;
  Walk();
  EXPECT_EQ(This->MaxTimeSensor, 0);
  This->Inline.forked = 0;
}

// ---- Clocks and keys ------------------------------------------------------------------------

TEST_F(TimeSensorTest, ClocksAndKeys) {
  struct Case {
    const char* name;
    bool loop;
    float interval;
    Keys moves;
    std::vector<std::pair<int, double>> steps;
    float fraction;
    int enabled, cycleTime;
    std::vector<float> value;
  } cases[] = {
      {"interval 4 s, 2 s after play", false, 4, kZeroToTen,
       {{SENSOR_PLAY, 10}, {SENSOR_TICK, 12}}, 0.5f, 1, 10, {5, 0, 0}},
      {"interval 4 s, 5 s after play: the end, disabled", false, 4, kZeroToTen,
       {{SENSOR_PLAY, 10}, {SENSOR_TICK, 15}}, 1.0f, 0, 10, {10, 0, 0}},
      {"looping at 1.25 goes on at 0.25, re-based", true, 4, kZeroToTen,
       {{SENSOR_PLAY, 10}, {SENSOR_TICK, 15}}, 0.25f, 1, 14, {2.5f, 0, 0}},
      {"after the wrap the cycle runs from the new base", true, 4, kZeroToTen,
       {{SENSOR_PLAY, 10}, {SENSOR_TICK, 15}, {SENSOR_TICK, 16}}, 0.5f, 1, 14, {5, 0, 0}},
      {"keys 0 and 1 at 0.3", false, 10, kZeroToTen,
       {{SENSOR_PLAY, 0}, {SENSOR_TICK, 3}}, 0.3f, 1, 0, {3, 0, 0}},
      {"before the first key: its values", false, 10, {{0.2f, {1, 2, 3}}, {0.8f, {4, 5, 6}}},
       {{SENSOR_PLAY, 0}, {SENSOR_TICK, 1}}, 0.1f, 1, 0, {1, 2, 3}},
      {"beyond the last key: its values", false, 10, {{0.2f, {1, 2, 3}}, {0.8f, {4, 5, 6}}},
       {{SENSOR_PLAY, 0}, {SENSOR_TICK, 9}}, 0.9f, 1, 0, {4, 5, 6}},
      {"between keys, component by component", false, 10,
       {{0.2f, {1, 2, 3}}, {0.8f, {4, 5, 6}}},
       {{SENSOR_PLAY, 0}, {SENSOR_TICK, 5}}, 0.5f, 1, 0, {2.5f, 3.5f, 4.5f}},
      {"three keys: the pair around the fraction", false, 10,
       {{0, {0, 0, 0}}, {0.5f, {10, 0, 0}}, {1, {10, 20, 0}}},
       {{SENSOR_PLAY, 0}, {SENSOR_TICK, 7.5}}, 0.75f, 1, 0, {10, 10, 0}},
      {"one key always", false, 10, {{0.5f, {7, 8, 9}}},
       {{SENSOR_PLAY, 0}, {SENSOR_TICK, 9}}, 0.9f, 1, 0, {7, 8, 9}},
      {"reset at 2.7 s with fraction 0: the cycle starts at 2", false, 4, kZeroToTen,
       {{SENSOR_RESET, 2.7}}, 0.0f, 0, 2, {0, 0, 0}},
      {"and the next tick stands 0.7 s into it", false, 4, kZeroToTen,
       {{SENSOR_RESET, 2.7}, {SENSOR_TICK, 2.7}}, 0.175f, 0, 2, {1.75f, 0, 0}},
      {"a stopped sensor is ticked all the same", false, 4, kZeroToTen,
       {{SENSOR_PLAY, 10}, {SENSOR_STOP, 11}, {SENSOR_TICK, 12}}, 0.5f, 0, 10, {5, 0, 0}},
      {"play keeps the fraction: the cycle is re-based", false, 4, kZeroToTen,
       {{SENSOR_PLAY, 10}, {SENSOR_TICK, 12}, {SENSOR_STOP, 12}, {SENSOR_PLAY, 20},
        {SENSOR_TICK, 20}},
       0.5f, 1, 18, {5, 0, 0}},
      {"interval 0 keeps the fraction", false, 0, kZeroToTen,
       {{SENSOR_PLAY, 10}, {SENSOR_TICK, 50}}, 0.0f, 1, 10, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Animated a = OneSensor(0, c.loop, c.interval, c.moves);
    Show(a.doc);
    Run(c.steps);
    const TimeSensorEntry& t = This->TimeSensor[0];
    EXPECT_FLOAT_EQ(t.fraction, c.fraction);
    EXPECT_EQ(t.enabled, c.enabled);
    EXPECT_EQ(t.cycleTime, c.cycleTime);
    ExpectFloats(At(a.translation, 3), c.value);
    EXPECT_EQ(This->InterpolatorTransform, 1);
    NPP_Destroy(npp(), nullptr);
    This = nullptr;
  }
}

// Rotations (g = 4): axis and angle interpolated component by component.
TEST_F(TimeSensorTest, RotationKeys) {
  Animated a = OneSensor(0, false, 2.0f, {}, {{0, {0, 0, 1, 0}}, {1, {1, 0, 0, 2}}});
  Show(a.doc);
  Run({{SENSOR_PLAY, 4}, {SENSOR_TICK, 5}});
  ExpectFloats(At(a.rotation, 4), {0.5f, 0, 0.5f, 1});
  ExpectFloats(At(a.translation, 3), {0, 0, 0});
}

// Stop disables sensor 0 only, writes nothing and asks for no picture; the other modes ask
// for one.
TEST_F(TimeSensorTest, StopActsOnSensorZeroOnly) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Transform tr;
  tr.translation = qelwrite::Vec3{0, 0, 0};
  qelwrite::TransformFields f = w.Transform(tr);
  w.TransformEnd();
  const size_t d[] = {w.Interpolator(true, f.translation, kZeroToTen)};
  w.TimeSensor(0, true, d, 4.0f);
  w.TimeSensor(1, true, d, 4.0f);
  Show(w.str());
  UseTimers();
  Run({{SENSOR_PLAY, 10}, {SENSOR_TICK, 11}});
  EXPECT_NE(This->DelayedRedrawTimer, 0u);
  XtRemoveTimeOut(This->DelayedRedrawTimer);
  This->DelayedRedrawTimer = 0;
  const std::vector<float> before = At(f.translation, 3);
  UpdateInterpolatorsAt(This, SENSOR_STOP, 13);
  EXPECT_EQ(This->TimeSensor[0].enabled, 0);
  EXPECT_EQ(This->TimeSensor[1].enabled, 1);
  EXPECT_EQ(This->TimeSensor[1].fraction, 0.25f);
  EXPECT_EQ(At(f.translation, 3), before);
  EXPECT_EQ(This->DelayedRedrawTimer, 0u);
}

// Reset and play on a document without sensors still switch the Transforms on.
TEST_F(TimeSensorTest, EveryCallSwitchesToTransforms) {
  for (int mode : {SENSOR_TICK, SENSOR_RESET, SENSOR_STOP, SENSOR_PLAY}) {
    SCOPED_TRACE(mode);
    Show(CubeFrame(1));
    EXPECT_EQ(This->InterpolatorTransform, 0);
    UpdateInterpolatorsAt(This, mode, 1);
    EXPECT_EQ(This->InterpolatorTransform, 1);
    NPP_Destroy(npp(), nullptr);
    This = nullptr;
  }
}

// ---- Offsets that point anywhere --------------------------------------------------------------

namespace {

// The records of a hostile document: what a producer may write, offsets from the Header at 0.
struct Hostile {
  const char* name;
  // Builds the document; `cut` > 0: the bytes from there on have arrived but are not
  // converted yet.
  std::function<std::string(size_t* cut)> make;
  bool registers;  // the sensor registers (its own record is sound)
};

// An Interpolator record of width 3: n, target, three unread words, keys.
size_t RawInterpolator(qelwrite::SceneWriter& w, int32_t n, int32_t target,
                       std::initializer_list<float> keys, uint8_t topology = 0) {
  qelwrite::Words p;
  p.i(n).i(target).f(0).f(0).f(0);
  for (float k : keys) p.f(k);
  return w.Record(QEL_INTERPOLATOR, topology, 0, 0, p);
}

// A TimeSensor record (sensor 0, looping, interval 1 s); its count word is the number of
// offsets unless given.
size_t RawSensor(qelwrite::SceneWriter& w, std::initializer_list<int32_t> offsets,
                 std::optional<int32_t> count = std::nullopt) {
  qelwrite::Words p;
  p.i(count ? *count : int32_t(offsets.size()));
  for (int32_t o : offsets) p.i(o);
  p.i(0).f(1.0f);
  return w.Record(QEL_TIMESENSOR, 0, 1, 0, p);
}

// A Header, a Transform with a translation (its words at byte 16), a cube and the end.
size_t Base(qelwrite::SceneWriter& w) {
  w.Header();
  qelwrite::Transform t;
  t.translation = qelwrite::Vec3{0, 0, 0};
  size_t words = w.Transform(t).translation;
  w.Cube(1, 1, 1);
  w.TransformEnd();
  return words;
}

#define KEYS 0, 0, 0, 0, 1, 9, 9, 9

const Hostile kHostile[] = {
    {"a count beyond the record",
     [](size_t*) {
       qelwrite::SceneWriter w;
       Base(w);
       RawSensor(w, {8}, 0x7fffffff);
       return w.str();
     },
     false},
    {"a negative count",
     [](size_t*) {
       qelwrite::SceneWriter w;
       Base(w);
       RawSensor(w, {8}, -1);
       return w.str();
     },
     false},
    {"an offset beyond the buffer",
     [](size_t*) {
       qelwrite::SceneWriter w;
       int32_t target = int32_t(Base(w));
       RawInterpolator(w, 0, target, {KEYS});
       RawSensor(w, {1 << 30});
       return w.str();
     },
     true},
    {"a negative offset",
     [](size_t*) {
       qelwrite::SceneWriter w;
       int32_t target = int32_t(Base(w));
       RawInterpolator(w, 0, target, {KEYS});
       RawSensor(w, {-64});
       return w.str();
     },
     true},
    {"an offset inside the Interpolator record",
     [](size_t*) {
       qelwrite::SceneWriter w;
       int32_t target = int32_t(Base(w));
       int32_t at = int32_t(RawInterpolator(w, 0, target, {KEYS}));
       RawSensor(w, {at + 4});
       return w.str();
     },
     true},
    {"an offset at a record of another type",
     [](size_t*) {
       qelwrite::SceneWriter w;
       int32_t target = int32_t(Base(w));
       RawInterpolator(w, 0, target, {KEYS});
       int32_t cube = int32_t(w.Cube(1, 2, 3));
       RawSensor(w, {cube});
       return w.str();
     },
     true},
    {"an Interpolator record not yet converted",
     [](size_t* cut) {
       qelwrite::SceneWriter w;
       int32_t target = int32_t(Base(w));
       int32_t sensorAt = int32_t(w.data().size());
       int32_t at = sensorAt + 8 + 16;  // right after the sensor's record
       RawSensor(w, {at});
       *cut = size_t(at);
       RawInterpolator(w, 0, target, {KEYS});
       return w.str();
     },
     true},
    {"a target in a cube",
     [](size_t*) {
       qelwrite::SceneWriter w;
       Base(w);
       int32_t cube = int32_t(w.Cube(1, 2, 3));
       int32_t at = int32_t(RawInterpolator(w, 0, cube + 8, {KEYS}));
       RawSensor(w, {at});
       return w.str();
     },
     true},
    {"a target across the Transform's end",
     [](size_t*) {
       qelwrite::SceneWriter w;
       int32_t target = int32_t(Base(w));
       int32_t at = int32_t(RawInterpolator(w, 0, target + 4, {KEYS}));
       RawSensor(w, {at});
       return w.str();
     },
     true},
    {"a target in the Transform's header",
     [](size_t*) {
       qelwrite::SceneWriter w;
       int32_t target = int32_t(Base(w));
       int32_t at = int32_t(RawInterpolator(w, 0, target - 8, {KEYS}));
       RawSensor(w, {at});
       return w.str();
     },
     true},
    {"a target beyond the buffer",
     [](size_t*) {
       qelwrite::SceneWriter w;
       Base(w);
       int32_t at = int32_t(RawInterpolator(w, 0, 0x7ffffff0, {KEYS}));
       RawSensor(w, {at});
       return w.str();
     },
     true},
    {"keys that start beyond the record",
     [](size_t*) {
       qelwrite::SceneWriter w;
       int32_t target = int32_t(Base(w));
       int32_t at = int32_t(RawInterpolator(w, 1000, target, {KEYS}));
       RawSensor(w, {at});
       return w.str();
     },
     true},
    {"key times that are no numbers",
     [](size_t*) {
       qelwrite::SceneWriter w;
       int32_t target = int32_t(Base(w));
       int32_t at = int32_t(RawInterpolator(w, 0, target, {NAN, 1, 1, 1, 0.5f, 2, 2, 2, NAN, 3, 3, 3}));
       RawSensor(w, {at});
       return w.str();
     },
     true},
    {"values that are no numbers",
     [](size_t*) {
       qelwrite::SceneWriter w;
       int32_t target = int32_t(Base(w));
       int32_t at = int32_t(RawInterpolator(w, 0, target, {0, NAN, 0, 0, 1, 9, 9, 9}));
       RawSensor(w, {at});
       return w.str();
     },
     true},
};

}  // namespace

// Nothing but a checked target is ever written: every byte of the document stays as it was,
// and each refused sensor says so once, however often it is ticked.
TEST_F(TimeSensorTest, HostileOffsetsWriteNothing) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.name);
    size_t cut = 0;
    const std::string doc = h.make(&cut);
    New();
    SceneBuffer& b = This->list[0];
    Place(b, doc);
    Walk();
    if (cut) {
      memcpy(b.start + cut, doc.data() + cut, doc.size() - cut);
      b.converted = int(cut);
    }
    EXPECT_EQ(This->MaxTimeSensor, h.registers ? 1 : 0);
    const std::string before(b.start, size_t(b.size));
    testing::internal::CaptureStderr();
    Run({{SENSOR_PLAY, 1}, {SENSOR_TICK, 1.5}, {SENSOR_TICK, 1.7}, {SENSOR_RESET, 2}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::string(b.start, size_t(b.size)) == before) << "the document changed";
    size_t lines = 0;
    for (size_t at = err.find("Quelmar: time sensor 0"); at != std::string::npos;
         at = err.find("Quelmar: time sensor 0", at + 1))
      lines++;
    EXPECT_EQ(lines, h.registers ? 1u : 0u) << err;
    NPP_Destroy(npp(), nullptr);
    This = nullptr;
  }
}

// The sound counterpart of the table: the same records with good offsets write the target.
TEST_F(TimeSensorTest, TheSoundDocumentWritesItsTarget) {
  qelwrite::SceneWriter w;
  int32_t target = int32_t(Base(w));
  int32_t at = int32_t(RawInterpolator(w, 0, target, {KEYS}));
  RawSensor(w, {at});
  Show(w.str());
  testing::internal::CaptureStderr();
  Run({{SENSOR_PLAY, 1}, {SENSOR_TICK, 1.5}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ExpectFloats(At(size_t(target), 3), {4.5f, 4.5f, 4.5f});
}

// A frame whose own Header is missing: its sensor's offsets would count from the document's
// Header, in another buffer. It is refused, and the document is not written.
TEST_F(TimeSensorTest, ASensorWhoseHeaderLiesInAnotherScene) {
  New();
  qelwrite::SceneWriter doc;
  int32_t target = int32_t(Base(doc));
  int32_t at = int32_t(RawInterpolator(doc, 0, target, {KEYS}));
  Place(This->list[0], doc.str());
  qelwrite::SceneWriter frame;  // its offset names the document's interpolator
  frame.Cube(1, 1, 1);
  RawSensor(frame, {at});
  This->SceneCount = 2;
  Place(This->list[1], frame.str());
  Walk();
  ASSERT_EQ(This->MaxTimeSensor, 1);
  EXPECT_EQ(This->TimeSensor[0].head, This->list[0].start);
  const std::string before(This->list[0].start, size_t(This->list[0].size));
  testing::internal::CaptureStderr();
  Run({{SENSOR_PLAY, 1}, {SENSOR_TICK, 1.5}});
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Quelmar: time sensor 0"));
  EXPECT_TRUE(std::string(This->list[0].start, size_t(This->list[0].size)) == before);
}
