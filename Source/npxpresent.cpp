// Full screen, stereo and graphics pipes.
// Owns the presentation state of an instance (FullScreen, StereoView, SeparateView, Eye, the
// full-screen target's shell and widget) and the graphics-pipe slots with pipeSlots. Only
// the browser process writes a slot's pid and channel fields, and only after the child is
// reaped or its channel has ended; a child writes the drawing fields of its own slot alone
// and never the instance, the browser's X connection or the browser (no NPN_ call).
#include "npxpresent.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "npdraw.h"
#include "nplight.h"
#include "npqel.h"
#include "nptexture.h"
#include "npview.h"
#include "npxwin.h"
#include "qelglw.h"
#include "symqel.h"
#include "tools.h"
#include "xerrortrap.h"

namespace {

// How long the browser process waits for the answers of the children to one paint command;
// a child that has not answered by then is treated as gone.
constexpr int kPipeAnswerMs = 5000;
// How long a child that is gone or does not answer may take to exit once its channel is
// closed, and how long children told to quit may take, before they are killed.
constexpr int kPipeGoneMs = 500;
constexpr int kPipeQuitMs = 2000;

int SlotLimit(int slots) { return std::clamp(slots, 0, QEL_MAX_PIPES); }

// The slots in use whose child runs.
template <class F>
void ForEachLivePipe(PluginInstance* This, F f) {
  for (int k = 1; k <= SlotLimit(This->pipeSlots); k++) {
    WNDPROP& p = This->multiPipe[k];
    if (p.pid > 0) f(p);
  }
}

bool SendByte(int fd, char c) {
  ssize_t n;
  do n = send(fd, &c, 1, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == 1;
}

// True once the child is reaped (or is no child of this process).
bool Reap(pid_t pid) {
  pid_t r;
  do r = waitpid(pid, nullptr, WNOHANG);
  while (r < 0 && errno == EINTR);
  return r == pid || r < 0;
}

void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The browser side of a slot whose child is gone: no channel, no child, free.
void FreeSlot(WNDPROP& p) {
  if (p.ipc[1] >= 0) close(p.ipc[1]);
  p.ipc[0] = p.ipc[1] = -1;
  p.pid = 0;
}

// Waits until every child of the list is reaped, all within one bound; the rest are killed.
void ReapAll(WNDPROP** slots, int n, int boundMs) {
  int64_t deadline = MonotonicMs() + boundMs;
  int left = n;
  while (left > 0) {
    left = 0;
    for (int i = 0; i < n; i++) {
      if (!slots[i]) continue;
      if (Reap(slots[i]->pid)) {
        FreeSlot(*slots[i]);
        slots[i] = nullptr;
      } else {
        left++;
      }
    }
    if (left == 0 || MonotonicMs() >= deadline) break;
    poll(nullptr, 0, 5);
  }
  for (int i = 0; i < n; i++) {
    if (!slots[i]) continue;
    KillAndReap(slots[i]->pid);
    FreeSlot(*slots[i]);
  }
}

// ---- The monitor switch of old-style stereo ----

// Runs a configured monitor-switch command through the shell; an empty one runs nothing.
void RunMonitorCommand(const char* command) {
  if (!command || !command[strspn(command, " \t")]) return;
  int status = system(command);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fprintf(stderr, "Quelmar: the monitor switch \"%s\" failed\n", command);
}

PluginInstance* Instance(XtPointer client) { return static_cast<PluginInstance*>(client); }

// Full screen showing one eye alone: 1 the left, 0 the right.
void FullScreenEye(XtPointer client, XtPointer call, int eye) {
  PluginInstance* This = Instance(client);
  if (!This || !PresentationActs(call) || !FullScreen(This)) return;
  This->SeparateView = 1;
  This->StereoView = 1;
  This->Eye = eye;
}

// The embedded target again, mono or quad-buffered.
void ShowEmbedded(XtPointer client, XtPointer call, bool stereo) {
  PluginInstance* This = Instance(client);
  if (!This || !PresentationActs(call)) return;
  This->Inline.stereo = stereo ? This->Inline.QuadBuffer : 0;
  FullScreenEnd(This);
  Redraw(&This->Inline);
}

// ---- Graphics-pipe children ----

// X errors of a child's own display: Xlib's default handler would exit through the
// browser's exit handlers.
int ChildXError(Display*, XErrorEvent*) { return 0; }
int ChildXIOError(Display*) { _exit(1); }

// What a child does first: it keeps standard input, output and error and its end of the
// channel, and closes every other descriptor (cooperation sockets, other children's
// channels, the stream reader's pipes, the browser's X connection).
void BecomePipeChild(int keep) {
  if (keep > 3) close_range(3, unsigned(keep) - 1, 0);
  close_range(unsigned(std::max(keep, 2)) + 1, ~0U, 0);
  XSetErrorHandler(ChildXError);
  XSetIOErrorHandler(ChildXIOError);
}

void FillSlot(WNDPROP& slot, PluginInstance* This, int pipe, int k, bool stereo) {
  slot = WNDPROP{};
  slot.This = This;
  slot.forked = 1;
  slot.stereo = stereo;
  slot.wall = pipe;
  slot.pipe = k;
  slot.ipc[0] = slot.ipc[1] = -1;
  slot.Camera = This->Camera;
  slot.SubCamera = This->SubCamera;
}

void StartPipes(PluginInstance* This, int external) {
  // A new start first ends the children of the last one, so no slot is filled twice.
  EndPipes(This, This->pipeSlots);
  if (!external) StereoView(This);
  if (This->NetscapeWidget) XmUpdateDisplay(This->NetscapeWidget);
  UpdateIlluminationTextures(This);
  // A child must not inherit a current context of the browser's connection.
  if (This->Inline.display && glXGetCurrentContext())
    glXMakeCurrent(This->Inline.display, None, nullptr);
  PipePlan plan = PlanPipes(qelGlobal.pipeCount, external);
  for (int i = 0; i < plan.slots; i++) {
    int pipe = plan.firstPipe + i, k = i + 1;
    PipeName name = ParsePipeName(qelGlobal.pipeNames[pipe]);
    WNDPROP& slot = This->multiPipe[k];
    FillSlot(slot, This, pipe, k, name.stereo);
    if (!name.valid) {
      fprintf(stderr, "Quelmar: error in name of graphic pipe %d: \"%s\"\n", pipe, name.checked);
      continue;
    }
    StartPipeChild(&slot, name.display, HandlePipe);
  }
  This->pipeSlots = plan.slots;
}

// Window, size hints, protocols and decorations of a pipe's window (steps 3 to 5).
Window CreatePipeWindow(WNDPROP* w, XVisualInfo* vi, const char* name) {
  Display* d = w->display;
  Window root = RootWindow(d, vi->screen);
  XErrorTrap trap(d);
  XSetWindowAttributes a{};
  a.colormap = XCreateColormap(d, root, vi->visual, AllocNone);
  a.background_pixmap = None;
  a.border_pixel = 0;
  a.event_mask = KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask;
  Window win = XCreateWindow(d, root, 0, 0, unsigned(w->width), unsigned(w->height), 0,
                             vi->depth, InputOutput, vi->visual,
                             CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &a);
  if (trap.failed()) return 0;
  XStoreName(d, win, name);
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = hints.y = 0;
  hints.width = w->width;
  hints.height = w->height;
  XSetWMNormalHints(d, win, &hints);
  Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, win, &deleteWindow, 1);
  // Motif window-manager hints: flags 2 (decorations given), decorations 0.
  Atom motifHints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  long values[5] = {2, 0, 0, 0, 0};
  XChangeProperty(d, win, motifHints, motifHints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(values), 5);
  XMapWindow(d, win);
  XEvent ev;
  XIfEvent(d, &ev, WaitForNotify, reinterpret_cast<XPointer>(win));
  XFlush(d);
  if (trap.failed()) return 0;
  return win;
}

void ClosePipeDisplay(WNDPROP* w) {
  if (w->glxContext) {
    glXMakeCurrent(w->display, None, nullptr);
    glXDestroyContext(w->display, w->glxContext);
  }
  if (w->window) XDestroyWindow(w->display, w->window);
  XSync(w->display, True);
  XCloseDisplay(w->display);
  w->glxContext = nullptr;
  w->window = 0;
  w->display = nullptr;
}

}  // namespace

