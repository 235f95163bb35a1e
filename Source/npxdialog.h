// The dialogs of an instance: Information (with the log area), the message dialog, Camera
// Parameters, Sequence Control, Remote Configuration and Intensities, the media-button
// images, and the decisions behind their fields, apart from X so they can be tested.
#ifndef QEL_NPXDIALOG_H
#define QEL_NPXDIALOG_H

#include <X11/Intrinsic.h>

#include <string>

struct PluginInstance;

// ---- Information dialog and message dialog ----

// Builds the Information dialog on first use (under the current target's drawing widget;
// nothing without one), then pops it up.
void PopupInfo(PluginInstance* This);
// Destroy callback of its shell: clears the six InfoDialog fields.
void infoDestroyCB(Widget w, XtPointer client, XtPointer call);
// One row of figures: a form "info_form" (fraction base 10) under parent, its label
// "info_label" (the text and ": ", right edge at rightPosition tenths) and its value field
// "info_text" (left edge at leftPosition, one row a line of the text up to five, a vertical
// scroll bar beyond). The Player dialog uses them with its own positions and columns.
Widget CreateInfoForm(Widget parent);
Widget CreateInfoLabel(Widget row, const char* text, int rightPosition = 2);
Widget CreateInfoText(Widget row, const char* text, bool editable = false, int leftPosition = 2,
                      int columns = 50);
// A message dialog "dialog" under parent: an error dialog shows OK only, a working dialog
// (XmDIALOG_WORKING) Cancel only and the title "Working..."; the callback (when given) goes
// to the one button left; Help is insensitive. Shown, and returned.
Widget PostDialog(Widget parent, int dialogType, const char* message, XtCallbackProc callback,
                  XtPointer data);

// ---- Camera Parameters and Sequence Control ----

void ViewsControlCB(Widget w, XtPointer client, XtPointer call);
// The media buttons, by the last character of their name "image_button0".."5".
void ViewsButtonCB(Widget w, XtPointer client, XtPointer call);
void viewsDestroyCB(Widget w, XtPointer client, XtPointer call);
void SequenceControlCB(Widget w, XtPointer client, XtPointer call);
void SequenceButtonCB(Widget w, XtPointer client, XtPointer call);
void SequenceScaleCB(Widget w, XtPointer client, XtPointer call);
void LoopSequenceToggleCB(Widget w, XtPointer client, XtPointer call);
void SequenceFrameNrCB(Widget w, XtPointer client, XtPointer call);
void SequenceSpeedCB(Widget w, XtPointer client, XtPointer call);
void sequenceDestroyCB(Widget w, XtPointer client, XtPointer call);
// Media-button image `button` (0 first, 1 back, 2 stop, 3 play, 4 forward, 5 last, 6 pause;
// 16 x 11) in w's foreground on the colour of w's resource `resource`, at w's depth. An
// index outside 0..6 says so on standard error; it and a null widget give 0.
Pixmap CreateButtonPixmap(Widget w, int button, const char* resource);
constexpr int QEL_BUTTON_IMAGES = 7;
// Destroy callback of a media button: frees its label and arm pixmaps.
void FreeButtonPixmaps(Widget w, XtPointer client, XtPointer call);

// ---- Dialog shells (also the streaming dialogs') ----

// A popup shell of a dialog under the current target's drawing widget, on the root visual
// of that widget's screen, titled title; closing its window only hides it; destroy is its
// destroy callback with the instance. Null without a drawing widget.
Widget DialogShell(PluginInstance* This, const char* name, WidgetClass kind, const char* title,
                   Boolean resize, XtCallbackProc destroy);
// Pops the shell up without a grab (raising it when it is up already); while the
// full-screen window exists the dialog is transient for it.
void ShowDialog(PluginInstance* This, Widget shell);
constexpr int QEL_BUTTON_WIDTH = 16, QEL_BUTTON_HEIGHT = 11;

// ---- Remote Configuration and Intensities ----

void RemoteControlCB(Widget w, XtPointer client, XtPointer call);
void RemoteServerPortCB(Widget w, XtPointer client, XtPointer call);
void RemoteClientPortCB(Widget w, XtPointer client, XtPointer call);
void remoteCloseCB(Widget w, XtPointer client, XtPointer call);
void remoteDestroyCB(Widget w, XtPointer client, XtPointer call);
void IntensitiesDialogCB(Widget w, XtPointer client, XtPointer call);
void intensitiesDestroyCB(Widget w, XtPointer client, XtPointer call);
// The toggles "Active" and "Connected": start or stop the cooperation server, respectively
// the upstream connection; a start that fails sets the toggle back without its callback.
void ServerToggleCB(Widget w, XtPointer client, XtPointer call);
void ClientToggleCB(Widget w, XtPointer client, XtPointer call);

// ---- Decisions ----

// Lines of a field's text: 1 and one more for every newline.
int InfoTextLines(const char* text);
// The figures of the Information dialog.
std::string InfoTransferText(double seconds, long long bytes);
std::string InfoRenderingText(double seconds, int primitives, long long bytes);
std::string InfoVisualText(bool doubleBuffered, bool rgba, int colorBits);
std::string InfoSamplesText(int samples);

// The Sequence Control slider for a sequence from..to at frame nr. A scale needs a maximum
// above its minimum: a range of one frame (or none) gets from + 1 and stays insensitive;
// the value always lies inside.
struct FrameScale {
  int minimum, maximum, value;
  bool sensitive;
};
FrameScale SequenceFrameScale(int from, int to, int nr);
// A typed frame number, as atoi reads it ("abc" is 0); false for a number beyond int.
bool TypedFrameNumber(const char* text, int* nr);
// A typed frame rate, as atof reads it; text that is no finite number gives 0.
float TypedSpeed(const char* text);
// A typed server port: true for 1..65535.
bool TypedServerPort(const char* text, int* port);
// The client field "host [port]": true when it may be taken; then the host (when given)
// and the port (when given) are written. A host of more than hostSize - 1 characters, or a
// port part that is no number from 1 to 65535, refuses the whole entry and writes nothing.
bool TypedClientServer(const char* text, char* host, size_t hostSize, int* port);

#endif
