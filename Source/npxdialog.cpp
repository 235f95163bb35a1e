// The dialogs of an instance: Information (figures and the log area), the message dialog,
// Camera Parameters, Sequence Control, Remote Configuration and Intensities, and the
// media-button images.
// Owns the dialog fields of the instance (InfoDialog, ViewsDialog, SequenceDialog,
// RemoteDialog, IntensitiesDialog): they are set here when a dialog is built and cleared
// only by its shell's destroy callback, so a field is non-zero exactly while its widget
// lives. Each dialog is built once, then only popped up again; closing its window hides it.
#include "npxdialog.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "npcamera.h"
#include "npdraw.h"
#include "npsequence.h"
#include "npxwin.h"
#include "remote.h"
#include "tools.h"
#include "xerrortrap.h"

namespace {

// ---- Button images ----
// 16 x 11 bitmaps, least significant bit leftmost (the X bitmap format).
#include "bitmaps/back.xbm"
#include "bitmaps/first.xbm"
#include "bitmaps/forward.xbm"
#include "bitmaps/last.xbm"
#include "bitmaps/pause.xbm"
#include "bitmaps/play.xbm"
#include "bitmaps/stop.xbm"

// The bits pointer refers to the static arrays included above, so nothing here is owned or freed.
// A bitmap row fills whole bytes: 16 pixels take two, so 11 rows take 22.
struct ButtonImage {
  const unsigned char* bits;
  int width, height;
};
// The index is the button argument of CreateButtonPixmap. The first six follow the digits of the
// media buttons: 0 first, 1 back, 2 stop, 3 play, 4 forward, 5 last. Moving an entry would put a
// picture on a button whose command in ViewsButtonCB and SequenceButtonCB is another one.
const ButtonImage kButtonImages[] = {
    {first_bits, first_width, first_height},       {back_bits, back_width, back_height},
    {stop_bits, stop_width, stop_height},          {play_bits, play_width, play_height},
    {forward_bits, forward_width, forward_height}, {last_bits, last_width, last_height},
    {pause_bits, pause_width, pause_height},
};
// CreateButtonPixmap checks its index against QEL_BUTTON_IMAGES, not against the table's size, so
// the two must agree or a valid-looking index could read past the end.
static_assert(std::size(kButtonImages) == QEL_BUTTON_IMAGES);

// ---- Small helpers ----

PluginInstance* InstanceOf(XtPointer client) { return static_cast<PluginInstance*>(client); }

// The new state of a toggle report, or -1 without one.
int ToggleState(XtPointer call) {
  // The value -1 stands apart from off (0), so a callback invoked without call data changes
  // nothing instead of switching something off.
  auto* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
  return cbs ? (cbs->set ? 1 : 0) : -1;
}

// An argument list that grows as it is filled.
class Args {
 public:
  // Returns the list itself so that calls chain, as in a(XmNrows, 10)(XmNcolumns, 80). Only the
  // pointer or number is stored, so strings and compound strings passed in must live until the
  // widget has been created.
  Args& operator()(const char* name, XtArgVal value) {
    Arg a;
    XtSetArg(a, const_cast<char*>(name), value);
    list_.push_back(a);
    return *this;
  }
  // The pointer is good until the next argument is appended, because the vector may then move.
  // Fetch it in the creating call, after the list is complete.
  ArgList list() { return list_.data(); }
  Cardinal count() const { return Cardinal(list_.size()); }

 private:
  std::vector<Arg> list_;
};

// Casts without copying, so the string must outlive the call that receives the argument.
XtArgVal Text(const char* s) { return reinterpret_cast<XtArgVal>(const_cast<char*>(s)); }

// A compound string that frees itself.
class Label {
 public:
  // Motif builds its own compound string from the text, so a temporary std::string may be passed.
  explicit Label(const std::string& text)
      : s_(XmStringCreateLocalized(const_cast<char*>(text.c_str()))) {}
  ~Label() { XmStringFree(s_); }
  // A copy would hold the same XmString and free it a second time, hence no copying or assignment.
  Label(const Label&) = delete;
  Label& operator=(const Label&) = delete;
  // Lends the string. A widget given it as a resource makes its own copy, so the Label may go out
  // of scope once the widget exists.
  operator XmString() const { return s_; }
  XtArgVal arg() const { return reinterpret_cast<XtArgVal>(s_); }

 private:
  XmString s_;
};

// Setting the string by program does not run the activate callbacks, so a callback can rewrite its
// own field without being called again.
void SetField(Widget field, const std::string& text) {
  if (field) XmTextFieldSetString(field, const_cast<char*>(text.c_str()));
}

// The text of a text field, freed by the caller's scope.
std::string FieldText(Widget field) {
  // Motif returns an allocated copy that the caller must release. XtFree accepts null, so the path
  // without a widget needs no case of its own.
  char* s = field ? XmTextFieldGetString(field) : nullptr;
  std::string text = s ? s : "";
  XtFree(s);
  return text;
}

// Form attachments.
enum Edge : unsigned { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8 };
// The edges are bits joined with |, as in kLeft | kRight. Sides that are not named keep their
// attachment, so this combines with AttachBelow and AttachRightOf on the same widget.
void ToForm(Widget w, unsigned edges) {
  if (edges & kTop) XtVaSetValues(w, XmNtopAttachment, XmATTACH_FORM, NULL);
  if (edges & kBottom) XtVaSetValues(w, XmNbottomAttachment, XmATTACH_FORM, NULL);
  if (edges & kLeft) XtVaSetValues(w, XmNleftAttachment, XmATTACH_FORM, NULL);
  if (edges & kRight) XtVaSetValues(w, XmNrightAttachment, XmATTACH_FORM, NULL);
}
// Both widgets must be children of the same form, since a form attaches its children only to
// itself or to one another.
void AttachBelow(Widget w, Widget above) {
  XtVaSetValues(w, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, NULL);
}
void AttachRightOf(Widget w, Widget left) {
  XtVaSetValues(w, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, left, NULL);
}

Widget RowColumn(Widget parent, const char* name, unsigned char orientation = XmVERTICAL) {
  return XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, parent, XmNorientation,
                                 orientation, NULL);
}

