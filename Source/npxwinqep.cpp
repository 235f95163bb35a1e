// The user interface of streaming documents: the popup menu "QuelmarS Popup" with its
// transport pulldown, the commands Play, Stop and Pause that the pulldown, the Player
// dialog and cooperation peers share, the Player dialog with its updates from the stream
// reader's messages, and the Steering dialog.
// Owns PlayerDialog, SteeringDialog and the con fields naming their widgets
// (frames_p_sec_widget, ec); con.playbutton, con.pausebutton and con.stopbutton name the
// newest Sequence pulldown's toggles and are cleared with it (npxmenu.cpp).
// Every scale is set through its resources with values clamped into its range, so no
// callback runs and Motif never sees a value outside the range or an empty range.
#include "npxwinqep.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "connection.h"
#include "logscale.h"
#include "npdraw.h"
#include "npqel.h"
#include "npxdialog.h"
#include "npxmenu.h"
#include "npxwin.h"
#include "remote.h"
#include "symqel.h"
#include "tools.h"

namespace {

PluginInstance* InstanceOf(XtPointer client) { return static_cast<PluginInstance*>(client); }

// The third word of a Motif callback record: a toggle's new state, a push button's click
// count. -1 without call data (a peer's command).
int ControlState(XtPointer call) {
  if (!call) return -1;
  return static_cast<XmToggleButtonCallbackStruct*>(call)->set;
}

// A missing call record reads as off here, so callbacks that store the result test `call` first
// and leave their field alone when it is null.
bool ToggleOn(XtPointer call) { return ControlState(call) > 0; }

// Range and value go in one XtVaSetValues call, so Motif checks the value against the new range
// and not the old one. The maximum is raised to at least minimum + 1: a request for 0 to 0 with
// value 5 gives the range 0 to 1 and value 1.
void SetScale(Widget scale, int minimum, int maximum, int value) {
  if (!scale) return;
  maximum = std::max(maximum, minimum + 1);
  XtVaSetValues(scale, XmNminimum, minimum, XmNmaximum, maximum, XmNvalue,
                std::clamp(value, minimum, maximum), NULL);
}

// Sets a scale's value, clamped into its range (no callback runs).
void SetScaleValue(Widget scale, int value) {
  if (!scale) return;
  int lo = 0, hi = 0;
  XtVaGetValues(scale, XmNminimum, &lo, XmNmaximum, &hi, NULL);
  // std::clamp is undefined when its upper bound lies below the lower one, hence the std::max
  // around the bounds read back from the widget.
  XtVaSetValues(scale, XmNvalue, std::clamp(value, lo, std::max(lo, hi)), NULL);
}

// Without a widget the result is 0, which callers turning it into a time read as the start of the
// stream.
int ScaleValue(Widget scale) {
  int v = 0;
  if (scale) XtVaGetValues(scale, XmNvalue, &v, NULL);
  return v;
}

// XmTextSetString runs the value-changed callbacks of the field but not its activate callbacks.
// Fields written from here while open therefore either have an empty value-changed callback or
// react to activation alone, so no callback loops back.
void SetText(Widget text, const char* value) {
  if (text) XmTextSetString(text, const_cast<char*>(value));
}

void SetNumber(Widget text, long long value) {
  char buf[32];
  snprintf(buf, sizeof buf, "%lld", value);
  SetText(text, buf);
}

// The text of a text widget, bounded; empty without one.
void TextOf(Widget w, char* out, size_t size) {
  out[0] = '\0';
  char* s = w ? XmTextGetString(w) : nullptr;
  if (s) CopyString(out, size, s);
  // XmTextGetString returns an allocated copy that the caller must release; XtFree accepts the
  // null left when there is no widget.
  XtFree(s);
}

// Seconds become slider units. The product is formed in double, and the added half rounds
// non-negative times to the nearest millisecond: 2.5 s is passed on as 2500.5.
int Milliseconds(float seconds) { return QepToInt(double(seconds) * 1000.0 + 0.5); }

// The number of data streams to walk. It stops one short of CON_STREAMS because the Player takes
// the audio address from the last slot, so a data loop cannot reach that slot.
int Streams(const PluginInstance* This) { return std::clamp(This->SceneCount, 0, CON_STREAMS - 1); }

// The row of a Steering widget: the last character of its name as a digit, -1 for a row
// that is not in the table.
int SteeringRow(Widget w, const PluginInstance* This) {
  // The slider and value field of row 3 are both named "steering_text3" and its toggle
  // "logscale3", so one rule serves all three callbacks. A single digit tells ten rows apart, so
  // QEL_STEERING_ROWS must stay at 10 or below.
  const char* name = w ? XtName(w) : nullptr;
  size_t n = name ? strlen(name) : 0;
  if (n == 0) return -1;
  int i = name[n - 1] - '0';
  // A last character below '0' gives a negative number and a letter one above 9. The test against
  // gui.count also keeps a row out when the parameter table has become shorter than the dialog
  // built from it.
  if (i < 0 || i >= QEL_STEERING_ROWS || i >= This->con.gui.count) return -1;
  return i;
}

// Writes one steering line on the data connection of the last stream, while a session
// exists. A failed write is not reported.
void SendSteering(PluginInstance* This, const char* line) {
  Connection& con = This->con;
  const int s = This->SceneCount - 1;
  // The index comes from the unclamped SceneCount, so both ends are tested: no stream gives -1.
  // qn_write is a function pointer in the connection and may be unset. The length passed on leaves
  // out the terminating zero.
  if (con.status <= STREAM_STOPPED || s < 0 || s >= CON_STREAMS || !con.qn_write) return;
  con.qn_write(&con, line, int(strlen(line)), 1, s);
}

}  // namespace

