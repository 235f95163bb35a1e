// Link, information and snapshot commands of the menus and the widget bar.
#include "npdraw.h"
#include "npxwin.h"

// Minimal bodies until the link commands are built.
void QEL_CB(Widget, XtPointer, XtPointer) {}
void KRB_CB(Widget, XtPointer, XtPointer) {}
void SaveCB(Widget, XtPointer, XtPointer) {}
