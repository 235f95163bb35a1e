// Every entry of the popup menu chosen once as a user chooses it: the right button pressed
// and held over the drawing area, the pointer moved onto the cascades and the entry, the
// button released. Each choice reaches its command exactly once and has its effect on the
// instance, and the menu built next shows the new state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include "menutest.h"
#include "npdraw.h"
#include "npxwin.h"
#include "tools.h"

namespace {

using Path = std::vector<std::string>;

// One row of a test's table. Rows run in order on the same instance and Run puts nothing back
// between them, so a row may build on what the row before it left; reordering or removing rows can
// change what a later one proves.
struct Choice {
  Path path;                                     // cascades, then the entry
  // Null means the row starts from the state the previous row ended in, as the second row of each
  // light does: the first leaves the field at 1, the second takes it to 0.
  std::function<void(PluginInstance*)> before;   // the state that makes the choice a change
  std::function<bool(PluginInstance*)> effect;   // null: the command's report is all there is
  // Compared only when the entry is a toggle button or toggle gadget; for other entries the
  // default has no meaning. Rows that switch something off, or choose a presentation that is never
  // shown set, pass false.
  bool showsSet = true;                          // a toggle: the next menu shows it set
};

// Joins the steps for failure messages: {"options", "polygonMode", "line"} becomes "options >
// polygonMode > line". The separator is left out while the result is still empty, so there is none
// in front.
std::string Name(const Path& p) {
  std::string s;
  for (const std::string& k : p) s += (s.empty() ? "" : " > ") + k;
  return s;
}

// Indexed from 0, while the cameras made from it count from 1: "Front" is camera 1 and "Top"
// camera 3.
const char* kNames[] = {"Front", "Side", "Top"};

// Gives the instance three named cameras with `current` in force. Interpolation is off because the
// effects compare Camera with an exact number directly after the choice. The names point at string
// literals, so they stay valid after the return but must not be written through or freed.
void ThreeCameras(PluginInstance* p, int current) {
  p->MaxCamera = 3;
  p->Camera = current;
  p->InterpolateCameras = 0;
  for (int i = 1; i <= 3; i++) p->Cameras[i].name = const_cast<char*>(kNames[i - 1]);
}

}  // namespace

class MenuChooseTest : public MenuTest {
 protected:
  // Takes each row through the same steps: bring about the starting state, choose the entry
  // through the popup, count the reports, check the effect on the instance, then build a fresh
  // menu and look the entry up by the same path. The effect is checked before that build, so it
  // sees the state just as the choice left it.
  void Run(const std::vector<Choice>& choices) {
    for (const Choice& c : choices) {
      if (c.before) c.before(rec);
      // Starts at zero for each row, so reports of earlier choices can't add to this count.
      int reports = 0;
      // A choice that fails skips the row's other checks, but the later rows still run; one
      // without a `before` then starts from a state its predecessor never changed.
      if (!Choose(c.path, &reports)) continue;
      EXPECT_EQ(reports, 1) << Name(c.path) << ": the entry reports once";
      if (c.effect) {
        EXPECT_TRUE(c.effect(rec)) << Name(c.path);
      }
      Widget entry = Find(BuildMenu(), c.path);
      // A failed ASSERT returns from Run only: the remaining rows are dropped, yet the calling
      // test goes on after its Run call.
      ASSERT_NE(entry, nullptr) << Name(c.path);
      // Both checks are needed because in Motif the toggle button widget and the toggle button
      // gadget are separate classes, and neither macro accepts the other's objects.
      if (XmIsToggleButton(entry) || XmIsToggleButtonGadget(entry)) {
        EXPECT_EQ(IsSet(entry), c.showsSet) << Name(c.path) << ": the next menu shows it";
      }
    }
  }
};

TEST_F(MenuChooseTest, PointerMode) {
  struct Mode {
    const char* entry;
    int navigation;
  };
  const Mode modes[] = {{"pickMode", PM_PICK},
                        {"rotateObjectMode", PM_ROTATE_OBJECT},
                        {"rotateCameraMode", PM_ROTATE_CAMERA},
                        {"rotateFocalMode", PM_ROTATE_FOCAL},
                        {"translateXyMode", PM_TRANSLATE_XY},
                        {"translateZMode", PM_TRANSLATE_Z},
                        {"scaleObjectMode", PM_SCALE_OBJECT},
                        {"walkMode", PM_WALK}};
  std::vector<Choice> choices;
  // Each row starts from PM_SCALE_FOCAL, which is not in the table, so every one of the choices
  // has to change Navigation to pass. The expected value is copied into the lambda, which runs
  // later, inside Run.
  for (const Mode& m : modes)
    choices.push_back({{"pointerMode", m.entry},
                       [](PluginInstance* p) { p->Navigation = PM_SCALE_FOCAL; },
                       [n = m.navigation](PluginInstance* p) { return p->Navigation == n; }});
  Run(choices);
}

