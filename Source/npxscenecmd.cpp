// Commands of the Lights, Views, Camera Names, Sequence and Time Sensor entries of the popup
// menu, of the Intensities dialog's toggles and scales and of the Camera Parameters dialog's
// two switches, and the camera label and frame number they keep up to date.
// A shared command is sent to the cooperation peers before the local change. Keeping other
// widgets in step goes through their "set" resource, which runs no callback, so nothing is
// ever sent twice.
#include <stdio.h>

#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "npcamera.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "nplight.h"
#include "npsequence.h"
#include "nptimesensor.h"
#include "npxmenu.h"
#include "npxwin.h"
#include "remote.h"
#include "symqel.h"
#include "tools.h"

namespace {

PluginInstance* InstanceOf(XtPointer client) { return static_cast<PluginInstance*>(client); }

// The new state of a toggle report, or -1 without report.
int ToggleState(XtPointer call) {
  auto* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
  return cbs ? (cbs->set ? 1 : 0) : -1;
}

// ---- Lights ----

struct LightSwitch {
  void (*send)(WNDPROP*, int);  // null: the switch stays local
  int PluginInstance::*field;
  const char* popupEntry;    // below Popup.Lights; null: none
  const char* dialogToggle;  // below IntensitiesDialog.Shell; null: none
  bool illumination;         // the illuminated lines' textures show this light
};

constexpr LightSwitch kLighting{ToggleLightingRemote, &PluginInstance::Lighting, nullptr, nullptr,
                                false};
constexpr LightSwitch kHeadLightLocal{nullptr, &PluginInstance::HeadLightLocal, nullptr, nullptr,
                                      false};
constexpr LightSwitch kHeadLight{ToggleHeadLightRemote, &PluginInstance::HeadLight, "headLight",
                                 "intensities_rowcol0.headlight", true};
constexpr LightSwitch kSceneLight{ToggleSceneLightRemote, &PluginInstance::SceneLight,
                                  "sceneLight", "intensities_rowcol0.scenelight", false};
constexpr LightSwitch kAmbientLight{ToggleAmbientLightRemote, &PluginInstance::AmbientLight,
                                    "ambientLight", "intensities_rowcol0.ambientlight", true};
constexpr LightSwitch kSpecularLight{ToggleSpecularLightRemote, &PluginInstance::SpecularLight,
                                     "specularLight", "intensities_rowcol0.specularlight", true};
constexpr LightSwitch kBackground{ToggleBackgroundRemote, &PluginInstance::Background, nullptr,
                                  "intensities_rowcol0.background", false};

// Send, store, keep the other widgets in step, textures, redraw.
void SwitchLight(XtPointer client, XtPointer call, const LightSwitch& s) {
  PluginInstance* This = InstanceOf(client);
  int set = ToggleState(call);
  if (!This || set < 0) return;
  if (s.send) s.send(This->WndProp, set);
  This->*s.field = set;
  SetToggle(This->Popup.Lights, s.popupEntry, set != 0);
  SetToggle(This->IntensitiesDialog.Shell, s.dialogToggle, set != 0);
  if (s.illumination) UpdateIlluminationTextures(This);
  Redraw(This->WndProp);
}

struct LightIntensity {
  void (*send)(WNDPROP*, int);
  int PluginInstance::*field;
  int PluginInstance::*light;  // the redraw waits while this switch is off
  bool illumination;
};

constexpr LightIntensity kHeadLightIntensity{HeadLightIntensityRemote,
                                             &PluginInstance::HeadLightIntensity,
                                             &PluginInstance::HeadLight, true};
constexpr LightIntensity kSceneLightIntensity{SceneLightIntensityRemote,
                                              &PluginInstance::SceneLightIntensity,
                                              &PluginInstance::SceneLight, false};
constexpr LightIntensity kAmbientLightIntensity{AmbientLightIntensityRemote,
                                                &PluginInstance::AmbientLightIntensity,
                                                &PluginInstance::AmbientLight, true};
constexpr LightIntensity kSpecularLightIntensity{SpecularLightIntensityRemote,
                                                 &PluginInstance::SpecularLightIntensity,
                                                 &PluginInstance::SpecularLight, true};
constexpr LightIntensity kBackgroundIntensity{BackgroundIntensityRemote,
                                              &PluginInstance::BackgroundIntensity,
                                              &PluginInstance::Background, false};

// Every report of a drag is sent and stored; only a light that is on is drawn anew.
void SetIntensity(XtPointer client, XtPointer call, const LightIntensity& s) {
  PluginInstance* This = InstanceOf(client);
  auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  if (!This || !cbs) return;
  s.send(This->WndProp, cbs->value);
  This->*s.field = cbs->value;
  if (!(This->*s.light)) return;
  if (s.illumination) UpdateIlluminationTextures(This);
  Redraw(This->WndProp);
}

// A camera switch of the Camera Parameters dialog: store, send, redraw.
void SwitchCameras(XtPointer client, XtPointer call, int PluginInstance::*field,
                   void (*send)(WNDPROP*, int)) {
  PluginInstance* This = InstanceOf(client);
  int set = ToggleState(call);
  if (!This || set < 0) return;
  This->*field = set;
  send(This->WndProp, set);
  Redraw(This->WndProp);
}

}  // namespace

