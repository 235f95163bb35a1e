// The popup menu.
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
