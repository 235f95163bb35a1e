// Output targets inside the browser window: the window hand-over, the optional widget bar,
// the choice of the OpenGL visual, the drawing widget "qelPluginImage", its context, and the
// probe of the OpenGL version and extensions that sets the process-wide switches.
// Owns the drawing widget, the bar and the targets' contexts; whoever destroys a widget
// clears the fields that name it, so no field ever names a destroyed widget.
#include "npxwin.h"
#include "nptexture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <initializer_list>
#include <span>
#include <vector>

#include <GL/gl.h>
#include <GL/glx.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include "npcamera.h"
#include "npdraw.h"
#include "npqel.h"
#include "npsequence.h"
#include "qelglw.h"
#include "remote.h"
#include "sovLayerUtil.h"
#include "symqel.h"
#include "tools.h"
#include "xerrortrap.h"

#ifndef GLX_SAMPLES_SGIS
#define GLX_SAMPLES_SGIS 100001
#endif
#ifndef GL_SAMPLES_SGIS
#define GL_SAMPLES_SGIS 0x80A9
#endif



namespace {

XVisualInfo* ChooseWithGLX(Display* display, int screen, int* attribList) {
  XErrorTrap trap(display);
  XVisualInfo* vi = glXChooseVisual(display, screen, attribList);
  if (trap.failed()) {
    if (vi) XFree(vi);
    return nullptr;
  }
  return vi;
}

// The outermost widget built for the instance in the browser window.
Widget OuterWidget(PluginInstance* This) { return This->NoBar ? This->Inline.widget : This->Form; }

Widget NearestShell(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

void ClearWidgetFields(PluginInstance* This) {
  This->npWin = 0;
  This->Form = This->Form1 = This->Form2 = This->Bar = nullptr;
  This->Inline.widget = nullptr;
  This->Inline.window = 0;
}

// What the drawing widget's destruction releases: full screen (which shares its context),
// the context and the popup menu.
void ReleaseDrawingWidget(PluginInstance* This) {
  if (This->FullScreen) FullScreenEnd(This);
  ExitPaint(&This->Inline);
  DestroyPopupMenu(This);
}

// Destroys the instance's widget tree in the browser window. The release is done here and
// the destroy callback removed, because inside an event dispatch Xt destroys widgets only
// at its end, possibly after the instance is gone. Handles naming the destroyed widgets are
// cleared, so a later window builds the tree anew.
void DestroyWidgetTree(PluginInstance* This) {
  if (This->Inline.widget) {
    ReleaseDrawingWidget(This);
    XtRemoveAllCallbacks(This->Inline.widget, XmNdestroyCallback);
  }
  Widget outer = OuterWidget(This);
  if (outer) XtDestroyWidget(outer);
  ClearWidgetFields(This);
}

Widget MakeButton(const char* name, Widget parent, XtCallbackProc cb, XtPointer client,
                  const char* accelerator = nullptr) {
  Arg args[2];
  int n = 0;
  if (accelerator) {
    XtSetArg(args[n], XmNaccelerator, accelerator);
    n++;
  }
  Widget b = XmCreatePushButton(parent, const_cast<char*>(name), args, n);
  XtAddCallback(b, XmNactivateCallback, cb, client);
  XtManageChild(b);
  return b;
}

// One resource of a widget to be made: its name and value.
struct Resource {
  const char* name;
  XtArgVal value;
};

using WidgetMaker = Widget (*)(Widget parent, String name, ArgList args, Cardinal count);

// Makes the child `name` of `parent` from rows of resources, followed by `more` (arguments
// filled elsewhere). A list of rows grows with each line added, where a hand-filled Arg
// array would overflow silently.
Widget MakeChild(WidgetMaker make, Widget parent, const char* name,
                 std::initializer_list<Resource> rows, std::span<const Arg> more = {}) {
  std::vector<Arg> args;
  args.reserve(rows.size() + more.size());
  for (const Resource& r : rows) {
    Arg a;
    XtSetArg(a, const_cast<char*>(r.name), r.value);
    args.push_back(a);
  }
  args.insert(args.end(), more.begin(), more.end());
  return make(parent, const_cast<char*>(name), args.data(), Cardinal(args.size()));
}

// A push button of a pulldown: its label, its command and its accelerator.
struct ButtonRow {
  const char* label;
  XtCallbackProc cb;
  const char* accel;
};

// The pointer modes of the bar's Options menu.
constexpr ButtonRow kPointerModes[] = {
    {"Rotate Object", RotateObjectCB, "Ctrl<Key>r"},
    {"Rotate Camera", RotateCameraCB, "Ctrl<Key>c"},
    {"Translate XY", TranslateXYCB, "Ctrl<Key>t"},
    {"Translate Z", TranslateZCB, "Ctrl<Key>z"},
    {"Scale", ScaleObjectCB, "Ctrl<Key>s"},
    {"Walk", WalkCB, "Ctrl<Key>w"},
};

// The widget bar above the drawing area; returns the parent for the drawing widget.
Widget BuildBar(PluginInstance* This, NPWindow* window) {
  This->Form = MakeChild(XmCreateForm, This->NetscapeWidget, "Form0",
                         {{XmNtraversalOn, True},
                          {XmNresizePolicy, XmRESIZE_NONE},
                          {XmNwidth, XtArgVal(window->width)},
                          {XmNheight, XtArgVal(window->height)}});

  Widget frame = MakeChild(XmCreateFrame, This->Form, "Frame",
                           {{XmNmarginHeight, 2},
                            {XmNmarginWidth, 2},
                            {XmNbottomAttachment, XmATTACH_FORM},
                            {XmNrightAttachment, XmATTACH_FORM},
                            {XmNleftAttachment, XmATTACH_FORM}});

  This->Form1 = MakeChild(XmCreateForm, frame, "Form2", {{XmNtraversalOn, True}});

  Widget qel = MakeButton("Quelmar", This->Form1, QEL_CB, This);
  XtVaSetValues(qel, XmNbottomAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, NULL);
  This->Bar = MakeButton(QEL_CREDIT_LINE, This->Form1, KRB_CB, This);
  XtVaSetValues(This->Bar, XmNbottomAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM,
                XmNrightAttachment, XmATTACH_FORM, NULL);

  Widget rowcol = MakeChild(XmCreateRowColumn, This->Form1, "RowCol",
                            {{XmNbottomAttachment, XmATTACH_FORM},
                             {XmNtopAttachment, XmATTACH_FORM},
                             {XmNrightAttachment, XmATTACH_WIDGET},
                             {XmNrightWidget, XtArgVal(This->Bar)},
                             {XmNleftAttachment, XmATTACH_WIDGET},
                             {XmNleftWidget, XtArgVal(qel)},
                             {XmNmarginHeight, 0}});

  Widget options;
  if (This->overlayVisual) {
    options = MakeChild(XmCreatePulldownMenu, rowcol, "Options",
                        {{XmNvisual, XtArgVal(This->overlayVisual)},
                         {XmNcolormap, XtArgVal(This->overlayColormap)},
                         {XmNdepth, XtArgVal(This->overlayDepth)}});
    XtAddCallback(XtParent(options), XmNpopupCallback, ensurePulldownColormapInstalled, This);
  } else {
    Arg visual[4];
    int n = GetVisualArgs(rowcol, visual);
    options = MakeChild(XmCreatePulldownMenu, rowcol, "Options", {}, {visual, size_t(n)});
  }
  for (const ButtonRow& r : kPointerModes) MakeButton(r.label, options, r.cb, This, r.accel);

  Widget menu = MakeChild(XmCreateOptionMenu, rowcol, "Menu", {{XmNsubMenuId, XtArgVal(options)}});
  XtVaSetValues(menu, XmNmarginHeight, 0, XmNmarginWidth, 10, NULL);
  XtManageChild(menu);
  XtManageChild(rowcol);
  XtManageChild(This->Form1);
  XtManageChild(frame);

  // The drawing area's form sits above the frame of the bar (attachments join siblings).
  This->Form2 = MakeChild(XmCreateForm, This->Form, "Form1",
                          {{XmNtraversalOn, True},
                           {XmNtopAttachment, XmATTACH_FORM},
                           {XmNrightAttachment, XmATTACH_FORM},
                           {XmNleftAttachment, XmATTACH_FORM},
                           {XmNbottomAttachment, XmATTACH_WIDGET},
                           {XmNbottomWidget, XtArgVal(frame)}});
  XtManageChild(This->Form2);
  XtManageChild(This->Form);
  return This->Form2;
}

// Reads what the new context offers into the instance and the process-wide switches.
void ProbeContext(PluginInstance* This) {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (OpenGL11FromVersion(version)) This->Opengl11 = 1;
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  MapStrFree(This->OpenglExtensions.text);
  This->OpenglExtensions.text = MapStrdup(ext ? ext : "");
  const char* t = This->OpenglExtensions.text ? This->OpenglExtensions.text : "";
  This->OpenglExtensions.TextureObject = HasGLExtension(t, "GL_EXT_texture_object");
  This->OpenglExtensions.VertexArray = HasGLExtension(t, "GL_EXT_vertex_array");
  // The ARB extension has the same values as the EXT one, and is all Mesa offers.
  This->OpenglExtensions.MultisampleEXT =
      HasGLExtension(t, "GL_EXT_multisample") || HasGLExtension(t, "GL_ARB_multisample");
  This->OpenglExtensions.MultisampleSGIS = HasGLExtension(t, "GL_SGIS_multisample");

  QelGlobalRecord& G = qelGlobal;
  G.ExtTextureObject = G.useExtTextureObject && This->OpenglExtensions.TextureObject;
  G.OpenglTextureObject = G.useOpenglTextureObject && This->Opengl11;
  G.ExtVertexArray = G.useExtVertexArray && This->OpenglExtensions.VertexArray;
  G.OpenglVertexArray = G.useOpenglVertexArray && This->Opengl11;

  GLboolean doubleBuffered = GL_FALSE;
  GLint red = 0, green = 0, blue = 0, depth = 0, samples = -1;
  glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_GREEN_BITS, &green);
  glGetIntegerv(GL_BLUE_BITS, &blue);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  if (This->OpenglExtensions.MultisampleEXT || This->OpenglExtensions.MultisampleSGIS)
    glGetIntegerv(GL_SAMPLES_SGIS, &samples);
  auto str = [](GLenum e) {
    const char* s = reinterpret_cast<const char*>(glGetString(e));
    return s ? s : "";
  };
  snprintf(This->OpenglRenderer, sizeof This->OpenglRenderer,
           "Vender: %s,<br>\nRenderer: %s,<br>\nOpenGL Version: %s,<br>\n%s-buffered screen: %d "
           "bit/pixel (%d/%d/%d),<br>\nZ-Buffer: %d bit/pixel,<br>\nMultisampling antialiasing: "
           "%d samples/pixel\n",
           str(GL_VENDOR), str(GL_RENDERER), str(GL_VERSION), doubleBuffered ? "Double" : "Single",
           red + green + blue, red, green, blue, depth, samples);
  glDrawBuffer(This->DoubleBuffer ? GL_BACK : GL_FRONT);
  if (samples > 0) {
    This->AntiAliasingSamples = samples;
    This->AntiAliasing = 1;
  }
}

// Creates the embedded target's context and makes it current; false when that fails.
bool CreateContext(WNDPROP* target) {
  XVisualInfo* vi = nullptr;
  XtVaGetValues(target->widget, GLwNvisualInfo, &vi, NULL);
  return vi && CreateTargetContext(target, vi);
}

}  // namespace