// ---- Decisions ------------------------------------------------------------------------

PlayerScale PlayerSliderScale(float playtime, float seconds) {
  // A Motif scale needs a maximum above its minimum, so an unknown play time of 0 still gives {1,
  // 0}. A position beyond the end is cut: 12.5 s of play time with 20 s asked gives {12500,
  // 12500}.
  const int maximum = std::max(Milliseconds(playtime), 1);
  return {maximum, std::clamp(Milliseconds(seconds), 0, maximum)};
}

// Reads the leading number and ignores what follows, so "25 fps" gives 25. Null, text without a
// number, zero and negative values all give 1.
float TypedFrameRate(const char* text) {
  char* end = nullptr;
  double v = text ? strtod(text, &end) : 0;
  // The comparisons are written negated so that NaN, for which each comparison is false, is
  // refused too. The upper bound is the largest finite float, which keeps infinity and overflowing
  // input out of the conversion below.
  if (!text || end == text || !(v > 0) || !(v <= 3.4028234663852886e38)) return 1.0f;
  return float(v);
}

// Splits a file name template at its stars into con.tiff_name, con.tiff_end and the star count.
// The checks come before the first write, so a refused template leaves the connection as it was,
// and saveTIFFfnCB relies on this when it reports the name kept.
bool SplitTiffTemplate(Connection& con, const char* text) {
  if (!text) return false;
  // The scan stops one character past the limit, which is enough to recognise a text that is too
  // long without reading on to its end.
  const size_t len = strnlen(text, QEL_TIFF_TEMPLATE_MAX + 1);
  if (len > size_t(QEL_TIFF_TEMPLATE_MAX) || memchr(text, '%', len)) return false;
  const char* first = static_cast<const char*>(memchr(text, '*', len));
  // strrchr needs a terminated string; the length test above has already shown that the terminator
  // lies within the limit.
  const char* last = strrchr(text, '*');
  int stars = 0;
  for (size_t k = 0; k < len; k++) stars += text[k] == '*';
  // "a*b*.tif" gives the name "a", the ending ".tif" and the count 2; the part between the outer
  // stars is dropped. Without a star the whole text becomes the name, the count is 0 and tiff_end
  // is not touched.
  CopyString(con.tiff_name, sizeof con.tiff_name, text, first ? size_t(first - text) : len);
  if (last) CopyString(con.tiff_end, sizeof con.tiff_end, last + 1);
  con.tiffcounter = stars;
  return true;
}

// ---- Transport commands -----------------------------------------------------------------

namespace {

// One transport command: the control's report decides (off: nothing), a user's command goes
// to the peers first, then the session operation runs and the toggles show its result.
void Transport(XtPointer client, XtPointer call, void (*tellPeers)(WNDPROP*),
               void (*operation)(PluginInstance*)) {
  PluginInstance* This = InstanceOf(client);
  const int state = ControlState(call);
  // State 0 is a toggle going off, so when one transport toggle releases another the released one
  // does not run its command as well.
  if (!This || state == 0) return;
  // A peer's command arrives without call data and has state -1, so it is carried out here but not
  // sent out again; otherwise two peers would keep passing it back and forth.
  if (state > 0) tellPeers(This->WndProp);
  operation(This);
  SetSequenceToggles(This);
}

// Play starts at the Player's slider (milliseconds) when the dialog exists. Peers were told
// the position played from before; they take theirs from their own sliders.
void PlayFromSlider(PluginInstance* This) {
  // The slider holds milliseconds and npt_from seconds, so 1500 becomes 1.5. It is stored before
  // PlayStream is called; without the dialog the earlier start time stays in force.
  if (This->PlayerDialog.Slider)
    This->con.npt_from = float(ScaleValue(This->PlayerDialog.Slider) * 0.001);
  PlayStream(This);
}

}  // namespace

// The pulldown's toggle and the Player's push button both call this. Play passes PlayFromSlider as
// its operation, where Stop and Pause pass the session function directly.
void PlayCB(Widget, XtPointer client, XtPointer call) {
  Transport(client, call, PlayStreamRemote, PlayFromSlider);
}
void StopCB(Widget, XtPointer client, XtPointer call) {
  Transport(client, call, StopStreamRemote, StopStream);
}
void PauseCB(Widget, XtPointer client, XtPointer call) {
  Transport(client, call, PauseStreamRemote, PauseStream);
}

void PlayerCB(Widget, XtPointer client, XtPointer) { PopupPlayer(InstanceOf(client)); }
void SteeringCB(Widget, XtPointer client, XtPointer) { PopupSteering(InstanceOf(client)); }

