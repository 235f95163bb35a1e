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
// Destroys an open Save-as-TIFF dialog with its shell, without its callbacks (instance
// destruction), and clears SaveSB.
void DestroySaveDialog(PluginInstance* This);

// Menus: installs the overlay colormap while a pulldown on an overlay visual is shown.
void ensurePulldownColormapInstalled(Widget w, XtPointer client, XtPointer call);
// The popup menus of scene documents and of streaming documents, built from the current
// state on `parent`; null when none could be made.
Widget CreatePopupMenu(PluginInstance* This, Widget parent);
Widget CreatePopupMenuQEP(PluginInstance* This, Widget parent);

// ---- The popup menu's pulldowns ----
// Each builder takes the instance and the common argument list (MenuArgs in npxmenu.h) with
// its length, and returns a pulldown "Quelmar Pulldown" made on the instance's browser widget,
// or null without instance or browser widget or when Motif makes none. The pulldowns live
// until the next popup build or the instance's end, torn off or not.
Widget CreatePointerModePulldown(PluginInstance* This, Arg* args, int n);
Widget CreateViewsPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateCameraNamesPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateTimeSensorPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateLightsPulldown(PluginInstance* This, Arg* args, int n);
Widget CreatePresentationPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateOptionsPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateFillStylePulldown(PluginInstance* This, Arg* args, int n);
Widget CreateOptimizationPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateQualityPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateAntialiasingPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateSphereRenderingPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateTextureQualityPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateTextureModePulldown(PluginInstance* This, Arg* args, int n);
Widget CreateLineWidthPulldown(PluginInstance* This, Arg* args, int n);
Widget CreatePointWidthPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateLineTransparencyPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateInfoPulldown(PluginInstance* This, Arg* args, int n);
Widget CreateMeasurePulldown(PluginInstance* This, Arg* args, int n);
// Destroys every pulldown the instance's menus have built, torn-off ones included, and
// clears the Popup fields naming them. Each popup build calls it for the build before, and
// instance destruction calls it, so no entry calls back into a released instance.
void DestroyMenuPulldowns(PluginInstance* This);

// ---- Commands of the Lights, Views, Camera Names, Sequence and Time Sensor entries ----
// Xt callbacks with the instance as client data. Toggles read the toggle record's `set`,
// scales the scale record's `value`; without instance, or without call data where they
// read it, they do nothing.
// Light switches: sent to the peers, stored, the popup entry and the Intensities dialog's
// toggle set to match, the illumination textures recomputed where the light shows in them,
// then a redraw.
void LightingToggleCB(Widget w, XtPointer client, XtPointer call);
void HeadlightLocalToggleCB(Widget w, XtPointer client, XtPointer call);
void HeadlightToggleCB(Widget w, XtPointer client, XtPointer call);
void ScenelightToggleCB(Widget w, XtPointer client, XtPointer call);
void AmbientlightToggleCB(Widget w, XtPointer client, XtPointer call);
void SpecularlightToggleCB(Widget w, XtPointer client, XtPointer call);
void BackgroundToggleCB(Widget w, XtPointer client, XtPointer call);
// Light intensities (value changes and drags alike): sent, stored, and redrawn only while
// their light is on.
void HeadlightScaleCB(Widget w, XtPointer client, XtPointer call);
void ScenelightScaleCB(Widget w, XtPointer client, XtPointer call);
void AmbientlightScaleCB(Widget w, XtPointer client, XtPointer call);
void SpecularlightScaleCB(Widget w, XtPointer client, XtPointer call);
void BackgroundScaleCB(Widget w, XtPointer client, XtPointer call);
// Camera steps of the menus, the keys and camera replay (these need no widget and no call
// data): the peers are told first, then the camera changes.
void NextCameraCB(Widget w, XtPointer client, XtPointer call);
void PreviousCameraCB(Widget w, XtPointer client, XtPointer call);
// A Camera Names entry that became set selects the camera of its user data.
void CameraRadioCB(Widget w, XtPointer client, XtPointer call);
void ReplayCamerasCB(Widget w, XtPointer client, XtPointer call);
void InterpolateCamerasToggleCB(Widget w, XtPointer client, XtPointer call);
void LoopCamerasToggleCB(Widget w, XtPointer client, XtPointer call);
// Shows the current camera (and flight step) in the Views pulldown's label, when it exists.
void UpdateCameraNr(PluginInstance* This);
// Sequence frames (no widget and no call data needed), and sequence replay.
void FirstFrameCB(Widget w, XtPointer client, XtPointer call);
void PreviousFrameCB(Widget w, XtPointer client, XtPointer call);
void NextFrameCB(Widget w, XtPointer client, XtPointer call);
void ReplaySequenceCB(Widget w, XtPointer client, XtPointer call);
// Shows the sequence's frame number in the Sequence Control dialog, when it exists.
void UpdateFrameNr(PluginInstance* This);
// Time sensor 0: reset, play and stop, on every report of their entry.
void ResetTimeSensorCB(Widget w, XtPointer client, XtPointer call);
void PlayTimeSensorCB(Widget w, XtPointer client, XtPointer call);
void StopTimeSensorCB(Widget w, XtPointer client, XtPointer call);

