// Applying received messages: what each code writes into the instance, the range checks that
// make a message write nothing, that no applier sends (the home view's marked poses apart),
// and the redraw handler's sending of the current tool's marked poses.
// clang-format off
#include "remotetest.h"  // GoogleTest before the X headers
// clang-format on

#include <arpa/inet.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "GLquat.h"
#include "npdraw.h"
#include "npdrawanno.h"
#include "npdrawcb.h"
#include "remote.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Comparing bit patterns lets a NaN equal itself and tells -0 from 0, which a float comparison
// would not.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

void ExpectQuat(const RotationRecord& r, std::initializer_list<float> q) {
  ASSERT_EQ(q.size(), 4u);
  const float* want = q.begin();
  for (int k = 0; k < 4; k++) EXPECT_EQ(Bits(r.quat.current[k]), Bits(want[k])) << k;
  // The expected matrix comes from the same build_rotmatrix, so memcmp can demand exact equality.
  // An applier that stored the quaternion but kept the old matrix fails here.
  float mat[4][4];
  build_rotmatrix(mat, r.quat.current);
  EXPECT_EQ(memcmp(mat, r.mat, sizeof mat), 0) << "the matrix is rebuilt from the quaternion";
  EXPECT_EQ(r.update, 0) << "a received pose is not marked for sending";
}

// The instance record without the per-connection receive and send buffers, which receiving
// any message changes, and the label table.
struct Snapshot {
  Bytes before, after;
  QELX_NPDRAW_OVERLAY_INFO labels;
  static constexpr size_t kLinks = offsetof(PluginInstance, Remote.Link);
  static constexpr size_t kLinksEnd = kLinks + sizeof(RemoteLink) * REMOTE_LINKS;

  // Copies the record byte for byte, so it must be taken after the setup and the connection, which
  // write to the record themselves. From then on any difference stems from the message.
  explicit Snapshot(const PluginInstance* This) : labels(qelxTheOverlayInfo) {
    auto* p = reinterpret_cast<const uint8_t*>(This);
    before.assign(p, p + sizeof(PluginInstance));
  }
  // The first byte offset outside the links that differs, or -1.
  long FirstChange(const PluginInstance* This) const {
    auto* p = reinterpret_cast<const uint8_t*>(This);
    for (size_t i = 0; i < sizeof(PluginInstance); i++) {
      // The jump over the links may land exactly on the end of the record, so the next line checks
      // the bound again before it reads a byte.
      if (i == kLinks) i = kLinksEnd;
      if (i < sizeof(PluginInstance) && p[i] != before[i]) return long(i);
    }
    return -1;
  }
  // The label table is global to the process and not part of the instance, so FirstChange cannot
  // see a write to it.
  bool LabelsUnchanged() const {
    return memcmp(&labels, &qelxTheOverlayInfo, sizeof labels) == 0;
  }
};

class ApplyTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    AllowHosts({"localhost"});
  }
};

// Returns a reference so that the same lookup serves to preset a field and to check it. An unknown
// code fails the test and yields a dummy, since a reference has to refer to something.
int& Field(PluginInstance* p, int code) {
  switch (code) {
    case RC_TOGGLE_LIGHTING: return p->Lighting;
    case RC_TOGGLE_HEAD_LIGHT: return p->HeadLight;
    case RC_HEAD_LIGHT_INTENSITY: return p->HeadLightIntensity;
    case RC_TOGGLE_SCENE_LIGHT: return p->SceneLight;
    case RC_SCENE_LIGHT_INTENSITY: return p->SceneLightIntensity;
    case RC_TOGGLE_AMBIENT_LIGHT: return p->AmbientLight;
    case RC_AMBIENT_LIGHT_INTENSITY: return p->AmbientLightIntensity;
    case RC_LOOP_CAMERAS: return p->LoopCameras;
    case RC_INTERPOLATE_CAMERAS: return p->InterpolateCameras;
    case RC_TOGGLE_BACKGROUND: return p->Background;
    case RC_BACKGROUND_INTENSITY: return p->BackgroundIntensity;
    case RC_TOGGLE_COMPLEXITY: return p->con.reduce_complexity;
    case RC_TOGGLE_FORCE_SPEED: return p->con.force_speed;
    case RC_TOGGLE_SPECULAR_LIGHT: return p->SpecularLight;
    case RC_SPECULAR_LIGHT_INTENSITY: return p->SpecularLightIntensity;
    default: break;
  }
  static int none;
  ADD_FAILURE() << "no field for code " << code;
  return none;
}