// A frame titled by a label gadget, vertically centred on its edge.
Widget TitledFrame(Widget parent, const char* name, const char* title,
                   unsigned char shadow = XmSHADOW_ETCHED_IN) {
  // The caller adds the one work child to the returned frame. The title is a second child, told
  // apart by its child type, and its widget name serves as the visible text.
  Widget frame =
      XtVaCreateManagedWidget(name, xmFrameWidgetClass, parent, XmNshadowType, shadow, NULL);
  XtVaCreateManagedWidget(title, xmLabelGadgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD,
                          XmNchildVerticalAlignment, XmALIGNMENT_CENTER, NULL);
  return frame;
}

// The name is also the visible text, as no label string is given. The state set at creation does
// not run the callback, so building a dialog triggers no command; the callback is added afterwards
// for the user's changes.
Widget Toggle(Widget parent, const char* name, int set, XtCallbackProc cb, PluginInstance* This) {
  Widget t = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, parent, XmNset,
                                     set ? XmSET : XmUNSET, NULL);
  XtAddCallback(t, XmNvalueChangedCallback, cb, This);
  return t;
}

Widget TextField(Widget parent, const char* name, int columns, const std::string& value,
                 XtCallbackProc activate, PluginInstance* This) {
  // The field copies its initial value, so a temporary string will do. The callback hangs on
  // activation, that is the Enter key, so half-typed numbers are not taken.
  Widget t = XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, parent, XmNcolumns, columns,
                                     XmNvalue, Text(value.c_str()), NULL);
  XtAddCallback(t, XmNactivateCallback, activate, This);
  return t;
}

// A label whose widget name is its text.
void Caption(Widget parent, const char* text) {
  XtVaCreateManagedWidget(text, xmLabelWidgetClass, parent, NULL);
}

}  // namespace

// ---- Shells (shared with the streaming dialogs) ----

// A popup shell of the dialog under the current target's drawing widget, on the root visual
// of that widget's screen; closing its window only hides it. Null without a drawing widget.
Widget DialogShell(PluginInstance* This, const char* name, WidgetClass kind, const char* title,
                   Boolean resize, XtCallbackProc destroy) {
  Widget parent = This->WndProp ? This->WndProp->widget : nullptr;
  if (!parent) return nullptr;
  Screen* screen = XtScreen(parent);
  // Colormap, depth and visual are given together because X refuses a window whose depth or
  // colormap does not fit its visual. The parent is the OpenGL drawing widget, which may use a
  // visual other than the screen's default.
  Widget shell = XtVaCreatePopupShell(
      name, kind, parent, XmNcolormap, DefaultColormapOfScreen(screen), XmNdepth,
      DefaultDepthOfScreen(screen), XmNvisual, DefaultVisualOfScreen(screen), XmNtitle,
      Text(title), XmNiconName, Text(title), XmNallowShellResize, resize, XmNdeleteResponse,
      XmUNMAP, NULL);
  // The destroy callback is what clears the instance's field, with the instance as client data.
  // Without it the field would go on naming a dead shell and the dialog would not be built again.
  XtAddCallback(shell, XmNdestroyCallback, destroy, This);
  return shell;
}

// Pops the shell up without a grab (raising it when it is up already). While the
// full-screen window exists the dialog is marked transient for it, so that it stays above
// it; otherwise it belongs to the browser's window again.
void ShowDialog(PluginInstance* This, Widget shell) {
  // The openers call this even when the build made no shell for want of a drawing widget; they
  // then simply show nothing.
  if (!shell) return;
  // This comes before XtWindow because the first popup realizes the shell; until then there is no
  // window to carry the hint.
  XtPopup(shell, XtGrabNone);
  Display* d = XtDisplay(shell);
  Window w = XtWindow(shell);
  Widget fs = This->fullScreen.shell;
  if (fs && XtIsRealized(fs)) {
    // The hint is set again at each showing, since the dialog outlives changes between the
    // embedded and the full-screen view.
    XSetTransientForHint(d, w, XtWindow(fs));
  } else if (XtIsTransientShell(shell)) {
    // The shell's parent is the drawing widget, so the search climbs from there to the nearest
    // shell around it. Setting the hint again replaces one that may still name a full-screen
    // window.
    Widget owner = XtParent(shell);
    while (owner && !XtIsShell(owner)) owner = XtParent(owner);
    if (owner && XtIsRealized(owner)) XSetTransientForHint(d, w, XtWindow(owner));
  } else {
    // A top-level shell has no owner to return to, so the property left by an earlier full-screen
    // showing is removed. Deleting a property that is not there does no harm in X.
    XDeleteProperty(d, w, XA_WM_TRANSIENT_FOR);
  }
}

// Runs as a destroy callback, when the button's resources can still be read. Motif does not free
// pixmaps handed to it, so without this they would stay in the X server for as long as the
// connection lasts.
void FreeButtonPixmaps(Widget w, XtPointer, XtPointer) {
  Pixmap label = 0, arm = 0;
  XtVaGetValues(w, XmNlabelPixmap, &label, XmNarmPixmap, &arm, NULL);
  // A button without images may report the unspecified pixmap, which is a marker and not a server
  // resource, so it must not be freed.
  for (Pixmap p : {label, arm})
    if (p && p != XmUNSPECIFIED_PIXMAP) XFreePixmap(XtDisplay(w), p);
}