// ---- Popup menu -------------------------------------------------------------------------

namespace {

using P = const PluginInstance*;

// The status is a template argument because the menu table needs a plain function pointer per
// entry, with no room for a value to compare against.
template <int V>
bool StatusIs(P p) {
  return p->con.status == V;
}

// While frames come from the cache no transport toggle is set.
constexpr MenuEntry kStreamSequence[] = {
    Toggle("Play", "play", PlayCB, StatusIs<STREAM_PLAYING>),
    Toggle("Pause", "pause", PauseCB, StatusIs<STREAM_PAUSED>),
    Toggle("Stop", "stop", StopCB, StatusIs<STREAM_STOPPED>),
    Separator(),
    Push("Streaming Control", "streamingControl", PlayerCB),
    Separator(),
    Push("Steering Control", "streamingControl", SteeringCB),
};

}  // namespace

// The row table is static and built on the first call, then shared by all instances; what differs
// between them is read from `This` when the menu is made.
Widget CreatePopupMenuQEP(PluginInstance* This, Widget parent) {
  // The scene popup's rows around the streaming transport's Sequence pulldown, always shown.
  static const std::array<MenuEntry, 12> rows =
      PopupRows(Cascade("Sequence", "sequence", CreateSequencePulldown), "openKRD");
  return BuildPopupMenu(This, parent, "QuelmarS Popup", rows);
}

// The names looked up here must match those in kStreamSequence, since XtNameToWidget returns null
// for a name it does not find. When no pulldown is made, the three con fields keep their earlier
// values.
Widget CreateSequencePulldown(PluginInstance* This, Arg* args, int n) {
  Widget p = BuildPulldown(This, args, n, kStreamSequence, true);
  if (!p) return nullptr;
  This->con.playbutton = XtNameToWidget(p, "play");
  This->con.pausebutton = XtNameToWidget(p, "pause");
  This->con.stopbutton = XtNameToWidget(p, "stop");
  return p;
}

// ---- Dialog building blocks ----------------------------------------------------------------

namespace {

// The argument list may be a temporary: it lives until the end of the caller's full expression,
// and Xt reads it during the creation call. The cast removes a const that Xt's interface does not
// carry.
Widget Managed(const char* name, WidgetClass cls, Widget parent,
               std::initializer_list<Arg> args = {}) {
  return XtCreateManagedWidget(name, cls, parent, const_cast<Arg*>(args.begin()),
                               Cardinal(args.size()));
}

Arg A(const char* name, XtArgVal value) {
  Arg a;
  XtSetArg(a, const_cast<char*>(name), value);
  return a;
}

XtArgVal S(const char* s) { return reinterpret_cast<XtArgVal>(const_cast<char*>(s)); }

Widget RowCol(Widget parent, const char* name, unsigned char orientation = XmVERTICAL) {
  return Managed(name, xmRowColumnWidgetClass, parent, {A(XmNorientation, orientation)});
}

Widget Frame(Widget parent, const char* name) { return Managed(name, xmFrameWidgetClass, parent); }

// A label showing text (its widget name unless text is given).
Widget Caption(Widget parent, const char* name, const char* text = nullptr) {
  Widget w = Managed(name, xmLabelWidgetClass, parent);
  if (text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    XtVaSetValues(w, XmNlabelString, s, NULL);
    // The label keeps its own copy of the compound string, so this one must be freed here or each
    // caption would leak it.
    XmStringFree(s);
  }
  return w;
}

// The state is given at creation and the callback added afterwards, so building a dialog does not
// report a change. Without a label text the toggle shows its widget name. Whatever `client` points
// to must live as long as the toggle.
Widget ToggleNamed(Widget parent, const char* name, const char* label, bool set,
                   XtCallbackProc cb, XtPointer client) {
  Widget t = Managed(name, xmToggleButtonWidgetClass, parent, {A(XmNset, set ? XmSET : XmUNSET)});
  if (label) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(label));
    XtVaSetValues(t, XmNlabelString, s, NULL);
    XmStringFree(s);
  }
  if (cb) XtAddCallback(t, XmNvalueChangedCallback, cb, client);
  return t;
}

// A one-line text; its callback (when given) under `reason`.
Widget TextNamed(Widget parent, const char* name, const char* value, int columns, bool editable,
                 const char* reason = nullptr, XtCallbackProc cb = nullptr,
                 XtPointer client = nullptr) {
  // The starting text is a creation argument, set before the callback is attached, so it does not
  // count as an edit. `reason` must be given whenever `cb` is. Read-only fields hide their text
  // cursor.
  Widget t = Managed(name, xmTextWidgetClass, parent,
                     {A(XmNcolumns, columns), A(XmNeditable, editable ? True : False),
                      A(XmNcursorPositionVisible, editable ? True : False), A(XmNvalue, S(value))});
  if (cb) XtAddCallback(t, reason, cb, client);
  return t;
}