void LightingToggleCB(Widget, XtPointer client, XtPointer call) {
  SwitchLight(client, call, kLighting);
}
void HeadlightLocalToggleCB(Widget, XtPointer client, XtPointer call) {
  SwitchLight(client, call, kHeadLightLocal);
}
void HeadlightToggleCB(Widget, XtPointer client, XtPointer call) {
  SwitchLight(client, call, kHeadLight);
}
void ScenelightToggleCB(Widget, XtPointer client, XtPointer call) {
  SwitchLight(client, call, kSceneLight);
}
void AmbientlightToggleCB(Widget, XtPointer client, XtPointer call) {
  SwitchLight(client, call, kAmbientLight);
}
void SpecularlightToggleCB(Widget, XtPointer client, XtPointer call) {
  SwitchLight(client, call, kSpecularLight);
}
void BackgroundToggleCB(Widget, XtPointer client, XtPointer call) {
  SwitchLight(client, call, kBackground);
}

void HeadlightScaleCB(Widget, XtPointer client, XtPointer call) {
  SetIntensity(client, call, kHeadLightIntensity);
}
void ScenelightScaleCB(Widget, XtPointer client, XtPointer call) {
  SetIntensity(client, call, kSceneLightIntensity);
}
void AmbientlightScaleCB(Widget, XtPointer client, XtPointer call) {
  SetIntensity(client, call, kAmbientLightIntensity);
}
void SpecularlightScaleCB(Widget, XtPointer client, XtPointer call) {
  SetIntensity(client, call, kSpecularLightIntensity);
}
void BackgroundScaleCB(Widget, XtPointer client, XtPointer call) {
  SetIntensity(client, call, kBackgroundIntensity);
}

// ---- Cameras ---------------------------------------------------------------------------

// The step of camera replay is the same: the next flight step while interpolation is on.
void NextCameraCB(Widget, XtPointer client, XtPointer) { NextCameraStep(InstanceOf(client)); }

void PreviousCameraCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  ViewPrevCamRemote(This->WndProp);
  ViewPreviousCamera(This);
}

// The report of the entry that the radio behaviour unsets does nothing.
void CameraRadioCB(Widget w, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  if (!This || !w || ToggleState(call) != 1) return;
  This->Camera = EntryData(w);
  ViewCamRemote(This->WndProp, This->Camera);
  ViewCameraNr(This, This->Camera);
}

void ReplayCamerasCB(Widget, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  int set = ToggleState(call);
  if (!This || set < 0) return;
  This->PlayCameras = set;
  // The first step at once; the frame loop takes the next after each painted frame.
  if (set) NextCameraCB(nullptr, This, nullptr);
}

void InterpolateCamerasToggleCB(Widget, XtPointer client, XtPointer call) {
  SwitchCameras(client, call, &PluginInstance::InterpolateCameras, InterpolateCamerasRemote);
}
void LoopCamerasToggleCB(Widget, XtPointer client, XtPointer call) {
  SwitchCameras(client, call, &PluginInstance::LoopCameras, LoopCamerasRemote);
}

void UpdateCameraNr(PluginInstance* This) {
  if (!This || !This->Popup.CameraOf) return;
  char text[96];
  FormatCameraLabel(This, true, text, sizeof text);
  XmString label = XmStringCreateLocalized(text);
  XtVaSetValues(This->Popup.CameraOf, XmNlabelString, label, NULL);
  XmStringFree(label);
}

// ---- Sequences -------------------------------------------------------------------------

void FirstFrameCB(Widget, XtPointer client, XtPointer) {
  if (PluginInstance* This = InstanceOf(client)) SequenceFirstFrame(This);
}
void PreviousFrameCB(Widget, XtPointer client, XtPointer) {
  if (PluginInstance* This = InstanceOf(client)) SequencePreviousFrame(This);
}
void NextFrameCB(Widget, XtPointer client, XtPointer) {
  if (PluginInstance* This = InstanceOf(client)) SequenceNextFrame(This);
}

void ReplaySequenceCB(Widget, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  int set = ToggleState(call);
  if (!This || set < 0) return;
  This->PlaySequence = set;
  if (set) {
    SequenceNextFrame(This);
  } else if (This->SaveAsFile) {
    // Ends the saving of a snapshot sequence.
    MapStrFree(This->SaveAsFile);
    This->SaveAsFile = nullptr;
  }
}

void UpdateFrameNr(PluginInstance* This) {
  if (!This) return;
  const int nr = This->list[1].nr;
  if (Widget text = This->SequenceDialog.FrameText) {
    char buf[16];
    snprintf(buf, sizeof buf, "%d", nr);
    XmTextFieldSetString(text, buf);
  }
  if (Widget slider = This->SequenceDialog.FrameSlider) {
    // A number outside the scale's range is left out, which the scale would refuse.
    int lo = 0, hi = 0;
    XtVaGetValues(slider, XmNminimum, &lo, XmNmaximum, &hi, NULL);
    if (nr >= lo && nr <= hi) XmScaleSetValue(slider, nr);
  }
}

// ---- Time sensor 0 ---------------------------------------------------------------------
// Each acts on every report of its entry, whatever the entry's new state.

void ResetTimeSensorCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  This->TimeSensor[0].fraction = 0.0f;
  UpdateInterpolators(This, 1);
}
void PlayTimeSensorCB(Widget, XtPointer client, XtPointer) {
  if (PluginInstance* This = InstanceOf(client)) UpdateInterpolators(This, 3);
}
void StopTimeSensorCB(Widget, XtPointer client, XtPointer) {
  if (PluginInstance* This = InstanceOf(client)) UpdateInterpolators(This, 2);
}