namespace {

// Stops a replay: the switch goes off and a snapshot template held for it is dropped.
void StopReplay(PluginInstance* This, int PluginInstance::*replay) {
  // The early return matters for the snapshot name too: with no replay running, the Stop button
  // leaves alone a name that is waiting for a single image.
  if (!(This->*replay)) return;
  This->*replay = 0;
  MapStrFree(This->SaveAsFile);
  This->SaveAsFile = nullptr;
}

// The index that the last character of a media button's name gives, -1 for another name.
int MediaButtonIndex(Widget w) {
  // The callbacks are shared by six buttons, which are told apart by widget name alone.
  // "image_button3" ends in '3' and gives 3, while a name ending in a letter falls outside 0 to 5
  // and gives -1, which runs no command.
  const char* name = w ? XtName(w) : nullptr;
  size_t n = name ? strlen(name) : 0;
  if (n == 0) return -1;
  int k = name[n - 1] - '0';
  return k >= 0 && k < 6 ? k : -1;
}

// The six media buttons "image_button0".."5" of both dialogs.
void MediaButtons(Widget row, XtCallbackProc activate, PluginInstance* This) {
  for (int i = 0; i < 6; i++) {
    char name[16];
    // The name is 13 characters and a terminator, which fits the 16 bytes. Its last digit is both
    // the image index and what MediaButtonIndex reads back, so the number must stay one digit at
    // the end.
    snprintf(name, sizeof name, "image_button%d", i);
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, row, XmNmarginTop, 3,
                                       XmNmarginBottom, 3, XmNmarginLeft, 3, XmNmarginRight, 3,
                                       XmNlabelType, XmPIXMAP, NULL);
    // The pixmaps are made after the button because CreateButtonPixmap reads the colours and depth
    // from it. The second one has the arm colour as its background, so the picture blends in while
    // the button is pressed.
    XtVaSetValues(b, XmNlabelPixmap, CreateButtonPixmap(b, i, XmNbackground), XmNarmPixmap,
                  CreateButtonPixmap(b, i, XmNarmColor), NULL);
    XtAddCallback(b, XmNactivateCallback, activate, This);
    // Each button owns its two pixmaps, so they are released with the button when its dialog is
    // destroyed.
    XtAddCallback(b, XmNdestroyCallback, FreeButtonPixmaps, nullptr);
  }
}

// ---- Information dialog ----

struct InfoRow {
  // One line of the figures frame. Where field is set, BuildInfo stores the row's text widget
  // there, so the figure can still be reached after the dialog is built; rows with null are fixed
  // text.
  const char* label;
  std::string value;
  Widget* field;  // the instance's field for the row's value, or null
};

// Bytes of the document's scenes.
long long SceneBytes(const PluginInstance* This) {
  // The sizes are ints, so the sum is kept in a wider type that a long sequence of scenes cannot
  // overflow.
  long long sum = 0;
  // The count is held to the bounds of the scene array before it is used as an index limit, and
  // negative sizes add nothing: sizes 1000, -1 and 500 give 1500.
  int n = std::clamp(This->SceneCount, 0, QEL_SCENES);
  for (int i = 0; i < n; i++) sum += std::max(This->list[i].size, 0);
  return sum;
}

// The visual rows, from the embedded target's context made current on its drawing widget
// (also while full screen shows); none without that widget or context. Nothing stays
// current afterwards, as after every painted frame.
void AppendVisualRows(PluginInstance* This, std::vector<InfoRow>& rows) {
  WNDPROP& in = This->Inline;
  // An unrealized widget has no window, and a context cannot be made current without one. The
  // caller then shows the dialog without these rows.
  if (!in.widget || !in.glxContext || !XtIsRealized(in.widget)) return;
  Display* d = XtDisplay(in.widget);
  // Xlib's default handler ends the process on an X error, so the calls that use the window and
  // context run under a trap.
  XErrorTrap trap(d);
  if (!glXMakeCurrent(d, XtWindow(in.widget), in.glxContext) || trap.failed()) {
    glXMakeCurrent(d, None, nullptr);
    trap.failed();
    return;
  }
  // The defaults matter because a failed OpenGL query leaves its output untouched; a value that
  // cannot be had then shows as 0 or false.
  GLboolean doubleBuffered = GL_FALSE, rgba = GL_FALSE;
  GLint red = 0, green = 0, blue = 0, depth = 0, samples = 0;
  glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
  glGetBooleanv(GL_RGBA_MODE, &rgba);
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_GREEN_BITS, &green);
  glGetIntegerv(GL_BLUE_BITS, &blue);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(0x80A9, &samples);  // GL_SAMPLES; stays 0 where nothing answers
  // A query the implementation does not know leaves an error pending in the context. It is drained
  // here so that a later check in the drawing code does not take it for its own.
  while (glGetError() != GL_NO_ERROR) {
  }
  glXMakeCurrent(d, None, nullptr);
  trap.failed();
  // The colour depth is the sum of the three channels without alpha, so 8, 8 and 8 read as 24 bit.
  rows.push_back({"Visual", InfoVisualText(doubleBuffered, rgba, red + green + blue), nullptr});
  rows.push_back({"Antialiasing", InfoSamplesText(samples), nullptr});
  rows.push_back({"Z-Buffer", StringPrintf("%d bit", depth), nullptr});
}