// The switch that an intensity's redraw depends on, or nullptr.
int* SwitchOf(PluginInstance* p, int code) {
  switch (code) {
    case RC_HEAD_LIGHT_INTENSITY: return &p->HeadLight;
    case RC_SCENE_LIGHT_INTENSITY: return &p->SceneLight;
    case RC_AMBIENT_LIGHT_INTENSITY: return &p->AmbientLight;
    case RC_BACKGROUND_INTENSITY: return &p->Background;
    case RC_SPECULAR_LIGHT_INTENSITY: return &p->SpecularLight;
    default: return nullptr;
  }
}

// Codes whose payload is one integer. Each needs a case in Field, otherwise its entry in
// ApplyTable fails with "no field for code".
constexpr int kIntCodes[] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 26, 28, 29, 30};

struct Case {
  const char* name;
  Bytes msg;
  std::function<void(PluginInstance*)> setup;  // may be null
  // Null: the message writes nothing at all. Otherwise what it must have written.
  std::function<void(PluginInstance*)> check;
  // Looked at only when check is set. For a message that must write nothing, the snapshot covers
  // it already: DelayedRedrawTimer lies in the record, so a requested redraw would show as a
  // changed byte.
  bool redraw = true;  // a redraw is requested
};

std::vector<Case> PoseCases(XtAppContext app) {
  // Turns on all four animations, so that stopped can tell which ones a received pose ends. The
  // timer is set 100 seconds ahead so that it does not fire during the case; only the applier can
  // clear it.
  auto spinning = [app](PluginInstance* p) {
    p->AnimateObject = p->AnimateCamera = p->AnimateFocal = p->AnimateWalk = 1;
    // A spin step already pending is removed too.
    p->AnimateObjectTimer = XtAppAddTimeOut(app, 100000, AnimateObject, p);
  };
  auto stopped = [](PluginInstance* p) {
    EXPECT_EQ(p->AnimateObject, 0);
    EXPECT_EQ(p->AnimateCamera, 0);
    EXPECT_EQ(p->AnimateFocal, 0);
    EXPECT_EQ(p->AnimateObjectTimer, 0u);
    EXPECT_EQ(p->AnimateWalk, 1) << "walking goes on";
  };
  std::vector<Case> cases = {
      {"object rotation of tool 2.9 goes to tool 2", RawMsg(1, FloatWords({0.1f, 0.2f, 0.3f, 0.9f, 2.9f})),
       spinning,
       [=](PluginInstance* p) {
         // The tool number travels as the fifth float and is cut toward zero, so 2.9 selects
         // record 2.
         ExpectQuat(p->Rotation.Object[2], {0.1f, 0.2f, 0.3f, 0.9f});
         stopped(p);
       }},
      {"object rotation of the last tool", RawMsg(1, FloatWords({0, 1, 0, 0, 38})), nullptr,
       [](PluginInstance* p) { ExpectQuat(p->Rotation.Object[38], {0, 1, 0, 0}); }},
      {"tool -0.9 truncates to tool 0", RawMsg(1, FloatWords({0, 0, 1, 0, -0.9f})), nullptr,
       [](PluginInstance* p) { ExpectQuat(p->Rotation.Object[0], {0, 0, 1, 0}); }},
      {"a NaN component arrives with its bits",
       RawMsg(1, BitWords({0x7fa00001u, 0, 0, Bits(1), Bits(4)})), nullptr,
       [](PluginInstance* p) {
         // An ordinary comparison fails for every NaN, so the bits are compared. The quiet bit
         // 0x00400000 is clear in this value, and arithmetic on the way could set it; the
         // components have to be copied unprocessed.
         EXPECT_EQ(Bits(p->Rotation.Object[4].quat.current[0]), 0x7fa00001u);
       }},
      {"camera rotation goes to record 0", RawMsg(2, FloatWords({0.5f, 0.5f, 0.5f, 0.5f})),
       spinning,
       [=](PluginInstance* p) {
         ExpectQuat(p->Rotation.Camera[0], {0.5f, 0.5f, 0.5f, 0.5f});
         stopped(p);
       }},
      {"focal rotation goes to record 0", RawMsg(3, FloatWords({-0.5f, 0, 0, 0.75f})), spinning,
       [=](PluginInstance* p) {
         ExpectQuat(p->Rotation.Focal[0], {-0.5f, 0, 0, 0.75f});
         stopped(p);
       }},
      {"translation of tool 3", RawMsg(4, FloatWords({1.5f, -2, 1e-3f, 3})), spinning,
       [=](PluginInstance* p) {
         const TranslationRecord& t = p->Translation.Object[3];
         EXPECT_EQ(Bits(t.x), Bits(1.5f));
         EXPECT_EQ(Bits(t.y), Bits(-2.0f));
         EXPECT_EQ(Bits(t.z), Bits(1e-3f));
         EXPECT_EQ(t.update, 0);
         stopped(p);
       }},
      {"a short translation payload reads zeros: tool 0, z 0", RawMsg(4, FloatWords({7, 8})),
       [](PluginInstance* p) { p->Translation.Object[0].z = 5; },
       [](PluginInstance* p) {
         // The payload holds two of the four words. The missing z and tool number read as 0, which
         // selects record 0, and z was preset to 5 so that the zero is seen to be written.
         const TranslationRecord& t = p->Translation.Object[0];
         EXPECT_EQ(t.x, 7.0f);
         EXPECT_EQ(t.y, 8.0f);
         EXPECT_EQ(t.z, 0.0f);
       }},
      {"scale of tool 1", RawMsg(5, FloatWords({2.5f, 1})), spinning,
       [=](PluginInstance* p) {
         EXPECT_EQ(p->Scale.Object[1].value, 2.5f);
         EXPECT_EQ(p->Scale.Object[1].update, 0);
         stopped(p);
       }},
  };
  // Tool numbers outside 0..38, checked while they are floats: nothing is written.
  struct BadTool {
    int code;
    // Values above -1 and below 39 are valid: -0.9 truncates to tool 0 and is accepted above,
    // while 39.5 would give 39, one past the last record. NaN, the infinities and 2147483648 do
    // not fit an int, so converting them before the check would be undefined.
    float tool;
  } bad[] = {{1, 39},    {1, -1},   {1, kNaN}, {1, kInf}, {1, -kInf}, {1, 1e10f},
             {1, -1e10f}, {4, 39.5f}, {4, kNaN}, {5, -1.5f}, {5, kNaN}, {5, 2147483648.0f}};
  for (auto& b : bad) {
    // Number of floats ahead of the tool number: four for a rotation, three for a translation, one
    // for a scale. They are filled with a harmless 0.25, so only the tool number can be the reason
    // for a refusal.
    int words = b.code == 1 ? 4 : b.code == 4 ? 3 : 1;
    Bytes payload;
    for (int k = 0; k < words; k++) {
      Bytes w = FloatWords({0.25f});
      payload.insert(payload.end(), w.begin(), w.end());
    }
    Bytes t = FloatWords({b.tool});
    payload.insert(payload.end(), t.begin(), t.end());
    cases.push_back({"a tool out of range", RawMsg(uint8_t(b.code), payload), nullptr, nullptr});
  }
  return cases;
}

