// The streaming document's user interface: its popup menu with the transport commands, the
// Player dialog and the Steering dialog (npxwinqep.cpp).
#ifndef QEL_NPXWINQEP_H
#define QEL_NPXWINQEP_H

#include <stddef.h>

#include <X11/Intrinsic.h>

struct PluginInstance;
struct Connection_type;

// ---- Popup menu and transport commands ----

// The streaming Sequence pulldown: the radio toggles "play", "pause", "stop" (set from
// con.status, kept in con.playbutton, con.pausebutton, con.stopbutton until the pulldown
// goes) and the "streamingControl" buttons for the Player and the Steering dialog.
Widget CreateSequencePulldown(PluginInstance* This, Arg* args, int n);
// Play, Stop and Pause. With call data (a toggle or push button of the user) a command acts
// only when the control is on and tells the peers first; without call data (a peer's
// command) it always acts and sends nothing. Each ends with the Sequence toggles showing
// con.status.
void PlayCB(Widget w, XtPointer client, XtPointer call);
void StopCB(Widget w, XtPointer client, XtPointer call);
void PauseCB(Widget w, XtPointer client, XtPointer call);
void PlayerCB(Widget w, XtPointer client, XtPointer call);
void SteeringCB(Widget w, XtPointer client, XtPointer call);

// ---- Player dialog ----

// Builds the Player dialog on first use (nothing without a drawing widget), then shows it.
void PopupPlayer(PluginInstance* This);
void destroyPlayerCB(Widget w, XtPointer client, XtPointer call);
void destroySteeringCB(Widget w, XtPointer client, XtPointer call);
// One per Rendered toggle: the stream's entry of con.rendered and the instance.
struct LayerData {
  int* rendered;
  PluginInstance* This;
};
void renCB(Widget w, XtPointer client, XtPointer call);
void renDestroy(Widget w, XtPointer client, XtPointer call);
void fsCB(Widget w, XtPointer client, XtPointer call);
void rdcCB(Widget w, XtPointer client, XtPointer call);
void cacheCB(Widget w, XtPointer client, XtPointer call);
void cachesizeCB(Widget w, XtPointer client, XtPointer call);
void saveTIFFCB(Widget w, XtPointer client, XtPointer call);
void saveTIFFfnCB(Widget w, XtPointer client, XtPointer call);
void frameCB(Widget w, XtPointer client, XtPointer call);
void maxframesCB(Widget w, XtPointer client, XtPointer call);
void fpsCB(Widget w, XtPointer client, XtPointer call);
void sliderCB(Widget w, XtPointer client, XtPointer call);
void sliderdragCB(Widget w, XtPointer client, XtPointer call);

// ---- Steering dialog ----

// Builds the Steering dialog on first use, one row for each of the first ten parameters,
// then shows it.
void PopupSteering(PluginInstance* This);
void steeringSliderCB(Widget w, XtPointer client, XtPointer call);
void steeringValueCB(Widget w, XtPointer client, XtPointer call);
void logscaleCB(Widget w, XtPointer client, XtPointer call);
void trackEndCB(Widget w, XtPointer client, XtPointer call);
void streamingCB(Widget w, XtPointer client, XtPointer call);
// Gives w the Motif shadow, arm and border colours derived from its background.
void setXTColormap(Widget w);

// ---- Decisions ----

// The Player's time slider (milliseconds) for a play time and a position in seconds: the
// maximum is the play time (at least 1, above the minimum 0), the value lies inside.
struct PlayerScale {
  int maximum, value;
};
PlayerScale PlayerSliderScale(float playtime, float seconds);
// A typed frame rate: text that is no number, 0, a negative or a non-finite rate gives 1.
float TypedFrameRate(const char* text);
// Splits a TIFF name template at its '*' characters into con's tiff_name (the text before
// the first), tiff_end (after the last; kept when there is no '*') and tiffcounter (their
// number). False, changing nothing, for a template of more than 511 characters or one with
// a '%' (the name goes on to a template that would read it).
bool SplitTiffTemplate(Connection_type& con, const char* text);
constexpr int QEL_TIFF_TEMPLATE_MAX = 511;

#endif