TEST_F(MenuChooseTest, Views) {
  // The camera rows cover both ends of the range 1 to 3: next goes from 1 to 2 and wraps from 3 to
  // 1, previous wraps from 1 to 3. Choosing by name gives the camera's number, so "Top" gives 3.
  // Home goes to camera 0, which is none of the named ones.
  Run({
      {{"views", "cameraHome"},
       [](PluginInstance* p) {
         // Home has two things to undo, so both are moved away first: the camera to 2 and the
         // object's scale to 2.0.
         ThreeCameras(p, 2);
         p->Scale.Object[0].value = 2.0f;
       },
       [](PluginInstance* p) { return p->Scale.Object[0].value == 1.0f && p->Camera == 0; }},
      {{"views", "cameraNext"}, [](PluginInstance* p) { ThreeCameras(p, 1); },
       [](PluginInstance* p) { return p->Camera == 2; }},
      {{"views", "cameraNext"}, [](PluginInstance* p) { ThreeCameras(p, 3); },
       [](PluginInstance* p) { return p->Camera == 1; }},
      {{"views", "cameraPrev"}, [](PluginInstance* p) { ThreeCameras(p, 1); },
       [](PluginInstance* p) { return p->Camera == 3; }},
      {{"views", "cameraNames", "Top"}, [](PluginInstance* p) { ThreeCameras(p, 1); },
       [](PluginInstance* p) { return p->Camera == 3; }},
      {{"views", "cameraNames", "Front"}, [](PluginInstance* p) { ThreeCameras(p, 2); },
       [](PluginInstance* p) { return p->Camera == 1; }},
      {{"views", "viewsControl"}, nullptr, nullptr},
  });
  // Replay takes the first step at once; painted frames take the next ones.
  ThreeCameras(rec, 1);
  // Replay is tested outside Run because its state must carry over from the first choice to the
  // second: the first switches it on, the second switches it off again.
  rec->PlayCameras = 0;
  int reports = 0;
  ASSERT_TRUE(Choose({"views", "camerasReplay"}, &reports));
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(rec->PlayCameras, 1);
  // Only a move away from camera 1 is required, not a certain camera, since painted frames may
  // already have taken further steps.
  EXPECT_NE(rec->Camera, 1);
  EXPECT_TRUE(IsSet(Find(BuildMenu(), {"views", "camerasReplay"}))) << "one click stops it";
  ASSERT_TRUE(Choose({"views", "camerasReplay"}, &reports));
  EXPECT_EQ(rec->PlayCameras, 0);
}

TEST_F(MenuChooseTest, Lights) {
  struct Light {
    const char* entry;
    // A pointer to member lets one pair of lambdas serve all the flags: p->*f is p->HeadLight for
    // one row and p->SceneLight for another.
    int PluginInstance::*field;
  };
  const Light lights[] = {{"Lighting", &PluginInstance::Lighting},
                          {"localHeadLight", &PluginInstance::HeadLightLocal},
                          {"headLight", &PluginInstance::HeadLight},
                          {"sceneLight", &PluginInstance::SceneLight},
                          {"ambientLight", &PluginInstance::AmbientLight},
                          {"specularLight", &PluginInstance::SpecularLight}};
  std::vector<Choice> choices;
  // Two rows for each light, in this order: the first clears the flag and expects the choice to
  // set it, the second has no starting state of its own and expects the same entry to clear it
  // again and to be shown unset.
  for (const Light& l : lights) {
    choices.push_back({{"lights", l.entry}, [f = l.field](PluginInstance* p) { p->*f = 0; },
                       [f = l.field](PluginInstance* p) { return p->*f == 1; }});
    choices.push_back({{"lights", l.entry}, nullptr,
                       [f = l.field](PluginInstance* p) { return p->*f == 0; }, false});
  }
  choices.push_back({{"lights", "intensity_settings"}, nullptr, nullptr});
  Run(choices);
}

