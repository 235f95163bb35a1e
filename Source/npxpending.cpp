// Stand-ins for the light and camera commands of the menus, until they land.
#include "npxpending.h"

// Each callback here has an empty body, so invoking one returns at once, changes no instance state
// and requests no redraw.
void HeadlightToggleCB(Widget, XtPointer, XtPointer) {}
void ScenelightToggleCB(Widget, XtPointer, XtPointer) {}
void AmbientlightToggleCB(Widget, XtPointer, XtPointer) {}
void SpecularlightToggleCB(Widget, XtPointer, XtPointer) {}
void BackgroundToggleCB(Widget, XtPointer, XtPointer) {}
// The parameters stay unnamed because nothing reads them; null client or call data is therefore
// harmless here.
void HeadlightScaleCB(Widget, XtPointer, XtPointer) {}
void ScenelightScaleCB(Widget, XtPointer, XtPointer) {}
void AmbientlightScaleCB(Widget, XtPointer, XtPointer) {}
void SpecularlightScaleCB(Widget, XtPointer, XtPointer) {}
void BackgroundScaleCB(Widget, XtPointer, XtPointer) {}
void InterpolateCamerasToggleCB(Widget, XtPointer, XtPointer) {}
void LoopCamerasToggleCB(Widget, XtPointer, XtPointer) {}