void BuildInfo(PluginInstance* This) {
  Widget shell =
      DialogShell(This, "doc_info", topLevelShellWidgetClass, "QEL-Info", True, infoDestroyCB);
  if (!shell) return;
  // The shell is recorded before its children are made. The text widgets stored further down
  // belong to it and are cleared along with it by infoDestroyCB.
  This->InfoDialog.Shell = shell;
  Widget form = XtVaCreateManagedWidget("info_form0", xmFormWidgetClass, shell, XmNmarginHeight,
                                        10, XmNmarginWidth, 10, NULL);

  Widget figures = TitledFrame(form, "info_frame", "Infos");
  ToForm(figures, kTop | kRight | kLeft);
  Widget rowcol = RowColumn(figures, "info_rowcol");
  // DialogShell returns a shell only when WndProp is set, so the early return above also guards
  // the uses of target below.
  const WNDPROP* target = This->WndProp;
  const long long bytes = SceneBytes(This);
  // These values are taken once, at building time. PopupInfo does not come back here while the
  // shell lives, so later figures have to go through the four widgets recorded in InfoDialog.
  std::vector<InfoRow> rows = {
      {"Location", This->URL ? This->URL : "", nullptr},
      {"Bytes", StringPrintf("%lld", bytes), &This->InfoDialog.Bytes},
      {"Primitives", StringPrintf("%d", target->Primitives.sum), &This->InfoDialog.Primitives},
      {"Transfer", InfoTransferText(This->TransferTime, bytes), &This->InfoDialog.TransferTime},
      {"Rendering", InfoRenderingText(target->RenderTime, target->Primitives.sum, bytes),
       &This->InfoDialog.RenderTime},
  };
  // Called before any row widget is made, so the visual rows come last, and are simply absent when
  // no context can be made current.
  AppendVisualRows(This, rows);
  for (const InfoRow& r : rows) {
    Widget row = CreateInfoForm(rowcol);
    CreateInfoLabel(row, r.label);
    Widget text = CreateInfoText(row, r.value.c_str());
    if (r.field) *r.field = text;
  }

  Widget logFrame = TitledFrame(form, "info_frame", "Log Messages");
  XtVaSetValues(logFrame, XmNmarginWidth, 10, XmNmarginHeight, 10, NULL);
  AttachBelow(logFrame, figures);
  ToForm(logFrame, kLeft | kRight | kBottom);
  Args a;
  a(XmNrows, 10)(XmNcolumns, 80)(XmNeditable, False)(XmNeditMode, XmMULTI_LINE_EDIT);
  a(XmNwordWrap, True)(XmNcursorPositionVisible, False);
  Widget log = XmCreateScrolledText(logFrame, const_cast<char*>("logarea"), a.list(), a.count());
  XtManageChild(log);
  // The creating function returns the text widget and not the scrolled window around it, so the
  // field can be written to directly.
  This->InfoDialog.LogArea = log;
}

// ---- Camera Parameters ----

void BuildViews(PluginInstance* This) {
  Widget shell = DialogShell(This, "viewsdialogshell", topLevelShellWidgetClass,
                             "Quelmar - Camera Parameters", True, viewsDestroyCB);
  if (!shell) return;
  This->ViewsDialog.Shell = shell;
  Widget col = RowColumn(shell, "views_col");
  MediaButtons(RowColumn(col, "views1_rowcol", XmHORIZONTAL), ViewsButtonCB, This);
  Widget switches = RowColumn(col, "views_rowcol", XmHORIZONTAL);
  // The toggles take the switches' state at building time, and their widgets are not kept. A
  // switch changed elsewhere is therefore not shown here through any field of ViewsDialog.
  Toggle(switches, "LoopCameras", This->LoopCameras, LoopCamerasToggleCB, This);
  Toggle(switches, "InterpolateCameras", This->InterpolateCameras, InterpolateCamerasToggleCB,
         This);
}

// ---- Sequence Control ----

void BuildSequence(PluginInstance* This) {
  Widget shell = DialogShell(This, "doc_sequence", topLevelShellWidgetClass,
                             "Quelmar - Sequence Control", True, sequenceDestroyCB);
  if (!shell) return;
  This->SequenceDialog.Shell = shell;
  // Entry 1 of the scene list holds the sequence's frame range, current frame and speed; the
  // callbacks of this dialog read and write the same entry.
  const SceneBuffer& seq = This->list[1];
  Widget col = RowColumn(shell, "sequence_col");

  Widget steps = RowColumn(col, "sequence_rowcol", XmHORIZONTAL);
  MediaButtons(steps, SequenceButtonCB, This);
  // The range is made fit for a Motif scale first, because a document without a sequence can have
  // equal bounds, which the widget does not accept.
  FrameScale range = SequenceFrameScale(seq.from, seq.to, seq.nr);
  Widget scale = XtVaCreateManagedWidget(
      "sequence_scale", xmScaleWidgetClass, steps, XmNorientation, XmHORIZONTAL, XmNscaleWidth,
      150, XmNminimum, range.minimum, XmNmaximum, range.maximum, XmNvalue, range.value,
      XmNsensitive, range.sensitive ? True : False, NULL);
  // Motif reports a finished move and a move in progress separately. Both go to the same callback,
  // so the frame follows the slider while it is dragged and also settles on the final value.
  XtAddCallback(scale, XmNvalueChangedCallback, SequenceScaleCB, This);
  XtAddCallback(scale, XmNdragCallback, SequenceScaleCB, This);
  This->SequenceDialog.FrameSlider = scale;

  Widget fields = RowColumn(col, "sequence_rowcol", XmHORIZONTAL);
  Toggle(fields, "Loop", This->LoopSequence, LoopSequenceToggleCB, This);
  Caption(fields, " Current frame:");
  // The frame field is kept in the instance, like the slider, because the frame also changes
  // without typing. The speed field below changes only through its own callback and is not kept.
  This->SequenceDialog.FrameText =
      TextField(fields, "text1", 6, StringPrintf("%d", seq.nr), SequenceFrameNrCB, This);
  Caption(fields, " Speed:");
  TextField(fields, "text2", 6, StringPrintf("%g", double(seq.fps)), SequenceSpeedCB, This);
  Caption(fields, "frames/s");
}

// ---- Remote Configuration ----

constexpr size_t kHostSize = sizeof(RemoteClient::host);

// Gives the host and port with one blank between them, such as "alpha 7000", which is the form
// TypedClientServer reads. An unedited field thus yields the same server when Enter is pressed.
std::string ClientFieldText(const RemoteClient& c) {
  char host[kHostSize];
  CopyString(host, sizeof host, c.host, sizeof c.host);
  return std::string(host) + " " + std::to_string(c.port);
}