TEST_F(MenuChooseTest, TimeSensorAndSequence) {
  rec->MaxTimeSensor = 1;
  // More than one scene is needed here: with SceneCount at 1 the menu is built without a Sequence
  // cascade, and the sequence paths below would lead nowhere.
  rec->SceneCount = 2;
  Run({
      {{"timeSensor", "resetTimeSensor"},
       [](PluginInstance* p) { p->TimeSensor[0].fraction = 0.5f; },
       [](PluginInstance* p) { return p->TimeSensor[0].fraction == 0.0f; }},
      // The time sensor's state comes from the engine; the entries act on every report.
      {{"timeSensor", "playTimeSensorCB"}, [](PluginInstance* p) { p->TimeSensor[0].enabled = 1; },
       nullptr},
      // Stop disables sensor 0, so the next menu shows Stop set.
      {{"timeSensor", "stopTimeSensorCB"}, [](PluginInstance* p) { p->TimeSensor[0].enabled = 1; },
       [](PluginInstance* p) { return p->TimeSensor[0].enabled == 0; }},
      {{"sequence", "firstFrame"}, nullptr, nullptr},
      {{"sequence", "framePrev"}, nullptr, nullptr},
      {{"sequence", "frameNext"}, nullptr, nullptr},
      {{"sequence", "sequenceControl"}, nullptr, nullptr},
      {{"sequence", "framesReplay"}, [](PluginInstance* p) { p->PlaySequence = 0; },
       [](PluginInstance* p) { return p->PlaySequence == 1; }},
      // Switching replay off ends a snapshot sequence; without one nothing else changes.
      {{"sequence", "framesReplay"},
       [](PluginInstance* p) {
         // Replay is on and a snapshot name is set, so one choice has to end both. The row after
         // this one sets only PlaySequence and relies on SaveAsFile being null already, which
         // covers switching off without a snapshot sequence.
         p->PlaySequence = 1;
         p->SaveAsFile = MapStrdup("shot%03d.tif");
       },
       [](PluginInstance* p) { return p->PlaySequence == 0 && p->SaveAsFile == nullptr; }, false},
      {{"sequence", "framesReplay"}, [](PluginInstance* p) { p->PlaySequence = 1; },
       [](PluginInstance* p) { return p->PlaySequence == 0 && p->SaveAsFile == nullptr; }, false},
  });
}

// The presentations: the embedded ones are shown set while they are in force; full screen,
// its stereo and single-eye views and the graphics pipes never are.
TEST_F(MenuChooseTest, Presentation) {
  qelGlobal.pipeCount = 2;
  rec->Inline.QuadBuffer = GL_TRUE;
  // Run before each row, so that a full-screen presentation is entered from the embedded view and
  // not from the full screen of the row before.
  auto embedded = [](PluginInstance* p) { FullScreenEnd(p); };
  auto fullScreen = [](PluginInstance* p) { return p->FullScreen == 1; };
  Run({
      {{"presentation", "inlineStereo"}, embedded,
       [](PluginInstance* p) { return p->Inline.stereo == 1 && p->FullScreen == 0; }},
      {{"presentation", "inlineMono"}, embedded,
       [](PluginInstance* p) { return p->Inline.stereo == 0 && p->FullScreen == 0; }},
      {{"presentation", "fullScreen"}, embedded,
       [&](PluginInstance* p) { return fullScreen(p) && p->StereoView == 0; }, false},
      {{"presentation", "stereoView"}, embedded,
       [&](PluginInstance* p) { return fullScreen(p) && p->StereoView == 1; }, false},
      {{"presentation", "leftEye"}, embedded,
       [&](PluginInstance* p) { return fullScreen(p) && p->SeparateView == 1; }, false},
      {{"presentation", "rightEye"}, embedded,
       [&](PluginInstance* p) { return fullScreen(p) && p->SeparateView == 1; }, false},
      {{"presentation", "multiViewIntegral"}, embedded, nullptr, false},
      {{"presentation", "multiViewExternal"}, embedded, nullptr, false},
      {{"presentation", "newBrowserView"}, embedded, nullptr},
  });
  // Run doesn't undo its last choice and may return early on a failed ASSERT, so full screen is
  // ended here whatever the rows left behind.
  FullScreenEnd(rec);
}

