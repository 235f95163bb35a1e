// The light, camera and scale commands with a cooperation peer on the loopback interface:
// each shared command reaches the peer exactly once, before the local change; the widgets
// showing the same switch follow without a second message; redraws coalesce into one paint.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <X11/Shell.h>
#include <X11/extensions/XTest.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "menutest.h"
#include "npdraw.h"
#include "nplight.h"
#include "npmeasure.h"
#include "npxwin.h"
#include "remote.h"
#include "tools.h"

namespace {

int Count(const std::vector<int>& v, int x) { return int(std::count(v.begin(), v.end(), x)); }

XmToggleButtonCallbackStruct ToggleReport(bool set) {
  XmToggleButtonCallbackStruct cbs{};
  cbs.reason = XmCR_VALUE_CHANGED;
  cbs.set = set ? XmSET : XmUNSET;
  return cbs;
}

}  // namespace

class MenuSyncTest : public MenuTest {
 protected:
  // Paints (redraw handler runs) after the mark, once the event loop is idle.
  int PaintsSince(int mark) {
    RunFor(30);
    return Count(Events(mark), MD_UPDATE);
  }
};

// Each light switch of the popup: the peer hears exactly its own command with the new
// state (the local head light is not shared), the field follows, one paint.
TEST_F(MenuSyncTest, LightSwitchesReachThePeerOnce) {
  LoopbackPeer peer(rec);
  ASSERT_TRUE(peer.connected());
  struct Case {
    const char* entry;
    int PluginInstance::*field;
    int code;  // -1: not shared
  };
  const Case cases[] = {{"Lighting", &PluginInstance::Lighting, RC_TOGGLE_LIGHTING},
                        {"localHeadLight", &PluginInstance::HeadLightLocal, -1},
                        {"headLight", &PluginInstance::HeadLight, RC_TOGGLE_HEAD_LIGHT},
                        {"sceneLight", &PluginInstance::SceneLight, RC_TOGGLE_SCENE_LIGHT},
                        {"ambientLight", &PluginInstance::AmbientLight, RC_TOGGLE_AMBIENT_LIGHT},
                        {"specularLight", &PluginInstance::SpecularLight,
                         RC_TOGGLE_SPECULAR_LIGHT}};
  for (const Case& c : cases) {
    for (int from : {1, 0}) {
      rec->*c.field = from;
      RunFor(20);
      int mark = Mark();
      ASSERT_TRUE(Choose({"lights", c.entry}));
      EXPECT_EQ(rec->*c.field, 1 - from) << c.entry;
      std::vector<int> codes = peer.Codes();
      if (c.code < 0) {
        EXPECT_TRUE(codes.empty()) << c.entry;
      } else {
        ASSERT_EQ(codes, std::vector<int>{c.code}) << c.entry;
        EXPECT_EQ(peer.Payloads()[0], std::vector<int32_t>{1 - from}) << c.entry;
      }
      EXPECT_EQ(PaintsSince(mark), 1) << c.entry;
    }
  }
}

// The head light, the ambient and the specular light show in the illuminated lines'
// textures, which are computed anew; the scene light does not.
TEST_F(MenuSyncTest, LightsInTheIlluminationTexturesRecomputeThem) {
  rec->IlluminateLines = 1;
  if (!rec->textureMaps) {
    // The table as the texture set-up leaves it; the instance's end releases it.
    rec->textureMaps =
        static_cast<TextureMap*>(MapAlloc(sizeof(TextureMap) * QEL_TEXTURE_SLOTS, -1));
    ASSERT_NE(rec->textureMaps, nullptr);
    rec->textureAllocated = QEL_TEXTURE_SLOTS;
    SetupIlluminationEntries(rec);
  }
  ASSERT_NE(rec->textureMaps[0].image, nullptr);
  const size_t bytes = size_t(rec->textureMaps[0].width) * size_t(rec->textureMaps[0].height);
  struct Case {
    const char* entry;
    int PluginInstance::*field;
    bool recomputes;
  };
  for (const Case& c : {Case{"headLight", &PluginInstance::HeadLight, true},
                        Case{"ambientLight", &PluginInstance::AmbientLight, true},
                        Case{"specularLight", &PluginInstance::SpecularLight, true},
                        Case{"sceneLight", &PluginInstance::SceneLight, false}}) {
    rec->HeadLight = rec->AmbientLight = rec->SpecularLight = rec->SceneLight = 1;
    UpdateIlluminationTextures(rec);
    std::vector<unsigned char> before(rec->textureMaps[0].image, rec->textureMaps[0].image + bytes);
    std::vector<unsigned char> specular(rec->textureMaps[1].image,
                                        rec->textureMaps[1].image + bytes);
    rec->textureMaps[0].loaded[0] = rec->textureMaps[1].loaded[0] = 1;
    ASSERT_TRUE(Choose({"lights", c.entry}));
    ASSERT_EQ(rec->*c.field, 0);
    bool changed =
        memcmp(before.data(), rec->textureMaps[0].image, bytes) != 0 ||
        memcmp(specular.data(), rec->textureMaps[1].image, bytes) != 0;
    EXPECT_EQ(changed, c.recomputes) << c.entry;
    EXPECT_EQ(rec->textureMaps[0].loaded[0] == 0, c.recomputes) << c.entry << ": marked for upload";
  }
}

