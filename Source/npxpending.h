// Stand-ins for the light and camera commands of the menus, until they land.
#ifndef QEL_NPXPENDING_H
#define QEL_NPXPENDING_H

#include <X11/Intrinsic.h>

// Declares callbacks with the XtCallbackProc signature, so each can be passed to XtAddCallback
// without a cast; Xt then hands back the registered client pointer unchanged.
void HeadlightToggleCB(Widget w, XtPointer client, XtPointer call);
void ScenelightToggleCB(Widget w, XtPointer client, XtPointer call);
void AmbientlightToggleCB(Widget w, XtPointer client, XtPointer call);
void SpecularlightToggleCB(Widget w, XtPointer client, XtPointer call);
void BackgroundToggleCB(Widget w, XtPointer client, XtPointer call);
// What call points to depends on the widget class and the callback list, so a body must cast it to
// the matching struct before reading it.
void HeadlightScaleCB(Widget w, XtPointer client, XtPointer call);
void ScenelightScaleCB(Widget w, XtPointer client, XtPointer call);
void AmbientlightScaleCB(Widget w, XtPointer client, XtPointer call);
void SpecularlightScaleCB(Widget w, XtPointer client, XtPointer call);
void BackgroundScaleCB(Widget w, XtPointer client, XtPointer call);
void InterpolateCamerasToggleCB(Widget w, XtPointer client, XtPointer call);
void LoopCamerasToggleCB(Widget w, XtPointer client, XtPointer call);

#endif
