// Link, information and snapshot commands of the menus and the widget bar.
#include "npdraw.h"
#include "npxwin.h"

// Minimal bodies until the link, information and snapshot commands are built.
void QEL_CB(Widget, XtPointer, XtPointer) {}
void KRB_CB(Widget, XtPointer, XtPointer) {}
void SaveCB(Widget, XtPointer, XtPointer) {}
void OpenURLCB(Widget, XtPointer, XtPointer) {}
void TransferStatus_CB(Widget, XtPointer, XtPointer) {}
void RenderStatus_CB(Widget, XtPointer, XtPointer) {}
void OpenGlInfo_CB(Widget, XtPointer, XtPointer) {}
void QelConfig_CB(Widget, XtPointer, XtPointer) {}
void QelMeasure_CB(Widget, XtPointer, XtPointer) {}
void QelMeasureReset_CB(Widget, XtPointer, XtPointer) {}
void QelMeasureSave_CB(Widget, XtPointer, XtPointer) {}
void Info_CB(Widget, XtPointer, XtPointer) {}
