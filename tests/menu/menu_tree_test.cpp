// The popup menu's tree, built as a right-button press builds it, against the rows it must
// have: labels, kinds, widget names, order, user data, radio pulldowns, and the initial
// state and sensitivity read from the instance.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "menutest.h"
#include "npdraw.h"
#include "npxwin.h"
#include "qelwrite.h"
#include "symqel.h"

namespace {

// The whole tree with the multisampling method, graphics pipes, quad-buffer stereo off, no
// cameras, no time sensors and one scene.
constexpr const char* kTree = R"(P openQEL "Quelmar 1.8.3"
S separator
C pointerMode "Pointer Mode"
  [Quelmar Pulldown radio]
  T pickMode "Pick Hyperlinks" d=0
  S separator
  T rotateObjectMode "Rotate Object" d=0
  T rotateCameraMode "Rotate Camera" d=0
  T rotateFocalMode "Rotate Focalpoint" d=0
  T translateXyMode "Translate XY" d=0
  T translateZMode "Translate Z" d=0
  T scaleObjectMode "Scale Object" d=0
  S separator
  T walkMode "Walk" d=0
C views "Views"
  [Quelmar Pulldown]
  L cameraNr "Camera 0 of 0"
  S separator
  P cameraHome "Home"
  P cameraPrev "Previous Camera"
  P cameraNext "Next Camera"
  T camerasReplay "Replay Cameras" d=0
  S separator
  P viewsControl "Camera Parameters..."
C lights "Lights"
  [Quelmar Pulldown]
  T Lighting "Lighting" d=0
  T localHeadLight "Local Head Light" d=0
  T headLight "Head Light" d=0
  T sceneLight "Scene Light" d=0
  T ambientLight "Ambient Light" d=0
  T specularLight "Specular Light" d=0
  S separator
  P intensity_settings "Intensity Settings..."
C presentation "Presentation"
  [Quelmar Pulldown radio]
  T inlineMono "Embedded Mono" d=0
  T inlineStereo "Embedded Stereo" d=0 insensitive
  S separator
  T fullScreen "Full Screen Mono" d=0
  T stereoView "Full Screen Stereo" d=0
  T leftEye "Full Screen Left Eye" d=0
  T rightEye "Full Screen Right Eye" d=0
  S separator
  T multiViewIntegral "Multi Pipe Integral" d=0
  T multiViewExternal "Multi Pipe External" d=0
  S separator
  P newBrowserView "New Web Browser"
C options "Options"
  [Quelmar Pulldown]
  T normalizeNormals "Normalize Normals" d=0
  T twoSidedLighting "Two Sided Lighting" d=0
  T sortTransparency "Sort Transparency" d=0
  T enableTransparency "Enable Transparency" d=0
  C polygonMode "Polygon Mode"
    [Quelmar Pulldown radio]
    T fill "Fill" d=0
    T line "Line" d=0
    T point "Point" d=0
  C renderingOptimization "Rendering Optimization"
    [Quelmar Pulldown]
    T renderingActivate "Rendering Activate" d=0
    T optimizedRoutines "Optimized Routines" d=0
    T useOpenglVertexArray "OpenGL 1.1 Vertex Array" d=0
    T useExtVertexArrays "Vertex Array Extension" d=0
    T useDisplayList "Display List" d=0
  C renderingQuality "Rendering Quality"
    [Quelmar Pulldown]
    T antialiasingEnable "Multisample Antialiasing" d=0
    T coneHQ "Cone High Quality" d=0
    T cylinderHQ "Cylinder High Quality" d=0
    T diskHQ "Disk High Quality" d=0
    C sphereRendering "Sphere Rendering"
      [Quelmar Pulldown radio]
      T sphereHQ "Sphere HQ" d=0
      T sphereLQ "Sphere LQ" d=1
      T spherePoint "Point" d=2
      T sphereTetrahedron "Tetrahedron" d=3
      T sphereOctahedron "Octahedron" d=4
      T sphereHexahedron "Hexahedron" d=5
      T sphereIcosahedron "Icosahedron" d=6
      T sphereDodecahedron "Dodecahedron" d=7
    T enableTexturing "Enable Texturing" d=0
    C textureQuality "Texture Quality"
      [Quelmar Pulldown radio]
      T modulateTexture "No Interpolation" d=0
      T modulateTexture "Linear Interpolation" d=1
      T modulateTexture "MipMap" d=2
    C textureMode "Texture Mode"
      [Quelmar Pulldown radio]
      T modulateTexture "Modulate" d=0
      T modulateTexture "Decal" d=1
      T modulateTexture "Replace" d=2
      T modulateTexture "Diffuse" d=3
  C lineWidth "Line Width"
    [Quelmar Pulldown radio]
    T sphereHQ "1 pixel" d=1
    T sphereHQ "2 pixel" d=2
    T sphereHQ "3 pixel" d=3
    T sphereHQ "4 pixel" d=4
    T sphereHQ "5 pixel" d=5
  C pointWidth "Point Width"
    [Quelmar Pulldown radio]
    T sphereHQ "1 pixel" d=1
    T sphereHQ "2 pixel" d=2
    T sphereHQ "3 pixel" d=3
    T sphereHQ "4 pixel" d=4
    T sphereHQ "5 pixel" d=5
  T illuminatedLines "Illuminated Lines" d=0
  T illuminatedLinesSpecular "Illuminated Lines Specular" d=0
  C transparentLines "Transparent Lines"
    [Quelmar Pulldown radio]
    G transp0 "Transparency orig." d=0
    G transp1 "Transparency const." d=1
    G transp2 "Transparency incr." d=2
    G transp3 "Transparency decr." d=3
  T haloedLines "Haloed Lines" d=0
  T generalCulling "General Culling" d=0
  T sphereCulling "Sphere Culling" d=0
  T cullFrontface "Cull Frontface" d=0
  T ccwFrontface "CCW Frontface" d=0
  P remote_configuration "Remote Configuration"
  S separator
  P saveTIFF "Save as TIFF"
C info "Info"
  [Quelmar Pulldown]
  P showTransferStatus "About Transfer Status"
  P showRenderStatus "About Render Status"
  P showOpenGlInfo "About OpenGL Info"
  P showConfig "Show Configuration"
  C measurePulldown "Measurement"
    [Quelmar Pulldown]
    P showMeasure "Show Measurement"
    P resetMeasure "Reset Measurement"
    P saveMeasure "Save Measurement"
  S separator
  P showInfos "Show Infos & Logs"
S separator
P openKRB "Made by the Quelmar developers"
)";

