// Camera selection and the home view.
#include "npcamera.h"

#include <algorithm>

#include "GLquat.h"
#include "npdraw.h"
#include "symqel.h"

namespace {

CameraListener cameraListener = nullptr;

void SetIdentity(RotationRecord& r) {
  trackball(r.quat.current, 0.0f, 0.0f, 0.0f, 0.0f);
  build_rotmatrix(r.mat, r.quat.current);
  r.update = 1;
}

}  // namespace

void SetCameraListener(CameraListener listener) { cameraListener = listener; }

void ViewSubCameraNr(PluginInstance* This, int nr, int sub) {
  if (!This) return;
  int n = This->MaxCamera;
  if (nr >= 0) This->Camera = std::min(nr, n);
  if (n > 0 && sub >= 0 && sub < This->MaxSubCamera) This->SubCamera = sub;
  if (cameraListener) cameraListener(This);
  Redraw(This->WndProp);
}

void ViewCameraNr(PluginInstance* This, int nr) { ViewSubCameraNr(This, nr, 0); }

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

// Camera steps: minimal bodies until scene cameras are registered and flown between.
void ViewNextCamera(PluginInstance* This) {
  if (!This) return;
  int next = This->Camera + 1;
  ViewCameraNr(This, next > This->MaxCamera ? 1 : next);
}

void ViewPreviousCamera(PluginInstance* This) {
  if (!This) return;
  int previous = This->Camera - 1;
  ViewCameraNr(This, previous <= 0 ? This->MaxCamera : previous);
}

void ViewNextSubCamera(PluginInstance* This) {
  if (!This) return;
  if (This->InterpolateCameras && This->SubCamera + 1 < This->MaxSubCamera) {
    ViewSubCameraNr(This, This->Camera, This->SubCamera + 1);
    return;
  }
  int next = This->Camera + 1;
  ViewSubCameraNr(This, next > This->MaxCamera ? 1 : next, 0);
}

void ViewReplayCameras(PluginInstance* This) {
  if (!This) return;
  This->PlayCameras = 1;
  ViewNextSubCamera(This);
}

void ViewCameraName(PluginInstance*, const char*) {}
void ViewSubCameraFloat(PluginInstance*, int, float) {}
