// The X/Motif side of an instance: output targets, the drawing widget with its visual and
// OpenGL context, the widget bar, and the entry points other user-interface modules offer.
#ifndef QEL_NPXWIN_H
#define QEL_NPXWIN_H

#include <X11/Intrinsic.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include "npapi.h"

struct PluginInstance;
struct WNDPROP;

// Window hand-over and the drawing widget.
NPError PlatformSetWindow(PluginInstance* This, NPWindow* window);
Widget CreateDrawGL(WNDPROP* WndProp, Widget parent, int width, int height);
XVisualInfo* GetoglVisualInfo(WNDPROP* WndProp, int* attribList);
// Creates a direct-rendering context of its own for the target's window on the visual and
// makes it current; false (and no context) when the server refuses either.
bool CreateTargetContext(WNDPROP* target, XVisualInfo* vi);
int GetVisualArgs(Widget w, Arg* args);
void DetectOverlaySupport(PluginInstance* This);
void InitializeXWindows();
void ShutdownXWindows();
void ConfigureGui(PluginInstance* This);
void ConfigureGuiParameter(PluginInstance* This, int parameter);
void sginap(int ticks);

// Callbacks of the drawing widgets.
void GLinitCB(Widget w, XtPointer client, XtPointer call);
void ILdestroyCB(Widget w, XtPointer client, XtPointer call);
void GLexposeCB(Widget w, XtPointer client, XtPointer call);

// The decisions of the window set-up, apart from X so they can be tested.
// Fills attribList (room for 20 entries) for one visual request; returns the entry count.
int BuildVisualAttribs(int* attribList, bool doubleBuffer, bool stereo, bool multisample,
                       int samples);
// Asks for a visual on a screen; tests replace it to play the fall-backs.
typedef XVisualInfo* (*VisualChooser)(Display* display, int screen, int* attribList);
extern VisualChooser gVisualChooser;
// Creates an OpenGL context on a visual; tests replace it to play a failing server.
typedef GLXContext (*ContextCreator)(Display* display, XVisualInfo* vi);
extern ContextCreator gContextCreator;
// True when the version text begins with "major.minor" of at least 1.1.
bool OpenGL11FromVersion(const char* version);
// True when the blank-separated extension list holds exactly that name.
bool HasGLExtension(const char* list, const char* name);
// The screen the target's windows live on.
int TargetScreen(WNDPROP* WndProp);

// Navigation and cursors.
void InitializeCursors(PluginInstance* This);
void SetNavigationCursor(WNDPROP* WndProp);
// Binds the navigation keys that Motif keeps for traversal to a drawing widget's input
// action; SetNavigationCursor does it for a target's window the first time it sees it.
void InstallNavigationKeys(Widget w);
void GLinputCB(Widget w, XtPointer client, XtPointer call);
void RotateObjectCB(Widget w, XtPointer client, XtPointer call);
void RotateCameraCB(Widget w, XtPointer client, XtPointer call);
void TranslateXYCB(Widget w, XtPointer client, XtPointer call);
void TranslateZCB(Widget w, XtPointer client, XtPointer call);
void ScaleObjectCB(Widget w, XtPointer client, XtPointer call);
void WalkCB(Widget w, XtPointer client, XtPointer call);
void RotateFocalCB(Widget w, XtPointer client, XtPointer call);
void PickCB(Widget w, XtPointer client, XtPointer call);
// Button presses, releases and drags on a drawing widget of the target.
void MouseEvent(Widget w, WNDPROP* WndProp, XEvent* event, Boolean* cont);
// The home view, here and at the cooperation peers; client data the instance.
void HomeViewCB(Widget w, XtPointer client, XtPointer call);
// Destroys the widget it is called for, the popup menu.
void PopdownCB(Widget w, XtPointer client, XtPointer call);
// Event handler: the right-button popup of a streaming document; client data the instance.
void ActivatePopup(Widget w, XtPointer client, XEvent* event, Boolean* cont);

// Full screen: leaves it and makes the embedded target current.
void FullScreenEnd(PluginInstance* This);
// Full screen in stereo, in mono, or showing one eye; client data the instance.
void FullScreenStereoCB(Widget w, XtPointer client, XtPointer call);
void FullScreenMonoCB(Widget w, XtPointer client, XtPointer call);
void FullScreenLeftCB(Widget w, XtPointer client, XtPointer call);
void FullScreenRightCB(Widget w, XtPointer client, XtPointer call);
// Back to the embedded target, mono or quad-buffered stereo (where its visual has quad
// buffers), and the two graphics-pipe presentations; client data the instance.
void InlineMonoCB(Widget w, XtPointer client, XtPointer call);
void InlineStereoCB(Widget w, XtPointer client, XtPointer call);
void MultiViewIntegralCB(Widget w, XtPointer client, XtPointer call);
void MultiViewExternalCB(Widget w, XtPointer client, XtPointer call);
// Destroys the popup menu of the instance, if one exists, and clears Popup.MainMenu.
void DestroyPopupMenu(PluginInstance* This);

// Link commands of the widget bar and the menus.
void QEL_CB(Widget w, XtPointer client, XtPointer call);
void KRB_CB(Widget w, XtPointer client, XtPointer call);
// The Save-as-TIFF dialog; client data the instance.
void SaveCB(Widget w, XtPointer client, XtPointer call);

// Menus: installs the overlay colormap while a pulldown on an overlay visual is shown.
void ensurePulldownColormapInstalled(Widget w, XtPointer client, XtPointer call);
// The popup menus of scene documents and of streaming documents, built from the current
// state on `parent`; null when none could be made.
Widget CreatePopupMenu(PluginInstance* This, Widget parent);
Widget CreatePopupMenuQEP(PluginInstance* This, Widget parent);
// Camera steps of the menus and keys (client data the instance), and the camera label.
void NextCameraCB(Widget w, XtPointer client, XtPointer call);
void PreviousCameraCB(Widget w, XtPointer client, XtPointer call);
void UpdateCameraNr(PluginInstance* This);
// The sequence step of the menus and of sequence replay; client data the instance.
void NextFrameCB(Widget w, XtPointer client, XtPointer call);

#endif