// A torn-off Lights pulldown follows switches made elsewhere (the Intensities dialog's
// toggles report through the same commands), and clicking its entries acts like the popup.
TEST_F(MenuSyncTest, TornOffLightsFollow) {
  LoopbackPeer peer(rec);
  Widget lights = OpenPath({"lights"});
  ASSERT_NE(lights, nullptr);
  ReleaseOn(XmGetTearOffControl(lights));
  ASSERT_TRUE(PumpUntil([&] { return IsShown(lights); })) << "torn off";
  ASSERT_EQ(rec->Popup.Lights, lights);
  rec->HeadLight = rec->SpecularLight = rec->AmbientLight = 1;
  SetToggle(lights, "headLight", true);
  SetToggle(lights, "specularLight", true);
  SetToggle(lights, "ambientLight", true);

  XmToggleButtonCallbackStruct off = ToggleReport(false);
  HeadlightToggleCB(nullptr, rec, &off);
  EXPECT_FALSE(IsSet(XtNameToWidget(lights, "headLight")));
  SpecularlightToggleCB(nullptr, rec, &off);
  EXPECT_FALSE(IsSet(XtNameToWidget(lights, "specularLight")));
  EXPECT_TRUE(IsSet(XtNameToWidget(lights, "ambientLight"))) << "only its own entry";
  EXPECT_EQ(peer.Codes(), (std::vector<int>{RC_TOGGLE_HEAD_LIGHT, RC_TOGGLE_SPECULAR_LIGHT}));

  // A click on the torn-off entry.
  MoveOnto(XtNameToWidget(lights, "headLight"));
  int mark = Mark();
  Button(1, true);
  Button(1, false);
  EXPECT_EQ(rec->HeadLight, 1);
  EXPECT_TRUE(IsSet(XtNameToWidget(lights, "headLight")));
  EXPECT_EQ(peer.Codes(), std::vector<int>{RC_TOGGLE_HEAD_LIGHT});
  EXPECT_EQ(peer.Payloads()[0], std::vector<int32_t>{1});
  EXPECT_EQ(PaintsSince(mark), 1);
}

// A scale reports every step of a drag: each is sent and stored; a light that is off is
// not drawn anew.
TEST_F(MenuSyncTest, IntensityDragsSendEveryReport) {
  LoopbackPeer peer(rec);
  Widget shell = XtVaAppCreateShell("intensities", "MenuTest", topLevelShellWidgetClass, display,
                                    XmNx, 900, XmNy, 420, NULL);
  Widget scale = XtVaCreateManagedWidget("scale", xmScaleWidgetClass, shell, XmNorientation,
                                         XmHORIZONTAL, XmNminimum, 0, XmNmaximum, 100,
                                         XmNscaleWidth, 300, NULL);
  struct Case {
    XtCallbackProc cb;
    int code;
    int PluginInstance::*light;
    int PluginInstance::*value;
    int lightOn;
  };
  const Case cases[] = {
      {HeadlightScaleCB, RC_HEAD_LIGHT_INTENSITY, &PluginInstance::HeadLight,
       &PluginInstance::HeadLightIntensity, 1},
      {ScenelightScaleCB, RC_SCENE_LIGHT_INTENSITY, &PluginInstance::SceneLight,
       &PluginInstance::SceneLightIntensity, 0},
      {SpecularlightScaleCB, RC_SPECULAR_LIGHT_INTENSITY, &PluginInstance::SpecularLight,
       &PluginInstance::SpecularLightIntensity, 1},
  };
  XtRealizeWidget(shell);
  Pump();
  int reports = 0;
  auto count = [](Widget, XtPointer client, XtPointer) { ++*static_cast<int*>(client); };
  XtAddCallback(scale, XmNdragCallback, count, &reports);
  XtAddCallback(scale, XmNvalueChangedCallback, count, &reports);
  Widget bar = ScrollBarOf(scale);
  ASSERT_NE(bar, nullptr);
  for (const Case& c : cases) {
    rec->*c.light = c.lightOn;
    XmScaleSetValue(scale, 0);
    XtAddCallback(scale, XmNdragCallback, c.cb, rec);
    XtAddCallback(scale, XmNvalueChangedCallback, c.cb, rec);
    RunFor(20);
    reports = 0;
    int mark = Mark();
    // The middle button in the trough takes the slider to the pointer and drags it.
    Window child;
    int x0 = 0, y0 = 0;
    Dimension w = 0, h = 0;
    XtVaGetValues(bar, XmNwidth, &w, XmNheight, &h, NULL);
    XTranslateCoordinates(display, XtWindow(bar), DefaultRootWindow(display), 0, h / 2, &x0, &y0,
                          &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), x0 + 20, y0, CurrentTime);
    Button(2, true);
    for (int k = 1; k <= 6; k++) {
      XTestFakeMotionEvent(display, DefaultScreen(display), x0 + 20 + 35 * k, y0, CurrentTime);
      Pump();
    }
    Button(2, false);
    std::vector<int> codes = peer.Codes();
    EXPECT_GE(reports, 3) << "the drag reports";
    EXPECT_EQ(int(codes.size()), reports);
    EXPECT_EQ(Count(codes, c.code), reports);
    int value = 0;
    XmScaleGetValue(scale, &value);
    EXPECT_GT(value, 0);
    EXPECT_EQ(rec->*c.value, value);
    EXPECT_EQ(peer.Payloads().back(), std::vector<int32_t>{value});
    // Reports close together share a paint; how many do depends on the pace of the drag.
    int paints = PaintsSince(mark);
    if (c.lightOn) {
      EXPECT_GE(paints, 1);
      EXPECT_LE(paints, reports);
    } else {
      EXPECT_EQ(paints, 0) << "a light that is off is not redrawn";
    }
    XtRemoveCallback(scale, XmNdragCallback, c.cb, rec);
    XtRemoveCallback(scale, XmNvalueChangedCallback, c.cb, rec);
  }
  XtDestroyWidget(shell);
}

