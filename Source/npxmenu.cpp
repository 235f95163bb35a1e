// The popup menu.
#include "npcamera.h"
#include "npdraw.h"
#include "npxwin.h"

void ensurePulldownColormapInstalled(Widget w, XtPointer client, XtPointer) {
  auto* This = static_cast<PluginInstance*>(client);
  if (This && This->overlayColormap) XInstallColormap(XtDisplay(w), This->overlayColormap);
}

// Minimal bodies until the popup menu and its camera commands are built.
Widget CreatePopupMenu(PluginInstance*, Widget) { return nullptr; }
void NextCameraCB(Widget, XtPointer, XtPointer) {}
void NextFrameCB(Widget, XtPointer, XtPointer) {}
void PreviousCameraCB(Widget, XtPointer, XtPointer) {}
void UpdateCameraNr(PluginInstance*) {}

// Minimal camera steps until the camera module has its own; its definitions replace these.
__attribute__((weak)) void ViewNextCamera(PluginInstance* This) {
  if (!This) return;
  int next = This->Camera + 1;
  ViewCameraNr(This, next > This->MaxCamera ? 1 : next);
}

__attribute__((weak)) void ViewPreviousCamera(PluginInstance* This) {
  if (!This) return;
  int previous = This->Camera - 1;
  ViewCameraNr(This, previous <= 0 ? This->MaxCamera : previous);
}

__attribute__((weak)) void ViewNextSubCamera(PluginInstance* This) {
  if (!This) return;
  if (This->InterpolateCameras && This->SubCamera + 1 < This->MaxSubCamera) {
    ViewSubCameraNr(This, This->Camera, This->SubCamera + 1);
    return;
  }
  int next = This->Camera + 1;
  ViewSubCameraNr(This, next > This->MaxCamera ? 1 : next, 0);
}
