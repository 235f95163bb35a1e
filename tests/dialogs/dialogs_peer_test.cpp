// The Camera Parameters and Intensities dialogs with a cooperation peer on the loopback
// interface: each button and switch tells the peer before the local change, the popup's
// entries and the dialog's toggles show the same switch, the picture follows, and a slider
// dragged while its light is off is sent but never drawn.
// clang-format off
#include "dialogtest.h"  // GoogleTest before the X headers
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include <X11/extensions/XTest.h>
#include <Xm/Scale.h>
#include <Xm/ToggleB.h>

#include "npcamera.h"
#include "npdraw.h"
#include "npmeasure.h"
#include "qelwrite.h"
#include "remote.h"
#include "symqel.h"
#include "tools.h"

namespace {

// A grey square lit only by the head light, before three named cameras: from the front,
// from the left and from above.
std::string ThreeCameras() {
  qelwrite::SceneWriter w;
  w.Header();
  const struct {
    const char* name;
    qelwrite::Vec3 position, axis;
    float angle;
  } cameras[] = {{"Front", {0, 0, 8}, {0, 0, 1}, 0.0f},
                 {"Left", {-8, 0, 0}, {0, 1, 0}, -1.5708f},
                 {"Above", {0, 8, 0}, {1, 0, 0}, -1.5708f}};
  for (const auto& c : cameras) {
    w.CameraName(c.name);
    qelwrite::Camera cam;
    cam.position = c.position;
    cam.axis = c.axis;
    cam.angle = c.angle;
    cam.focalDistance = 8;
    w.Camera(cam);
  }
  qelwrite::Material m;
  m.diffuse = {0.8f, 0.8f, 0.8f, 1};
  w.Material(m);
  w.FaceSet(4, 0, qelwrite::Words().n(0, 0, 1).v(-2, -2, 0).v(2, -2, 0).v(2, 2, 0).v(-2, 2, 0));
  return w.str();
}

int Count(const std::vector<int>& v, int x) { return int(std::count(v.begin(), v.end(), x)); }

class PeerDialogTest : public DialogTest {
 protected:
  void ShowScene() {
    Deliver(ThreeCameras());
    Redraw(rec->WndProp);
    ASSERT_TRUE(PumpUntil([&] { return rec->MaxCamera == 3 && rec->transferedAndExposed; }));
  }
  // What the drawing shows once two captures in a row agree.
  Picture Settled() {
    Picture last = Shown();
    for (int i = 0; i < 20; i++) {
      RunFor(30);
      Picture now = Shown();
      if (now.px == last.px) return now;
      last = now;
    }
    return last;
  }
  // Paints after the mark, once the event loop is idle.
  int PaintsSince(int mark) {
    RunFor(30);
    return Count(Events(mark), MD_UPDATE);
  }
  Widget Button(Widget shell, int i) {
    return At(shell, ("views_col.views1_rowcol.image_button" + std::to_string(i)).c_str());
  }
};

TEST_F(PeerDialogTest, CameraButtonsTellThePeerFirst) {
  ShowScene();
  LoopbackPeer peer(rec);
  ASSERT_TRUE(peer.connected());
  Widget shell = Open(Dialog::Views);
  ASSERT_NE(shell, nullptr);
  struct Case {
    const char* name;
    int button, interpolate, camera;
    std::vector<int> codes;
    int cameraAfter, subAfter;
  } cases[] = {
      {"next", 4, 0, 1, {RC_VIEW_NEXT_CAM}, 2, 0},
      {"next after the last", 4, 0, 3, {RC_VIEW_NEXT_CAM}, 1, 0},
      {"previous", 1, 0, 2, {RC_VIEW_PREV_CAM}, 1, 0},
      {"previous before the first", 1, 0, 1, {RC_VIEW_PREV_CAM}, 3, 0},
      {"next with interpolation: a flight step", 4, 1, 1, {RC_VIEW_NEXT_SUB_CAM}, 1, 1},
      {"last: nothing", 5, 0, 2, {}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec->InterpolateCameras = c.interpolate;
    rec->MaxSubCamera = 10;
    ViewSubCameraNr(rec, c.camera, 0);
    RunFor(30);
    peer.Codes(50);
    Click(Button(shell, c.button));
    EXPECT_EQ(peer.Codes(), c.codes);
    EXPECT_EQ(rec->Camera, c.cameraAfter);
    EXPECT_EQ(rec->SubCamera, c.subAfter);
  }
  // Home: the peer hears it first, then the home poses with the next redraw.
  rec->InterpolateCameras = 0;
  ViewSubCameraNr(rec, 2, 0);
  rec->Rotation.Object[0].quat.current[0] = 0.6f;
  rec->Rotation.Object[0].quat.current[3] = 0.8f;
  RunFor(30);
  peer.Codes(50);
  Click(Button(shell, 0));
  std::vector<int> codes = peer.Codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), RC_VIEW_HOME);
  EXPECT_EQ(Count(codes, RC_VIEW_HOME), 1);
  EXPECT_EQ(rec->Rotation.Object[0].quat.current[3], 1.0f);
  EXPECT_EQ(rec->Rotation.Object[0].quat.current[0], 0.0f);
}