std::vector<Case> CommandCases() {
  // The arguments are camera, last camera, flight step, number of steps and interpolation. From
  // (1, 3, 1, 4, 1) the next step is camera 1, step 2. From (1, 3, 3, 4, 1) step 4 would reach the
  // count, so the flight goes on to camera 2, step 0.
  auto cameras = [](int camera, int max, int sub = 0, int maxSub = 0, int interpolate = 0) {
    return [=](PluginInstance* p) {
      p->Camera = camera;
      p->MaxCamera = max;
      p->SubCamera = sub;
      p->MaxSubCamera = maxSub;
      p->InterpolateCameras = interpolate;
    };
  };
  // A requested camera is limited twice: 9 with a last camera of 3 gives 3, and 5001 with a last
  // camera of 6000 gives 5000, where the table ends. A negative number is not clamped but refused,
  // so that case has no check.
  auto expectCamera = [](int camera, int sub = 0) {
    return [=](PluginInstance* p) {
      EXPECT_EQ(p->Camera, camera);
      EXPECT_EQ(p->SubCamera, sub);
    };
  };
  return {
      {"home view", RawMsg(6),
       [](PluginInstance* p) {
         p->Rotation.Object[0].quat.current[0] = 0.7f;
         p->Translation.Object[0] = {1, 2, 3, 0};
         p->Scale.Object[0].value = 4;
         p->Camera = 2;
         p->MaxCamera = 3;
       },
       [](PluginInstance* p) {
         // The scalar part is the last component, so no rotation is (0, 0, 0, 1).
         const float identity[4] = {0, 0, 0, 1};
         for (RotationRecord* r : {&p->Rotation.Object[0], &p->Rotation.Camera[0],
                                   &p->Rotation.Focal[0]}) {
           EXPECT_EQ(memcmp(r->quat.current, identity, sizeof identity), 0);
           // Other received poses must arrive with update 0. Home sets it to 1, which makes the
           // next redraw send these poses to the connections; NoEchoAfterAnyApplierButHome follows
           // them there.
           EXPECT_EQ(r->update, 1);
         }
         EXPECT_EQ(p->Translation.Object[0].x, 0.0f);
         EXPECT_EQ(p->Translation.Object[0].update, 1);
         EXPECT_EQ(p->Scale.Object[0].value, 1.0f);
         EXPECT_EQ(p->Scale.Object[0].update, 1);
         EXPECT_EQ(p->Camera, 0);
       }},
      {"next camera after the last is 1", RawMsg(7), cameras(3, 3), expectCamera(1)},
      {"next camera", RawMsg(7), cameras(1, 3), expectCamera(2)},
      {"next flight step", RawMsg(8), cameras(1, 3, 1, 4, 1), expectCamera(1, 2)},
      {"the last flight step moves to the next camera", RawMsg(8), cameras(1, 3, 3, 4, 1),
       expectCamera(2, 0)},
      {"next flight step without interpolation is the next camera", RawMsg(8),
       cameras(3, 3, 0, 4, 0), expectCamera(1, 0)},
      {"previous camera below 1 is the last", RawMsg(9), cameras(1, 3), expectCamera(3)},
      {"previous camera from the default camera", RawMsg(9), cameras(0, 3), expectCamera(3)},
      {"camera by number", RawMsg(10, IntWords({2})), cameras(0, 3), expectCamera(2)},
      {"camera above MaxCamera is clamped", RawMsg(10, IntWords({9})), cameras(1, 3),
       expectCamera(3)},
      {"camera without payload is the default camera", RawMsg(10), cameras(2, 3),
       expectCamera(0)},
      {"negative camera", RawMsg(10, IntWords({-1})), cameras(2, 3), nullptr},
      {"camera beyond the table stops at its last entry", RawMsg(10, IntWords({5001})),
       cameras(2, 6000), expectCamera(5000)},
      {"a far camera of a peer is this scene's last", RawMsg(10, IntWords({99999})),
       cameras(2, 3), expectCamera(3)},
  };
}