// Splits the text at each newline. An empty row in the middle is kept, but a final newline adds no
// row: "a\n\nb\n" gives "a", "" and "b". That lets kTree end in a newline without asking for one
// row too many.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last row without a newline runs to the end of the text. The index then lands one past the
    // size, which ends the loop.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Counted from 0, while cameras are counted from 1: camera 1 is "Front" and camera 3 is "Top". The
// instance gets these pointers themselves, which is fine because the literals live as long as the
// program.
const char* kCameraNames[] = {"Front", "Side", "Top"};

}  // namespace

// Puts the instance into the state that kTree describes. The menu reads its state while it is
// built, so a test changes the fields first, builds again, and then looks its widgets up anew.
class MenuTreeTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // A fatal assertion in the base set-up returns from that function alone, so without this check
    // the lines below would go on with an instance that may not be there.
    if (HasFatalFailure()) return;
    // With 1 the Rendering Quality pulldown has the multisampling toggle; the tests below set 2 or
    // 0 to get the accumulation pulldown.
    qelGlobal.antiAliasing = 1;
    // More than one pipe brings the two Multi Pipe entries into the Presentation pulldown.
    qelGlobal.pipeCount = 2;
    // A sample count above zero keeps the multisampling toggle sensitive.
    rec->AntiAliasingSamples = 4;
    // Without quad buffers the Embedded Stereo entry is built, but insensitive.
    rec->Inline.QuadBuffer = GL_FALSE;
    // No cameras means the label "Camera 0 of 0" and no Camera Names pulldown at all.
    rec->MaxCamera = rec->Camera = 0;
    rec->MaxTimeSensor = 0;
    rec->SceneCount = 1;
  }
  // Fills slots 1 to n and leaves the current camera as it was. Null for the whole array makes all
  // n cameras nameless. The pointers are stored without a copy, so the strings must last until the
  // last menu build that reads them.
  void Cameras(int n, const char* const* names) {
    rec->MaxCamera = n;
    for (int i = 1; i <= n; i++) rec->Cameras[i].name = const_cast<char*>(names ? names[i - 1] : nullptr);
  }
  // Searches the menu built last, so a build must come first. A missing entry is reported here
  // under its own name, and null still goes back to the caller.
  Widget Entry(const std::vector<std::string>& path) {
    Widget w = Find(rec->Popup.MainMenu, path);
    EXPECT_NE(w, nullptr) << path.back();
    return w;
  }
  // The names of the entries of a pulldown that are set.
  std::vector<std::string> SetEntries(const std::vector<std::string>& cascadePath) {
    // Collects labels rather than widget names, because names repeat: all five line widths are
    // called "sphereHQ", and "3 pixel" is what tells one from the others.
    std::vector<std::string> out;
    Widget menu = SubMenu(Find(rec->Popup.MainMenu, cascadePath));
    // The placeholder keeps a missing pulldown apart from one with nothing set; some cases expect
    // an empty list, and a plain empty result would let them pass without any pulldown.
    if (!menu) return {"<no pulldown>"};
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, NULL);
    // Both toggle classes count, since the transparency and accumulation entries are gadgets and
    // the other radio entries are widgets. The tear-off control is left out by name because it is
    // no entry of the menu.
    for (Cardinal i = 0; i < n; i++)
      if (strcmp(XtName(kids[i]), "TearOffControl") && (XmIsToggleButton(kids[i]) || XmIsToggleButtonGadget(kids[i])) &&
          IsSet(kids[i]))
        out.push_back(LabelOf(kids[i]));
    return out;
  }
};