// Camera commands go to the peer first; the label shows the camera and, while flights run,
// the flight step counted from 1.
TEST_F(MenuSyncTest, CameraCommandsAndTheLabel) {
  LoopbackPeer peer(rec);
  static const char* names[] = {"One", "Two", "Three", "Four", "Five"};
  rec->MaxCamera = 5;
  for (int i = 1; i <= 5; i++) rec->Cameras[i].name = const_cast<char*>(names[i - 1]);
  rec->Camera = 2;
  rec->InterpolateCameras = 1;
  rec->SubCamera = 2;
  rec->MaxSubCamera = 25;
  BuildMenu();
  ASSERT_NE(rec->Popup.CameraOf, nullptr);
  EXPECT_EQ(LabelOf(rec->Popup.CameraOf), "Camera 2 of 5");
  UpdateCameraNr(rec);
  EXPECT_EQ(LabelOf(rec->Popup.CameraOf), "Camera 2 of 5 - 3/25");

  // With flights on, Next Camera is a flight step.
  ASSERT_TRUE(Choose({"views", "cameraNext"}));
  EXPECT_EQ(peer.Codes(), std::vector<int>{RC_VIEW_NEXT_SUB_CAM});
  EXPECT_EQ(rec->SubCamera, 3);
  EXPECT_EQ(LabelOf(rec->Popup.CameraOf), "Camera 2 of 5 - 4/25");

  rec->InterpolateCameras = 0;
  ASSERT_TRUE(Choose({"views", "cameraNext"}));
  EXPECT_EQ(peer.Codes(), std::vector<int>{RC_VIEW_NEXT_CAM});
  EXPECT_EQ(rec->Camera, 3);
  EXPECT_EQ(LabelOf(rec->Popup.CameraOf), "Camera 3 of 5");
  ASSERT_TRUE(Choose({"views", "cameraPrev"}));
  EXPECT_EQ(peer.Codes(), std::vector<int>{RC_VIEW_PREV_CAM});
  EXPECT_EQ(rec->Camera, 2);

  // Another Camera Names entry: its number once; the unset report of the old one is silent.
  int reportsOfOld = 0;
  Widget names_ = OpenPath({"views", "cameraNames"});
  ASSERT_NE(names_, nullptr);
  auto count = [](Widget, XtPointer client, XtPointer) { ++*static_cast<int*>(client); };
  XtAddCallback(XtNameToWidget(names_, "Two"), XmNvalueChangedCallback, count, &reportsOfOld);
  ReleaseOn(XtNameToWidget(names_, "Four"));
  EXPECT_EQ(reportsOfOld, 1) << "the old entry reported its unset";
  EXPECT_EQ(peer.Codes(), std::vector<int>{RC_VIEW_CAM});
  EXPECT_EQ(peer.Payloads()[0], std::vector<int32_t>{4});
  EXPECT_EQ(rec->Camera, 4);
  EXPECT_EQ(LabelOf(rec->Popup.CameraOf), "Camera 4 of 5");

  // The keyboard's camera steps arrive without widget and call data.
  PreviousCameraCB(nullptr, rec, nullptr);
  EXPECT_EQ(rec->Camera, 3);
  EXPECT_EQ(peer.Codes(), std::vector<int>{RC_VIEW_PREV_CAM});
}