// ---- Decisions ----------------------------------------------------------------------------

PipeName ParsePipeName(char* name) {
  PipeName n{false, false, nullptr, ""};
  if (!name || !*name) return n;
  char* colon = name[0] == ':' ? name : name + 1;
  n.checked = colon;
  if (*colon != ':') return n;
  n.valid = true;
  n.stereo = colon != name && (name[0] == 's' || name[0] == 'S');
  n.display = colon;
  return n;
}

PipePlan PlanPipes(int pipeCount, int external) {
  if (pipeCount <= 1) return {0, 0};
  int first = external ? 0 : 1;
  return {first, std::min(pipeCount - first, QEL_MAX_PIPES)};
}

bool PresentationActs(XtPointer call) {
  const auto* toggle = static_cast<const XmToggleButtonCallbackStruct*>(call);
  return !toggle || toggle->set == XmSET;
}

// ---- Full screen and stereo --------------------------------------------------------------

int FullScreen(PluginInstance* This) {
  if (!This) return 0;
  WNDPROP& fs = This->fullScreen;
  if (This->FullScreen) {
    if (fs.stereo) {
      if (qelGlobal.stereoOldStyle) RunMonitorCommand(qelGlobal.setmonDefault);
      fs.stereo = 0;
    }
    Redraw(This->WndProp);
    return 1;
  }
  // The full-screen target draws with the embedded target's context.
  if (!This->NetscapeWidget || !This->Inline.display || !This->Inline.glxContext) return 0;
  fs.pipe = 0;
  fs.This = This;
  fs.stereo = 0;
  fs.display = This->Inline.display;
  Screen* screen = XtScreen(This->NetscapeWidget);
  fs.width = WidthOfScreen(screen);
  fs.height = HeightOfScreen(screen);
  Widget shell = XtVaCreatePopupShell(
      "stereo_shell", topLevelShellWidgetClass, This->NetscapeWidget, XmNmwmDecorations, 0,
      XmNgeometry, "+0+0", XmNcolormap, DefaultColormapOfScreen(screen), XmNdepth,
      DefaultDepthOfScreen(screen), XmNvisual, DefaultVisualOfScreen(screen), NULL);
  fs.shell = shell;
  fs.widget = CreateDrawGL(&fs, shell, fs.width, fs.height);
  if (!fs.widget) {
    fs.shell = nullptr;
    XtDestroyWidget(shell);
    return 0;
  }
  This->WndProp = &fs;
  XtAddCallback(fs.widget, XmNdestroyCallback, FSdestroyCB, This);
  XtAddCallback(fs.widget, GLwNinputCallback, GLinputCB, &fs);
  XtAddCallback(fs.widget, GLwNexposeCallback, GLexposeCB, &fs);
  XtAddCallback(fs.widget, GLwNginitCallback, GLinitCB, This);
  XtPopup(shell, XtGrabNone);
  This->FullScreen = 1;
  return 1;
}