// The right button builds the whole tree; every pulldown is made on the browser's widget,
// with tear-off enabled.
TEST_F(MenuTreeTest, TheRightButtonBuildsTheWholeTree) {
  Widget popup = PressMenu();
  ASSERT_NE(popup, nullptr);
  // The menu is taken down but its widgets remain, so everything below inspects the tree without
  // it being on the screen.
  Dismiss();
  EXPECT_STREQ(XtName(popup), "Quelmar Popup");
  // The false leaves the "set" marks out of the dump, so kTree holds whatever the switches happen
  // to be; the states have their own tests below.
  std::vector<std::string> got = Lines(Dump(popup, false)), want = Lines(kTree);
  for (size_t i = 0; i < std::max(got.size(), want.size()); i++)
    EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>")
        << "row " << i + 1;
  for (const char* p : {"pointerMode", "views", "lights", "presentation", "options", "info"}) {
    Widget pulldown = SubMenu(XtNameToWidget(popup, p));
    ASSERT_NE(pulldown, nullptr) << p;
    // Motif puts a menu shell between a pulldown and the widget it was created on, hence the
    // parent of the parent.
    EXPECT_EQ(XtParent(XtParent(pulldown)), rec->NetscapeWidget) << p;
    unsigned char model = 0;
    XtVaGetValues(pulldown, XmNtearOffModel, &model, NULL);
    EXPECT_EQ(model, XmTEAR_OFF_ENABLED) << p;
  }
  unsigned char indicator = 0;
  XtVaGetValues(Entry({"options", "sphereCulling"}), XmNindicatorType, &indicator, NULL);
  EXPECT_EQ(indicator, XmN_OF_MANY);
  // These handles are what later updates of the label and the toggles go through, so they must be
  // the widgets of this very tree and not of an earlier one.
  EXPECT_EQ(rec->Popup.Views, SubMenu(XtNameToWidget(popup, "views")));
  EXPECT_EQ(rec->Popup.Lights, SubMenu(XtNameToWidget(popup, "lights")));
  EXPECT_EQ(rec->Popup.CameraOf, Entry({"views", "cameraNr"}));
}

// Every switch shows its field: all on, then all off.
TEST_F(MenuTreeTest, TogglesShowTheirFields) {
  // Two passes, because an entry that ignores its field would still pass one of them.
  for (int on : {1, 0}) {
    // All fields are written before the one build, since a change made afterwards would not show
    // in the toggles read below.
    for (const MenuSwitch& s : MenuSwitches()) s.field(rec) = on;
    BuildMenu();
    for (const MenuSwitch& s : MenuSwitches())
      EXPECT_EQ(IsSet(Entry(s.path)), on != 0) << s.path.back() << " " << on;
  }
}