// ---- Rendering options of the Options pulldown and its sub-pulldowns ----
// Each stores the user's choice in the instance (the vertex-array switches in qelGlobal, for
// every instance of the process) and redraws; without instance or call data nothing.
// Radio entries act when they become set, from their user data.
void RenderingActiveToggleCB(Widget w, XtPointer client, XtPointer call);
void RenderingOptimizationToggleCB(Widget w, XtPointer client, XtPointer call);
void UseOpenglVertexArrayToggleCB(Widget w, XtPointer client, XtPointer call);
void UseExtVertexArrayToggleCB(Widget w, XtPointer client, XtPointer call);
void DisplayListToggleCB(Widget w, XtPointer client, XtPointer call);
void CullingToggleCB(Widget w, XtPointer client, XtPointer call);
void SphereCullingToggleCB(Widget w, XtPointer client, XtPointer call);
void CullFrontfaceToggleCB(Widget w, XtPointer client, XtPointer call);
void CCWFrontfaceToggleCB(Widget w, XtPointer client, XtPointer call);
void TexturingToggleCB(Widget w, XtPointer client, XtPointer call);
void ConeHQToggleCB(Widget w, XtPointer client, XtPointer call);
void CylinderHQToggleCB(Widget w, XtPointer client, XtPointer call);
void DiskHQToggleCB(Widget w, XtPointer client, XtPointer call);
void SphereHQToggleCB(Widget w, XtPointer client, XtPointer call);
void SortTransparencyToggleCB(Widget w, XtPointer client, XtPointer call);
void TransparencyToggleCB(Widget w, XtPointer client, XtPointer call);
void NormalizeToggleCB(Widget w, XtPointer client, XtPointer call);
void TwoSideToggleCB(Widget w, XtPointer client, XtPointer call);
void ChangeMaterialToggleCB(Widget w, XtPointer client, XtPointer call);
void ChangeMatrixToggleCB(Widget w, XtPointer client, XtPointer call);
void LineHaloToggleCB(Widget w, XtPointer client, XtPointer call);
void LineIlluminateToggleCB(Widget w, XtPointer client, XtPointer call);
void LineIlluminateSpecularToggleCB(Widget w, XtPointer client, XtPointer call);
void LineWidthToggleCB(Widget w, XtPointer client, XtPointer call);
void LineWidthRadioCB(Widget w, XtPointer client, XtPointer call);
void PointWidthRadioCB(Widget w, XtPointer client, XtPointer call);
void TextureQualityRadioCB(Widget w, XtPointer client, XtPointer call);
void TextureModeRadioCB(Widget w, XtPointer client, XtPointer call);
void LineTransparencyRadioCB(Widget w, XtPointer client, XtPointer call);
void SphereRenderingRadioCB(Widget w, XtPointer client, XtPointer call);
// Polygon fill, line and point: set when chosen, a redraw on every report.
void FillStyle1CB(Widget w, XtPointer client, XtPointer call);
void FillStyle2CB(Widget w, XtPointer client, XtPointer call);
void FillStyle3CB(Widget w, XtPointer client, XtPointer call);
// The Multisample toggle or, under accumulation, the Accum Antialiasing radio entries.
void AntialiasingToggleCB(Widget w, XtPointer client, XtPointer call);

// ---- Presentation, dialogs and information commands of the menus ----
// Embedded mono and stereo, and the two graphics-pipe presentations; client data the instance.
void InlineMonoCB(Widget w, XtPointer client, XtPointer call);
void InlineStereoCB(Widget w, XtPointer client, XtPointer call);
void MultiViewIntegralCB(Widget w, XtPointer client, XtPointer call);
void MultiViewExternalCB(Widget w, XtPointer client, XtPointer call);
// The dialogs: Camera Parameters, Sequence Control, Intensities, Remote Configuration.
void ViewsControlCB(Widget w, XtPointer client, XtPointer call);
void SequenceControlCB(Widget w, XtPointer client, XtPointer call);
void IntensitiesDialogCB(Widget w, XtPointer client, XtPointer call);
void RemoteControlCB(Widget w, XtPointer client, XtPointer call);
// The document in a new browser window, the report pages, the measurement commands and the
// Information dialog.
void OpenURLCB(Widget w, XtPointer client, XtPointer call);
void TransferStatus_CB(Widget w, XtPointer client, XtPointer call);
void RenderStatus_CB(Widget w, XtPointer client, XtPointer call);
void OpenGlInfo_CB(Widget w, XtPointer client, XtPointer call);
void QelConfig_CB(Widget w, XtPointer client, XtPointer call);
void QelMeasure_CB(Widget w, XtPointer client, XtPointer call);
void QelMeasureReset_CB(Widget w, XtPointer client, XtPointer call);
void QelMeasureSave_CB(Widget w, XtPointer client, XtPointer call);
void Info_CB(Widget w, XtPointer client, XtPointer call);

#endif