void StereoView(PluginInstance* This) {
  if (!This || (This->StereoView && !This->SeparateView)) return;
  if (!FullScreen(This)) return;
  // Quad-buffered stereo needs a visual with quad buffers; without one the window stays mono
  // (the visual search said so) and draws into the back buffer of its visual.
  This->fullScreen.stereo = qelGlobal.stereoOldStyle ? 1 : This->fullScreen.QuadBuffer;
  if (qelGlobal.stereoOldStyle) RunMonitorCommand(qelGlobal.setmonStereo);
  This->StereoView = 1;
  This->SeparateView = 0;
}

void FullScreenEnd(PluginInstance* This) {
  if (!This) return;
  EndPipes(This, This->pipeSlots);
  This->pipeSlots = 0;
  if (!This->FullScreen) return;
  WNDPROP& fs = This->fullScreen;
  if (fs.stereo) {
    fs.stereo = 0;
    if (qelGlobal.stereoOldStyle) RunMonitorCommand(qelGlobal.setmonDefault);
  }
  // Stereo and single-eye views belong to full screen: the embedded target shows its own.
  This->StereoView = 0;
  This->SeparateView = 0;
  // The shell is forgotten first: its widget's destroy callback then knows who ends it.
  if (Widget shell = fs.shell) {
    fs.shell = nullptr;
    XtDestroyWidget(shell);
  }
  This->FullScreen = 0;
  This->WndProp = &This->Inline;
  SetNavigationCursor(&This->Inline);
}

