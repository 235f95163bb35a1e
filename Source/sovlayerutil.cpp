// Overlay visuals from the root-window property "SERVER_OVERLAY_VISUALS", read once per
// process and kept per screen.
// Owns the per-screen tables (gScreens); at most kMaxLongs words of a property are read.
#include "sovLayerUtil.h"

#include <stdlib.h>

#include <X11/Xatom.h>

#include "xerrortrap.h"

namespace {
// The limit counts 32-bit units, so 10000 of them hold 2500 entries of four words; words beyond
// that are left unread.
constexpr long kMaxLongs = 10000;

// A screen without a usable property keeps a null array and count 0, so FindEntry finds nothing
// there. The arrays stay allocated for the life of the process.
struct ScreenOverlays {
  sovOverlayEntry* entries;
  int count;
};

// Becomes true once the table is allocated, whatever the single screens answer, so a screen whose
// read failed is not asked again.
bool gRead = false;
Atom gAtom = None;
ScreenOverlays* gScreens = nullptr;
int gScreenCount = 0;

void ReadOverlayProperties(Display* display) {
  gAtom = XInternAtom(display, "SERVER_OVERLAY_VISUALS", True);
  if (gAtom == None) return;  // a later call looks again
  gScreenCount = ScreenCount(display);
  gScreens = static_cast<ScreenOverlays*>(calloc(size_t(gScreenCount), sizeof(ScreenOverlays)));
  if (!gScreens) return;
  gRead = true;
  for (int s = 0; s < gScreenCount; s++) {
    Atom actualType = None;
    int format = 0;
    unsigned long nitems = 0, after = 0;
    unsigned char* data = nullptr;
    XErrorTrap trap(display);
    int status = XGetWindowProperty(display, RootWindow(display, s), gAtom, 0, kMaxLongs, False,
                                    gAtom, &actualType, &format, &nitems, &after, &data);
    // BadWindow serves here only as a value other than Success: it makes sovParseOverlayProperty
    // refuse the data and leave this screen with no entries.
    if (trap.failed()) status = BadWindow;
    gScreens[s].count =
        sovParseOverlayProperty(status, actualType, gAtom, format, nitems,
                                reinterpret_cast<const long*>(data), &gScreens[s].entries);
    if (data) XFree(data);
  }
}

const sovOverlayEntry* FindEntry(int screen, VisualID id) {
  if (!gScreens || screen < 0 || screen >= gScreenCount) return nullptr;
  const ScreenOverlays& s = gScreens[screen];
  for (int i = 0; i < s.count; i++)
    if (s.entries[i].visualid == id) return &s.entries[i];
  return nullptr;
}
}  // namespace

int sovParseOverlayProperty(int status, Atom actualType, Atom expectedType, int format,
                            unsigned long nitems, const long* data, sovOverlayEntry** entries) {
  *entries = nullptr;
  if (status != Success || actualType != expectedType || format != 32 || nitems < 4 || !data)
    return 0;
  // Words after the last whole entry are dropped: 10 items give 2 entries and the last 2 words are
  // ignored.
  int count = int(nitems / 4);
  auto* e = static_cast<sovOverlayEntry*>(calloc(size_t(count), sizeof(sovOverlayEntry)));
  if (!e) return 0;
  for (int i = 0; i < count; i++) {
    // A 32-bit property arrives as longs; only the low 32 bits carry data.
    e[i].visualid = static_cast<unsigned long>(data[4 * i]) & 0xFFFFFFFFul;
    // The cast to 32 bits restores the sign whatever the upper half of the long holds, so
    // 0xFFFFFFFF as a layer becomes -1, an underlay.
    e[i].type = static_cast<int32_t>(data[4 * i + 1]);
    e[i].value = static_cast<int32_t>(data[4 * i + 2]);
    e[i].layer = static_cast<int32_t>(data[4 * i + 3]);
  }
  *entries = e;
  return count;
}

sovVisualInfo* sovGetVisualInfo(Display* display, long mask, sovVisualInfo* templ, int* count) {
  *count = 0;
  int n = 0;
  // Xlib gets only its own mask bits; the layer, type and value bits are tested in the loop below.
  XVisualInfo* list = XGetVisualInfo(display, mask & VisualAllMask, &templ->vinfo, &n);
  if (!list || n == 0) {
    if (list) XFree(list);
    return nullptr;
  }
  if (!gRead) ReadOverlayProperties(display);
  auto* out = static_cast<sovVisualInfo*>(calloc(size_t(n), sizeof(sovVisualInfo)));
  if (!out) {
    XFree(list);
    return nullptr;
  }
  int m = 0;
  for (int i = 0; i < n; i++) {
    const sovOverlayEntry* e = FindEntry(list[i].screen, list[i].visualid);
    // A visual without an entry counts as layer 0 and type 0, so a template asking for layer 0
    // also matches ordinary visuals.
    int layer = e ? int(e->layer) : 0;
    int type = e ? int(e->type) : 0;
    if ((mask & VisualLayerMask) && templ->layer != layer) continue;
    if ((mask & VisualTransparentType) && templ->type != type) continue;
    // Unlike layer and type, a requested value needs a real entry: a visual without one is refused
    // even when the template asks for 0.
    if ((mask & VisualTransparentValue) && (!e || templ->value != (unsigned long)e->value))
      continue;
    out[m].vinfo = list[i];
    out[m].layer = layer;
    out[m].type = type;
    out[m].value = e ? (unsigned long)e->value : 0;
    m++;
  }
  XFree(list);
  if (m == 0) {
    free(out);
    return nullptr;
  }
  *count = m;
  return out;
}

int sovMatchVisualInfo(Display* display, int screen, int depth, int visualClass, int layer,
                       sovVisualInfo* result) {
  sovVisualInfo templ{};
  templ.vinfo.screen = screen;
  templ.vinfo.depth = depth;
  templ.vinfo.c_class = visualClass;
  templ.layer = layer;
  int n = 0;
  sovVisualInfo* list = sovGetVisualInfo(
      display, VisualScreenMask | VisualDepthMask | VisualClassMask | VisualLayerMask, &templ, &n);
  if (!list) return 0;
  *result = list[0];
  free(list);
  return 1;
}