// The radio pulldowns and the entries whose state is not a plain switch.
TEST_F(MenuTreeTest, InitialStatesFollowTheInstance) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    // The cases share one instance and nothing is reset between them, so a setup has to write each
    // field its pulldown depends on and that an earlier case may have changed. Some also write the
    // global record.
    std::function<void(PluginInstance*)> setup;
    Names cascade;
    // An empty list means that the pulldown exists and none of its entries is set.
    Names set;  // labels of the entries set
  };
  // Two mappings are not one to one. Sphere rendering 0 covers two entries, split by the quality
  // (1 is HQ, 0 is LQ), so rendering 6 is the entry with user data 7, Dodecahedron. Widths are
  // floats and need an exact match: 3.0 sets "3 pixel", while 1.5 sets nothing instead of being
  // rounded to a neighbour.
  const std::vector<Case> cases = {
      {"pick", [](PluginInstance* p) { p->Navigation = PM_PICK; }, {"pointerMode"},
       {"Pick Hyperlinks"}},
      {"walk", [](PluginInstance* p) { p->Navigation = PM_WALK; }, {"pointerMode"}, {"Walk"}},
      {"focal scale has no entry", [](PluginInstance* p) { p->Navigation = PM_SCALE_FOCAL; },
       {"pointerMode"}, {}},
      {"embedded mono", [](PluginInstance* p) { p->FullScreen = 0, p->Inline.stereo = 0; },
       {"presentation"}, {"Embedded Mono"}},
      {"embedded stereo", [](PluginInstance* p) { p->FullScreen = 0, p->Inline.stereo = 1; },
       {"presentation"}, {"Embedded Stereo"}},
      {"full screen sets nothing", [](PluginInstance* p) { p->FullScreen = 1; },
       {"presentation"}, {}},
      {"line mode", [](PluginInstance* p) { p->PolygonMode = GL_LINE; },
       {"options", "polygonMode"}, {"Line"}},
      {"point mode", [](PluginInstance* p) { p->PolygonMode = GL_POINT; },
       {"options", "polygonMode"}, {"Point"}},
      {"line width 3", [](PluginInstance* p) { p->LineWidth = 3.0f; }, {"options", "lineWidth"},
       {"3 pixel"}},
      {"line width 1.5 sets none", [](PluginInstance* p) { p->LineWidth = 1.5f; },
       {"options", "lineWidth"}, {}},
      {"point width 5", [](PluginInstance* p) { p->PointWidth = 5.0f; },
       {"options", "pointWidth"}, {"5 pixel"}},
      {"transparency decr.", [](PluginInstance* p) { p->IlluminateLinesTransp = 3; },
       {"options", "transparentLines"}, {"Transparency decr."}},
      {"sphere HQ", [](PluginInstance* p) { p->Sphere.Rendering = 0, p->Sphere.Quality = 1; },
       {"options", "renderingQuality", "sphereRendering"}, {"Sphere HQ"}},
      {"sphere LQ", [](PluginInstance* p) { p->Sphere.Rendering = 0, p->Sphere.Quality = 0; },
       {"options", "renderingQuality", "sphereRendering"}, {"Sphere LQ"}},
      {"dodecahedron", [](PluginInstance* p) { p->Sphere.Rendering = 6, p->Sphere.Quality = 1; },
       {"options", "renderingQuality", "sphereRendering"}, {"Dodecahedron"}},
      {"linear interpolation", [](PluginInstance* p) { p->TextureQuality = 1; },
       {"options", "renderingQuality", "textureQuality"}, {"Linear Interpolation"}},
      {"decal", [](PluginInstance* p) { p->TextureMode = 1; },
       {"options", "renderingQuality", "textureMode"}, {"Decal"}},
      {"accumulation off",
       [](PluginInstance* p) { qelGlobal.antiAliasing = 2, p->AntiAliasing = 0; },
       {"options", "renderingQuality", "antialiasingAccum"}, {"None"}},
      {"accumulation 8",
       [](PluginInstance* p) {
         // Accumulation is in use here, so the sample count picks the entry: 8 sets the one with
         // user data 8.
         qelGlobal.antiAliasing = 2, p->AntiAliasing = 2, p->AntiAliasingSamples = 8;
       },
       {"options", "renderingQuality", "antialiasingAccum"}, {"8 Samples"}},
      {"multisampling shown as None under accumulation",
       [](PluginInstance* p) {
         // The 4 samples belong to multisampling, not to accumulation, so "4 Samples" must stay
         // unset although the number matches.
         qelGlobal.antiAliasing = 0, p->AntiAliasing = 1, p->AntiAliasingSamples = 4;
       },
       {"options", "renderingQuality", "antialiasingAccum"}, {"None"}},
      {"camera 2 of 3",
       [](PluginInstance* p) {
         // Camera 2 takes the name at index 1, "Side".
         p->MaxCamera = 3, p->Camera = 2;
         for (int i = 1; i <= 3; i++) p->Cameras[i].name = const_cast<char*>(kCameraNames[i - 1]);
       },
       {"views", "cameraNames"}, {"Side"}},
      {"time sensor running",
       [](PluginInstance* p) { p->MaxTimeSensor = 1, p->TimeSensor[0].enabled = 1; },
       {"timeSensor"}, {"Animate"}},
      {"time sensor stopped",
       [](PluginInstance* p) { p->MaxTimeSensor = 1, p->TimeSensor[0].enabled = 0; },
       {"timeSensor"}, {"Stop"}},
      {"sequence replay", [](PluginInstance* p) { p->SceneCount = 2, p->PlaySequence = 1; },
       {"sequence"}, {"Replay Sequence"}},
  };
  for (const Case& c : cases) {
    c.setup(rec);
    BuildMenu();
    // Compares the whole list, so a second entry left set in a radio pulldown fails as well as a
    // missing one.
    EXPECT_EQ(SetEntries(c.cascade), c.set) << c.name;
  }
}