// A frame rate is taken for slots up to 9 and only when it is positive. The refused rates 0 and
// -25 start from a stored 12, so that a write of either would show.
std::vector<Case> StreamCases() {
  auto frames = [](PluginInstance* p) {
    p->SceneCount = 3;
    // Each stream stands for one rule. For frame 6, stream 0 stays at 0 because a zero counter is
    // not moved, stream 1 goes from 5 to 6, and stream 2 keeps 7 because it has only 4 frames.
    // Frame 10 moves none: with 10 frames the last number is 9.
    int32_t f[3] = {0, 5, 7}, m[3] = {10, 10, 4};
    for (int s = 0; s < 3; s++) {
      p->con.frame[s] = f[s];
      p->con.maxframes[s] = m[s];
    }
    p->con.frame[3] = 2;  // beyond SceneCount
    p->con.maxframes[3] = 10;
  };
  // A frame number that suits no stream still requests a redraw, which changes the record. Those
  // cases therefore list the unchanged counters here instead of leaving check null.
  auto expectFrames = [](std::vector<int32_t> want) {
    return [=](PluginInstance* p) {
      for (size_t s = 0; s < want.size(); s++) EXPECT_EQ(p->con.frame[s], want[s]) << s;
    };
  };
  return {
      {"frame rate of stream 3", RawMsg(27, IntWords({3, 25})), nullptr,
       [](PluginInstance* p) { EXPECT_EQ(p->con.frames_p_sec[3], 25.0f); }},
      {"frame rate of the audio slot 9", RawMsg(27, IntWords({9, 8})), nullptr,
       [](PluginInstance* p) { EXPECT_EQ(p->con.frames_p_sec[9], 8.0f); }},
      {"frame rate of stream 10", RawMsg(27, IntWords({10, 25})), nullptr, nullptr},
      {"frame rate of stream -1", RawMsg(27, IntWords({-1, 25})), nullptr, nullptr},
      {"frame rate 0", RawMsg(27, IntWords({3, 0})),
       [](PluginInstance* p) { p->con.frames_p_sec[3] = 12.0f; }, nullptr},
      {"negative frame rate", RawMsg(27, IntWords({3, -25})),
       [](PluginInstance* p) { p->con.frames_p_sec[3] = 12.0f; }, nullptr},
      {"frame number: streams that have a counter and that frame", RawMsg(32, IntWords({6})),
       frames, expectFrames({0, 6, 7, 2})},
      {"frame number beyond every stream", RawMsg(32, IntWords({10})), frames,
       expectFrames({0, 5, 7, 2})},
      {"negative frame number", RawMsg(32, IntWords({-1})), frames, expectFrames({0, 5, 7, 2})},
      {"frame number with SceneCount beyond the streams", RawMsg(32, IntWords({1})),
       [](PluginInstance* p) {
         // SceneCount is far larger than the arrays, so the applier has to stop at CON_STREAMS or
         // it would write past them. Every counter is above 0 and frame 1 is below 5, so all of
         // them must move.
         p->SceneCount = 1000;
         for (int s = 0; s < CON_STREAMS; s++) {
           p->con.frame[s] = 3;
           p->con.maxframes[s] = 5;
         }
       },
       [](PluginInstance* p) {
         for (int s = 0; s < CON_STREAMS; s++) EXPECT_EQ(p->con.frame[s], 1) << s;
       }},
      {"pause while playing from the cache", RawMsg(25),
       [](PluginInstance* p) { p->con.status = STREAM_CACHE_PLAYING; },
       [](PluginInstance* p) { EXPECT_EQ(p->con.status, STREAM_PAUSED); }, false},
      {"stop while playing from the cache", RawMsg(24),
       [](PluginInstance* p) { p->con.status = STREAM_CACHE_PLAYING; },
       [](PluginInstance* p) { EXPECT_EQ(p->con.status, STREAM_STOPPED); }, false},
      {"play keeps this instance's own start position", RawMsg(23, FloatWords({99.0f})),
       [](PluginInstance* p) { p->con.npt_from = 4.0f; },
       [](PluginInstance* p) {
         // The position 99 in the payload is the peer's and must not replace the stored 4.
         EXPECT_EQ(p->con.npt_from, 4.0f);
         EXPECT_EQ(p->con.status, STREAM_STOPPED) << "a document without streams plays nothing";
       },
       false},
  };
}

