// Full screen, stereo and graphics pipes.
#include "npdraw.h"
#include "npxwin.h"

// Leaves full screen. The graphics pipes and the monitor switch come with presentation
// modes; until then only the full-screen window is taken down.
void FullScreenEnd(PluginInstance* This) {
  if (!This || !This->FullScreen) return;
  This->fullScreen.stereo = 0;
  This->StereoView = 0;
  if (This->fullScreen.shell) {
    XtDestroyWidget(This->fullScreen.shell);
    This->fullScreen.shell = nullptr;
    This->fullScreen.widget = nullptr;
    This->fullScreen.window = 0;
  }
  This->FullScreen = 0;
  This->WndProp = &This->Inline;
  SetNavigationCursor(&This->Inline);
}

// Minimal bodies until the full-screen presentations are built.
void FullScreenStereoCB(Widget, XtPointer, XtPointer) {}
void FullScreenMonoCB(Widget, XtPointer, XtPointer) {}
void FullScreenLeftCB(Widget, XtPointer, XtPointer) {}
void FullScreenRightCB(Widget, XtPointer, XtPointer) {}
void InlineMonoCB(Widget, XtPointer, XtPointer) {}
void InlineStereoCB(Widget, XtPointer, XtPointer) {}
void MultiViewIntegralCB(Widget, XtPointer, XtPointer) {}
void MultiViewExternalCB(Widget, XtPointer, XtPointer) {}