// A false flag leaves that side as it is and does not detach it, so this can be combined with
// XmATTACH_WIDGET settings made before or after.
void AttachToForm(Widget w, bool top, bool bottom, bool left, bool right) {
  if (top) XtVaSetValues(w, XmNtopAttachment, XmATTACH_FORM, NULL);
  if (bottom) XtVaSetValues(w, XmNbottomAttachment, XmATTACH_FORM, NULL);
  if (left) XtVaSetValues(w, XmNleftAttachment, XmATTACH_FORM, NULL);
  if (right) XtVaSetValues(w, XmNrightAttachment, XmATTACH_FORM, NULL);
}

// One info row "label: text" in its own form (the Information dialog's rows).
Widget InfoRow(Widget parent, const char* label, const char* text, bool editable, int position,
               int columns) {
  Widget form = CreateInfoForm(parent);
  CreateInfoLabel(form, label, position);
  return CreateInfoText(form, text, editable, position, columns);
}

void StreamAddress(const Connection& con, int s, char* out, size_t size) {
  snprintf(out, size, "rtsp://%s/%s", con.servername[s][0], con.filename[s]);
}

}  // namespace

// ---- Player dialog -------------------------------------------------------------------------

namespace {

// The stream lines: the audio line first, then per stream its address, rate and Rendered.
void BuildStreamLines(PluginInstance* This, Widget parent) {
  Connection& con = This->con;
  Widget form = Managed("player_frame", xmFormWidgetClass, parent);
  Widget row0 = RowCol(form, "Row0");
  Widget lines = RowCol(Frame(row0, "player_frame"), "player_rowcol");
  char text[600];
  if (con.isaudio) {
    // The audio address sits in the last slot of the server and file name tables, apart from the
    // data streams counted from 0.
    StreamAddress(con, CON_STREAMS - 1, text, sizeof text);
    InfoRow(RowCol(lines, "player_rowcol2", XmHORIZONTAL), "Audio", text, false, 2, 60);
  }
  for (int s = 0; s < Streams(This); s++) {
    Widget line = RowCol(lines, "player_rowcol2", XmHORIZONTAL);
    char label[16];
    snprintf(label, sizeof label, "Data %d", s);
    StreamAddress(con, s, text, sizeof text);
    InfoRow(line, label, text, false, 1, 60);
    snprintf(text, sizeof text, "%g", double(con.frames_p_sec[s]));
    Widget rate = InfoRow(line, "Frames/s", text, true, 5, 10);
    // fpsCB finds its stream by comparing its widget with this array, so the field must be stored
    // at the index of its stream. destroyPlayerCB clears the array again.
    con.frames_p_sec_widget[s] = rate;
    XtAddCallback(rate, XmNactivateCallback, fpsCB, This);
    // The record is allocated per toggle and freed by renDestroy when the toggle is destroyed. It
    // points into con.rendered, so the instance must outlive the widget.
    auto* layer = new LayerData{&con.rendered[s], This};
    Widget t = ToggleNamed(line, "Rendered", nullptr, con.rendered[s] != 0, renCB, layer);
    XtAddCallback(t, XmNdestroyCallback, renDestroy, layer);
  }
}

struct MediaButton {
  const char* name;
  int bitmap;  // CreateButtonPixmap's image
  XtCallbackProc cb;
};
// The buttons appear in the order of this table, and the name also becomes the widget name.
constexpr MediaButton kTransport[] = {
    {"PLAY", 3, PlayCB},
    {"STOP", 2, StopCB},
    {"PAUSE", 6, PauseCB},
};

void BuildTransportButtons(PluginInstance* This, Widget row0) {
  Widget row = RowCol(Frame(row0, "Frame"), "Row");
  for (const MediaButton& m : kTransport) {
    Widget b = Managed(m.name, xmPushButtonWidgetClass, row, {A(XmNlabelType, XmPIXMAP)});
    // The pixmaps are made after the button because CreateButtonPixmap takes the widget and the
    // colour resource to use: one image for the resting state on the background colour, one for
    // the pressed state on the arm colour.
    XtVaSetValues(b, XmNlabelPixmap, CreateButtonPixmap(b, m.bitmap, XmNbackground),
                  XmNarmPixmap, CreateButtonPixmap(b, m.bitmap, XmNarmColor), NULL);
    XtAddCallback(b, XmNactivateCallback, m.cb, This);
    // Motif does not free pixmaps handed to it as resources, so their release is tied to the
    // button's destruction.
    XtAddCallback(b, XmNdestroyCallback, FreeButtonPixmaps, nullptr);
  }
}

// The time slider above "Current Frame: n of m".
void BuildPosition(PluginInstance* This, Widget row0) {
  Connection& con = This->con;
  // fastest_scene may hold a value that is no stream index, so it is clamped before it indexes the
  // frame, time and maxframes arrays.
  const int f = std::clamp(con.fastest_scene, 0, CON_STREAMS - 1);
  Widget form = Managed("Form", xmFormWidgetClass, Frame(row0, "Frame"),
                        {A(XmNhorizontalSpacing, 3), A(XmNverticalSpacing, 3)});
  Widget row = RowCol(form, "Row", XmHORIZONTAL);
  // The row is made first and held to the bottom of the form, because the slider created later
  // attaches its lower edge to it and takes the space above.
  AttachToForm(row, false, true, true, false);
  XtVaSetValues(row, XmNbottomOffset, 5, NULL);
  Caption(row, "Current Frame: ");
  char text[32];
  // Frames count from 0 inside and from 1 on screen, so frame 0 is shown as 1.
  snprintf(text, sizeof text, "%d", con.frame[f] + 1);
  This->PlayerDialog.Frame = TextNamed(row, "Frame", text, 6, false, XmNvalueChangedCallback, frameCB);
  Caption(row, " of ");
  snprintf(text, sizeof text, "%d", con.maxframes[f]);
  This->PlayerDialog.MaxFrames =
      TextNamed(row, "Frames", text, 6, false, XmNvalueChangedCallback, maxframesCB);

  const PlayerScale scale = PlayerSliderScale(con.playtime, con.time[f]);
  // The scale counts whole milliseconds, and three decimal points make it read as seconds: 12500
  // shows as 12.500.
  Widget slider = Managed("slider", xmScaleWidgetClass, form,
                          {A(XmNorientation, XmHORIZONTAL), A(XmNminimum, 0),
                           A(XmNmaximum, scale.maximum), A(XmNvalue, scale.value),
                           A(XmNdecimalPoints, 3), A(XmNshowValue, True), A(XmNeditable, True)});
  AttachToForm(slider, true, false, true, true);
  XtVaSetValues(slider, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, row, NULL);
  XtAddCallback(slider, XmNvalueChangedCallback, sliderCB, This);
  // While the user drags, sliderdragCB raises con.sliderdrag and the reader's updates leave the
  // slider alone; the value change at the end of the drag goes to sliderCB, which lowers it again.
  XtAddCallback(slider, XmNdragCallback, sliderdragCB, This);
  This->PlayerDialog.Slider = slider;
}

// A frame with a toggle above a text field: Create TIFF and the cache size.
Widget BuildSwitchAndField(PluginInstance* This, Widget row0, const char* toggle, bool set,
                           XtCallbackProc toggleCB, const char* field, const char* value,
                           int maxLength, XtCallbackProc fieldCB, Widget* toggleOut) {
  Widget row = RowCol(Frame(row0, "Frame"), "Row");
  Widget t = ToggleNamed(RowCol(row, "Row"), toggle, nullptr, set, toggleCB, This);
  if (toggleOut) *toggleOut = t;
  // The field callback is a value-changed one, so it runs on each edit and not just on Enter; the
  // callbacks must cope with half-typed text.
  Widget text = TextNamed(RowCol(row, "Row", XmHORIZONTAL), field, value, 16, true,
                          XmNvalueChangedCallback, fieldCB, This);
  // A maxLength of 0 means that the field keeps Motif's own limit.
  if (maxLength > 0) XtVaSetValues(text, XmNmaxLength, maxLength, NULL);
  return text;
}

void BuildControls(PluginInstance* This, Widget parent) {
  Connection& con = This->con;
  Widget row0 = RowCol(parent, "Row0", XmHORIZONTAL);
  BuildTransportButtons(This, row0);
  BuildPosition(This, row0);
  BuildSwitchAndField(This, row0, "Create TIFF", con.writetiff != 0, saveTIFFCB, "create_tiff_fn",
                      con.tiff_name, QEL_TIFF_TEMPLATE_MAX, saveTIFFfnCB, nullptr);
  char size[16];
  snprintf(size, sizeof size, "%d", con.cache_size);
  // The enable toggle is stored in con.ec, outside PlayerDialog, and so needs its own line in
  // destroyPlayerCB.
  BuildSwitchAndField(This, row0, "Cache size (MB)", con.enable_cache != 0, cacheCB, "cache size",
                      size, 0, cachesizeCB, &con.ec);
  Widget options = RowCol(Frame(row0, "Frame"), "rowcol9");
  ToggleNamed(options, "force_speed", "Force Speed", con.force_speed != 0, fsCB, This);
  ToggleNamed(options, "reduce_complexity", "Reduce Complexity", con.reduce_complexity != 0, rdcCB,
              This);
  ToggleNamed(options, "track_end", "Track at End", con.track_end != 0, trackEndCB, This);
}

// Shows the Player; over the full-screen window a redraw follows, which brings the picture
// back where the dialog was mapped.
void ShowPlayer(PluginInstance* This, Widget shell) {
  ShowDialog(This, shell);
  if (This->fullScreen.shell && XtIsRealized(This->fullScreen.shell)) Redraw(This->WndProp);
}

}  // namespace