std::vector<Case> LabelCases() {
  // The message is text: slot, maxTime, family, size, style, options, three colour values, one
  // blank, then the label. "3 10 1 80 9 6 ..." thus fills slot 3 with maxTime 10, family 1, size
  // 80, style 9 and options 6, and f lists the last five in that order.
  auto label = [](int slot, std::string text, std::vector<int32_t> f, std::vector<float> c) {
    return [=](PluginInstance*) {
      const QELX_NPDRAW_OVERLAY_INFO& o = qelxTheOverlayInfo;
      EXPECT_EQ(std::string(o.label[slot]), text);
      EXPECT_EQ(o.maxTime[slot], f[0]);
      EXPECT_EQ(o.family[slot], f[1]);
      EXPECT_EQ(o.size[slot], f[2]);
      EXPECT_EQ(o.style[slot], f[3]);
      EXPECT_EQ(o.options[slot], f[4]);
      for (int k = 0; k < 3; k++) EXPECT_EQ(o.color[slot][k], c[size_t(k)]);
      EXPECT_GT(o.timeStamp[slot], 0);
    };
  };
  // Without the NUL the label has to end at the payload's length. A label has room for 63
  // characters and its terminator; one of 64 is refused whole, not shortened.
  auto text = [](const std::string& t, bool nul = true) {
    Bytes b(t.begin(), t.end());
    if (nul) b.push_back(0);
    return RawMsg(31, b);
  };
  return {
      {"a label with blanks in its text", text("3 10 1 80 9 6 0.50000000 0.25000000 1.00000000 hello world"),
       nullptr, label(3, "hello world", {10, 1, 80, 9, 6}, {0.5f, 0.25f, 1.0f})},
      {"an empty label text", text("0 0 2 8 0 0 1.00000000 0.00000000 0.00000000 "), nullptr,
       label(0, "", {0, 2, 8, 0, 0}, {1, 0, 0})},
      {"a text without NUL ends with the payload", text("7 0 0 8 0 0 0 0 0 end", false), nullptr,
       label(7, "end", {0, 0, 8, 0, 0}, {0, 0, 0})},
      {"a text of 63 characters fills the slot", text("5 0 0 8 0 0 0 0 0 " + std::string(63, 'y')),
       nullptr, label(5, std::string(63, 'y'), {0, 0, 8, 0, 0}, {0, 0, 0})},
      {"a text over 63 characters is refused", text("5 0 0 8 0 0 0 0 0 " + std::string(64, 'y')),
       nullptr, nullptr},
      {"label slot 8", text("8 0 0 8 0 0 0 0 0 x"), nullptr, nullptr},
      {"label slot -1", text("-1 0 0 8 0 0 0 0 0 x"), nullptr, nullptr},
      {"a feature beyond 32 bits", text("1 99999999999 0 8 0 0 0 0 0 x"), nullptr, nullptr},
      {"numbers missing", text("2 0 0 8 0"), nullptr, nullptr},
      {"no numbers at all", text("hello"), nullptr, nullptr},
      {"an empty payload", RawMsg(31), nullptr, nullptr},
  };
}