// Every plain switch, from off to on.
TEST_F(MenuChooseTest, Switches) {
  rec->Opengl11 = 1;
  rec->OpenglExtensions.VertexArray = 1;
  qelGlobal.antiAliasing = 1;
  rec->AntiAliasingSamples = 4;
  std::vector<Choice> choices;
  // Each switch brings an accessor that returns a reference to its field, so the same function
  // clears the field beforehand and reads it afterwards.
  for (const MenuSwitch& s : MenuSwitches())
    choices.push_back({s.path, [f = s.field](PluginInstance* p) { f(p) = 0; },
                       [f = s.field](PluginInstance* p) { return f(p) == 1; }});
  // "Sphere Culling" alone leaves general culling; "General Culling" switches both.
  choices.push_back({{"options", "sphereCulling"},
                     [](PluginInstance* p) { p->Culling = 1, p->Sphere.Culling = 1; },
                     [](PluginInstance* p) { return p->Culling == 1 && p->Sphere.Culling == 0; },
                     false});
  // Starts with both kinds of culling on and expects both off. The sphere row before it starts
  // from the same state but expects Culling to stay 1, which is what tells the two entries apart.
  choices.push_back({{"options", "generalCulling"},
                     [](PluginInstance* p) { p->Culling = 1, p->Sphere.Culling = 1; },
                     [](PluginInstance* p) { return p->Culling == 0 && p->Sphere.Culling == 0; },
                     false});
  // Needs the row above: with both fields left at 0 by it, the same entry must now bring both back
  // to 1.
  choices.push_back({{"options", "generalCulling"}, nullptr,
                     [](PluginInstance* p) { return p->Culling == 1 && p->Sphere.Culling == 1; }});
  choices.push_back({{"options", "remote_configuration"}, nullptr, nullptr});
  choices.push_back({{"options", "saveTIFF"}, nullptr, nullptr});
  Run(choices);
}

TEST_F(MenuChooseTest, PolygonModeAndWidths) {
  // The rows form a ring: fill to line, line to point, point to fill. Only the first sets its
  // starting mode; each of the others begins in the mode just chosen, so each is a real change.
  std::vector<Choice> choices = {
      {{"options", "polygonMode", "line"}, [](PluginInstance* p) { p->PolygonMode = GL_FILL; },
       [](PluginInstance* p) { return p->PolygonMode == GL_LINE; }},
      {{"options", "polygonMode", "point"}, nullptr,
       [](PluginInstance* p) { return p->PolygonMode == GL_POINT; }},
      {{"options", "polygonMode", "fill"}, nullptr,
       [](PluginInstance* p) { return p->PolygonMode == GL_FILL; }},
  };
  // Both widths start from 1.5, which no entry offers, so even "=1 pixel" has to change the field.
  // The comparison can be exact because small whole numbers have exact float values.
  for (int v = 1; v <= 5; v++) {
    std::string label = "=" + std::to_string(v) + " pixel";
    choices.push_back({{"options", "lineWidth", label},
                       [](PluginInstance* p) { p->LineWidth = 1.5f; },
                       [v](PluginInstance* p) { return p->LineWidth == float(v); }});
    choices.push_back({{"options", "pointWidth", label},
                       [](PluginInstance* p) { p->PointWidth = 1.5f; },
                       [v](PluginInstance* p) { return p->PointWidth == float(v); }});
  }
  // The starting value is the next one round, always within 0 to 3 and never v itself: 2 starts
  // from 3, and 3 starts from 0.
  for (int v = 0; v <= 3; v++)
    choices.push_back({{"options", "transparentLines", "transp" + std::to_string(v)},
                       [v](PluginInstance* p) { p->IlluminateLinesTransp = (v + 1) % 4; },
                       [v](PluginInstance* p) { return p->IlluminateLinesTransp == v; }});
  Run(choices);
}