void PopupPlayer(PluginInstance* This) {
  if (!This) return;
  // The dialog is built once and afterwards just shown again. Destroying it empties Shell, so the
  // next call builds a new one from the connection's current values.
  if (!This->PlayerDialog.Shell) {
    Widget shell = DialogShell(This, "playerDialog", topLevelShellWidgetClass, "Player-Info",
                               True, destroyPlayerCB);
    if (!shell) return;
    This->PlayerDialog.Shell = shell;
    Widget rowcol = RowCol(shell, "player_rowcol");
    BuildStreamLines(This, rowcol);
    BuildControls(This, rowcol);
  }
  ShowPlayer(This, This->PlayerDialog.Shell);
}

void destroyPlayerCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  // With Shell and Slider cleared, PlayerShowFrame, PlayerShowRange and PlayerMoveSlider return at
  // once and Play stops reading the slider, so none of them uses a destroyed widget.
  This->PlayerDialog = {};
  for (Widget& w : This->con.frames_p_sec_widget) w = nullptr;
  This->con.ec = nullptr;
}

void destroySteeringCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (This) This->SteeringDialog = {};
}

// Switches the drawing of one stream through the pointer in its LayerData. The change stays in
// this instance: unlike fsCB and rdcCB, no peer is told.
void renCB(Widget, XtPointer client, XtPointer call) {
  auto* layer = static_cast<LayerData*>(client);
  if (!layer || !layer->rendered || !layer->This || !call) return;
  *layer->rendered = ToggleOn(call) ? 1 : 0;
  Redraw(layer->This->WndProp);
}

