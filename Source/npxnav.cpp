// Mouse and keyboard navigation and the navigation cursors.
#include "npdraw.h"
#include "npxwin.h"

// Minimal bodies until navigation is built.
void InitializeCursors(PluginInstance*) {}
void SetNavigationCursor(WNDPROP*) {}
void GLinputCB(Widget, XtPointer, XtPointer) {}
void RotateObjectCB(Widget, XtPointer, XtPointer) {}
void RotateCameraCB(Widget, XtPointer, XtPointer) {}
void TranslateXYCB(Widget, XtPointer, XtPointer) {}
void TranslateZCB(Widget, XtPointer, XtPointer) {}
void ScaleObjectCB(Widget, XtPointer, XtPointer) {}
void WalkCB(Widget, XtPointer, XtPointer) {}
