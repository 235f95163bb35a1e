// Full screen, stereo and graphics pipes: the presentations of an instance besides its
// embedded drawing area, and the graphics-pipe children with their one-byte command channels.
// The mode callbacks (FullScreenMonoCB ...) and FullScreenEnd are declared in npxwin.h.
#ifndef QEL_NPXPRESENT_H
#define QEL_NPXPRESENT_H

#include <sys/types.h>

#include <X11/Intrinsic.h>

struct PluginInstance;
struct WNDPROP;

// ---- Full screen and stereo ----

// Opens the full-screen window (1), or, when it is open, leaves stereo (1); 0 when the
// drawing widget cannot be made.
int FullScreen(PluginInstance* This);
// Full-screen stereo: quad-buffered where the full-screen visual has quad buffers, else in
// the monitor's stacked-frame mode when the configuration asks for old-style stereo, else
// mono. Nothing happens while full-screen stereo is already on.
void StereoView(PluginInstance* This);
// destroyCallback of the full-screen drawing widget; client data the instance.
void FSdestroyCB(Widget w, XtPointer client, XtPointer call);

// ---- Graphics pipes ----

// Starts the graphics-pipe children: integral (external 0: full-screen stereo here, children
// for pipes 1 onwards) or external (children for every pipe). Children of an earlier start
// are ended first. Ends with a redraw of the current target.
void MultiView(PluginInstance* This, int external);
// In a child: opens the display, a window of the screen's size and a context on it. 0 ok;
// 1 the display does not open, 2 it has no GLX, 3 no root window, 4 no visual, 5 no window
// (or no context).
int InitPipe(WNDPROP* WndProp, char* display);
// The body of a child: InitPipe, then the command loop, then the window goes.
void HandlePipe(WNDPROP* WndProp, char* display);
// XIfEvent predicate: the map notification of the window given as the argument.
Bool WaitForNotify(Display* display, XEvent* event, XPointer window);

// The browser side of the frame protocol: one PIPE_PAINT to each live child of the slots in
// use (the slot first gets the instance's camera), and after the frame one answer of each,
// all within one deadline. A child that cannot be commanded, ends its channel or does not
// answer in time is ended and its slot freed.
void CommandPipes(PluginInstance* This);
void AwaitPipes(PluginInstance* This);
// Ends the children of slots 1 to `slots` (clamped to the slot table): each live channel
// gets PIPE_QUIT and is closed, then every child is reaped, killed when it has not ended
// within a bound. Frees the slots. Browser process only.
void EndPipes(PluginInstance* This, int slots);
// The same for one slot, without the quit command (the closed channel ends the child).
void EndPipeChild(WNDPROP& slot);

// A child's body: runs in the child with the slot and the display name, after every
// descriptor but the child's end of its channel was closed; the child then ends with _exit.
using PipeBody = void (*)(WNDPROP* slot, char* display);
// Makes the slot's channel, forks and runs `body` in the child. The slot must be filled
// (This, pipe, wall, stereo, forked). Returns the child's id, stored in the slot's pid, or 0
// after the message of a failed channel or fork. While the child lives, the slot's ipc[0]
// keeps the number of the child's end, which only the child has open.
pid_t StartPipeChild(WNDPROP* slot, char* display, PipeBody body);
// A child's command loop: PIPE_PAINT calls paint (which answers PIPE_DONE), other bytes are
// ignored; PIPE_QUIT, the end of the channel or a read error ends it.
void ServePipeCommands(WNDPROP* slot, void (*paint)(WNDPROP*));
// A child's answer to one paint command, PIPE_DONE on its end of the channel.
void AnswerPipeCommand(WNDPROP* slot);

// ---- Decisions, apart from X ----

// A configured pipe name: an optional one-character prefix ("s" or "S": stereo), then a
// display name from its ":" on.
struct PipeName {
  bool valid;           // false: a missing or empty name, or no ":" after the prefix
  bool stereo;          // the prefix asks for a stereo pipe
  char* display;        // the display name, from the ":" on (valid names only)
  const char* checked;  // the name from the character checked for ":" on, for the message
};
PipeName ParsePipeName(char* name);

// The pipes a MultiView starts: pipe indices firstPipe, firstPipe + 1, ... on slots 1 to
// slots. Integral mode leaves pipe 0 to the browser's own full-screen window.
struct PipePlan {
  int firstPipe;
  int slots;
};
PipePlan PlanPipes(int pipeCount, int external);

// The call-data rule of the presentation callbacks: as a radio entry (call data a toggle
// record) they act only when the entry is being set; as a plain call they always act.
bool PresentationActs(XtPointer call);

#endif
