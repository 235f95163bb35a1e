// Scene cameras: registration of Camera records, selection, stepping and the home view.
// Writes Camera, SubCamera, SubCameraFloat, PlayCameras, MaxCamera, ToolCameras and the
// camera table; the view set-up (npview) only reads them, apart from its tool-camera choice.
// Every selection is clamped to CameraLimit, so Camera never exceeds 5000.
#include "npcamera.h"
#include "npview.h"

#include <string.h>

#include <algorithm>

#include "GLquat.h"
#include "npdraw.h"
#include "symqel.h"

namespace {

CameraListener cameraListener = nullptr;

// Name of a camera registered while no camera name is in force.
char kNoName[] = "";

void SetIdentity(RotationRecord& r) {
  trackball(r.quat.current, 0.0f, 0.0f, 0.0f, 0.0f);
  build_rotmatrix(r.mat, r.quat.current);
  r.update = 1;
}

// The camera after `camera`: 1 after the last one.
int NextCameraNumber(const PluginInstance* This, int camera) {
  int next = camera + 1;
  return next > CameraLimit(This) ? 1 : next;
}

// Tells the listener about the selection and asks for the new picture.
void Selected(PluginInstance* This) {
  if (cameraListener) cameraListener(This);
  Redraw(This->WndProp);
}

}  // namespace

void SetCameraListener(CameraListener listener) { cameraListener = listener; }

int CameraLimit(const PluginInstance* This) {
  return This ? std::clamp(This->MaxCamera, 0, QEL_MAX_CAMERAS) : 0;
}

// ---- Selection and stepping ---------------------------------------------------------------

void ViewSubCameraNr(PluginInstance* This, int nr, int sub) {
  if (!This) return;
  int n = CameraLimit(This);
  if (nr >= 0) This->Camera = std::min(nr, n);
  if (n > 0 && sub >= 0 && sub < This->MaxSubCamera) This->SubCamera = sub;
  Selected(This);
}

void ViewCameraNr(PluginInstance* This, int nr) { ViewSubCameraNr(This, nr, 0); }

void ViewNextCamera(PluginInstance* This) {
  if (!This) return;
  ViewCameraNr(This, NextCameraNumber(This, This->Camera));
}

void ViewPreviousCamera(PluginInstance* This) {
  if (!This) return;
  int previous = This->Camera - 1;
  ViewCameraNr(This, previous <= 0 ? CameraLimit(This) : previous);
}

void ViewNextSubCamera(PluginInstance* This) {
  if (!This) return;
  if (This->InterpolateCameras && This->SubCamera + 1 < This->MaxSubCamera) {
    ViewSubCameraNr(This, This->Camera, This->SubCamera + 1);
    return;
  }
  ViewSubCameraNr(This, NextCameraNumber(This, This->Camera), 0);
}

void ViewReplayCameras(PluginInstance* This) {
  if (!This) return;
  This->PlayCameras = 1;
  ViewNextSubCamera(This);
}

void ViewCameraName(PluginInstance* This, const char* name) {
  if (!This || !name) return;
  int n = CameraLimit(This);
  for (int i = 0; i <= n; i++) {
    const char* c = This->Cameras[i].name;
    if (c && strcmp(c, name) == 0) {
      ViewCameraNr(This, i);
      return;
    }
  }
}

void ViewSubCameraFloat(PluginInstance* This, int nr, float sub) {
  if (!This) return;
  if (nr > 0) This->Camera = std::min(nr, CameraLimit(This));
  if (sub >= 0.0f && sub <= 1.0f) This->SubCameraFloat = int(sub);
  Selected(This);
}

void ViewHome(PluginInstance* This) {
  if (!This) return;
  This->PlayCameras = 0;
  This->AnimateObject = 0;
  This->AnimateCamera = 0;
  This->AnimateWalk = 0;
  SetIdentity(This->Rotation.Object[0]);
  SetIdentity(This->Rotation.Camera[0]);
  SetIdentity(This->Rotation.Focal[0]);
  TranslationRecord& t = This->Translation.Object[0];
  t.x = t.y = t.z = 0.0f;
  t.update = 1;
  This->Scale.Object[0].value = 1.0f;
  This->Scale.Object[0].update = 1;
  ViewCameraNr(This, 0);
}

void ResetCameraRotation(PluginInstance* This) {
  if (!This) return;
  This->Rotation.Camera[0] = This->Rotation.SaveCamera;
  This->Rotation.Camera[0].update = 1;
  Redraw(This->WndProp);
}

// ---- Camera records in the walk -----------------------------------------------------------

int RegisterCamera(WNDPROP* WndProp, RecordHeader* head, const void* payload) {
  PluginInstance* This = WndProp->This;
  int nr = ++WndProp->CurrentCamera;
  if (WndProp->forked) return nr;
  int tool = WndProp->CurrentObject;
  if (tool > 0 && tool < QEL_TOOL_SLOTS && This->ToolCameras[tool] == 0)
    This->ToolCameras[tool] = nr;
  This->MaxCamera = std::max(This->MaxCamera, nr);
  if (This->Camera == 0 && This->MaxCamera > 0) This->Camera = 1;
  if (nr > QEL_MAX_CAMERAS) return nr;
  CameraEntry& e = This->Cameras[nr];
  if (e.name) return nr;
  // The entry points into the record: position (words 0-2), orientation (3-6), focal
  // distance (7) and height (8). The words may be misaligned; readers use LoadFloat.
  auto* words = static_cast<float*>(const_cast<void*>(payload));
  e.name = WndProp->cameraName ? WndProp->cameraName : kNoName;
  e.perspective = &head->bindings;
  e.Position = words;
  e.Orient = words + 3;
  e.focalDistance = words + 7;
  e.height = words + 8;
  return nr;
}

int WalkCamera(WNDPROP* WndProp) {
  int camera = PassCamera(WndProp);
  return camera == 0 && WndProp->This->MaxCamera > 0 ? 1 : camera;
}

bool CameraApplies(WNDPROP* WndProp, int nr) {
  int camera = WalkCamera(WndProp);
  return PassSubCamera(WndProp) == 0 ? nr == camera : nr == camera + 1;
}