void BuildRemote(PluginInstance* This) {
  Widget shell = DialogShell(This, "remote_shell", topLevelShellWidgetClass,
                             "Quelmar - Remote Configuration", False, remoteDestroyCB);
  if (!shell) return;
  This->RemoteDialog.Shell = shell;
  const RemoteState& R = This->Remote;
  Widget form = XtVaCreateManagedWidget("remote_form", xmFormWidgetClass, shell,
                                        XmNhorizontalSpacing, 10, XmNverticalSpacing, 10, NULL);

  Widget peers = TitledFrame(form, "remote_frame0", "Connected Clients");
  ToForm(peers, kTop | kLeft | kRight);
  Args a;
  a(XmNvisibleItemCount, 5);
  Widget list = XmCreateScrolledList(RowColumn(peers, "remote_rowcol0"),
                                     const_cast<char*>("remote_list0"), a.list(), a.count());
  XtManageChild(list);
  // Must be set before the loop below: Remote_AddToList is given a target and a peer index, not
  // the list widget.
  This->RemoteDialog.List = list;
  // The peers connected before the dialog existed are listed too.
  for (int i = 0; i < REMOTE_PEERS; i++)
    if (R.Server.connected[i]) Remote_AddToList(This->WndProp, i);

  // The server frame stands at the left under the peers and the client frame fills the rest to its
  // right, so the server must be created first for the client to be attached to it.
  Widget server = TitledFrame(form, "remote_frame1", "Remote Server");
  AttachBelow(server, peers);
  ToForm(server, kLeft);
  Widget serverRows = RowColumn(server, "remote_rowcol1");
  Toggle(serverRows, "Active", R.Server.active, ServerToggleCB, This);
  Widget portRow = RowColumn(serverRows, "remote_rowcol1a", XmHORIZONTAL);
  Caption(portRow, "Listen on Port");
  TextField(portRow, "remote_server_port", 5, std::to_string(R.Server.port), RemoteServerPortCB,
            This);

  Widget client = TitledFrame(form, "remote_client_frame", "Remote Client");
  AttachBelow(client, peers);
  AttachRightOf(client, server);
  ToForm(client, kRight);
  Widget clientRows = RowColumn(client, "remote_rowcol2");
  Toggle(clientRows, "Connected", R.Client.connected, ClientToggleCB, This);
  Caption(clientRows, "Server: Name Port");
  TextField(clientRows, "remote_client_port", 16, ClientFieldText(R.Client), RemoteClientPortCB,
            This);

  Widget closing = XtVaCreateManagedWidget("remote_close_frame", xmFrameWidgetClass, form,
                                           XmNshadowThickness, 0, NULL);
  ToForm(closing, kLeft | kRight | kBottom);
  // The bottom frame hangs below the client frame, not the server frame, so the client frame has
  // to remain the taller of the two or the server's rows could be overlapped.
  AttachBelow(closing, client);
  Widget closeForm = XtVaCreateManagedWidget("remote_form3", xmFormWidgetClass, closing, NULL);
  Widget close = XtVaCreateManagedWidget("Close", xmPushButtonWidgetClass, closeForm, NULL);
  ToForm(close, kRight);
  // Unlike closing the window, this button destroys the shell. The next opening builds the dialog
  // anew from the current remote state.
  XtAddCallback(close, XmNactivateCallback, remoteCloseCB, This);
}

// ---- Intensities ----

struct IntensityRow {
  // One light or the background: a toggle and a slider with their callbacks. The switch and the
  // value are pointers to members, so one constant table serves all instances.
  const char* toggle;
  const char* label;
  int PluginInstance::*on;
  XtCallbackProc toggleCB;
  const char* scale;
  int PluginInstance::*value;
  int maximum;
  XtCallbackProc scaleCB;
};

// The order here is the order of the rows on screen, for toggles and sliders alike. The lights go
// up to 200, the background to 100.
const IntensityRow kIntensityRows[] = {
    {"headlight", "Head Light", &PluginInstance::HeadLight, HeadlightToggleCB, "HeadlightScale",
     &PluginInstance::HeadLightIntensity, 200, HeadlightScaleCB},
    {"scenelight", "Scene Light", &PluginInstance::SceneLight, ScenelightToggleCB,
     "ScenelightScale", &PluginInstance::SceneLightIntensity, 200, ScenelightScaleCB},
    {"ambientlight", "Ambient Light", &PluginInstance::AmbientLight, AmbientlightToggleCB,
     "AmbientlightScale", &PluginInstance::AmbientLightIntensity, 200, AmbientlightScaleCB},
    {"specularlight", "Specular Light", &PluginInstance::SpecularLight, SpecularlightToggleCB,
     "SpecularlightScale", &PluginInstance::SpecularLightIntensity, 200, SpecularlightScaleCB},
    {"background", "Background", &PluginInstance::Background, BackgroundToggleCB,
     "BackgroundScale", &PluginInstance::BackgroundIntensity, 100, BackgroundScaleCB},
};

void BuildIntensities(PluginInstance* This) {
  Widget shell = DialogShell(This, "intensites_shell", transientShellWidgetClass,
                             "Quelmar - Light and Background Intensities", False,
                             intensitiesDestroyCB);
  if (!shell) return;
  This->IntensitiesDialog.Shell = shell;
  // Two columns filled top down: the toggles, then their sliders in the same order.
  Widget rc = XtVaCreateManagedWidget("intensities_rowcol0", xmRowColumnWidgetClass, shell,
                                      XmNpacking, XmPACK_COLUMN, XmNnumColumns, 2,
                                      XmNorientation, XmVERTICAL, NULL);
  // All five toggles are made before the first slider. The ten children are packed in two columns
  // of five, filled downwards, so the first five form the left column; making toggle and slider in
  // turn would break up the pairs.
  for (const IntensityRow& r : kIntensityRows) {
    Label label(r.label);
    Widget t = XtVaCreateManagedWidget(r.toggle, xmToggleButtonWidgetClass, rc, XmNlabelString,
                                       label.arg(), XmNset, This->*r.on ? XmSET : XmUNSET, NULL);
    XtAddCallback(t, XmNvalueChangedCallback, r.toggleCB, This);
  }
  for (const IntensityRow& r : kIntensityRows) {
    // The value is limited for display because a scale accepts nothing outside its range: 250 with
    // a maximum of 200 shows 200. The instance's own value is not changed by this.
    Widget s = XtVaCreateManagedWidget(
        r.scale, xmScaleWidgetClass, rc, XmNorientation, XmHORIZONTAL, XmNshowValue, True,
        XmNminimum, 0, XmNmaximum, r.maximum, XmNvalue, std::clamp(This->*r.value, 0, r.maximum),
        NULL);
    XtAddCallback(s, XmNvalueChangedCallback, r.scaleCB, This);
    XtAddCallback(s, XmNdragCallback, r.scaleCB, This);
  }
}

}  // namespace