// Entries that are there only in some states, and sensitivities.
TEST_F(MenuTreeTest, ConditionalEntries) {
  // First the fixture's own state, in which the optional pulldowns must be absent.
  Widget popup = BuildMenu();
  EXPECT_EQ(XtNameToWidget(popup, "timeSensor"), nullptr) << "no time sensors";
  EXPECT_EQ(XtNameToWidget(popup, "sequence"), nullptr) << "one scene";
  // The handle has to be null too, as there is no pulldown for it to name.
  EXPECT_EQ(rec->Popup.Sequence, nullptr);
  EXPECT_EQ(Find(popup, {"views", "cameraNames"}), nullptr) << "no cameras";

  // Turns all the conditions round at once; the blocks compared below then show where the optional
  // entries stand among their neighbours.
  rec->MaxTimeSensor = 2;
  rec->SceneCount = 2;
  qelGlobal.pipeCount = 1;
  qelGlobal.antiAliasing = 2;
  rec->Inline.QuadBuffer = GL_TRUE;
  Cameras(3, kCameraNames);
  // The build makes a new tree, so the popup is taken from its result and not from the one above.
  popup = BuildMenu();
  EXPECT_NE(XtNameToWidget(popup, "timeSensor"), nullptr);
  // Fatal, because the next line goes on to the pulldown of this entry.
  ASSERT_NE(XtNameToWidget(popup, "sequence"), nullptr);
  EXPECT_EQ(rec->Popup.Sequence, SubMenu(XtNameToWidget(popup, "sequence")));
  EXPECT_TRUE(XtIsSensitive(Entry({"presentation", "inlineStereo"}))) << "quad buffers";
  EXPECT_EQ(Find(popup, {"presentation", "multiViewIntegral"}), nullptr) << "one pipe";
  EXPECT_EQ(Find(popup, {"presentation", "multiViewExternal"}), nullptr);
  EXPECT_EQ(Find(popup, {"renderingQuality", "antialiasingEnable"}), nullptr);
  std::string dump = Dump(popup);
  // One unbroken block, so it also checks the order and that Sequence follows Time Sensor
  // directly. This dump includes the "set" marks: with no sensor enabled, Stop is the one set.
  EXPECT_NE(dump.find(R"(C timeSensor "Time Sensor"
  [Quelmar Pulldown]
  P resetTimeSensor "Reset"
  T playTimeSensorCB "Animate" d=0
  T stopTimeSensorCB "Stop" d=0 set
C sequence "Sequence"
  [Quelmar Pulldown]
  P firstFrame "First Frame"
  P framePrev "Previous Frame"
  P frameNext "Next Frame"
  T framesReplay "Replay Sequence" d=0
  S separator
  P sequenceControl "Sequence Control...")"),
            std::string::npos)
      << dump;
  // The block runs on into the next top-level row to show that Camera Names comes last in Views.
  // No name is marked as set because the current camera is still 0.
  EXPECT_NE(dump.find(R"(  P viewsControl "Camera Parameters..."
  S separator
  C cameraNames "Camera Names"
    [Quelmar Pulldown radio]
    T Front "Front" d=1
    T Side "Side" d=2
    T Top "Top" d=3
C timeSensor)"),
            std::string::npos)
      << dump;
  // With one pipe the Multi Pipe entries go together with their separator: a single separator
  // stands between Right Eye and New Web Browser.
  EXPECT_NE(dump.find(R"(  T fullScreen "Full Screen Mono" d=0
  T stereoView "Full Screen Stereo" d=0
  T leftEye "Full Screen Left Eye" d=0
  T rightEye "Full Screen Right Eye" d=0
  S separator
  P newBrowserView "New Web Browser")"),
            std::string::npos)
      << dump;
  // The accumulation pulldown takes the first place in Rendering Quality, where kTree has the
  // multisampling toggle. Its user data is the sample count itself, with 0 for "None".
  EXPECT_NE(dump.find(R"(    [Quelmar Pulldown]
    C antialiasingAccum "Accum Antialiasing"
      [Quelmar Pulldown radio]
      G antialiasingSamples0 "None" d=0 set
      G antialiasingSamples2 "2 Samples" d=2
      G antialiasingSamples4 "4 Samples" d=4
      G antialiasingSamples8 "8 Samples" d=8
      G antialiasingSamples16 "16 Samples" d=16
    T coneHQ)"),
            std::string::npos)
      << dump;

  // The multisampling toggle is insensitive without samples.
  qelGlobal.antiAliasing = 1;
  // The method is back to multisampling, so the toggle exists again and only its sensitivity is in
  // question.
  rec->AntiAliasingSamples = 0;
  BuildMenu();
  EXPECT_FALSE(XtIsSensitive(Entry({"options", "renderingQuality", "antialiasingEnable"})));
  // The vertex-array switches need OpenGL 1.1 and the extension.
  rec->Opengl11 = 0;
  rec->OpenglExtensions.VertexArray = 0;
  BuildMenu();
  EXPECT_FALSE(XtIsSensitive(Entry({"options", "renderingOptimization", "useOpenglVertexArray"})));
  EXPECT_FALSE(XtIsSensitive(Entry({"options", "renderingOptimization", "useExtVertexArrays"})));
  // The opposite state as well, so that entries which are insensitive regardless would be caught.
  rec->Opengl11 = 1;
  rec->OpenglExtensions.VertexArray = 1;
  BuildMenu();
  EXPECT_TRUE(XtIsSensitive(Entry({"options", "renderingOptimization", "useOpenglVertexArray"})));
  EXPECT_TRUE(XtIsSensitive(Entry({"options", "renderingOptimization", "useExtVertexArrays"})));
}

