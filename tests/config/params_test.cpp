// The embedding tag's parameters, given to instances created through the plug-in's real
// entry points (NP_Initialize with a browser table, then NPP_New with argn/argv).
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "npqel.h"
#include "npupp.h"
#include "testutil.h"

using ::testing::HasSubstr;

namespace {

void BrowserStatus(NPP, const char*) {}
const char* UserAgent(NPP) { return "paramstest"; }

// The plug-in's table, from NP_Initialize with a browser table as a browser fills it.
const NPPluginFuncs& Plugin() {
  // Both tables are function-local statics, so NP_Initialize runs once, in the first call, and
  // later calls return the same table. They keep this order because the second initializer passes
  // the address of the first, and they outlive every test's instances.
  static NPNetscapeFuncs browser = [] {
    NPNetscapeFuncs t;
    // Zeroing first leaves each browser callback that is not set below null; only the status and
    // user-agent functions are supplied.
    memset(&t, 0, sizeof t);
    t.size = sizeof t;
    t.version = 19;
    t.status = BrowserStatus;
    t.uagent = UserAgent;
    return t;
  }();
  static NPPluginFuncs funcs = [] {
    NPPluginFuncs p;
    memset(&p, 0, sizeof p);
    p.size = sizeof p;
    // A failure is recorded by EXPECT but the table is still returned, since ASSERT cannot be used
    // in a lambda that returns a value.
    EXPECT_EQ(NP_Initialize(&browser, &p), NPERR_NO_ERROR);
    return p;
  }();
  return funcs;
}

// A parameter: name and value; a null value is a name without value.
using Params = std::vector<std::pair<std::string, const char*>>;

constexpr const char* kScene = "application/x-quelmar";

// One instance made by NPP_New from a tag's parameters, destroyed with the object.
class Instance {
 public:
  // Builds the parallel name and value arrays that NPP_New takes. The names point into params and
  // the values into local copies that die when the constructor returns, so text the plug-in keeps
  // must be its own copy by then.
  Instance(const char* type, const Params& params) {
    std::vector<std::string> values;
    // Without the reserve, growing the vector would move the strings. A short value such as "5" is
    // normally stored inside the string object itself, so pointers already put in argv would
    // dangle.
    values.reserve(params.size());
    std::vector<char*> argn, argv;
    for (const auto& [n, v] : params) {
      argn.push_back(const_cast<char*>(n.c_str()));
      if (v) {
        // The copy gives the plug-in a writable buffer, as the char* in its interface allows, and
        // not a string literal.
        values.emplace_back(v);
        argv.push_back(values.back().data());
      } else {
        // The null keeps argv aligned with argn; it is how a name without value differs from an
        // empty one.
        argv.push_back(nullptr);
      }
    }
    // pdata must start null, because the destructor reads it to tell whether NPP_New made an
    // instance.
    memset(&npp_, 0, sizeof npp_);
    result_ = Plugin().newp(const_cast<char*>(type), &npp_, NP_EMBED, int16(argn.size()),
                            argn.data(), argv.data(), nullptr);
  }
  ~Instance() {
    // Skipped when NPP_New left pdata null, as there is then nothing to destroy.
    if (npp_.pdata) Plugin().destroy(&npp_, nullptr);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  NPError result() const { return result_; }
  // The plug-in's own object is read straight from pdata, so this may be dereferenced only after
  // NPP_New has set it.
  PluginInstance* operator->() const { return static_cast<PluginInstance*>(npp_.pdata); }
  PluginInstance& operator*() const { return *operator->(); }

 private:
  NPP_t npp_;
  NPError result_;
};

// Writes the configuration file of the working directory (only its owner may write it).
void Config(const std::string& text) {
  // An ASSERT here leaves only this function; the calling test goes on. The file must be written
  // before the instance that should see it is made, and it stays for later instances until it is
  // written again.
  ASSERT_TRUE(WriteFile("qelconf.txt", text));
  // Sets the mode outright, so that the result does not depend on the umask.
  ASSERT_EQ(chmod("qelconf.txt", 0644), 0);
}

using Field = std::function<double(const PluginInstance&)>;
// Compared with == in Check, so it must be a value that no row expects as a real result.
constexpr double kSame = -12345;  // the field keeps what an instance without parameters has

struct Case {
  const char* name;
  const char* value;
  // Returning double lets integer, flag and float fields share one table.
  Field field;
  double expect;
};

// Compares one parameter's effect with an expected number or, for kSame, with a second instance
// made without parameters. The default is thus measured under the same configuration and not
// written into the tables.
void Check(const Case& c) {
  Instance base(kScene, {});
  Instance inst(kScene, {{c.name, c.value}});
  ASSERT_EQ(inst.result(), NPERR_NO_ERROR);
  double want = c.expect == kSame ? c.field(*base) : c.expect;
  // The null test in the message is needed because a std::string cannot be built from a null
  // pointer.
  EXPECT_NEAR(c.field(*inst), want, 1e-6)
      << c.name << "=" << (c.value ? "\"" + std::string(c.value) + "\"" : "(no value)");
}

}  // namespace

// Each value rule over a parameter with no value, an empty value, "5" and "abc".
TEST(Parameters, RulesOverValues) {
  // Plain numbers read "abc" as 0, while NAVIGATION, BGCOLOR and the vector parameters keep the
  // default for it. NOLIGHTING, TEXTURELQ, CSCW and LOOP ignore their value altogether. FRONTFACE
  // gives 1 and CULLFACE 0 for any text they do not know, but both keep the default with no value.
  struct Row {
    const char* name;
    Field field;
    // The columns separate a missing value from an empty one: FULLSCREEN is 1 without a value and
    // 0 with an empty one. Under "five", TOOLSON sets slot 6 because tool n is in slot n + 1, and
    // SCALETOOL changes nothing because a lone 5 is a tool without its factor. SEQUENCE counts 2
    // even for an empty value.
    double none, empty, five, abc;
  } rows[] = {
      {"HEADLIGHTINTENSITY", [](auto& p) { return p.HeadLightIntensity; }, kSame, 0, 5, 0},
      {"AMBIENTLIGHTINTENSITY", [](auto& p) { return p.AmbientLightIntensity; }, kSame, 0, 5, 0},
      {"MAXSUBCAMERA", [](auto& p) { return p.MaxSubCamera; }, kSame, kSame, 5, 0},
      {"FULLSCREEN", [](auto& p) { return p.Fullscreen; }, 1, 0, 5, 0},
      {"PAUSEAFTERSTART", [](auto& p) { return p.pauseAfterStart; }, 0, 0, 5, 0},
      {"SORTTRANSPARENCY", [](auto& p) { return p.SortTransparency; }, 1, 1, 5, 0},
      {"LINEWIDTH", [](auto& p) { return p.LineWidth; }, kSame, 0, 5, 0},
      {"SCALE", [](auto& p) { return p.Scale.Object[0].value; }, kSame, 0, 5, 0},
      {"NEARDIST", [](auto& p) { return p.nearDistance; }, kSame, kSame, 5, 0},
      {"WIDTH", [](auto& p) { return p.Inline.width; }, kSame, 0, 5, 0},
      {"NOLIGHTING", [](auto& p) { return p.Lighting; }, 0, 0, 0, 0},
      {"TEXTURELQ", [](auto& p) { return p.TextureQuality; }, 0, 0, 0, 0},
      {"CSCW", [](auto& p) { return p.CSCW; }, 1, 1, 1, 1},
      {"LOOP", [](auto& p) { return p.LoopCameras; }, 1, 1, 1, 1},
      {"CAMERA", [](auto& p) { return p.Camera; }, kSame, 0, 5, 0},
      {"OWNPORT", [](auto& p) { return p.Remote.Server.port; }, kSame, 0, 5, 0},
      {"SHADING", [](auto& p) { return p.Shading; }, kSame, kSame, kSame, kSame},
      {"MODE", [](auto& p) { return p.opmode; }, kSame, kSame, kSame, kSame},
      {"NAVIGATION", [](auto& p) { return p.Navigation; }, kSame, kSame, 5, kSame},
      {"FRONTFACE", [](auto& p) { return p.CCWFrontFace; }, kSame, 1, 1, 1},
      {"CULLFACE", [](auto& p) { return p.CullFrontface; }, kSame, 0, 0, 0},
      {"CULLING", [](auto& p) { return p.Sphere.Culling; }, 1, 1, 5, 0},
      {"BGCOLOR", [](auto& p) { return p.BackgroundColor[0]; }, kSame, kSame, 5, kSame},
      {"TRANSLATION", [](auto& p) { return p.Translation.Object[0].x; }, kSame, kSame, 5, kSame},
      {"QUATOBJECT", [](auto& p) { return p.Rotation.SaveObject.quat.current[0]; }, kSame, kSame,
       5, kSame},
      {"TOOLSON", [](auto& p) { return p.ToolsOn[6]; }, kSame, kSame, 1, kSame},
      {"SCALETOOL", [](auto& p) { return p.Scale.Object[5].value; }, kSame, kSame, kSame, kSame},
      {"SEQUENCE", [](auto& p) { return p.SceneCount; }, kSame, 2, 2, 2},
  };
  // A failed ASSERT inside Check ends that call only, so the remaining values and rows still run.
  for (const Row& r : rows) {
    Check({r.name, nullptr, r.field, r.none});
    Check({r.name, "", r.field, r.empty});
    Check({r.name, "5", r.field, r.five});
    Check({r.name, "abc", r.field, r.abc});
  }
}

// Value words and the checks of values that later index or size something.
TEST(Parameters, WordsAndRanges) {
  // Accepts a word in any case or a number from 0 to 8. "9", "-1" and the unknown word "fly" leave
  // the default, so the field stays within PM_PICK to PM_WALK.
  Field navigation = [](auto& p) { return p.Navigation; };
  // Too large a number is clamped, so 5001 and 99999 both give 5000. A negative one, or one too
  // long for an int such as 99999999999, is ignored.
  Field camera = [](auto& p) { return p.Camera; };
  // Out-of-range ports are ignored and not clamped: 65535 is taken, 65536 keeps the default. 0 is
  // in range.
  Field port = [](auto& p) { return p.Remote.Server.port; };
  // An unknown word such as "wire" selects GL_FILL here, whereas an unknown SPHEREMODE word keeps
  // the default.
  Field polygon = [](auto& p) { return p.PolygonMode; };
  Field sphere = [](auto& p) { return p.Sphere.Rendering; };
  Field mode = [](auto& p) { return p.opmode; };
  // WIDTH and HEIGHT are cut to whole numbers, so 640.9 gives 640 and 0.5 gives 0. 2147483520 is
  // the largest float below 2^31, and 2147483648 no longer fits an int. The QUATANIMATE row folds
  // two fields into one number: 0.5 for the angle value plus 10 * 1 for the animation flag gives
  // 10.5.
  const Case cases[] = {
      {"NAVIGATION", "walk", navigation, PM_WALK},
      {"NAVIGATION", "Rotate_Camera", navigation, PM_ROTATE_CAMERA},
      {"NAVIGATION", "scale", navigation, PM_SCALE_OBJECT},
      {"NAVIGATION", "7", navigation, 7},
      {"NAVIGATION", "0", navigation, PM_PICK},
      {"NAVIGATION", "9", navigation, kSame},
      {"NAVIGATION", "fly", navigation, kSame},
      {"NAVIGATION", "-1", navigation, kSame},
      {"CAMERA", "5000", camera, 5000},
      {"CAMERA", "5001", camera, 5000},
      {"CAMERA", "99999", camera, 5000},
      {"CAMERA", "-1", camera, kSame},
      {"CAMERA", "99999999999", camera, kSame},
      {"OWNPORT", "65535", port, 65535},
      {"OWNPORT", "65536", port, kSame},
      {"OWNPORT", "-1", port, kSame},
      {"SOCKETBUFFERSIZE", "65536", [](auto& p) { return p.SocketBufferSize; }, 65536},
      {"SOCKETBUFFERSIZE", "-1", [](auto& p) { return p.SocketBufferSize; }, kSame},
      {"SOCKETBUFFERSIZE", "2000000000", [](auto& p) { return p.SocketBufferSize; }, kSame},
      {"ANTIALIASINGSAMPLES", "8", [](auto& p) { return p.AntiAliasingSamples; }, 8},
      {"ANTIALIASINGSAMPLES", "-1", [](auto& p) { return p.AntiAliasingSamples; }, kSame},
      {"ANTIALIASINGSAMPLES", "100000", [](auto& p) { return p.AntiAliasingSamples; }, kSame},
      // Each range at its limits and one past them.
      {"ANTIALIASINGSAMPLES", "64", [](auto& p) { return p.AntiAliasingSamples; }, 64},
      {"ANTIALIASINGSAMPLES", "65", [](auto& p) { return p.AntiAliasingSamples; }, kSame},
      {"ANTIALIASINGSAMPLES", "0", [](auto& p) { return p.AntiAliasingSamples; }, 0},
      {"SOCKETBUFFERSIZE", "268435455", [](auto& p) { return p.SocketBufferSize; }, 0x0FFFFFFF},
      {"SOCKETBUFFERSIZE", "268435456", [](auto& p) { return p.SocketBufferSize; }, kSame},
      {"OWNPORT", "0", port, 0},
      {"NAVIGATION", "8", navigation, PM_WALK},
      {"WIDTH", "2147483520", [](auto& p) { return p.Inline.width; }, 2147483520.0},
      {"WIDTH", "2147483648", [](auto& p) { return p.Inline.width; }, kSame},
      {"HEIGHT", "0.5", [](auto& p) { return p.Inline.height; }, 0},
      {"WIDTH", "640.9", [](auto& p) { return p.Inline.width; }, 640},
      {"WIDTH", "-5", [](auto& p) { return p.Inline.width; }, kSame},
      {"HEIGHT", "1e12", [](auto& p) { return p.Inline.height; }, kSame},
      {"FULLSCREENHEIGHT", "768", [](auto& p) { return p.fullScreen.height; }, 768},
      {"FULLSCREENWIDTH", "1024", [](auto& p) { return p.fullScreen.width; }, 1024},
      {"POLYGONMODE", "wire", polygon, GL_FILL},
      {"POLYGONMODE", "line", polygon, GL_LINE},
      {"POLYGONMODE", "POINT", polygon, GL_POINT},
      {"SPHEREMODE", "cube", sphere, kSame},
      {"SPHEREMODE", "icosahedron", sphere, 5},
      {"SPHEREMODE", "Point", sphere, 1},
      {"SHADING", "flat", [](auto& p) { return p.Shading; }, GL_FLAT},
      {"MODE", "seek", mode, 2},
      {"MODE", "ASFILE", mode, 3},
      {"MODE", "asfileonly", mode, 4},
      {"MODE", "normal", mode, kSame},
      {"FRONTFACE", "cw", [](auto& p) { return p.CCWFrontFace; }, 0},
      {"CULLFACE", "Front", [](auto& p) { return p.CullFrontface; }, 1},
      {"VIDEOPAL", nullptr, [](auto& p) { return p.aspectPixel; }, 0.9375},
      {"QUADRICLQ", "1", [](auto& p) { return p.Cone.Quality + p.Cylinder.Quality + p.Disk.Quality + p.Sphere.Quality; }, 0},
      {"PROGRESSIVE", "", [](auto& p) { return p.Progressive; }, 0},
      {"LIGHTING", "", [](auto& p) { return p.Lighting; }, 1},
      {"NODATA", "0", [](auto& p) { return p.nodata; }, 1},
      {"BAR", nullptr, [](auto& p) { return p.NoBar; }, 0},
      {"QUATANIMATE", "0.5", [](auto& p) { return p.Rotation.Object[0].quat.last[0] + 10 * p.AnimateObject; }, 10.5},
  };
  for (const Case& c : cases) Check(c);
}

TEST(Parameters, TextValuesAreOwnedCopies) {
  // 306 characters in all, long enough to show up a fixed 256-byte buffer.
  std::string target = "frame_" + std::string(300, 't');
  // The strings handed to NPP_New are gone after this line, so reading Target below relies on the
  // plug-in's copy.
  Instance inst(kScene, {{"TARGET", target.c_str()}, {"BGCOLOR", "#ff8000"}});
  EXPECT_EQ(std::string(inst->Target), target);
  // Hex pair 80 is 128, and each pair is divided by 255.
  EXPECT_FLOAT_EQ(inst->BackgroundColor[1], 128 / 255.0f);
  Instance none(kScene, {{"TARGET", nullptr}, {"BGCOLOR", "white"}});
  EXPECT_STREQ(none->Target, "_self");
  EXPECT_FLOAT_EQ(none->BackgroundColor[1], 1.0f);
}

// The first occurrence of a keyword, or of one of two keywords for the same field, wins.
TEST(Parameters, FirstOccurrenceWins) {
  // The results are those of a walk from the last parameter to the first, in which an earlier
  // parameter overwrites a later one. That is also why PLAY finds a SEQUENCE only when it stands
  // after it in the tag.
  struct Row {
    Params params;
    // The PLAY and LOOP rows pack two flags into one number: 10 means the sequence flag alone, 1
    // the cameras flag alone.
    Field field;
    double expect;
  } rows[] = {
      {{{"NOPROGRESSIVE", nullptr}, {"PROGRESSIVE", "1"}}, [](auto& p) { return p.Progressive; }, 0},
      {{{"PROGRESSIVE", "1"}, {"NOPROGRESSIVE", nullptr}}, [](auto& p) { return p.Progressive; }, 1},
      {{{"ANTIALIAS", nullptr}, {"NOANTIALIASING", nullptr}}, [](auto& p) { return p.AntiAliasing; }, 1},
      {{{"NOANTIALIASING", nullptr}, {"ANTIALIAS", nullptr}}, [](auto& p) { return p.AntiAliasing; }, 0},
      {{{"CAMERA", "3"}, {"camera", "4"}}, [](auto& p) { return p.Camera; }, 3},
      {{{"nocscw", nullptr}, {"CSCW", nullptr}}, [](auto& p) { return p.CSCW; }, 0},
      {{{"CSCW", nullptr}, {"NOCSCW", nullptr}}, [](auto& p) { return p.CSCW; }, 1},
      // CULLING also sets the sphere culling; a SPHERECULLING before it in the tag wins.
      {{{"CULLING", "1"}}, [](auto& p) { return p.Sphere.Culling; }, 1},
      {{{"SPHERECULLING", "0"}, {"CULLING", "1"}}, [](auto& p) { return p.Sphere.Culling; }, 0},
      {{{"CULLING", "1"}, {"SPHERECULLING", "0"}}, [](auto& p) { return p.Sphere.Culling; }, 1},
      // LOOP and PLAY see only the SEQUENCE parameters after them.
      {{{"PLAY", nullptr}, {"SEQUENCE", "f%d.qel;1-3"}}, [](auto& p) { return p.PlaySequence * 10 + p.PlayCameras; }, 10},
      {{{"SEQUENCE", "f%d.qel;1-3"}, {"PLAY", nullptr}}, [](auto& p) { return p.PlaySequence * 10 + p.PlayCameras; }, 1},
      {{{"LOOP", nullptr}, {"SEQUENCE", "f%d.qel;1-3"}}, [](auto& p) { return p.LoopSequence * 10 + p.LoopCameras; }, 10},
  };
  for (const Row& r : rows) {
    Instance inst(kScene, r.params);
    EXPECT_NEAR(r.field(*inst), r.expect, 1e-9) << r.params[0].first << " first";
  }
}

// Names are compared whole and without regard to case, never as prefixes.
TEST(Parameters, NamesMatchWhole) {
  // Anti-aliasing is switched off first so that the longer name, if taken for ANTIALIASING, would
  // show as a nonzero field.
  Config("antiAliasing: 0\n");
  Instance samples(kScene, {{"ANTIALIASINGSAMPLES", "8"}});
  EXPECT_EQ(samples->AntiAliasing, 0);
  EXPECT_EQ(samples->AntiAliasingSamples, 8);
  // Read as a tool group, "1 2" is factor 2 for tool 1. Taken for SCALE it would write slot 0 and
  // leave slot 1 alone, so the check of slot 1 is the one that tells them apart.
  Instance scale(kScene, {{"ScaleTool", "1 2"}});
  EXPECT_FLOAT_EQ(scale->Scale.Object[0].value, 1.0f);
  EXPECT_FLOAT_EQ(scale->Scale.Object[1].value, 2.0f);
  // LOOP sets its flag to 1 whatever its value, so a 0 here shows that LOOPCAMERAS was not taken
  // for LOOP.
  Instance cameras(kScene, {{"PLAYCAMERAS", "0"}, {"LOOPCAMERAS", "0"}});
  EXPECT_EQ(cameras->PlayCameras, 0);
  EXPECT_EQ(cameras->LoopCameras, 0);
  // A shorter name, a longer one and one with a prefix come before the real keyword. As the first
  // occurrence wins, a wrong match on any of them would give 3, 4 or 5 and not 6.
  Instance near(kScene, {{"CAM", "3"}, {"CAMERAS", "4"}, {"XCAMERA", "5"}, {"Camera", "6"}});
  EXPECT_EQ(near->Camera, 6);
}

TEST(Parameters, SequenceEntries) {
  // The form is template;from-to,fps. With no range, "x.qel;10" ends where it starts, and in
  // "x.qel;10,5" the 5 is not read as a rate. The split is at the first semicolon, so
  // "a%d;b;1-2,3" leaves "b;1-2,3", which does not start with a number, and both limits are 0. A
  // doubled %% is no conversion and is allowed.
  struct Row {
    const char* value;
    const char* tmpl;
    int from, to;
    float fps;
  } rows[] = {
      {"frame%03d.qel;10-25,12.5", "frame%03d.qel", 10, 25, 12.5f},
      {"x.qel;10", "x.qel", 10, 10, 0},
      {"x.qel;10,5", "x.qel", 10, 10, 0},
      {"x.qel", "x.qel", 0, 0, 0},
      {"100%%_%d.qel;3-4", "100%%_%d.qel", 3, 4, 0},
      {"a%d;b;1-2,3", "a%d", 0, 0, 0},
  };
  for (const Row& r : rows) {
    Instance inst(kScene, {{"SEQUENCE", r.value}});
    // An instance without SEQUENCE already counts one scene, so the new entry is list[1]. ASSERT
    // stops the test before that entry is read if it was not added.
    ASSERT_EQ(inst->SceneCount, 2) << r.value;
    const SceneBuffer& b = inst->list[1];
    EXPECT_STREQ(b.szTemplate, r.tmpl);
    EXPECT_EQ(b.from, r.from) << r.value;
    // The current number starts at the beginning of the range.
    EXPECT_EQ(b.nr, r.from) << r.value;
    EXPECT_EQ(b.to, r.to) << r.value;
    EXPECT_FLOAT_EQ(b.fps, r.fps) << r.value;
    EXPECT_EQ(b.pending, 0);
  }
  // A template that would be a printf format of the page's choosing is refused.
  for (const char* bad : {"f%d%d.qel;1-2", "f%s.qel;1-2", "f%n.qel", "f%*d.qel", "f%ld.qel"}) {
    // Google Test allows one stderr capture at a time, so each one must be closed by
    // GetCapturedStderr before the next pass of the loop.
    testing::internal::CaptureStderr();
    Instance inst(kScene, {{"SEQUENCE", bad}});
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Quelmar: SEQUENCE template"));
    // A refused template leaves both the count and the entry as they were.
    EXPECT_EQ(inst->SceneCount, 1) << bad;
    EXPECT_EQ(inst->list[1].szTemplate, nullptr) << bad;
  }
}

// Ten SEQUENCE parameters: the last nine become entries 1 to 9, the first is ignored.
TEST(Parameters, TenSequences) {
  std::vector<std::string> values;
  for (int i = 0; i < 10; i++) values.push_back("s" + std::to_string(i) + "_%d.qel;" + std::to_string(i) + "-9");
  Params params;
  // The stored pointers hold only because values is not changed again after this loop.
  for (const std::string& v : values) params.push_back({"SEQUENCE", v.c_str()});
  Instance inst(kScene, params);
  // The entry that is there from the start plus nine accepted ones fill the list.
  EXPECT_EQ(inst->SceneCount, 10);
  for (int k = 1; k <= 9; k++) {
    // Entries are filled from the end of the tag: k = 1 holds s9 and k = 9 holds s1, which leaves
    // no room for s0.
    EXPECT_EQ(std::string(inst->list[k].szTemplate), "s" + std::to_string(10 - k) + "_%d.qel");
    EXPECT_EQ(inst->list[k].from, 10 - k);
  }
}

TEST(Parameters, Lists) {
  // Each check gets the whole instance, since one list can write several slots and must leave
  // others alone.
  struct Row {
    const char* name;
    std::string value;
    std::function<void(const PluginInstance&)> check;
  } rows[] = {
      {"TOOLSON", "0 2 5", [](auto& p) {
         std::vector<int> on;
         for (int i = 0; i < QEL_TOOL_SLOTS; i++) if (p.ToolsOn[i]) on.push_back(i);
         // Tools 0, 2 and 5 land in slots 1, 3 and 6.
         EXPECT_THAT(on, ::testing::ElementsAre(1, 3, 6));
       }},
      {"TOOLSON", "38 37 99999999999 -2 4", [](auto& p) {
         std::vector<int> on;
         for (int i = 0; i < QEL_TOOL_SLOTS; i++) if (p.ToolsOn[i]) on.push_back(i);
         // 38 would need slot 39, one past the end, and is dropped, as are the oversized number
         // and -2. Reading goes on after each, so 37 and 4 still set slots 38 and 5.
         EXPECT_THAT(on, ::testing::ElementsAre(5, 38));
       }},
      {"QUATTOOL", "1 0.1 0.2 0.3 0.9 2 0.5 0.5 0.5 0.5", [](auto& p) {
         EXPECT_FLOAT_EQ(p.Rotation.Object[1].quat.current[0], 0.1f);
         EXPECT_FLOAT_EQ(p.Rotation.Object[1].quat.current[3], 0.9f);
         EXPECT_FLOAT_EQ(p.Rotation.Object[2].quat.current[2], 0.5f);
         // SaveObject follows the last group read, so it holds tool 2's 0.5 and not tool 1's 0.1.
         EXPECT_FLOAT_EQ(p.Rotation.SaveObject.quat.current[0], 0.5f);
       }},
      {"QUATTOOL", "39 1 1 1 1 3 0.1 0.2 0.3 0.4 4 0.5 0.5", [](auto& p) {
         // The group for tool 39 is skipped together with its four numbers; otherwise the
         // following numbers would be read out of step.
         EXPECT_FLOAT_EQ(p.Rotation.Object[3].quat.current[3], 0.4f);
         EXPECT_FLOAT_EQ(p.Rotation.Object[4].quat.current[0], 0.0f);  // cut short
       }},
      {"SCALETOOL", "3 2.5 40 9 38 1.5 4", [](auto& p) {
         EXPECT_FLOAT_EQ(p.Scale.Object[3].value, 2.5f);
         EXPECT_FLOAT_EQ(p.Scale.Object[38].value, 1.5f);
         // The final 4 has no factor, so its slot keeps 1.
         EXPECT_FLOAT_EQ(p.Scale.Object[4].value, 1.0f);
       }},
      {"TRANSLATIONTOOL", "2 1 2 3 5 1 2", [](auto& p) {
         EXPECT_FLOAT_EQ(p.Translation.Object[2].z, 3.0f);
         // With z missing the whole group is dropped, including the x and y that were given.
         EXPECT_FLOAT_EQ(p.Translation.Object[5].x, 0.0f);
       }},
      // The last tool slot is 38; a group for 39 (or -1) is skipped and the next one read.
      {"TRANSLATIONTOOL", "39 4 5 6 38 1 2 3 -1 7 8 9 1 0.5 0.5 0.5", [](auto& p) {
         EXPECT_FLOAT_EQ(p.Translation.Object[38].x, 1.0f);
         EXPECT_FLOAT_EQ(p.Translation.Object[38].z, 3.0f);
         EXPECT_FLOAT_EQ(p.Translation.Object[0].x, 0.0f);
         EXPECT_FLOAT_EQ(p.Translation.Object[1].y, 0.5f);
       }},
      {"SCALETOOL", "39 7 -1 7 0 2", [](auto& p) {
         EXPECT_FLOAT_EQ(p.Scale.Object[0].value, 2.0f);
         // Neither 7 may turn up in another slot, which would be the sign of a wrapped or clamped
         // index.
         for (int i = 1; i < QEL_TOOL_SLOTS; i++) EXPECT_FLOAT_EQ(p.Scale.Object[i].value, 1.0f) << i;
       }},
      {"QUATTOOL", "38 0.1 0.2 0.3 0.9", [](auto& p) {
         EXPECT_FLOAT_EQ(p.Rotation.Object[38].quat.current[3], 0.9f);
       }},
      // Read from a buffer of 1023 characters: the group across its end is cut short.
      {"SCALETOOL", std::string(1016, ' ') + "7 2.5 8 3.5", [](auto& p) {
         EXPECT_FLOAT_EQ(p.Scale.Object[7].value, 2.5f);
         // The 8 is the 1023rd character, so the tool number is complete but its factor lies
         // beyond the buffer.
         EXPECT_FLOAT_EQ(p.Scale.Object[8].value, 1.0f);
       }},
      // A number that goes on past the 1023rd character was cut: its group is skipped.
      {"SCALETOOL", std::string(1014, ' ') + "7 2.5 8 3.5", [](auto& p) {
         EXPECT_FLOAT_EQ(p.Scale.Object[7].value, 2.5f);
         // The 3 of "3.5" is the 1023rd character. Without the check for a cut number, slot 8
         // would become 3.
         EXPECT_FLOAT_EQ(p.Scale.Object[8].value, 1.0f);
       }},
      {"TOOLSON", std::string(1022, ' ') + "12", [](auto& p) {
         // Only the 1 of "12" fits; taken as it stands it would switch on tool 1 in slot 2.
         for (int i = 0; i < QEL_TOOL_SLOTS; i++) EXPECT_EQ(p.ToolsOn[i], 0) << i;
       }},
      {"TOOLSON", std::string(1021, ' ') + "12 4", [](auto& p) {
         EXPECT_EQ(p.ToolsOn[13], 1);  // ends at the 1023rd character
         EXPECT_EQ(p.ToolsOn[5], 0);
       }},
      {"QUATTOOL", std::string(1006, ' ') + "3 0.1 0.2 0.3 0.45", [](auto& p) {
         // The last number starts at character 1021, so 0.45 would be read as 0.4. The whole group
         // is dropped, even its three complete numbers.
         EXPECT_FLOAT_EQ(p.Rotation.Object[3].quat.current[0], 0.0f);
       }},
      {"QUATOBJECT", "0.1 0.2", [](auto& p) {
         const float* q = p.Rotation.Object[0].quat.current;
         EXPECT_FLOAT_EQ(q[0], 0.1f);
         EXPECT_FLOAT_EQ(q[1], 0.2f);
         // Unlike a tool group, a short QUATOBJECT is applied as far as it goes, and the remaining
         // components keep the identity rotation's 0 and 1.
         EXPECT_FLOAT_EQ(q[2], 0.0f);
         EXPECT_FLOAT_EQ(q[3], 1.0f);
         EXPECT_EQ(memcmp(&p.Rotation.SaveObject, &p.Rotation.Object[0], sizeof(RotationRecord)), 0);
       }},
      {"QUATCAMERA", "0 0.6 0 0.8", [](auto& p) {
         EXPECT_FLOAT_EQ(p.Rotation.SaveCamera.quat.current[1], 0.6f);
       }},
      {"TRANSLATION", "1 2", [](auto& p) {
         EXPECT_FLOAT_EQ(p.Translation.Object[0].y, 2.0f);
         // Two of the three numbers are enough here, in contrast to TRANSLATIONTOOL.
         EXPECT_FLOAT_EQ(p.Translation.Object[0].z, 0.0f);
       }},
  };
  for (const Row& r : rows) {
    // Cut to 60 characters so that the rows padded with a thousand spaces keep the trace readable.
    SCOPED_TRACE(std::string(r.name) + "=" + r.value.substr(0, 60));
    Instance inst(kScene, {{r.name, r.value.c_str()}});
    r.check(*inst);
  }
}

// Values of 5,000 characters for every keyword (run under AddressSanitizer too).
TEST(Parameters, LongValuesForEveryKeyword) {
  const char* names[] = {
      "MODE", "NODATA", "WIDTH", "HEIGHT", "FULLSCREENWIDTH", "FULLSCREENHEIGHT", "PROGRESSIVE",
      "TARGET", "FULLSCREEN", "STREAMINGCONTROL", "ILLUMINATELINES", "CSCW", "NOCSCW", "OWNPORT",
      "SOCKETBUFFERSIZE", "NOPROGRESSIVE", "SINGLEBUFFER", "DOUBLEBUFFER", "ANTIALIAS",
      "ANTIALIASING", "NOANTIALIAS", "NOANTIALIASING", "ANTIALIASINGSAMPLES", "BGCOLOR",
      "NAVIGATION", "SHADING", "LIGHTING", "NOLIGHTING", "HEADLIGHT", "NOHEADLIGHT",
      "HEADLIGHTINTENSITY", "AMBIENTLIGHT", "NOAMBIENTLIGHT", "AMBIENTLIGHTINTENSITY",
      "SPECULARLIGHT", "NOSPECULARLIGHT", "SPECULARLIGHTINTENSITY", "SCENELIGHT", "NOSCENELIGHT",
      "SCENELIGHTINTENSITY", "TWOSIDE", "NOTWOSIDE", "ONESIDE", "TEXTURING", "NOTEXTURING",
      "TEXTUREMODE", "TEXTUREQUALITY", "TEXTURELQ", "TEXTUREHQ", "QUADRICLQ", "QUADRICHQ",
      "FRONTFACE", "CULLFACE", "CULLING", "NOCULLING", "SPHERECULLING", "TRANSPARENCY",
      "SORTTRANSPARENCY", "NOTRANSPARENCY", "NORMALIZE", "NONORMALIZE", "SCALE", "TRANSLATION",
      "QUATOBJECT", "QUATANIMATE", "SCALETOOL", "TRANSLATIONTOOL", "NOBACKGROUND",
      "BACKGROUNDINTENSITY", "QUATTOOL", "PAUSEAFTERSTART", "TOOLSON", "QUATCAMERA", "QUATFOCAL",
      "LINEWIDTH", "POINTWIDTH", "POLYGONMODE", "SPHEREMODE", "ASPECTPIXEL", "VIDEOPAL", "CAMERA",
      "NEARDISTANCE", "NEARDIST", "FARDISTANCE", "FARDIST", "MAXSUBCAMERA", "INTERPOLATE", "LOOP",
      "LOOPCAMERAS", "SYNCCAMERAS", "LOOPSEQUENCE", "LOOPSTREAM", "PLAY", "PLAYCAMERAS",
      "PLAYSEQUENCE", "SEQUENCE", "BAR", "NOBAR"};
  std::string ones;
  while (ones.size() < 5000) ones += "1 ";
  // Each value strains a different reader: digits that overflow number parsing, a list far longer
  // than the tool slots, percent signs for the SEQUENCE template, blanks with no content, and a
  // hex colour with too many digits.
  const std::string values[] = {std::string(5000, '9'), ones, std::string(5000, '%'),
                                std::string(5000, ' '), "#" + std::string(4999, 'f')};
  for (const std::string& v : values) {
    // All keywords go into one tag, so parameters that write the same field also meet each other
    // with these values.
    Params params;
    for (const char* n : names) params.push_back({n, v.c_str()});
    testing::internal::CaptureStderr();
    Instance inst(kScene, params);
    // Closes the capture and drops its text before the ASSERT below, which could otherwise leave
    // the test with the capture still open.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(inst.result(), NPERR_NO_ERROR);
    // Target has no length limit at this size: all 5,000 characters must survive.
    EXPECT_EQ(std::string(inst->Target), v);
    // The limits below matter more than the exact results, which differ from one value to the
    // next.
    EXPECT_LE(inst->SceneCount, QEL_SCENES);
    EXPECT_GE(inst->Navigation, PM_PICK);
    EXPECT_LE(inst->Navigation, PM_WALK);
    EXPECT_GE(inst->Camera, 0);
    EXPECT_LE(inst->Camera, QEL_MAX_CAMERAS);
    EXPECT_LE(inst->Remote.Server.port, 65535);
  }
}

// After all parameters, mipmapped filtering falls back to linear without mipmaps.
TEST(Parameters, TextureQualityFixUp) {
  Config("useMipMap: 0\n");
  for (const char* name : {"TEXTUREHQ", "TEXTUREQUALITY"}) {
    Instance inst(kScene, {{name, "2"}});
    // Quality 2 needs mipmaps; with useMipMap at 0 it is lowered to 1.
    EXPECT_EQ(inst->TextureQuality, 1) << name;
  }
  Instance zero(kScene, {{"TEXTURELQ", nullptr}});
  // The fallback only lowers 2 to 1 and leaves a requested 0 alone.
  EXPECT_EQ(zero->TextureQuality, 0);
  Config("useMipMap: 1\n");
  // The rewritten setting reaches this instance, so the configuration is read again after the
  // first ones were made. Without a value TEXTUREHQ means 2, which now stays.
  Instance mip(kScene, {{"TEXTUREHQ", nullptr}});
  EXPECT_EQ(mip->TextureQuality, 2);
}

// The configuration's colour is the instance default; BGCOLOR overrides it.
TEST(Parameters, BackgroundFromConfigurationAndTag) {
  Config("backgroundColor: #ff8000\n");
  Instance plain(kScene, {});
  EXPECT_FLOAT_EQ(plain->BackgroundColor[0], 1.0f);
  EXPECT_FLOAT_EQ(plain->BackgroundColor[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(plain->BackgroundColor[2], 0.0f);
  // Three plain numbers are taken as components directly, without the division by 255 used for the
  // hex form.
  Instance tagged(kScene, {{"bgcolor", "0.2 0.4 0.6"}});
  EXPECT_FLOAT_EQ(tagged->BackgroundColor[0], 0.2f);
  EXPECT_FLOAT_EQ(tagged->BackgroundColor[2], 0.6f);
}