// ---- Decisions ----------------------------------------------------------------------------

int InfoTextLines(const char* text) {
  // Counts newlines and adds one. Null and empty text give 1, so a text widget gets at least one
  // row; "a\nb" gives 2, and so does "a\n".
  int lines = 1;
  for (const char* p = text; p && *p; p++) lines += *p == '\n';
  return lines;
}

std::string InfoTransferText(double t, long long bytes) {
  // A time of zero means there is no rate to give, and dividing by it would print infinity or
  // not-a-number. The factor 8e-6 turns bytes into megabits: 1000000 bytes in 2 s give 4.00
  // Mbit/s.
  if (t == 0.0) return StringPrintf("%.6f s", t);
  return StringPrintf("%.6f s (%.2f Mbit/s)", t, double(bytes) * 8e-6 / t);
}

std::string InfoRenderingText(double r, int primitives, long long bytes) {
  // As with the transfer, no rates at time zero. For 3000 primitives and 500000 bytes in 0.5 s the
  // text is "0.500000 s (6000.0 Primitives/s, 8.00 Mbit/s)".
  if (r == 0.0) return StringPrintf("%.6f s", r);
  return StringPrintf("%.6f s (%.1f Primitives/s, %.2f Mbit/s)", r, double(primitives) / r,
                 double(bytes) * 8e-6 / r);
}

std::string InfoVisualText(bool doubleBuffered, bool rgba, int colorBits) {
  // Double buffering, RGBA and 24 bits give "OpenGL, DoubleBuffered, TrueColor, 24 bit".
  return StringPrintf("OpenGL, %sBuffered, %sColor, %d bit", doubleBuffered ? "Double" : "Single",
                 rgba ? "True" : "Pseudo", colorBits);
}

std::string InfoSamplesText(int samples) {
  return samples == 0 ? "None" : StringPrintf("%d samples/pixel", samples);
}

FrameScale SequenceFrameScale(int from, int to, int nr) {
  FrameScale s;
  // A Motif scale needs a minimum below its maximum. The range 1 to 10 is used as it is; 5 to 5,
  // or 5 to 3, becomes 5 to 6 and insensitive. At INT_MAX the range is widened downwards, since
  // adding one would overflow.
  s.sensitive = to > from;
  if (s.sensitive)
    s.minimum = from, s.maximum = to;
  else if (from < INT_MAX)
    s.minimum = from, s.maximum = from + 1;
  else
    s.minimum = from - 1, s.maximum = from;
  // The bounds are in order in all three cases, as clamp requires. A current frame of 12 in the
  // range 1 to 10 puts the slider at 10.
  s.value = std::clamp(nr, s.minimum, s.maximum);
  return s;
}

bool TypedFrameNumber(const char* text, int* nr) {
  const char* s = text ? text : "";
  int v = 0;
  // Three outcomes are kept apart: a negative result refuses the entry and leaves *nr alone, zero
  // means no number was read and gives frame 0, and a positive one gives the number.
  int r = ScanInt(&s, &v);
  if (r < 0) return false;
  *nr = r > 0 ? v : 0;
  return true;
}

float TypedSpeed(const char* text) {
  const char* s = text ? text : "";
  float v = 0.0f;
  // Text from which no speed is read counts as 0, so this cannot report a refusal; the caller
  // shows the result in the field.
  return ScanFloat(&s, &v) > 0 ? v : 0.0f;
}

bool TypedServerPort(const char* text, int* port) {
  const char* s = text ? text : "";
  int v = 0;
  // Accepts 1 to 65535, so 0 and 65536 are refused. *port is written only on success, which lets
  // callers keep the old port after a bad entry.
  if (ScanInt(&s, &v) <= 0 || v < 1 || v > 65535) return false;
  *port = v;
  return true;
}

// Splits "name port" at white space. For "  alpha 7000" two blanks are skipped, the host is 5
// characters long, and the rest is "7000". Either part may be missing: a name alone keeps the
// port, and a blank entry succeeds and changes nothing.
bool TypedClientServer(const char* text, char* host, size_t hostSize, int* port) {
  const char* s = text ? text : "";
  s += strspn(s, " \t\n");
  size_t hostLength = strcspn(s, " \t\n");
  // The extra one is for the terminator: a 6-byte buffer takes "alpha" but not "alphas". The name
  // is refused rather than cut, since a shortened name would mean another host.
  if (hostLength + 1 > hostSize) return false;
  const char* rest = s + hostLength;
  rest += strspn(rest, " \t\n");
  int newPort = 0;
  bool hasPort = *rest != '\0';
  // The port is checked before the host is copied, so a bad port leaves both outputs as they were
  // and no mix of new host and old port arises.
  if (hasPort && !TypedServerPort(rest, &newPort)) return false;
  if (hostLength > 0) {
    memcpy(host, s, hostLength);
    host[hostLength] = '\0';
  }
  if (hasPort) *port = newPort;
  return true;
}

// ---- Information dialog and message dialog ------------------------------------------------

void PopupInfo(PluginInstance* This) {
  if (!This) return;
  // If the build fails the field stays null, ShowDialog does nothing, and the next call tries
  // again.
  if (!This->InfoDialog.Shell) BuildInfo(This);
  ShowDialog(This, This->InfoDialog.Shell);
}

void infoDestroyCB(Widget, XtPointer client, XtPointer) {
  // Clears the whole record, because the figure fields and the log area are destroyed together
  // with the shell.
  if (PluginInstance* This = InstanceOf(client)) This->InfoDialog = {};
}

