// The popup menu of streaming documents, and the Player dialog's updates from the stream
// reader's messages.
// The slider is set through its resource, so no callback runs, and a value outside its
// range is left out; the Player's numbers are plain texts.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <Xm/Xm.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>

#include "connection.h"
#include "npdraw.h"
#include "npxwin.h"

// Minimal body until the streaming popup menu is built.
Widget CreatePopupMenuQEP(PluginInstance*, Widget) { return nullptr; }

namespace {

// The first descendant of root (depth first, root included) with that name and class.
Widget FindNamed(Widget root, const char* name, WidgetClass cls) {
  if (!root) return nullptr;
  if (strcmp(XtName(root), name) == 0 && XtIsSubclass(root, cls)) return root;
  if (!XtIsComposite(root)) return nullptr;
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(root, XmNchildren, &kids, XmNnumChildren, &n, NULL);
  for (Cardinal i = 0; i < n; i++)
    if (Widget w = FindNamed(kids[i], name, cls)) return w;
  return nullptr;
}

Widget Slider(const PluginInstance* This) {
  return FindNamed(This->PlayerDialog, "slider", xmScaleWidgetClass);
}

// Sets a scale's value through its resource (no callback runs); a value outside its range
// is left out, which the scale would refuse with a warning.
void SetScaleValue(Widget scale, int value) {
  int lo = 0, hi = 0;
  XtVaGetValues(scale, XmNminimum, &lo, XmNmaximum, &hi, NULL);
  if (value < lo || value > hi) return;
  XtVaSetValues(scale, XmNvalue, value, NULL);
}

void SetNumber(Widget text, long long value) {
  if (!text) return;
  char buf[32];
  snprintf(buf, sizeof buf, "%lld", value);
  XmTextSetString(text, buf);
}

int Milliseconds(float seconds) { return QepToInt(double(seconds) * 1000.0 + 0.5); }

}  // namespace

void PlayerShowFrame(PluginInstance* This, int s) {
  if (!This || !This->PlayerDialog || s < 0 || s >= CON_STREAMS) return;
  const Connection& con = This->con;
  if (s != con.fastest_scene || con.sliderdrag) return;
  const int pos = Milliseconds(con.time[s]);
  const double rate = con.frames_p_sec[s];
  Widget slider = Slider(This);
  if (slider && rate > 0 && QepToInt(double(con.maxframes[s]) * 1000.0 / rate + 0.5) >= pos)
    SetScaleValue(slider, pos);
  SetNumber(FindNamed(This->PlayerDialog, "Frame", xmTextWidgetClass), (long long)con.frame[s] + 1);
}

void PlayerShowRange(PluginInstance* This) {
  if (!This || !This->PlayerDialog) return;
  const Connection& con = This->con;
  const int f = std::clamp(con.fastest_scene, 0, CON_STREAMS - 1);
  if (Widget slider = Slider(This)) {
    int lo = 0;
    XtVaGetValues(slider, XmNminimum, &lo, NULL);
    // A scale needs a maximum above its minimum.
    int hi = std::max(Milliseconds(con.playtime), lo + 1);
    int value = std::clamp(Milliseconds(con.time[f]), lo, hi);
    XtVaSetValues(slider, XmNmaximum, hi, XmNvalue, value, NULL);
  }
  SetNumber(FindNamed(This->PlayerDialog, "Frames", xmTextWidgetClass), con.maxframes[f]);
}

void PlayerMoveSlider(PluginInstance* This, float seconds) {
  if (!This || !This->PlayerDialog || This->con.sliderdrag) return;
  if (Widget slider = Slider(This)) SetScaleValue(slider, Milliseconds(seconds));
}