// Each message, delivered to a fresh instance, writes what its case expects, or nothing.
TEST_F(ApplyTest, ApplyTable) {
  std::vector<Case> cases = PoseCases(app);
  for (auto group : {CommandCases(), StreamCases(), LabelCases()})
    cases.insert(cases.end(), group.begin(), group.end());
  for (int code : kIntCodes) {
    bool intensity = code == RC_HEAD_LIGHT_INTENSITY || code == RC_SCENE_LIGHT_INTENSITY ||
                     code == RC_AMBIENT_LIGHT_INTENSITY || code == RC_BACKGROUND_INTENSITY ||
                     code == RC_SPECULAR_LIGHT_INTENSITY;
    // Both values differ from the 0 that the setup stores, so a message that is ignored cannot
    // pass.
    int value = intensity ? 57 : 1;
    cases.push_back({"a switch or value", RawMsg(uint8_t(code), IntWords({value})),
                     [=](PluginInstance* p) {
                       Field(p, code) = 0;
                       // An intensity requests a redraw only while its switch is on, and this
                       // entry expects one.
                       if (int* on = SwitchOf(p, code)) *on = 1;
                     },
                     [=](PluginInstance* p) { EXPECT_EQ(Field(p, code), value); }});
    if (intensity) {
      // While its switch is off the value is stored and nothing is redrawn.
      cases.push_back({"a value while its switch is off", RawMsg(uint8_t(code), IntWords({value})),
                       [=](PluginInstance* p) { *SwitchOf(p, code) = 0; },
                       [=](PluginInstance* p) { EXPECT_EQ(Field(p, code), value); }, false});
    }
  }
  for (int code : {0, 33, 40, 255})
    cases.push_back({"a code that applies nothing", RawMsg(uint8_t(code), IntWords({1, 2, 3, 4, 5})),
                     nullptr, nullptr});
  // Even with checkRemoteURL set, a URL that arrives on a peer's connection must leave the record
  // and the labels as they were.
  cases.push_back({"a document URL from a peer slot", RawMsg(20, {'x', 0}),
                   [](PluginInstance*) { qelGlobal.checkRemoteURL = 1; }, nullptr});

  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", code " + std::to_string(c.msg[1]));
    PluginInstance* This = NewInstance();
    // The order matters: setup and AttachPair both change the record, so the snapshot follows them
    // and the message comes last.
    if (c.setup) c.setup(This);
    int peer = AttachPair(This, 0);
    Snapshot snap(This);
    WriteAll(peer, c.msg);
    // Called directly instead of through the event loop, so no timer runs between the message and
    // the checks. A requested redraw is therefore still pending and can be read from
    // DelayedRedrawTimer.
    Remote_Receive(Wp(This), This->Remote.Server.sock[0]);
    close(peer);
    if (!c.check) {
      EXPECT_EQ(snap.FirstChange(This), -1);
      EXPECT_TRUE(snap.LabelsUnchanged());
      DestroyInstances();
      continue;
    }
    c.check(This);
    EXPECT_EQ(This->DelayedRedrawTimer != 0, c.redraw);
    DestroyInstances();
  }
}