void renDestroy(Widget, XtPointer client, XtPointer) { delete static_cast<LayerData*>(client); }

void fsCB(Widget, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  if (!This || !call) return;
  This->con.force_speed = ToggleOn(call) ? 1 : 0;
  ToggleForceSpeedRemote(This->WndProp, This->con.force_speed);
}

void rdcCB(Widget, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  if (!This || !call) return;
  This->con.reduce_complexity = ToggleOn(call) ? 1 : 0;
  ToggleComplexityRemote(This->WndProp, This->con.reduce_complexity);
  // A running session is told at once; with none, the choice is just kept in the connection.
  if (This->con.status > STREAM_STOPPED) QN_Setparameter(This);
}

void cacheCB(Widget, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  if (This && call) This->con.enable_cache = ToggleOn(call) ? 1 : 0;
}

void cachesizeCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  char text[64];
  TextOf(w, text, sizeof text);
  const char* p = text;
  int32_t v = 0;
  // Taken as typed; text that is no number reads as 0, beyond int it saturates.
  if (qn_read_int(&p, &v) == QN_NUM_NONE) v = 0;
  // As this runs on each edit, typing 128 stores 1, 12 and then 128, and an emptied field stores
  // 0.
  This->con.cache_size = v;
}

void saveTIFFCB(Widget, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  if (This && call) This->con.writetiff = ToggleOn(call) ? 1 : 0;
}

void saveTIFFfnCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This || !w) return;
  char* text = XmTextGetString(w);
  // The field's user data is 1 while it shows a refused template, so that typing on in it
  // does not repeat the message.
  XtPointer refused = nullptr;
  XtVaGetValues(w, XmNuserData, &refused, NULL);
  // An accepted template takes effect immediately, letter by letter. A refused one changes
  // nothing, which is why the message can print the name and ending still in use.
  const bool ok = SplitTiffTemplate(This->con, text ? text : "");
  if (!ok && !refused)
    fprintf(stderr,
            "Quelmar: TIFF name template refused (more than %d characters or a '%%'); the "
            "frames keep the name %s*%s\n",
            QEL_TIFF_TEMPLATE_MAX, This->con.tiff_name, This->con.tiff_end);
  // Accepting a template puts the mark back to 0, so the next refusal is reported again.
  XtVaSetValues(w, XmNuserData, reinterpret_cast<XtPointer>(intptr_t(ok ? 0 : 1)), NULL);
  XtFree(text);
}

// Both number fields are read-only displays. Their callbacks still run whenever SetNumber writes a
// new value, and there is nothing to do then.
void frameCB(Widget, XtPointer, XtPointer) {}
void maxframesCB(Widget, XtPointer, XtPointer) {}

// Takes a typed frame rate when the user presses Enter. The stream is the one whose stored field
// is this widget; a widget not in the list is ignored.
void fpsCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This || !w) return;
  Connection& con = This->con;
  int s = 0;
  while (s < Streams(This) && con.frames_p_sec_widget[s] != w) s++;
  if (s >= Streams(This)) return;
  char text[64];
  TextOf(w, text, sizeof text);
  con.frames_p_sec[s] = TypedFrameRate(text);
  // The field shows the rate taken (1 for one refused).
  snprintf(text, sizeof text, "%g", double(con.frames_p_sec[s]));
  SetText(w, text);
  // CalculateScenes comes after the new rate is stored and before con.playtime is read for the
  // slider, so the range below is taken from the play time as it stands after that call.
  CalculateScenes(This);
  if (Widget slider = This->PlayerDialog.Slider) {
    // Just the maximum is wanted here, so the position is passed as 0. The slider keeps its place
    // unless the range became shorter: at 8000 with a new play time of 5 s it moves to 5000.
    const PlayerScale scale = PlayerSliderScale(con.playtime, 0);
    SetScale(slider, 0, scale.maximum, std::min(ScaleValue(slider), scale.maximum));
  }
}

void sliderCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  Connection& con = This->con;
  con.npt_from = float(ScaleValue(w) * 0.001);
  // While stopped, the new position is just remembered in npt_from. Otherwise the stream is
  // started again from it: a playing stream is paused first, a paused one goes straight to
  // PlayStream.
  if (con.status != STREAM_STOPPED) {
    if (con.status == STREAM_PLAYING) PauseStream(This);
    if (con.isaudio && con.audioinputid) {
      // The old audio input is taken out of the Xt event loop before the restart. Its id is set to
      // 0 so that it is not removed a second time.
      XtRemoveInput(con.audioinputid);
      con.audioinputid = 0;
    }
    PlayStream(This);
    SetSequenceToggles(This);
  }
  // Cleared in the stopped case as well; left at 1, the reader's messages would no longer move the
  // slider.
  con.sliderdrag = 0;
}

void sliderdragCB(Widget, XtPointer client, XtPointer) {
  if (PluginInstance* This = InstanceOf(client)) This->con.sliderdrag = 1;
}

// ---- Player updates from the reader's messages -------------------------------------------

void PlayerShowFrame(PluginInstance* This, int s) {
  if (!This || !This->PlayerDialog.Shell || s < 0 || s >= CON_STREAMS) return;
  const Connection& con = This->con;
  // One stream, the fastest, drives the display; the others would make slider and frame number
  // jump between their positions.
  if (s != con.fastest_scene || con.sliderdrag) return;
  const int pos = Milliseconds(con.time[s]);
  const double rate = con.frames_p_sec[s];
  Widget slider = This->PlayerDialog.Slider;
  // The slider moves when the position lies within the stream's length by its own frame count.
  // With 250 frames at 25 per second the length is 10000 ms, so a time of 10.4 s leaves it where
  // it is. The rate test comes first to avoid dividing by zero.
  if (slider && rate > 0 && QepToInt(double(con.maxframes[s]) * 1000.0 / rate + 0.5) >= pos)
    SetScaleValue(slider, pos);
  // The frame number is widened before 1 is added, so the largest int does not overflow.
  if (This->PlayerDialog.Frame) SetNumber(This->PlayerDialog.Frame, (long long)con.frame[s] + 1);
}

void PlayerShowRange(PluginInstance* This) {
  if (!This || !This->PlayerDialog.Shell) return;
  const Connection& con = This->con;
  const int f = std::clamp(con.fastest_scene, 0, CON_STREAMS - 1);
  const PlayerScale scale = PlayerSliderScale(con.playtime, con.time[f]);
  // Range and position are replaced together, so a longer stream can show a position that the old
  // range would have cut off. SetScale ignores a missing slider.
  SetScale(This->PlayerDialog.Slider, 0, scale.maximum, scale.value);
  if (This->PlayerDialog.MaxFrames) SetNumber(This->PlayerDialog.MaxFrames, con.maxframes[f]);
}

// Places the slider at a given time whichever stream it comes from. It does nothing during a drag,
// and a time beyond the range ends at its edge.
void PlayerMoveSlider(PluginInstance* This, float seconds) {
  if (!This || !This->PlayerDialog.Shell || This->con.sliderdrag) return;
  SetScaleValue(This->PlayerDialog.Slider, Milliseconds(seconds));
}

// ---- Steering dialog -----------------------------------------------------------------------

namespace {

// The type selects which member of the value is read: 1 the int, 2 the float, anything else the
// double. %g shows six significant digits, so 1234567.0 appears as 1.23457e+06.
void FormatValue(const SteeringParameter& p, const SteeringValue& v, char* out, size_t size) {
  if (p.type == 1)
    snprintf(out, size, "%d", v.i);
  else if (p.type == 2)
    snprintf(out, size, "%g", double(v.f));
  else
    snprintf(out, size, "%g", v.d);
}

void BuildSteeringRow(PluginInstance* This, Widget col, int i) {
  SteeringParameter& p = This->con.gui.prop[i];
  Widget form = Managed("steering_form", xmFormWidgetClass, Frame(col, "steering_frame"));
  char text[128];
  // The label counts from 1 and the widget names from 0, so the first row reads "1." while its
  // widgets end in 0.
  snprintf(text, sizeof text, "%d. %s", i + 1, p.name);
  Widget label = Caption(form, "steering_label", text);
  XtVaSetValues(label, XmNalignment, XmALIGNMENT_BEGINNING, NULL);
  AttachToForm(label, true, false, true, false);

  char name[32];
  snprintf(name, sizeof name, "logscale%d", i);
  Widget log = ToggleNamed(form, name, "logscale", p.logscale != 0, logscaleCB, This);
  AttachToForm(log, true, false, false, true);

  if (SteeringLogPossible(p)) p.log_enabled = 1;
  const SteeringScale scale = SteeringSliderScale(p);
  // This name is used twice, for the slider and for the value field below, so that SteeringRow
  // finds the same row for both. Its last character must remain the row number.
  snprintf(name, sizeof name, "steering_text%d", i);
  Widget slider = Managed(name, xmScaleWidgetClass, form,
                          {A(XmNorientation, XmHORIZONTAL), A(XmNminimum, scale.minimum),
                           A(XmNmaximum, scale.maximum), A(XmNvalue, scale.value),
                           A(XmNsensitive, scale.sensitive ? True : False)});
  XtVaSetValues(slider, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, log, XmNtopOffset, 0, NULL);
  AttachToForm(slider, false, false, true, true);
  // No drag callback is added, so a drag sends its value once, at the end, and not for each
  // position on the way.
  XtAddCallback(slider, XmNvalueChangedCallback, steeringSliderCB, This);

  Widget values = RowCol(form, "steering_col2", XmHORIZONTAL);
  XtVaSetValues(values, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, slider, NULL);
  AttachToForm(values, false, false, true, true);
  Caption(values, "steering_label", "Value: ");
  FormatValue(p, p.val, text, sizeof text);
  Widget value = TextNamed(values, name, text, 6, true, XmNactivateCallback, steeringValueCB, This);
  Caption(values, "steering_label", "  Range: ");
  FormatValue(p, p.from, text, sizeof text);
  TextNamed(values, "steering_text", text, 6, true);
  Caption(values, "steering_label", " ... ");
  FormatValue(p, p.to, text, sizeof text);
  TextNamed(values, "steering_text", text, 6, true);

  This->SteeringDialog.Logscale[i] = log;
  This->SteeringDialog.Slider[i] = slider;
  This->SteeringDialog.Value[i] = value;
}

}  // namespace