void FSdestroyCB(Widget w, XtPointer client, XtPointer) {
  PluginInstance* This = Instance(client);
  if (!This) return;
  WNDPROP& fs = This->fullScreen;
  // Destroyed by anyone but FullScreenEnd (the window manager closed the window, the
  // browser destroyed its widgets): full screen ends as well, or every later frame would
  // address a window that is gone.
  const bool unexpected = fs.shell != nullptr;
  XtUnmanageChild(w);
  fs.widget = nullptr;
  fs.window = 0;
  fs.glxContext = nullptr;  // the embedded target's, never this target's own
  DestroyPopupMenu(This);
  fs.shell = nullptr;
  if (unexpected && This->FullScreen) FullScreenEnd(This);
}

void FullScreenMonoCB(Widget, XtPointer client, XtPointer call) {
  PluginInstance* This = Instance(client);
  if (!This || !PresentationActs(call) || !FullScreen(This)) return;
  This->SeparateView = 0;
  This->StereoView = 0;
}

void FullScreenLeftCB(Widget, XtPointer client, XtPointer call) { FullScreenEye(client, call, 1); }
void FullScreenRightCB(Widget, XtPointer client, XtPointer call) {
  FullScreenEye(client, call, 0);
}

void FullScreenStereoCB(Widget, XtPointer client, XtPointer call) {
  if (PresentationActs(call)) StereoView(Instance(client));
}

void InlineMonoCB(Widget, XtPointer client, XtPointer call) { ShowEmbedded(client, call, false); }
void InlineStereoCB(Widget, XtPointer client, XtPointer call) {
  ShowEmbedded(client, call, true);
}

// ---- Graphics pipes ------------------------------------------------------------------------

void MultiView(PluginInstance* This, int external) {
  if (!This) return;
  if (qelGlobal.pipeCount > 1) StartPipes(This, external);
  Redraw(This->WndProp);
}

void MultiViewIntegralCB(Widget, XtPointer client, XtPointer call) {
  if (PresentationActs(call)) MultiView(Instance(client), 0);
}
void MultiViewExternalCB(Widget, XtPointer client, XtPointer call) {
  if (PresentationActs(call)) MultiView(Instance(client), 1);
}

pid_t StartPipeChild(WNDPROP* slot, char* display, PipeBody body) {
  int sv[2];
  // Close-on-exec: a command the browser runs later (a monitor switch) must not keep a
  // channel open, or its child would not see the end of it.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    perror("Quelmar: pipe");
    return 0;
  }
  slot->ipc[0] = sv[0];
  slot->ipc[1] = sv[1];
  fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = fork();
  if (pid < 0) {
    perror("Quelmar: fork");
    close(sv[0]);
    close(sv[1]);
    slot->ipc[0] = slot->ipc[1] = -1;
    return 0;
  }
  if (pid == 0) {
    BecomePipeChild(sv[0]);
    body(slot, display);
    _exit(0);
  }
  close(sv[0]);
  slot->pid = pid;
  return pid;
}

void AnswerPipeCommand(WNDPROP* slot) { SendByte(slot->ipc[0], PIPE_DONE); }

void ServePipeCommands(WNDPROP* slot, void (*paint)(WNDPROP*)) {
  const int fd = slot->ipc[0];
  for (;;) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == PIPE_QUIT) return;
    if (c == PIPE_PAINT) paint(slot);
  }
}

Bool WaitForNotify(Display*, XEvent* event, XPointer window) {
  return event->type == MapNotify && event->xmap.window == reinterpret_cast<Window>(window);
}