bool CreateTargetContext(WNDPROP* target, XVisualInfo* vi) {
  XErrorTrap trap(target->display);
  target->glxContext = gContextCreator(target->display, vi);
  bool ok = target->glxContext &&
            glXMakeCurrent(target->display, target->window, target->glxContext);
  if (trap.failed()) ok = false;
  if (!ok && target->glxContext) {
    glXMakeCurrent(target->display, None, nullptr);
    glXDestroyContext(target->display, target->glxContext);
    target->glxContext = nullptr;
  }
  return ok;
}

VisualChooser gVisualChooser = ChooseWithGLX;
// A direct-rendering context that shares with no other.
ContextCreator gContextCreator = [](Display* display, XVisualInfo* vi) {
  return glXCreateContext(display, vi, nullptr, True);
};

bool OpenGL11FromVersion(const char* version) {
  int major = 0, minor = 0;
  if (!version || sscanf(version, "%d.%d", &major, &minor) != 2) return false;
  return major > 1 || minor > 0;
}

bool HasGLExtension(const char* list, const char* name) {
  if (!list || !name || !*name) return false;
  size_t n = strlen(name);
  for (const char* p = list; (p = strstr(p, name)) != nullptr; p += n) {
    bool startOk = p == list || p[-1] == ' ';
    bool endOk = p[n] == '\0' || p[n] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

int BuildVisualAttribs(int* a, bool doubleBuffer, bool stereo, bool multisample, int samples) {
  int n = 0;
  a[n++] = GLX_RGBA;
  a[n++] = GLX_RED_SIZE;
  a[n++] = 2;
  a[n++] = GLX_GREEN_SIZE;
  a[n++] = 2;
  a[n++] = GLX_BLUE_SIZE;
  a[n++] = 2;
  a[n++] = GLX_DEPTH_SIZE;
  a[n++] = 16;
  if (doubleBuffer) a[n++] = GLX_DOUBLEBUFFER;
  if (stereo) a[n++] = GLX_STEREO;
  if (multisample) {
    a[n++] = GLX_SAMPLES_SGIS;
    a[n++] = samples;
  }
  a[n] = None;
  return n;
}

int TargetScreen(WNDPROP* WndProp) {
  PluginInstance* This = WndProp->This;
  if (WndProp->pipe == 0 && This && This->NetscapeWidget)
    return XScreenNumberOfScreen(XtScreen(This->NetscapeWidget));
  return DefaultScreen(WndProp->display);
}

XVisualInfo* GetoglVisualInfo(WNDPROP* WndProp, int* attribList) {
  PluginInstance* This = WndProp->This;
  bool stereo = WndProp->pipe != 0 ? WndProp->stereo != 0 : qelGlobal.stereoOldStyle == 0;
  int screen = TargetScreen(WndProp);
  // The instance belongs to the browser process: a graphics-pipe child drops multisampling
  // for its own visual only.
  int antiAliasing = This->AntiAliasing;
  XVisualInfo* vi = nullptr;
  for (int attempt = 1; attempt <= 4 && !vi; attempt++) {
    if (attempt == 2 && stereo) {
      fprintf(stderr,
              "Quadbuffer Stereo not supported on this platform.\n"
              "Please enable OldStyle Stereo (see qelconf.txt)!\n");
      stereo = false;
    }
    if (attempt == 3 && antiAliasing == 1) {
      fprintf(stderr,
              "Multisampling Antialiasing not supported on this platform (1).\n"
              "Please disable Antialiasing (see qelconf.txt)!\n");
      antiAliasing = 0;
      if (!WndProp->forked) This->AntiAliasing = 0;
    }
    BuildVisualAttribs(attribList, This->DoubleBuffer != 0, stereo, antiAliasing == 1,
                       This->AntiAliasingSamples);
    vi = gVisualChooser(WndProp->display, screen, attribList);
  }
  WndProp->QuadBuffer = stereo ? GL_TRUE : GL_FALSE;
  return vi;
}

Widget CreateDrawGL(WNDPROP* WndProp, Widget parent, int width, int height) {
  int attribList[20];
  XVisualInfo* chosen = GetoglVisualInfo(WndProp, attribList);
  if (!chosen) return nullptr;
  // The widget keeps the pointer it is given, so it gets the target's own copy.
  WndProp->visualInfo = *chosen;
  XFree(chosen);
  XVisualInfo* vi = &WndProp->visualInfo;
  XrmDatabase db = XtDatabase(XtDisplay(parent));
  XrmPutLineResource(&db, "*qelPluginImage*installColormap: FALSE");
  XrmPutLineResource(&db,
                     "*qelPluginImage.baseTranslations: #override\\n<Key>osfHelp: glwInput()\\n"
                     "<Key>osfCancel: glwInput()\\n<Key>osfBeginLine: glwInput()");
  XErrorTrap trap(XtDisplay(parent));
  Widget w = XtVaCreateManagedWidget(
      "qelPluginImage", glwMDrawingAreaWidgetClass, parent, XmNwidth, width > 0 ? width : 1,
      XmNheight, height > 0 ? height : 1, XmNborderWidth, 0, XmNtraversalOn, True,
      GLwNvisualInfo, vi, GLwNinstallBackground, False, XmNtopAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
      XmNrightAttachment, XmATTACH_FORM, NULL);
  if (trap.failed() && w) {
    XtDestroyWidget(w);
    w = nullptr;
  }
  // Motif's traversal bindings take the presses of these keys before the resource above
  // can route them to the input callback; binding them on the widget itself does.
  if (w) InstallNavigationKeys(w);
  return w;
}

namespace {

// Takes the browser's widget for window xwin, the application context, the cooperation
// server of a first window, and the browser's visual; false when the window is not a
// toolkit widget.
bool TakeBrowserWidget(PluginInstance* This, Window xwin) {
  WNDPROP& in = This->Inline;
  InitializeCursors(This);
  This->NetscapeWidget = XtWindowToWidget(in.display, xwin);
  if (!This->NetscapeWidget) {
    fprintf(stderr, "Quelmar: the browser window is not a toolkit widget\n");
    return false;
  }
  This->appContext = XtWidgetToApplicationContext(This->NetscapeWidget);

  if (This->npWin == 0 && This->CSCW) {
    if (Remote_OpenServerSocket(This->WndProp) < 0) This->Remote.Server.active = 0;
  }
  This->npWin = xwin;
  This->NetscapeShell = NearestShell(This->NetscapeWidget);
  Visual* visual = nullptr;
  Colormap colormap = 0;
  int depth = 0;
  XtVaGetValues(This->NetscapeShell, XmNcolormap, &colormap, XmNdepth, &depth, XmNvisual, &visual,
                NULL);
  This->colormap = colormap;
  This->depth = depth;
  This->visual = visual ? visual : DefaultVisualOfScreen(XtScreen(This->NetscapeShell));
  DetectOverlaySupport(This);
  return true;
}

// The bar when asked for, the drawing widget and its context, the first matrix and the
// quadrics; false, with nothing half built, when no context can be made.
bool BuildInlineTarget(PluginInstance* This, NPWindow* window) {
  WNDPROP& in = This->Inline;
  Widget parent = This->NoBar ? This->NetscapeWidget : BuildBar(This, window);
  in.widget = CreateDrawGL(&in, parent, in.width, in.height);
  This->WndProp = &in;
  if (!in.widget) {
    fprintf(stderr, "Failed to create OpenGL widget\n");
    return false;
  }
  XtAddCallback(in.widget, XmNdestroyCallback, ILdestroyCB, This);
  in.stereo = in.QuadBuffer && qelGlobal.stereoEmbed ? 1 : 0;
  in.window = XtWindow(in.widget);
  if (!in.window || !CreateContext(&in)) {
    // No half-built target: without a context nothing could be drawn into the widget.
    fprintf(stderr, "Failed to create OpenGL widget\n");
    XtRemoveAllCallbacks(in.widget, XmNdestroyCallback);
    XtDestroyWidget(in.widget);
    in.widget = nullptr;
    in.window = 0;
    return false;
  }
  ProbeContext(This);
  // Every pass's view set-up pops the matrix the previous one pushed: start with one.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  GenQuadrics(This->WndProp);
  glXMakeCurrent(in.display, None, nullptr);
  return true;
}

// Input and exposure reach the target, and its first frame is asked for.
void StartInlineTarget(PluginInstance* This) {
  WNDPROP& in = This->Inline;
  XtAddCallback(in.widget, GLwNinputCallback, GLinputCB, &in);
  XtAddCallback(in.widget, GLwNexposeCallback, GLexposeCB, &in);
  if (!This->NoBar) XtVaSetValues(This->Form, XmNresizePolicy, XmRESIZE_ANY, NULL);
  XmProcessTraversal(in.widget, XmTRAVERSE_CURRENT);
  SetNavigationCursor(&in);
  Redraw(This->WndProp);
}

}  // namespace

NPError PlatformSetWindow(PluginInstance* This, NPWindow* window) {
  if (!window || !window->window) {
    DestroyWidgetTree(This);
    return NPERR_NO_ERROR;
  }
  This->fWindow = window;
  auto* ws = static_cast<NPSetWindowCallbackStruct*>(window->ws_info);
  if (!ws || !ws->display) return NPERR_NO_ERROR;
  WNDPROP& in = This->Inline;
  in.pipe = 0;
  in.This = This;
  in.display = ws->display;
  in.width = int(window->width);
  in.height = int(window->height);
  Window xwin = Window(reinterpret_cast<uintptr_t>(window->window));

  if (This->npWin && xwin == This->npWin) {
    if (Widget outer = OuterWidget(This))
      XtVaSetValues(outer, XmNx, window->x, XmNy, window->y, XmNwidth, window->width, XmNheight,
                    window->height, NULL);
    return NPERR_NO_ERROR;
  }
  // A different window: whatever was built for the old one goes first.
  if (OuterWidget(This)) DestroyWidgetTree(This);

  int errorBase, eventBase;
  if (!glXQueryExtension(in.display, &errorBase, &eventBase)) return NPERR_NO_ERROR;

  if (!TakeBrowserWidget(This, xwin)) return NPERR_NO_ERROR;
  if (!BuildInlineTarget(This, window)) return NPERR_NO_ERROR;
  StartInlineTarget(This);
  return NPERR_NO_ERROR;
}

int GetVisualArgs(Widget w, Arg* args) {
  Widget shell = NearestShell(XtParent(w));
  Colormap colormap = 0;
  int depth = 0;
  Visual* visual = nullptr;
  if (shell) XtVaGetValues(shell, XmNcolormap, &colormap, XmNdepth, &depth, XmNvisual, &visual, NULL);
  if (!visual && shell) visual = DefaultVisualOfScreen(XtScreen(shell));
  XtSetArg(args[0], XmNcolormap, colormap);
  XtSetArg(args[1], XmNdepth, depth);
  XtSetArg(args[2], XmNvisual, visual);
  XtSetArg(args[3], XmNborderColor, 0);
  return 4;
}

void DetectOverlaySupport(PluginInstance* This) {
  Display* display = This->Inline.display;
  if (!display) return;
  int screen = TargetScreen(&This->Inline);
  Visual* best = nullptr;
  int bestDepth = 0, bestEntries = 2;
  for (int layer = 1; layer <= 3; layer++) {
    sovVisualInfo templ{};
    templ.vinfo.screen = screen;
    templ.layer = layer;
    int n = 0;
    sovVisualInfo* list = sovGetVisualInfo(display, VisualScreenMask | VisualLayerMask, &templ, &n);
    for (int i = 0; i < n; i++) {
      if (list[i].vinfo.colormap_size > bestEntries) {
        bestEntries = list[i].vinfo.colormap_size;
        best = list[i].vinfo.visual;
        bestDepth = list[i].vinfo.depth;
      }
    }
    free(list);
  }
  if (!best) return;
  This->overlayVisual = best;
  This->overlayDepth = bestDepth;
  This->overlayColormap = XCreateColormap(display, RootWindow(display, screen), best, AllocNone);
}

void DestroyPopupMenu(PluginInstance* This) {
  if (!This->Popup.MainMenu) return;
  Widget menuShell = XtParent(This->Popup.MainMenu);
  XtRemoveAllCallbacks(menuShell, XmNdestroyCallback);
  XtDestroyWidget(menuShell);
  This->Popup.MainMenu = nullptr;
}

// The X layer's start: the menu shows every camera selection, the Sequence Control dialog
// every frame request.
void InitializeXWindows() {
  SetCameraListener(UpdateCameraNr);
  SetFrameListener(UpdateFrameNr);
}
void ShutdownXWindows() {}
void ConfigureGui(PluginInstance*) {}
void ConfigureGuiParameter(PluginInstance*, int) {}

void sginap(int ticks) {
  if (ticks > 0) usleep(useconds_t(ticks) * 10000u);
}

void GLinitCB(Widget w, XtPointer client, XtPointer) {
  auto* This = static_cast<PluginInstance*>(client);
  WNDPROP& fs = This->fullScreen;
  fs.display = XtDisplay(w);
  fs.window = XtWindow(w);
  fs.glxContext = This->Inline.glxContext;
  XmProcessTraversal(w, XmTRAVERSE_CURRENT);
  SetNavigationCursor(&fs);
}

void ILdestroyCB(Widget w, XtPointer client, XtPointer) {
  auto* This = static_cast<PluginInstance*>(client);
  ReleaseDrawingWidget(This);
  XtUnmanageChild(w);
  This->Inline.widget = nullptr;
  This->Inline.window = 0;
}

void GLexposeCB(Widget, XtPointer client, XtPointer) { Redraw(static_cast<WNDPROP*>(client)); }