// A received change never goes back out: after each applier and the redraw that follows,
// the sending peer gets nothing and the other peer only the forwarded message. The home view
// is the one exception: it marks the home poses, which the redraw sends to every connection.
TEST_F(ApplyTest, NoEchoAfterAnyApplierButHome) {
  struct Msg {
    uint8_t code;
    Bytes payload;
  };
  std::vector<Msg> msgs = {
      {0, {}},
      {1, FloatWords({0.1f, 0.2f, 0.3f, 0.9f, 0})},
      {2, FloatWords({0.5f, 0.5f, 0.5f, 0.5f})},
      {3, FloatWords({0, 0.6f, 0, 0.8f})},
      {4, FloatWords({1, 2, 3, 0})},
      {5, FloatWords({2, 0})},
      {7, {}},
      {8, {}},
      {9, {}},
      {10, IntWords({1})},
      {20, {'u', 0}},
      {23, FloatWords({1.0f})},
      {24, {}},
      {25, {}},
      {27, IntWords({0, 12})},
      {31, Bytes({'1', ' ', '0', ' ', '0', ' ', '8', ' ', '0', ' ', '0', ' ', '0', ' ', '0', ' ',
                  '0', ' ', 'a', 0})},
      {32, IntWords({1})},
      {40, {1, 2}},
  };
  for (int code : kIntCodes) msgs.push_back({uint8_t(code), IntWords({1})});
  msgs.push_back({6, {}});
  for (auto& m : msgs) {
    SCOPED_TRACE("code " + std::to_string(m.code));
    PluginInstance* This = NewInstance();
    // Gives the camera codes 7 to 10 cameras to move between; without interpolation, code 8 acts
    // as next camera.
    This->MaxCamera = 3;
    This->InterpolateCameras = 0;
    // p sends and q only listens. Anything that reaches p is an echo, while q must get the
    // forwarded message.
    int p = AddPeer(This);
    int q = AddPeer(This);
    Bytes msg = RawMsg(m.code, m.payload);
    WriteAll(p, msg);
    Pump(30);
    // The redraw handler has run: nothing is left marked and pending.
    EXPECT_TRUE(PumpUntil([&] { return This->DelayedRedrawTimer == 0; }, 1000));
    Pump(20);
    std::vector<Bytes> atP = SplitMessages(ReadUntilQuiet(p, 50));
    std::vector<Bytes> atQ = SplitMessages(ReadUntilQuiet(q, 50));
    ASSERT_FALSE(atQ.empty());
    Bytes forwarded = msg;
    // Byte 2 is the hop count, lowered by one on forwarding; all other bytes must pass through
    // unchanged.
    forwarded[2]--;
    EXPECT_EQ(atQ[0], forwarded);
    if (m.code == RC_VIEW_HOME) {
      // The redraw sends the five home poses as codes 1 to 5. p gets just these, and q gets the
      // same five after the forwarded home message.
      const std::vector<int> home = {1, 2, 3, 4, 5};
      EXPECT_EQ(Codes(atP), home);
      EXPECT_EQ(std::vector<Bytes>(atQ.begin() + 1, atQ.end()), atP);
      for (const Bytes& h : atP) {
        // These messages start here, so they carry the full hop count and this instance's
        // listening port, high byte first: port 8000 would be the bytes 0x1f and 0x40.
        EXPECT_EQ(h[2], REMOTE_HOPCOUNT);
        EXPECT_EQ(h[8] << 8 | h[9], This->Remote.Server.l_port) << "made by this instance";
      }
    } else {
      // The text after << is evaluated only when the check fails, and then atP has a first entry
      // to index.
      EXPECT_TRUE(atP.empty()) << "echo of code " << atP[0][1];
      EXPECT_EQ(atQ.size(), 1u) << "sent after code " << int(atQ.back()[1]);
    }
    close(p);
    close(q);
    DestroyInstances();
  }
}