// With a fraction base of 10, the positions given to CreateInfoLabel and CreateInfoText are tenths
// of the row's width.
Widget CreateInfoForm(Widget parent) {
  return XtVaCreateManagedWidget("info_form", xmFormWidgetClass, parent, XmNfractionBase, 10,
                                 NULL);
}

Widget CreateInfoLabel(Widget row, const char* text, int rightPosition) {
  // The colon is added here, so callers pass the bare word. The text is aligned to its end, so the
  // colons of all rows with the same right position line up next to the values.
  Label label(std::string(text ? text : "") + ": ");
  return XtVaCreateManagedWidget(
      "info_label", xmLabelWidgetClass, row, XmNlabelString, label.arg(), XmNtopAttachment,
      XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
      XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, rightPosition, XmNalignment,
      XmALIGNMENT_END, NULL);
}

Widget CreateInfoText(Widget row, const char* text, bool editable, int leftPosition,
                      int columns) {
  constexpr int kMaxRows = 5;
  // The height follows the text up to five rows: three lines give a plain field of three rows,
  // eight lines give five rows and a vertical scroll bar.
  const int lines = InfoTextLines(text);
  Args a;
  a(XmNvalue, Text(text ? text : ""))(XmNeditable, editable ? True : False);
  a(XmNeditMode, XmMULTI_LINE_EDIT)(XmNrows, std::min(lines, kMaxRows))(XmNcolumns, columns);
  Widget w;
  if (lines > kMaxRows) {
    // Longer texts scroll: the field sits in a scrolled window, which takes the attachments.
    a(XmNscrollVertical, True)(XmNscrollHorizontal, False);
    w = XmCreateScrolledText(row, const_cast<char*>("info_text"), a.list(), a.count());
  } else {
    w = XmCreateText(row, const_cast<char*>("info_text"), a.list(), a.count());
  }
  // Attachments must go on the direct child of the form. For a scrolled text that is the scrolled
  // window; set on the text widget itself they would not place the row.
  Widget placed = lines > kMaxRows ? XtParent(w) : w;
  XtVaSetValues(placed, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_POSITION,
                XmNleftPosition, leftPosition, XmNrightAttachment, XmATTACH_FORM, NULL);
  XtManageChild(w);
  // The text widget is returned in both cases, so callers can set its string without knowing
  // whether it scrolls.
  return w;
}

Widget PostDialog(Widget parent, int dialogType, const char* message, XtCallbackProc callback,
                  XtPointer data) {
  if (!parent) return nullptr;
  Arg visual[4];
  int n = GetVisualArgs(parent, visual);
  Args a;
  // The parent's visual settings go in at creation, because a shell's visual cannot be changed
  // once its window exists.
  for (int i = 0; i < n; i++) a(visual[i].name, visual[i].value);
  // Newlines in the message start new lines.
  XmString text = XmStringCreateLtoR(const_cast<char*>(message ? message : ""),
                                     const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  a(XmNmessageString, reinterpret_cast<XtArgVal>(text));
  Widget dialog = XmCreateMessageDialog(parent, const_cast<char*>("dialog"), a.list(), a.count());
  XmStringFree(text);
  // The message dialog's creator fixes its own type: the given one is set afterwards.
  XtVaSetValues(dialog, XmNdialogType, dialogType, NULL);
  // A working dialog keeps its Cancel button, and the callback is called for that; any other type
  // keeps OK, gets the callback there and is titled "Error".
  const bool working = dialogType == XmDIALOG_WORKING;
  // The title belongs to the shell that XmCreateMessageDialog makes around the box, hence the
  // parent.
  XtVaSetValues(XtParent(dialog), XmNtitle, working ? "Working..." : "Error", NULL);
  XtUnmanageChild(
      XmMessageBoxGetChild(dialog, working ? XmDIALOG_OK_BUTTON : XmDIALOG_CANCEL_BUTTON));
  if (callback)
    XtAddCallback(dialog, working ? XmNcancelCallback : XmNokCallback, callback, data);
  XtSetSensitive(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON), False);
  XtManageChild(dialog);
  return dialog;
}

// ---- Camera Parameters and Sequence Control -----------------------------------------------

void ViewsControlCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  if (!This->ViewsDialog.Shell) BuildViews(This);
  ShowDialog(This, This->ViewsDialog.Shell);
}

void ViewsButtonCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  // The camera commands are existing callbacks that are called directly, with the instance as
  // client data and no call data.
  switch (MediaButtonIndex(w)) {
    case 0:
      HomeViewCB(w, This, nullptr);  // here and at the peers
      break;
    case 1:
      PreviousCameraCB(w, This, nullptr);
      break;
    case 2:
      StopReplay(This, &PluginInstance::PlayCameras);
      break;
    case 3:
      if (!This->PlayCameras) ViewReplayCameras(This);
      break;
    case 4:
      NextCameraCB(w, This, nullptr);  // the next flight step while interpolating
      break;
    default:  // the last camera has no command
      break;
  }
}

void viewsDestroyCB(Widget, XtPointer client, XtPointer) {
  // The shell is the one widget this dialog records, so nothing else needs clearing.
  if (PluginInstance* This = InstanceOf(client)) This->ViewsDialog.Shell = nullptr;
}

void SequenceControlCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  if (!This->SequenceDialog.Shell) BuildSequence(This);
  ShowDialog(This, This->SequenceDialog.Shell);
}

void SequenceButtonCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  switch (MediaButtonIndex(w)) {
    case 0:
      SequenceFirstFrame(This);
      break;
    case 1:
      SequencePreviousFrame(This);
      break;
    case 2:
      StopReplay(This, &PluginInstance::PlaySequence);
      break;
    case 3:
      if (This->PlaySequence) break;  // playing already: no extra frame
      This->PlaySequence = 1;
      SequenceNextFrame(This);
      break;
    case 4:
      SequenceNextFrame(This);
      break;
    case 5:
      SequenceLastFrame(This);
      break;
    default:
      break;
  }
}

