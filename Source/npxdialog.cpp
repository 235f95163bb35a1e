// The dialogs of an instance: Information, Camera Parameters, Sequence Control, Remote
// Configuration and Intensities.
#include "npdraw.h"
#include "npxwin.h"

// Minimal bodies until the dialogs are built.
void ViewsControlCB(Widget, XtPointer, XtPointer) {}
void SequenceControlCB(Widget, XtPointer, XtPointer) {}
void IntensitiesDialogCB(Widget, XtPointer, XtPointer) {}
void RemoteControlCB(Widget, XtPointer, XtPointer) {}