TEST_F(MenuChooseTest, RenderingQuality) {
  struct Shape {
    const char* entry;
    int rendering, quality;  // quality -1: kept
  };
  const Shape shapes[] = {{"sphereHQ", 0, 1},          {"sphereLQ", 0, 0},
                          {"spherePoint", 1, -1},      {"sphereTetrahedron", 2, -1},
                          {"sphereOctahedron", 3, -1}, {"sphereHexahedron", 4, -1},
                          {"sphereIcosahedron", 5, -1}, {"sphereDodecahedron", 6, -1}};
  std::vector<Choice> choices;
  // Each shape is chosen once with quality 0 before and once with 1, sixteen rows in all. For
  // shapes that keep the quality, one starting value would not do: a command that always wrote 0
  // would pass from 0 and fail only from 1.
  for (const Shape& s : shapes)
    for (int quality : {0, 1})
      choices.push_back({{"options", "renderingQuality", "sphereRendering", s.entry},
                         [s, quality](PluginInstance* p) {
                           // Another entry is set before: Tetrahedron, or Dodecahedron for it.
                           p->Sphere.Rendering = s.rendering == 2 ? 6 : 2;
                           p->Sphere.Quality = quality;
                         },
                         [s, quality](PluginInstance* p) {
                           // The quality expected afterwards: "spherePoint" chosen at quality 1
                           // expects 1, the value it found, while "sphereLQ" chosen at quality 1
                           // expects 0.
                           int q = s.quality < 0 ? quality : s.quality;
                           return p->Sphere.Rendering == s.rendering && p->Sphere.Quality == q;
                         }});
  // The labels stand in the order of the values they must give, so the index is also the expected
  // result: "=MipMap" is 2 and starts from (2 + 1) % 3 = 0.
  for (int v = 0; v <= 2; v++) {
    const char* labels[] = {"=No Interpolation", "=Linear Interpolation", "=MipMap"};
    choices.push_back({{"options", "renderingQuality", "textureQuality", labels[v]},
                       [v](PluginInstance* p) { p->TextureQuality = (v + 1) % 3; },
                       [v](PluginInstance* p) { return p->TextureQuality == v; }});
  }
  for (int v = 0; v <= 3; v++) {
    const char* labels[] = {"=Modulate", "=Decal", "=Replace", "=Diffuse"};
    choices.push_back({{"options", "renderingQuality", "textureMode", labels[v]},
                       [v](PluginInstance* p) { p->TextureMode = (v + 1) % 4; },
                       [v](PluginInstance* p) { return p->TextureMode == v; }});
  }
  Run(choices);
}

TEST_F(MenuChooseTest, Antialiasing) {
  qelGlobal.antiAliasing = 1;
  // The plain switch goes on and then off, the second row starting from the first one's result.
  // The sample count must stay 4 both times, since this entry changes only AntiAliasing.
  Run({{{"options", "renderingQuality", "antialiasingEnable"},
        [](PluginInstance* p) { p->AntiAliasing = 0, p->AntiAliasingSamples = 4; },
        [](PluginInstance* p) { return p->AntiAliasing == 1 && p->AntiAliasingSamples == 4; }},
       {{"options", "renderingQuality", "antialiasingEnable"}, nullptr,
        [](PluginInstance* p) { return p->AntiAliasing == 0 && p->AntiAliasingSamples == 4; },
        false}});
  // Set between the two Run calls, because the rows below go through the "antialiasingAccum"
  // cascade instead of the plain switch, and the menus for them are built from here on.
  qelGlobal.antiAliasing = 2;
  std::vector<Choice> choices;
  // Starts switched off with one sample, a count not in the list, so each entry has to change both
  // fields: "antialiasingSamples8" must give mode 2 with 8 samples.
  for (int samples : {2, 4, 8, 16})
    choices.push_back(
        {{"options", "renderingQuality", "antialiasingAccum",
          "antialiasingSamples" + std::to_string(samples)},
         [](PluginInstance* p) { p->AntiAliasing = 0, p->AntiAliasingSamples = 1; },
         [samples](PluginInstance* p) {
           return p->AntiAliasing == 2 && p->AntiAliasingSamples == samples;
         }});
  // "None" switches accumulation off with one sample.
  choices.push_back({{"options", "renderingQuality", "antialiasingAccum", "antialiasingSamples0"},
                     [](PluginInstance* p) { p->AntiAliasing = 2, p->AntiAliasingSamples = 8; },
                     [](PluginInstance* p) {
                       // The entry's name ends in 0, but the count it leaves is 1.
                       return p->AntiAliasing == 0 && p->AntiAliasingSamples == 1;
                     }});
  Run(choices);
}

TEST_F(MenuChooseTest, InfoAndLinks) {
  std::vector<Choice> choices;
  // A path of one step: these entries lie in the popup itself, not below a cascade.
  for (const char* e : {"openQEL", "openKRB"}) choices.push_back({{e}, nullptr, nullptr});
  for (const char* e : {"showTransferStatus", "showRenderStatus", "showOpenGlInfo", "showConfig",
                        "showInfos"})
    choices.push_back({{"info", e}, nullptr, nullptr});
  // With no starting state and no effect given, these rows check that the choice reports once and
  // that the entry is found again in the next menu, here two cascades deep.
  for (const char* e : {"showMeasure", "resetMeasure", "saveMeasure"})
    choices.push_back({{"info", "measurePulldown", e}, nullptr, nullptr});
  Run(choices);
}