// Camera names come from the document: a camera without one shows "???" under an empty
// widget name; names that look like lookup paths are only names; the entries stop at 5000.
TEST_F(MenuTreeTest, CameraEntriesFromTheDocument) {
  // Dots and asterisks separate the parts of a path in XtNameToWidget, so this entry could not be
  // found by its name; the test reads it from the dump instead.
  static char dotted[] = "a.b*c";
  const char* names[] = {nullptr, dotted, "Top"};
  Cameras(3, names);
  // The nameless camera is the current one, so its entry must carry the mark like a named one.
  rec->Camera = 1;
  Widget popup = BuildMenu();
  Widget pulldown = SubMenu(Find(popup, {"views", "cameraNames"}));
  ASSERT_NE(pulldown, nullptr);
  std::string dump = Dump(pulldown);
  // The two blanks after the first T enclose the empty widget name.
  EXPECT_EQ(dump, "T  \"???\" d=1 set\nT a.b*c \"a.b*c\" d=2\nT Top \"Top\" d=3\n");

  Cameras(0, nullptr);
  rec->MaxCamera = QEL_MAX_CAMERAS + 1;  // more than the table holds
  // Stops at the table's last slot, although the camera count above is one higher. With all names
  // null, the entries differ in their user data alone.
  for (int i = 1; i <= QEL_MAX_CAMERAS; i++) rec->Cameras[i].name = nullptr;
  popup = BuildMenu();
  pulldown = SubMenu(Find(popup, {"views", "cameraNames"}));
  ASSERT_NE(pulldown, nullptr);
  // The list belongs to the pulldown: it is read in place and not freed.
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(pulldown, XmNchildren, &kids, XmNnumChildren, &n, NULL);
  int entries = 0, last = 0;
  // Children that are not toggles, such as a tear-off control, are passed over so that the count
  // covers cameras alone.
  for (Cardinal i = 0; i < n; i++)
    if (XmIsToggleButton(kids[i])) {
      entries++;
      XtPointer data = nullptr;
      XtVaGetValues(kids[i], XmNuserData, &data, NULL);
      // The camera number is stored in the pointer itself, so it is converted back through an
      // integer of pointer size.
      last = int(intptr_t(data));
    }
  // The count shows that the entries stop at the table's size, and the last number that they still
  // run from 1 and not from 0.
  EXPECT_EQ(entries, QEL_MAX_CAMERAS);
  EXPECT_EQ(last, QEL_MAX_CAMERAS);
  // The label is not cut to the table's size: it shows the count as the instance holds it, next to
  // the camera chosen earlier in this test.
  EXPECT_EQ(LabelOf(Entry({"views", "cameraNr"})), "Camera 1 of 5001");
}