// The redraw handler sends, for the current tool only, each marked pose in the order object,
// camera, focal rotation, translation, scale, and clears those marks; camera and focal
// rotation go out as record 0.
TEST_F(ApplyTest, RedrawHandlerSendsTheCurrentToolsMarkedPoses) {
  struct Case {
    const char* name;
    // Indexes into flags below. "all five" lists them backwards, yet the codes must come out as 1
    // to 5: the handler's order is fixed and does not depend on the order of marking.
    std::vector<int> marked;  // 0 object, 1 camera, 2 focal, 3 translation, 4 scale
    std::vector<int> codes;
  } cases[] = {
      {"all five", {4, 3, 2, 1, 0}, {1, 2, 3, 4, 5}},
      {"focal rotation and translation", {3, 2}, {3, 4}},
      {"scale only", {4}, {5}},
      {"none", {}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginInstance* This = NewInstance();
    int peer = AddPeer(This);
    const int tool = 2;
    This->Object = tool;
    // Each record gets values of its own, so a payload shows where it was read. The first camera
    // component is 0.2 in record 0 and 4.2 in record 2, and the first object component is 0.1
    // against 2.1.
    for (int t : {0, tool}) {
      float f = float(t);
      float q[4] = {0.1f + f, 0.2f + f, 0.3f + f, 0.4f + f};
      memcpy(This->Rotation.Object[t].quat.current, q, sizeof q);
      for (int k = 0; k < 4; k++) {
        This->Rotation.Camera[t].quat.current[k] = q[k] * 2;
        This->Rotation.Focal[t].quat.current[k] = q[k] * 3;
      }
      This->Translation.Object[t] = {1 + f, 2 + f, 3 + f, 0};
      This->Scale.Object[t].value = 5 + f;
    }
    // For camera and focal rotation the mark and the value come from different records: the
    // handler looks at the mark of the current tool, here record 2, but sends the quaternion of
    // record 0.
    int* flags[5] = {&This->Rotation.Object[tool].update, &This->Rotation.Camera[tool].update,
                     &This->Rotation.Focal[tool].update, &This->Translation.Object[tool].update,
                     &This->Scale.Object[tool].update};
    for (int k : c.marked) *flags[k] = 1;
    // Tool 0's marks stay: it is not the current tool.
    This->Rotation.Object[0].update = This->Scale.Object[0].update = 1;
    XtIntervalId id = 1;
    // A made-up nonzero id stands in for a pending timer, and the handler is called as Xt would
    // call it. The check for 0 below then shows that the handler resets the field.
    This->DelayedRedrawTimer = id;
    DelayedRedraw(This, &id);
    std::vector<Bytes> got = SplitMessages(ReadUntilQuiet(peer, 50));
    EXPECT_EQ(Codes(got), c.codes);
    for (const Bytes& m : got) {
      // The payload follows a header of 16 bytes.
      Bytes payload(m.begin() + 16, m.end());
      const float* cam = This->Rotation.Camera[0].quat.current;
      const float* foc = This->Rotation.Focal[0].quat.current;
      const float* obj = This->Rotation.Object[tool].quat.current;
      const TranslationRecord& t = This->Translation.Object[tool];
      // A message with any other code falls through unchecked here, but the comparison of the code
      // list above has already reported it.
      switch (m[1]) {
        // Object rotation, translation and scale end with the tool number as a float; the camera
        // and focal payloads are four floats without one, since their record is always 0.
        case 1: EXPECT_EQ(payload, FloatWords({obj[0], obj[1], obj[2], obj[3], float(tool)})); break;
        case 2: EXPECT_EQ(payload, FloatWords({cam[0], cam[1], cam[2], cam[3]})); break;
        case 3: EXPECT_EQ(payload, FloatWords({foc[0], foc[1], foc[2], foc[3]})); break;
        case 4: EXPECT_EQ(payload, FloatWords({t.x, t.y, t.z, float(tool)})); break;
        case 5: EXPECT_EQ(payload, FloatWords({This->Scale.Object[tool].value, float(tool)})); break;
      }
    }
    // Covers the unmarked flags as well, so the handler must not set a mark that was clear.
    for (int* f : flags) EXPECT_EQ(*f, 0);
    EXPECT_EQ(This->Rotation.Object[0].update, 1);
    EXPECT_EQ(This->Scale.Object[0].update, 1);
    EXPECT_EQ(This->DelayedRedrawTimer, 0u);
    close(peer);
    DestroyInstances();
  }
}

}  // namespace
