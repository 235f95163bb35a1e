// The Motif OpenGL drawing area. Mesa's gl.h makes GLwMDrawA.h define the widget class
// variable (as a zero pointer) in every C++ file that includes it, hiding the library's;
// the weak attribute turns those definitions harmless and the extern declaration names
// the library's own variable.
#ifndef QEL_QELGLW_H
#define QEL_QELGLW_H

#include <X11/Intrinsic.h>

#define glwMDrawingAreaWidgetClass glw_header_definition __attribute__((weak))
#include <GL/GLwMDrawA.h>
#undef glwMDrawingAreaWidgetClass
extern "C" WidgetClass glwMDrawingAreaWidgetClass;

#endif