// Next and previous camera change what the drawing shows, and back.
TEST_F(PeerDialogTest, CameraButtonsChangeThePicture) {
  ShowScene();
  Widget shell = Open(Dialog::Views);
  ASSERT_NE(shell, nullptr);
  ASSERT_EQ(rec->Camera, 1);
  Picture front = Settled();
  Click(Button(shell, 4));
  ASSERT_EQ(rec->Camera, 2);
  Picture left = Settled();
  EXPECT_NE(left.px, front.px) << "the left camera sees the square edge on";
  Click(Button(shell, 1));
  ASSERT_EQ(rec->Camera, 1);
  EXPECT_EQ(Settled().px, front.px);
}

TEST_F(PeerDialogTest, CameraSwitchesKeepThePeerInStep) {
  LoopbackPeer peer(rec);
  Widget shell = Open(Dialog::Views);
  ASSERT_NE(shell, nullptr);
  struct Case {
    const char* toggle;
    int PluginInstance::*field;
    int code;
  } cases[] = {{"views_col.views_rowcol.LoopCameras", &PluginInstance::LoopCameras,
                RC_LOOP_CAMERAS},
               {"views_col.views_rowcol.InterpolateCameras", &PluginInstance::InterpolateCameras,
                RC_INTERPOLATE_CAMERAS}};
  for (const Case& c : cases) {
    Widget t = At(shell, c.toggle);
    for (int want : {1, 0}) {
      Click(t);
      EXPECT_EQ(rec->*c.field, want) << c.toggle;
      EXPECT_EQ(peer.Codes(), std::vector<int>{c.code}) << c.toggle;
      EXPECT_EQ(peer.Payloads().front(), std::vector<int32_t>{want}) << c.toggle;
    }
  }
}

// The dialog's light toggles and the popup's Lights entries show one switch: a click on
// either sets the other, and the peer hears it once.
TEST_F(PeerDialogTest, LightTogglesAndThePopupsEntriesShowOneSwitch) {
  ShowScene();
  BuildMenu();
  ASSERT_NE(rec->Popup.Lights, nullptr);
  LoopbackPeer peer(rec);
  Widget shell = Open(Dialog::Intensities);
  ASSERT_NE(shell, nullptr);
  struct Case {
    const char* toggle;
    const char* entry;  // in the Lights pulldown; null: none
    int PluginInstance::*field;
    int code;
  } cases[] = {
      {"intensities_rowcol0.headlight", "headLight", &PluginInstance::HeadLight,
       RC_TOGGLE_HEAD_LIGHT},
      {"intensities_rowcol0.scenelight", "sceneLight", &PluginInstance::SceneLight,
       RC_TOGGLE_SCENE_LIGHT},
      {"intensities_rowcol0.ambientlight", "ambientLight", &PluginInstance::AmbientLight,
       RC_TOGGLE_AMBIENT_LIGHT},
      {"intensities_rowcol0.specularlight", "specularLight", &PluginInstance::SpecularLight,
       RC_TOGGLE_SPECULAR_LIGHT},
      {"intensities_rowcol0.background", nullptr, &PluginInstance::Background,
       RC_TOGGLE_BACKGROUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toggle);
    Widget t = At(shell, c.toggle);
    const int from = rec->*c.field;
    EXPECT_EQ(IsSet(t), from != 0) << "the dialog shows the switch";
    Click(t);
    EXPECT_EQ(rec->*c.field, 1 - from);
    EXPECT_EQ(peer.Codes(), std::vector<int>{c.code});
    if (c.entry) {
      EXPECT_EQ(IsSet(XtNameToWidget(rec->Popup.Lights, c.entry)), from == 0);
      // And back from the popup.
      ASSERT_TRUE(Choose({"lights", c.entry}));
      EXPECT_EQ(rec->*c.field, from);
      EXPECT_EQ(IsSet(t), from != 0);
      EXPECT_EQ(peer.Codes(), std::vector<int>{c.code});
    }
  }
}