int InitPipe(WNDPROP* w, char* name) {
  Display* d = XOpenDisplay(name);
  if (!d) {
    fprintf(stderr, "Quelmar: Can't open display \"%s\"\n", name);
    return 1;
  }
  int errorBase, eventBase;
  if (!glXQueryExtension(d, &errorBase, &eventBase)) {
    fprintf(stderr, "Quelmar: GLX extension (OpenGL) not supported on display \"%s\"\n", name);
    XCloseDisplay(d);
    return 2;
  }
  w->display = d;
  w->width = DisplayWidth(d, DefaultScreen(d));
  w->height = DisplayHeight(d, DefaultScreen(d));
  int result = 0;
  int attribs[20];
  XVisualInfo* vi = nullptr;
  if (!RootWindow(d, DefaultScreen(d))) {
    result = 3;
  } else if (!(vi = GetoglVisualInfo(w, attribs))) {
    result = 4;
  } else {
    // A pipe asked for quad-buffered stereo draws stereo only on a visual that has it.
    if (!qelGlobal.stereoOldStyle) w->stereo = w->QuadBuffer;
    w->window = CreatePipeWindow(w, vi, name);
    if (!w->window || !CreateTargetContext(w, vi)) result = 5;
  }
  if (vi) XFree(vi);
  if (result) {
    ClosePipeDisplay(w);
    return result;
  }
  // Every pass's view set-up pops the matrix the previous one pushed: start with one.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  GenQuadrics(w);
  // Display list 1 is compiled in the first frame (see PaintFrame): the scene may change
  // under a walk outside the frames, which the browser process does not lock for.
  glXMakeCurrent(d, None, nullptr);
  return 0;
}

void HandlePipe(WNDPROP* w, char* display) {
  const int fd = w->ipc[0];
  if (InitPipe(w, display) != 0) {
    fprintf(stderr, "Quelmar: error while initializing graphic pipe \"%s\"\n", display);
  } else {
    ServePipeCommands(w, Paint);
    ClosePipeDisplay(w);
  }
  close(fd);
}

// ---- The browser side of the frame protocol ------------------------------------------------

void CommandPipes(PluginInstance* This) {
  ForEachLivePipe(This, [This](WNDPROP& p) {
    p.Camera = This->Camera;
    p.SubCamera = This->SubCamera;
    if (p.ipc[1] < 0 || !SendByte(p.ipc[1], PIPE_PAINT)) EndPipeChild(p);
  });
}

// An interrupted wait or read is retried; the end of the channel, any other error or the
// deadline ends the child.
void AwaitPipes(PluginInstance* This) {
  const int64_t deadline = MonotonicMs() + kPipeAnswerMs;
  ForEachLivePipe(This, [deadline](WNDPROP& p) {
    while (true) {
      int64_t left = deadline - MonotonicMs();
      struct pollfd pfd = {p.ipc[1], POLLIN, 0};
      int r = left > 0 ? poll(&pfd, 1, int(left)) : 0;
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char answer;
      ssize_t n = read(p.ipc[1], &answer, 1);
      if (n == 1) return;
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      break;
    }
    EndPipeChild(p);
  });
}

void EndPipeChild(WNDPROP& slot) {
  if (slot.pid <= 0) return;
  // The closed channel ends a child that still reads; one that does not answer is killed.
  if (slot.ipc[1] >= 0) close(slot.ipc[1]);
  slot.ipc[1] = -1;
  WNDPROP* one[1] = {&slot};
  ReapAll(one, 1, kPipeGoneMs);
}

void EndPipes(PluginInstance* This, int slots) {
  if (!This) return;
  WNDPROP* live[QEL_PIPE_SLOTS];
  int n = 0;
  for (int k = 1; k <= SlotLimit(slots); k++) {
    WNDPROP& p = This->multiPipe[k];
    if (p.pid <= 0) continue;
    if (p.ipc[1] >= 0) {
      // A child inside a frame reads the command after it; a full channel takes none.
      char quit = PIPE_QUIT;
      ssize_t sent = send(p.ipc[1], &quit, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)sent;
      close(p.ipc[1]);
      p.ipc[1] = -1;
    }
    live[n++] = &p;
  }
  ReapAll(live, n, kPipeQuitMs);
}
