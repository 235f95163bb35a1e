// Visuals with their overlay layer, transparency type and transparent value, as a server
// announces them in the root-window property "SERVER_OVERLAY_VISUALS".
#ifndef QEL_SOVLAYERUTIL_H
#define QEL_SOVLAYERUTIL_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct sovVisualInfo {
  XVisualInfo vinfo;
  int layer;
  int type;             // transparency type, 0 none
  unsigned long value;  // transparent pixel or colour
};

// Template mask bits beyond Xlib's visual mask bits.
constexpr long VisualLayerMask = 0x200;
constexpr long VisualTransparentType = 0x400;
constexpr long VisualTransparentValue = 0x800;

// One entry of the property: four 32-bit words.
struct sovOverlayEntry {
  unsigned long visualid;
  long type;
  long value;
  long layer;
};

// Visuals matching the template; the array is released with free(). Null when none match.
sovVisualInfo* sovGetVisualInfo(Display* display, long mask, sovVisualInfo* templ, int* count);
// The first visual of that screen, depth, class and layer: 1 and copied to result, else 0.
int sovMatchVisualInfo(Display* display, int screen, int depth, int visualClass, int layer,
                       sovVisualInfo* result);

// Checks one screen's property as read from the server: the read succeeded, its type is
// the property's own atom, the format 32 and at least one entry. Returns the entry count
// (0 when the property does not count) and fills entries (malloc'd, released with free()).
int sovParseOverlayProperty(int status, Atom actualType, Atom expectedType, int format,
                            unsigned long nitems, const long* data, sovOverlayEntry** entries);

#endif