// The two camera switches of the Camera Parameters dialog: stored, sent, redrawn.
TEST_F(MenuSyncTest, CameraSwitchesOfTheDialog) {
  LoopbackPeer peer(rec);
  struct Case {
    XtCallbackProc cb;
    int PluginInstance::*field;
    int code;
  };
  for (const Case& c : {Case{InterpolateCamerasToggleCB, &PluginInstance::InterpolateCameras,
                             RC_INTERPOLATE_CAMERAS},
                        Case{LoopCamerasToggleCB, &PluginInstance::LoopCameras, RC_LOOP_CAMERAS}}) {
    for (bool set : {true, false}) {
      int mark = Mark();
      XmToggleButtonCallbackStruct cbs = ToggleReport(set);
      c.cb(nullptr, rec, &cbs);
      EXPECT_EQ(rec->*c.field, set ? 1 : 0);
      EXPECT_EQ(peer.Codes(), std::vector<int>{c.code});
      EXPECT_EQ(peer.Payloads()[0], std::vector<int32_t>{set ? 1 : 0});
      EXPECT_EQ(PaintsSince(mark), 1);
    }
  }
}

// A command without instance, or a toggle or scale command without its report, changes
// nothing at all in the instance.
TEST_F(MenuSyncTest, CommandsWithoutInstanceOrReportChangeNothing) {
  const XtCallbackProc needReport[] = {
      LightingToggleCB, HeadlightLocalToggleCB, HeadlightToggleCB, ScenelightToggleCB,
      AmbientlightToggleCB, SpecularlightToggleCB, BackgroundToggleCB, HeadlightScaleCB,
      ScenelightScaleCB, AmbientlightScaleCB, SpecularlightScaleCB, BackgroundScaleCB,
      CameraRadioCB, ReplayCamerasCB, InterpolateCamerasToggleCB, LoopCamerasToggleCB,
      ReplaySequenceCB, RenderingActiveToggleCB, RenderingOptimizationToggleCB,
      UseOpenglVertexArrayToggleCB, UseExtVertexArrayToggleCB, DisplayListToggleCB,
      CullingToggleCB, SphereCullingToggleCB, CullFrontfaceToggleCB, CCWFrontfaceToggleCB,
      TexturingToggleCB, ConeHQToggleCB, CylinderHQToggleCB, DiskHQToggleCB, SphereHQToggleCB,
      SortTransparencyToggleCB, TransparencyToggleCB, NormalizeToggleCB, TwoSideToggleCB,
      ChangeMaterialToggleCB, ChangeMatrixToggleCB, LineHaloToggleCB, LineIlluminateToggleCB,
      LineIlluminateSpecularToggleCB, LineWidthToggleCB, LineWidthRadioCB, PointWidthRadioCB,
      TextureQualityRadioCB, TextureModeRadioCB, LineTransparencyRadioCB, SphereRenderingRadioCB,
      FillStyle1CB, FillStyle2CB, FillStyle3CB, AntialiasingToggleCB};
  const XtCallbackProc needInstance[] = {NextCameraCB, PreviousCameraCB, FirstFrameCB,
                                         PreviousFrameCB, NextFrameCB, ResetTimeSensorCB,
                                         PlayTimeSensorCB, StopTimeSensorCB};
  RunFor(30);
  std::vector<char> before(reinterpret_cast<char*>(rec), reinterpret_cast<char*>(rec + 1));
  const QelGlobalRecord global = qelGlobal;
  XmToggleButtonCallbackStruct on = ToggleReport(true);
  int i = 0;
  for (XtCallbackProc cb : needReport) {
    cb(nullptr, rec, nullptr);
    cb(nullptr, nullptr, &on);
    EXPECT_EQ(memcmp(before.data(), rec, sizeof *rec), 0) << "callback " << i;
    i++;
  }
  for (XtCallbackProc cb : needInstance) cb(nullptr, nullptr, nullptr);
  UpdateCameraNr(nullptr);
  UpdateFrameNr(nullptr);
  EXPECT_EQ(memcmp(before.data(), rec, sizeof *rec), 0);
  EXPECT_EQ(memcmp(&global, &qelGlobal, sizeof global), 0);
}