// The picture follows the dialog's head light and background switches.
TEST_F(PeerDialogTest, LightTogglesChangeThePicture) {
  ShowScene();
  Widget shell = Open(Dialog::Intensities);
  ASSERT_NE(shell, nullptr);
  for (const char* toggle : {"intensities_rowcol0.headlight", "intensities_rowcol0.background"}) {
    Widget t = At(shell, toggle);
    Picture before = Settled();
    Click(t);
    Picture after = Settled();
    EXPECT_NE(after.px, before.px) << toggle;
    Click(t);
    EXPECT_EQ(Settled().px, before.px) << toggle;
  }
}

// A slider dragged with the pointer reports every step: each reaches the peer and the
// instance; while its light is off nothing is drawn anew.
TEST_F(PeerDialogTest, ASliderDraggedWhileItsLightIsOffSendsEveryValueAndNeverRedraws) {
  ShowScene();
  LoopbackPeer peer(rec);
  struct Case {
    const char* scale;
    int PluginInstance::*light;
    int PluginInstance::*value;
    int code;
  } cases[] = {{"intensities_rowcol0.HeadlightScale", &PluginInstance::HeadLight,
                &PluginInstance::HeadLightIntensity, RC_HEAD_LIGHT_INTENSITY},
               {"intensities_rowcol0.BackgroundScale", &PluginInstance::Background,
                &PluginInstance::BackgroundIntensity, RC_BACKGROUND_INTENSITY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    rec->*c.light = 0;
    rec->*c.value = 0;
    // Built anew, so that it shows the values just set.
    if (rec->IntensitiesDialog.Shell) XtDestroyWidget(rec->IntensitiesDialog.Shell);
    Pump();
    Widget shell = Open(Dialog::Intensities);
    Widget scale = At(shell, c.scale);
    ASSERT_NE(scale, nullptr);
    int reports = 0;
    auto count = [](Widget, XtPointer client, XtPointer) { ++*static_cast<int*>(client); };
    XtAddCallback(scale, XmNdragCallback, count, &reports);
    XtAddCallback(scale, XmNvalueChangedCallback, count, &reports);
    Widget bar = ScrollBarOf(scale);
    ASSERT_NE(bar, nullptr);
    RunFor(30);
    peer.Codes(50);
    int mark = Mark();
    // The middle button in the trough takes the slider to the pointer and drags it.
    Dimension w = 0, h = 0;
    XtVaGetValues(bar, XmNwidth, &w, XmNheight, &h, NULL);
    MoveOnto(bar, -int(w) / 2 + 10, 0);
    DialogTest::Button(2, true);
    for (int k = 1; k <= 6; k++) MoveOnto(bar, -int(w) / 2 + 10 + k * (int(w) - 20) / 8, 0);
    DialogTest::Button(2, false);
    std::vector<int> codes = peer.Codes();
    EXPECT_GE(reports, 3) << "the drag reports";
    EXPECT_EQ(int(codes.size()), reports);
    EXPECT_EQ(Count(codes, c.code), reports);
    int value = 0;
    XmScaleGetValue(scale, &value);
    EXPECT_GT(value, 0);
    EXPECT_EQ(rec->*c.value, value);
    ASSERT_FALSE(peer.Payloads().empty());
    EXPECT_EQ(peer.Payloads().back(), std::vector<int32_t>{value});
    EXPECT_EQ(PaintsSince(mark), 0) << "a light that is off is not redrawn";
  }
}

}  // namespace