// Without an instance, a browser widget or a parent nothing is built.
TEST_F(MenuTreeTest, NothingWithoutInstanceOrWidget) {
  // The parent is a real widget here and the instance is real in the next call, so each call lacks
  // exactly one thing.
  EXPECT_EQ(CreatePopupMenu(nullptr, rec->Inline.widget), nullptr);
  EXPECT_EQ(CreatePopupMenu(rec, nullptr), nullptr);
  Arg args[5];
  int n = 0;
  EXPECT_EQ(CreateLightsPulldown(nullptr, args, n), nullptr);
  // Kept so that it can be put back: the fixture's clean-up still works on this instance. The
  // checks in between are not fatal, so a failure does not skip the restoring line.
  Widget browser = rec->NetscapeWidget;
  rec->NetscapeWidget = nullptr;
  EXPECT_EQ(CreateLightsPulldown(rec, args, n), nullptr);
  EXPECT_EQ(CreateCameraNamesPulldown(rec, args, n), nullptr);
  rec->NetscapeWidget = browser;
}

// The cameras of a document, as the walk registers them, are the Camera Names entries.
TEST_F(MenuTreeTest, CamerasOfADocument) {
  qelwrite::SceneWriter w;
  w.Header();
  for (const char* name : kCameraNames) {
    // The name is written ahead of the camera it belongs to.
    w.CameraName(name);
    w.Camera(qelwrite::Camera{});
  }
  qelwrite::Words tri;
  // One normal and three corners, counter-clockwise as seen from the side the normal points to.
  tri.n(0, 0, 1).v(-1, -1, 0).v(1, -1, 0).v(0, 1, 0);
  w.FaceSet(2, 0x00, tri);
  Deliver(w.str());
  Redraw(rec->WndProp);
  // Delivery alone does not register the cameras; the walk of a redraw does. The wait therefore
  // asks for both the three cameras and no redraw still pending. The fixture started from 0, so a
  // 3 can come from this document alone.
  PumpUntil([&] { return rec->DelayedRedrawTimer == 0 && rec->MaxCamera == 3; });
  // The result of the wait is not looked at, so a time-out shows up here.
  ASSERT_EQ(rec->MaxCamera, 3);
  Widget names = SubMenu(Find(BuildMenu(), {"views", "cameraNames"}));
  ASSERT_NE(names, nullptr);
  // Without the "set" marks, since which camera is current after loading is not the matter of this
  // test.
  std::string dump = Dump(names, false);
  EXPECT_EQ(dump, "T Front \"Front\" d=1\nT Side \"Side\" d=2\nT Top \"Top\" d=3\n");
}