void PopupSteering(PluginInstance* This) {
  if (!This) return;
  if (!This->SteeringDialog.Shell) {
    Widget shell = DialogShell(This, "steeringDialog", topLevelShellWidgetClass,
                               "Steering-Info", True, destroySteeringCB);
    if (!shell) return;
    This->SteeringDialog.Shell = shell;
    Widget col = RowCol(shell, "steering_col");
    // The row count is fixed when the dialog is built. It is clamped because the count may be
    // larger than the widget arrays, or negative.
    const int rows = std::clamp(This->con.gui.count, 0, QEL_STEERING_ROWS);
    for (int i = 0; i < rows; i++) BuildSteeringRow(This, col, i);
  }
  ShowDialog(This, This->SteeringDialog.Shell);
}

void steeringSliderCB(Widget w, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  if (!This || !call) return;
  const int i = SteeringRow(w, This);
  if (i < 0) return;
  const int position = static_cast<XmScaleCallbackStruct*>(call)->value;
  char line[128], text[64];
  // Emptied beforehand so that the test after the call can tell whether SteeringFromSlider
  // produced a text to show.
  text[0] = '\0';
  const bool send = SteeringFromSlider(This->con.gui.prop[i], i, position, line, sizeof line,
                                       text, sizeof text);
  // The text is shown whether or not a line is sent. Writing it does not run steeringValueCB,
  // which waits for Enter, so the value is not sent twice.
  if (text[0]) SetText(This->SteeringDialog.Value[i], text);
  if (send) SendSteering(This, line);
}

void steeringValueCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  const int i = SteeringRow(w, This);
  if (i < 0) return;
  char typed[256], line[128];
  TextOf(w, typed, sizeof typed);
  // Text that SteeringFromText turns down sends nothing and stays in the field as typed.
  if (SteeringFromText(This->con.gui.prop[i], i, typed, line, sizeof line)) SendSteering(This, line);
}

void logscaleCB(Widget w, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  if (!This || !call) return;
  const int i = SteeringRow(w, This);
  if (i < 0) return;
  double v[4];
  // A refused switch ends here, before v is read and with the slider left where it was.
  if (!SteeringSwitchScale(This->con.gui.prop[i], ToggleOn(call), v)) return;
  printf("From, to, value: %g %g %g %g\n", v[0], v[1], v[2], v[3]);
  fflush(stdout);
  if (Widget slider = This->SteeringDialog.Slider[i]) {
    int lo = 0, hi = 0;
    XtVaGetValues(slider, XmNminimum, &lo, XmNmaximum, &hi, NULL);
    // v[3] is the slider position on the newly chosen scale. Half is added for rounding, and it is
    // brought into the range the slider already has, which the switch does not change.
    SetScaleValue(slider, ClampPosition(v[3] + 0.5, lo, hi));
  }
}

// The choice goes to a running session like that of rdcCB, but no cooperation peer is told of it.
void trackEndCB(Widget, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  if (!This || !call) return;
  This->con.track_end = ToggleOn(call) ? 1 : 0;
  if (This->con.status > STREAM_STOPPED) QN_Setparameter(This);
}

void streamingCB(Widget, XtPointer, XtPointer) {}

// Derives the shadow, arm and border colours from the widget's present background, so it must be
// called after the background has been set. XmGetColors allocates them in the widget's own
// colormap, which may differ from the screen's default.
void setXTColormap(Widget w) {
  if (!w) return;
  Pixel background = 0;
  Colormap colormap = 0;
  XtVaGetValues(w, XmNbackground, &background, XmNcolormap, &colormap, NULL);
  Pixel foreground = 0, top = 0, bottom = 0, select = 0;
  XmGetColors(XtScreen(w), colormap, background, &foreground, &top, &bottom, &select);
  XtVaSetValues(w, XmNtopShadowColor, top, XmNbottomShadowColor, bottom, XmNarmColor, select,
                XmNborderColor, foreground, NULL);
}