void SequenceScaleCB(Widget, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  // Runs for each step of a drag as well as at its end, so SequenceFrameNr may be called many
  // times in quick succession.
  if (This && cbs) SequenceFrameNr(This, cbs->value);
}

void LoopSequenceToggleCB(Widget, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  int set = ToggleState(call);
  if (This && set >= 0) This->LoopSequence = set;
}

void SequenceFrameNrCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  int nr = 0;
  if (!TypedFrameNumber(FieldText(w).c_str(), &nr)) {
    SetField(w, StringPrintf("%d", This->list[1].nr));  // a number beyond int names no frame
    return;
  }
  // Enter on the frame already shown asks for nothing, which avoids a needless frame change.
  if (nr == This->list[1].nr) return;
  SetField(w, StringPrintf("%d", nr));
  SequenceFrameNr(This, nr);
}

void SequenceSpeedCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  This->list[1].fps = TypedSpeed(FieldText(w).c_str());
  // The field is rewritten with the value taken, so an unreadable entry visibly becomes 0.
  SetField(w, StringPrintf("%g", double(This->list[1].fps)));
}

void sequenceDestroyCB(Widget, XtPointer client, XtPointer) {
  // The slider and the frame field die with the shell, so all the fields are cleared at once and
  // none is left naming a dead widget.
  if (PluginInstance* This = InstanceOf(client)) This->SequenceDialog = {};
}

Pixmap CreateButtonPixmap(Widget w, int button, const char* resource) {
  // Seen as unsigned, a negative index becomes a very large one, so a single comparison refuses
  // both ends of the range.
  if (unsigned(button) >= unsigned(QEL_BUTTON_IMAGES)) {
    fprintf(stderr, "CreateButtonPixmap: %d doesn't exist.\n", button);
    return 0;
  }
  if (!w || !resource) return 0;
  Pixel background = 0, foreground = 0;
  int depth = 0;
  // The resource name chooses the background: MediaButtons asks once with the normal background
  // and once with the arm colour. The foreground is the button's own in both cases.
  XtVaGetValues(w, resource, &background, XmNforeground, &foreground, XmNdepth, &depth, NULL);
  const ButtonImage& image = kButtonImages[button];
  // Set bits take the foreground colour and clear bits the background. The depth must be the
  // button's, or X could not copy the picture into it. The root window merely names the screen.
  // The caller owns the pixmap; for the media buttons FreeButtonPixmaps releases it.
  return XCreatePixmapFromBitmapData(
      XtDisplay(w), RootWindowOfScreen(XtScreen(w)),
      reinterpret_cast<char*>(const_cast<unsigned char*>(image.bits)), unsigned(image.width),
      unsigned(image.height), foreground, background, unsigned(depth));
}

// ---- Remote Configuration and Intensities -------------------------------------------------

void RemoteControlCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  if (!This->RemoteDialog.Shell) BuildRemote(This);
  ShowDialog(This, This->RemoteDialog.Shell);
}

void RemoteServerPortCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  int port = 0;
  // Taken for the next start of the server; anything else shows the port in use again.
  if (TypedServerPort(FieldText(w).c_str(), &port)) This->Remote.Server.port = port;
  // Rewritten whether or not the entry was taken, so the field agrees with the stored port.
  SetField(w, std::to_string(This->Remote.Server.port));
}

void RemoteClientPortCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  RemoteClient& c = This->Remote.Client;
  // Taken for the next connect. A refused entry (a host too long to hold, a bad port)
  // changes nothing, and the field shows the server in use again.
  TypedClientServer(FieldText(w).c_str(), c.host, sizeof c.host, &c.port);
  // Also completes a partial entry: with port 7000 stored, typing "beta" alone leaves "beta 7000"
  // in the field.
  SetField(w, ClientFieldText(c));
}

void remoteCloseCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  // Called from a callback of a button inside the shell. Xt puts off the actual destruction until
  // the event has been dispatched, and remoteDestroyCB clears the fields then, so they are not
  // cleared here.
  if (This && This->RemoteDialog.Shell) XtDestroyWidget(This->RemoteDialog.Shell);
}

void remoteDestroyCB(Widget, XtPointer client, XtPointer) {
  // The peer list goes with the shell, so its field is cleared as well and a rebuilt dialog fills
  // a new list.
  if (PluginInstance* This = InstanceOf(client)) This->RemoteDialog = {};
}

void IntensitiesDialogCB(Widget, XtPointer client, XtPointer) {
  PluginInstance* This = InstanceOf(client);
  if (!This) return;
  if (!This->IntensitiesDialog.Shell) BuildIntensities(This);
  ShowDialog(This, This->IntensitiesDialog.Shell);
}

void intensitiesDestroyCB(Widget, XtPointer client, XtPointer) {
  if (PluginInstance* This = InstanceOf(client)) This->IntensitiesDialog.Shell = nullptr;
}

void ServerToggleCB(Widget w, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  int set = ToggleState(call);
  if (!This || set < 0) return;
  // When the socket cannot be opened the toggle is switched back off, so it shows the real state.
  // The last argument, False, suppresses the value-changed callback; with True this function would
  // run again and shut down a server that never started.
  if (!set)
    Remote_ShutdownServer(This->WndProp);
  else if (Remote_OpenServerSocket(This->WndProp) < 0)
    XmToggleButtonSetState(w, False, False);
}

void ClientToggleCB(Widget w, XtPointer client, XtPointer call) {
  PluginInstance* This = InstanceOf(client);
  int set = ToggleState(call);
  if (!This || set < 0) return;
  // Works like the server toggle: a failed connect resets the button without notification, so no
  // close is requested for a connection that was not made.
  if (!set)
    Remote_CloseClientSocket(This->WndProp);
  else if (Remote_OpenClientSocket(This->WndProp) < 0)
    XmToggleButtonSetState(w, False, False);
}
