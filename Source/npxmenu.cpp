// The popup menu of scene documents: one table of rows per pulldown and one realiser that
// makes the Motif entries from them, from the instance's state at the moment of opening.
// Owns the instance's pulldowns: every pulldown is made on the browser's widget (so it
// outlives the popup and can be torn off), is registered here, and is destroyed at the next
// build or at the instance's end. Popup.Views, Popup.Sequence, Popup.Lights and
// Popup.CameraOf name widgets of the newest build only, and are cleared when those die.
#include "npxmenu.h"

#include <stdint.h>
#include <stdio.h>

#include <unordered_map>
#include <vector>

#include <Xm/CascadeB.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "npcamera.h"
#include "npdraw.h"
#include "npqel.h"
#include "npxwin.h"

// Installs the overlay colormap in the display's hardware. Menus on the overlay visual get this
// colormap from MenuArgs, but its colours show correctly only while it is installed, and a window
// manager looks after the colormaps of managed top-level windows, not of popup menus. A null
// instance or one without an overlay colormap leaves the display alone.
void ensurePulldownColormapInstalled(Widget w, XtPointer client, XtPointer) {
  auto* This = static_cast<PluginInstance*>(client);
  if (This && This->overlayColormap) XInstallColormap(XtDisplay(w), This->overlayColormap);
}

// ---- Pulldowns of an instance ----------------------------------------------------------

namespace {

// The live pulldowns each instance's menus have built (browser process only).
std::unordered_map<const PluginInstance*, std::vector<Widget>>& Pulldowns() {
  // The map is made on first use and shared by NewPulldown, ForgetPulldown and
  // DestroyMenuPulldowns. Its key is the instance's address alone, so an entry must be erased
  // before the record is released, or a later instance at the same address would inherit dead
  // widgets.
  static std::unordered_map<const PluginInstance*, std::vector<Widget>> pulldowns;
  return pulldowns;
}

// The Popup fields that name pulldown w or a widget inside it no longer do.
void ClearPopupFields(PluginInstance* This, Widget w) {
  // Each field is compared with w before it is cleared, so the end of an older pulldown leaves a
  // field alone that already names a newer one. CameraOf is a label inside the Views pulldown,
  // hence the test on its parent. That test reads the label's record, so this must run before the
  // widgets are freed.
  auto& P = This->Popup;
  if (P.CameraOf && XtParent(P.CameraOf) == w) P.CameraOf = nullptr;
  if (P.Views == w) P.Views = nullptr;
  if (P.Sequence == w) P.Sequence = nullptr;
  if (P.Lights == w) P.Lights = nullptr;
  // The streaming Sequence pulldown's transport toggles.
  for (Widget* t : {&This->con.playbutton, &This->con.pausebutton, &This->con.stopbutton})
    if (*t && XtParent(*t) == w) *t = nullptr;
}

// Destroy callback of a pulldown that something else destroys (the browser's widget going).
void ForgetPulldown(Widget w, XtPointer client, XtPointer) {
  // Xt runs destroy callbacks before it frees the widget and its children, so ClearPopupFields can
  // still ask for parents here. A missing map entry means there is nothing to forget. An emptied
  // list stays in the map until DestroyMenuPulldowns erases it.
  auto* This = static_cast<PluginInstance*>(client);
  auto it = Pulldowns().find(This);
  if (it == Pulldowns().end()) return;
  std::erase(it->second, w);
  ClearPopupFields(This, w);
}

}  // namespace

// Takes every registered pulldown of the instance down, nested ones included, since NewPulldown
// registers them all in one flat list. A null instance, or one that has built nothing, is a no-op,
// so a repeated call does no harm.
void DestroyMenuPulldowns(PluginInstance* This) {
  if (!This) return;
  auto it = Pulldowns().find(This);
  if (it == Pulldowns().end()) return;
  // The list is moved out and its map entry erased before the first widget goes, so the loop walks
  // a private copy that nothing called during destruction can change.
  std::vector<Widget> pulldowns = std::move(it->second);
  Pulldowns().erase(it);
  // The destroy callbacks go first: inside an event dispatch Xt destroys at its end, which
  // may be after the instance record is released.
  for (Widget w : pulldowns) {
    // Xt removes a callback only when both procedure and client data match, so this pair must stay
    // the same as in NewPulldown's XtAddCallback. The fields are cleared before XtDestroyWidget
    // because outside an event dispatch the widget is freed at once, and the parent tests would
    // then read freed memory.
    XtRemoveCallback(w, XmNdestroyCallback, ForgetPulldown, This);
    ClearPopupFields(This, w);
    XtDestroyWidget(w);
  }
}

// Makes an empty pulldown and registers it; BuildPulldown and CreateCameraNamesPulldown both start
// here. A pulldown made in any other way would be unknown to DestroyMenuPulldowns. Without a
// browser widget there is no parent, and the result is null with nothing registered.
Widget NewPulldown(PluginInstance* This, Arg* args, int n, bool radio) {
  if (!This || !This->NetscapeWidget) return nullptr;
  // All pulldowns carry the same widget name, so an X resource setting addressed to that name
  // reaches all of them. The cast is there because Motif's creation function takes a plain char
  // pointer.
  Widget p = XmCreatePulldownMenu(This->NetscapeWidget, const_cast<char*>("Quelmar Pulldown"),
                                  args, Cardinal(n));
  if (!p) return nullptr;
  // Radio behaviour makes Motif clear the other toggles when the user sets one. It does not choose
  // the state at opening: that comes from each row's own test, so a radio pulldown can open with
  // no entry set.
  if (radio) XtVaSetValues(p, XmNradioBehavior, True, NULL);
  Pulldowns()[This].push_back(p);
  XtAddCallback(p, XmNdestroyCallback, ForgetPulldown, This);
  return p;
}

// ---- The realiser ----------------------------------------------------------------------

int MenuArgs(PluginInstance* This, Arg* args) {
  // Fills args from its start and returns the count. Colormap, depth and visual go together: an X
  // window whose visual differs from its parent's needs a matching depth and colormap, or the
  // server refuses it with BadMatch. With an overlay the count is 4, the three of them and the
  // tear-off model.
  int n = 0;
  if (This->overlayVisual) {
    XtSetArg(args[n], XmNcolormap, This->overlayColormap), n++;
    XtSetArg(args[n], XmNdepth, This->overlayDepth), n++;
    XtSetArg(args[n], XmNvisual, This->overlayVisual), n++;
  } else if (This->NetscapeWidget) {
    // This assigns the count instead of adding to it, which is right only while nothing has been
    // put into args before this branch. A common argument therefore belongs after the branches, as
    // the tear-off model does.
    n = GetVisualArgs(This->NetscapeWidget, args);
  }
  XtSetArg(args[n], XmNtearOffModel, XmTEAR_OFF_ENABLED), n++;
  return n;
}

// Reads back the number that MakeEntry stored with the same intptr_t cast. Motif's default user
// data is null, so a widget made without a number gives 0, just like one made with .Data(0);
// MENU_NO_DATA comes back for a null widget, or when that very number was stored.
int EntryData(Widget w) {
  if (!w) return MENU_NO_DATA;
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, NULL);
  return int(reinterpret_cast<intptr_t>(data));
}

namespace {

// The switch has no default, so a compiler can warn when a new MenuKind is not handled. Separators
// leave the switch by break and share the final return with any value outside the enumeration.
WidgetClass ClassOf(MenuKind kind) {
  switch (kind) {
    case MK_PUSH: return xmPushButtonWidgetClass;
    case MK_TOGGLE: return xmToggleButtonWidgetClass;
    case MK_TOGGLE_GADGET: return xmToggleButtonGadgetClass;
    case MK_CASCADE: return xmCascadeButtonWidgetClass;
    case MK_LABEL: return xmLabelWidgetClass;
    case MK_SEPARATOR: break;
  }
  return xmSeparatorWidgetClass;
}

// Both toggle kinds take XmNset and report through XmNvalueChangedCallback; MakeEntry uses this
// test for both choices, so a further toggle kind has to be added here as well as in ClassOf.
bool IsToggle(MenuKind kind) { return kind == MK_TOGGLE || kind == MK_TOGGLE_GADGET; }

// Makes one entry, unmanaged; null when it is left out.
Widget MakeEntry(PluginInstance* This, Widget menu, const MenuEntry& e, Arg* args, int n) {
  // The presence test comes first so that an entry left out builds no submenu; otherwise a
  // pulldown would be made and registered with no entry leading to it.
  if (e.present && !e.present(This)) return nullptr;
  Widget submenu = nullptr;
  // The submenu is made before its cascade button because the button needs it for XmNsubMenuId.
  // The builder usually comes back here through BuildPulldown and AddMenuEntries, so the menu is
  // built depth first, as in Options, Rendering Quality, Accum Antialiasing. If the builder gives
  // null, an OnlyWithSubmenu row is dropped with its field untouched, while other rows store the
  // null and stay as a button without a menu.
  if (e.kind == MK_CASCADE) {
    submenu = e.submenu ? e.submenu(This, args, n) : nullptr;
    if (!submenu && e.needsSubmenu) return nullptr;
    if (e.store) *e.store(This) = submenu;
  }
  // A text made at opening time takes the place of the fixed label. The buffer lives until the
  // function returns and the XmString made from it is a copy, so the text function only has to
  // keep within the size it is given.
  char text[128];
  const char* label = e.label;
  if (e.text) {
    e.text(This, text, sizeof text);
    label = text;
  }
  // These are the entry's own resources; the args passed in describe the menu's visual and go only
  // to submenus. At most seven of the eight places can be filled below, so two more resources
  // would need a larger array.
  Arg a[8];
  int k = 0;
  XmString string = label ? XmStringCreateLocalized(const_cast<char*>(label)) : nullptr;
  if (string) XtSetArg(a[k], XmNlabelString, string), k++;
  if (e.userData != MENU_NO_DATA)
    XtSetArg(a[k], XmNuserData, reinterpret_cast<XtPointer>(intptr_t(e.userData))), k++;
  // A set function wins over the fixed initially value, which counts only when there is none. The
  // camera rows depend on that, since their state is worked out while the row is made.
  if (IsToggle(e.kind)) {
    bool set = e.set ? e.set(This) : e.initially;
    XtSetArg(a[k], XmNset, set ? True : False), k++;
  }
  if (e.sensitive) XtSetArg(a[k], XmNsensitive, e.sensitive(This) ? True : False), k++;
  if (e.indicator) XtSetArg(a[k], XmNindicatorType, e.indicator), k++;
  if (e.kind == MK_LABEL) XtSetArg(a[k], XmNalignment, XmALIGNMENT_BEGINNING), k++;
  if (submenu) XtSetArg(a[k], XmNsubMenuId, submenu), k++;
  Widget w = XtCreateWidget(e.name, ClassOf(e.kind), menu, a, Cardinal(k));
  // The label widget keeps its own copy of the string, so this one is freed whether or not the
  // widget could be made.
  if (string) XmStringFree(string);
  if (!w) return nullptr;
  if (e.callback)
    XtAddCallback(w, IsToggle(e.kind) ? XmNvalueChangedCallback : XmNactivateCallback, e.callback,
                  This);
  // For a label the stored widget is the entry itself, whereas a cascade stored its submenu above.
  // Thus Popup.CameraOf names a label, while Popup.Views names a whole pulldown.
  if (e.kind == MK_LABEL && e.store) *e.store(This) = w;
  return w;
}

}  // namespace

// Turns rows into widgets in table order, skipping those MakeEntry leaves out. A null menu is
// accepted and does nothing, which lets BuildPulldown pass on NewPulldown's result unchecked; no
// submenu is built in that case.
void AddMenuEntries(PluginInstance* This, Widget menu, std::span<const MenuEntry> rows, Arg* args,
                    int n) {
  if (!This || !menu) return;
  std::vector<Widget> entries;
  entries.reserve(rows.size());
  for (const MenuEntry& e : rows)
    if (Widget w = MakeEntry(This, menu, e, args, n)) entries.push_back(w);
  // Managing all entries in one call lets the menu work out its layout once instead of once per
  // entry. The guard covers a menu whose rows were all left out.
  if (!entries.empty()) XtManageChildren(entries.data(), Cardinal(entries.size()));
}

// Shared body of the table-driven builders. The pulldown is registered before its rows are made,
// so submenus follow their parent in the instance's list. Null is returned when the pulldown
// cannot be made; a pulldown without any entries is still returned.
Widget BuildPulldown(PluginInstance* This, Arg* args, int n, std::span<const MenuEntry> rows,
                     bool radio) {
  Widget p = NewPulldown(This, args, n, radio);
  AddMenuEntries(This, p, rows, args, n);
  return p;
}

// Writes for instance "Camera 2 of 5", and with the step "Camera 2 of 5 - 1/10" when SubCamera is
// 0 and MaxSubCamera 10, as SubCamera counts from 0. snprintf returns the length the full text
// needs, so a length of size or more means the first part was cut; the step is then dropped and
// nothing is written past the buffer.
void FormatCameraLabel(const PluginInstance* This, bool withStep, char* buf, size_t size) {
  int len = snprintf(buf, size, "Camera %d of %d", This->Camera, This->MaxCamera);
  if (withStep && This->InterpolateCameras && len >= 0 && size_t(len) < size)
    snprintf(buf + len, size - size_t(len), " - %d/%d", This->SubCamera + 1, This->MaxSubCamera);
}

// ---- The tables ------------------------------------------------------------------------

namespace {

using P = const PluginInstance*;

// A switch of the instance is on; a field has a value.
template <int PluginInstance::*F>
bool On(P p) {
  // The field is a template argument, so each use is an ordinary function without captured state,
  // and its address can stand in a constexpr table shared by all instances. Any value other than 0
  // counts as on.
  return p->*F != 0;
}
template <int PluginInstance::*F>
bool Off(P p) {
  return p->*F == 0;
}
template <int PluginInstance::*F, int V>
bool Is(P p) {
  // The match is exact: in a radio table with one value per row at most one entry is set, and a
  // value without a row sets none. A Navigation of PM_SCALE_FOCAL therefore opens Pointer Mode
  // with nothing marked.
  return p->*F == V;
}

// The tables are shared by all instances and cannot hold the address of one instance's field.
// These functions give it for the instance whose menu is being built, and MakeEntry writes through
// the result.
Widget* ViewsField(PluginInstance* p) { return &p->Popup.Views; }
Widget* SequenceField(PluginInstance* p) { return &p->Popup.Sequence; }
Widget* LightsField(PluginInstance* p) { return &p->Popup.Lights; }
Widget* CameraOfField(PluginInstance* p) { return &p->Popup.CameraOf; }

void CameraLabel(P p, char* buf, size_t size) { FormatCameraLabel(p, false, buf, size); }

// The streaming popup has a Sequence pulldown of its own under this name: the scene one
// stays inside this file.
Widget CreateSequencePulldown(PluginInstance* This, Arg* args, int n);

// The scene popup's Sequence pulldown, only with more than one scene.
constexpr MenuEntry kSceneSequence = Cascade("Sequence", "sequence", CreateSequencePulldown)
                                         .If([](P p) { return p->SceneCount > 1; })
                                         .StoredIn(SequenceField);

// There is no entry for PM_SCALE_FOCAL.
constexpr MenuEntry kPointerMode[] = {
    Toggle("Pick Hyperlinks", "pickMode", PickCB, Is<&PluginInstance::Navigation, PM_PICK>),
    Separator(),
    Toggle("Rotate Object", "rotateObjectMode", RotateObjectCB,
           Is<&PluginInstance::Navigation, PM_ROTATE_OBJECT>),
    Toggle("Rotate Camera", "rotateCameraMode", RotateCameraCB,
           Is<&PluginInstance::Navigation, PM_ROTATE_CAMERA>),
    Toggle("Rotate Focalpoint", "rotateFocalMode", RotateFocalCB,
           Is<&PluginInstance::Navigation, PM_ROTATE_FOCAL>),
    Toggle("Translate XY", "translateXyMode", TranslateXYCB,
           Is<&PluginInstance::Navigation, PM_TRANSLATE_XY>),
    Toggle("Translate Z", "translateZMode", TranslateZCB,
           Is<&PluginInstance::Navigation, PM_TRANSLATE_Z>),
    Toggle("Scale Object", "scaleObjectMode", ScaleObjectCB,
           Is<&PluginInstance::Navigation, PM_SCALE_OBJECT>),
    Separator(),
    Toggle("Walk", "walkMode", WalkCB, Is<&PluginInstance::Navigation, PM_WALK>),
};

// Used on both the separator and the Camera Names row, so that a document without cameras does not
// end the pulldown with a stray line.
constexpr MenuTest kHasCameras = [](P p) { return p->MaxCamera > 0; };

// The camera label must stay a direct child of this pulldown: ClearPopupFields recognises it by
// its parent when the pulldown goes.
constexpr MenuEntry kViews[] = {
    Label("cameraNr", CameraLabel).StoredIn(CameraOfField),
    Separator(),
    Push("Home", "cameraHome", HomeViewCB),
    Push("Previous Camera", "cameraPrev", PreviousCameraCB),
    Push("Next Camera", "cameraNext", NextCameraCB),
    Toggle("Replay Cameras", "camerasReplay", ReplayCamerasCB, On<&PluginInstance::PlayCameras>),
    Separator(),
    Push("Camera Parameters...", "viewsControl", ViewsControlCB),
    Separator().If(kHasCameras),
    Cascade("Camera Names", "cameraNames", CreateCameraNamesPulldown)
        .If(kHasCameras)
        .OnlyWithSubmenu(),
};

// The Animate and Stop tests are exact opposites, so one of the two is marked at opening. Only the
// first sensor decides, even when there are more; PopupRows offers the pulldown only when
// MaxTimeSensor is above 0.
constexpr MenuEntry kTimeSensor[] = {
    Push("Reset", "resetTimeSensor", ResetTimeSensorCB),
    Toggle("Animate", "playTimeSensorCB", PlayTimeSensorCB,
           [](P p) { return p->TimeSensor[0].enabled != 0; }),
    Toggle("Stop", "stopTimeSensorCB", StopTimeSensorCB,
           [](P p) { return p->TimeSensor[0].enabled == 0; }),
};

constexpr MenuEntry kSequence[] = {
    Push("First Frame", "firstFrame", FirstFrameCB),
    Push("Previous Frame", "framePrev", PreviousFrameCB),
    Push("Next Frame", "frameNext", NextFrameCB),
    Toggle("Replay Sequence", "framesReplay", ReplaySequenceCB, On<&PluginInstance::PlaySequence>),
    Separator(),
    Push("Sequence Control...", "sequenceControl", SequenceControlCB),
};

// "headLight", "sceneLight", "ambientLight" and "specularLight" are the names under which
// the light commands and the cooperation receiver find these entries in Popup.Lights.
constexpr MenuEntry kLights[] = {
    Toggle("Lighting", "Lighting", LightingToggleCB, On<&PluginInstance::Lighting>),
    Toggle("Local Head Light", "localHeadLight", HeadlightLocalToggleCB,
           On<&PluginInstance::HeadLightLocal>),
    Toggle("Head Light", "headLight", HeadlightToggleCB, On<&PluginInstance::HeadLight>),
    Toggle("Scene Light", "sceneLight", ScenelightToggleCB, On<&PluginInstance::SceneLight>),
    Toggle("Ambient Light", "ambientLight", AmbientlightToggleCB,
           On<&PluginInstance::AmbientLight>),
    Toggle("Specular Light", "specularLight", SpecularlightToggleCB,
           On<&PluginInstance::SpecularLight>),
    Separator(),
    Push("Intensity Settings...", "intensity_settings", IntensitiesDialogCB),
};

// The pipe count belongs to the process, so the instance is ignored; the parameter is there to fit
// MenuTest. With one pipe both multi-pipe entries and the separator before them disappear
// together.
constexpr MenuTest kMultiPipe = [](P) { return qelGlobal.pipeCount > 1; };

// While a full-screen presentation runs no entry is set: the embedded ones say "embedded".
constexpr MenuEntry kPresentation[] = {
    Toggle("Embedded Mono", "inlineMono", InlineMonoCB,
           [](P p) { return p->FullScreen == 0 && p->Inline.stereo == 0; }),
    Toggle("Embedded Stereo", "inlineStereo", InlineStereoCB,
           [](P p) { return p->FullScreen == 0 && p->Inline.stereo != 0; })
        .SensitiveIf([](P p) { return p->Inline.QuadBuffer != 0; }),
    Separator(),
    Toggle("Full Screen Mono", "fullScreen", FullScreenMonoCB),
    Toggle("Full Screen Stereo", "stereoView", FullScreenStereoCB),
    Toggle("Full Screen Left Eye", "leftEye", FullScreenLeftCB),
    Toggle("Full Screen Right Eye", "rightEye", FullScreenRightCB),
    Separator().If(kMultiPipe),
    Toggle("Multi Pipe Integral", "multiViewIntegral", MultiViewIntegralCB).If(kMultiPipe),
    Toggle("Multi Pipe External", "multiViewExternal", MultiViewExternalCB).If(kMultiPipe),
    Separator(),
    Push("New Web Browser", "newBrowserView", OpenURLCB),
};

// The cascades here store their submenus in no Popup field, so only the pulldown registry keeps
// track of them. All their builders take the same args, which gives nested menus the visual of the
// popup.
constexpr MenuEntry kOptions[] = {
    Toggle("Normalize Normals", "normalizeNormals", NormalizeToggleCB,
           On<&PluginInstance::Normalize>),
    Toggle("Two Sided Lighting", "twoSidedLighting", TwoSideToggleCB, On<&PluginInstance::TwoSide>),
    Toggle("Sort Transparency", "sortTransparency", SortTransparencyToggleCB,
           On<&PluginInstance::SortTransparency>),
    Toggle("Enable Transparency", "enableTransparency", TransparencyToggleCB,
           On<&PluginInstance::Transparency>),
    Cascade("Polygon Mode", "polygonMode", CreateFillStylePulldown),
    Cascade("Rendering Optimization", "renderingOptimization", CreateOptimizationPulldown),
    Cascade("Rendering Quality", "renderingQuality", CreateQualityPulldown),
    Cascade("Line Width", "lineWidth", CreateLineWidthPulldown),
    Cascade("Point Width", "pointWidth", CreatePointWidthPulldown),
    Toggle("Illuminated Lines", "illuminatedLines", LineIlluminateToggleCB,
           On<&PluginInstance::IlluminateLines>),
    Toggle("Illuminated Lines Specular", "illuminatedLinesSpecular",
           LineIlluminateSpecularToggleCB, On<&PluginInstance::IlluminateLinesSpecular>),
    Cascade("Transparent Lines", "transparentLines", CreateLineTransparencyPulldown),
    Toggle("Haloed Lines", "haloedLines", LineHaloToggleCB, On<&PluginInstance::HaloedLines>),
    Toggle("General Culling", "generalCulling", CullingToggleCB, On<&PluginInstance::Culling>),
    Toggle("Sphere Culling", "sphereCulling", SphereCullingToggleCB,
           [](P p) { return p->Sphere.Culling != 0; })
        .Indicator(XmN_OF_MANY),
    Toggle("Cull Frontface", "cullFrontface", CullFrontfaceToggleCB,
           On<&PluginInstance::CullFrontface>),
    Toggle("CCW Frontface", "ccwFrontface", CCWFrontfaceToggleCB,
           On<&PluginInstance::CCWFrontFace>),
    Push("Remote Configuration", "remote_configuration", RemoteControlCB),
    Separator(),
    Push("Save as TIFF", "saveTIFF", SaveCB),
};

constexpr MenuEntry kFillStyle[] = {
    Toggle("Fill", "fill", FillStyle1CB, Is<&PluginInstance::PolygonMode, GL_FILL>),
    Toggle("Line", "line", FillStyle2CB, Is<&PluginInstance::PolygonMode, GL_LINE>),
    Toggle("Point", "point", FillStyle3CB, Is<&PluginInstance::PolygonMode, GL_POINT>),
};

// The two vertex array entries mix scopes: the mark comes from a process-wide switch, the
// sensitivity from what this instance's OpenGL offers. An entry can thus be marked and still
// insensitive.
constexpr MenuEntry kOptimization[] = {
    Toggle("Rendering Activate", "renderingActivate", RenderingActiveToggleCB,
           On<&PluginInstance::RenderingActive>),
    Toggle("Optimized Routines", "optimizedRoutines", RenderingOptimizationToggleCB,
           On<&PluginInstance::RenderingOptimization>),
    Toggle("OpenGL 1.1 Vertex Array", "useOpenglVertexArray", UseOpenglVertexArrayToggleCB,
           [](P) { return qelGlobal.OpenglVertexArray != 0; })
        .SensitiveIf(On<&PluginInstance::Opengl11>),
    Toggle("Vertex Array Extension", "useExtVertexArrays", UseExtVertexArrayToggleCB,
           [](P) { return qelGlobal.ExtVertexArray != 0; })
        .SensitiveIf([](P p) { return p->OpenglExtensions.VertexArray != 0; }),
    Toggle("Display List", "useDisplayList", DisplayListToggleCB, On<&PluginInstance::DisplayList>),
};

// Decides which antialiasing row Rendering Quality shows. The value 1 gives the multisample toggle
// and any other value the accumulation cascade, whose test is the exact negation; the two must be
// changed together, or both rows or neither would appear.
constexpr MenuTest kMultisampleMethod = [](P) { return qelGlobal.antiAliasing == 1; };

constexpr MenuEntry kQuality[] = {
    Toggle("Multisample Antialiasing", "antialiasingEnable", AntialiasingToggleCB,
           On<&PluginInstance::AntiAliasing>)
        .If(kMultisampleMethod)
        .SensitiveIf(On<&PluginInstance::AntiAliasingSamples>),
    Cascade("Accum Antialiasing", "antialiasingAccum", CreateAntialiasingPulldown)
        .If([](P) { return qelGlobal.antiAliasing != 1; }),
    Toggle("Cone High Quality", "coneHQ", ConeHQToggleCB, [](P p) { return p->Cone.Quality != 0; }),
    Toggle("Cylinder High Quality", "cylinderHQ", CylinderHQToggleCB,
           [](P p) { return p->Cylinder.Quality != 0; }),
    Toggle("Disk High Quality", "diskHQ", DiskHQToggleCB, [](P p) { return p->Disk.Quality != 0; }),
    Cascade("Sphere Rendering", "sphereRendering", CreateSphereRenderingPulldown),
    Toggle("Enable Texturing", "enableTexturing", TexturingToggleCB, On<&PluginInstance::Texturing>),
    Cascade("Texture Quality", "textureQuality", CreateTextureQualityPulldown),
    Cascade("Texture Mode", "textureMode", CreateTextureModePulldown),
};

// The sample count matters only while AntiAliasing is 2. With AntiAliasing 2 and 4 samples, "4
// Samples" is marked; with AntiAliasing 2 and 3 samples nothing is, because "None" asks for a
// value other than 2.
template <int S>
bool AccumSamples(P p) {
  return p->AntiAliasing == 2 && p->AntiAliasingSamples == S;
}

// One callback serves all five rows and also the multisample toggle of kQuality. The sample count
// goes with each row as user data, so the number in the label, in the test and in .Data must
// agree.
constexpr MenuEntry kAntialiasing[] = {
    Toggle("None", "antialiasingSamples0", AntialiasingToggleCB,
           [](P p) { return p->AntiAliasing != 2; })
        .Data(0)
        .Gadget(),
    Toggle("2 Samples", "antialiasingSamples2", AntialiasingToggleCB, AccumSamples<2>)
        .Data(2)
        .Gadget(),
    Toggle("4 Samples", "antialiasingSamples4", AntialiasingToggleCB, AccumSamples<4>)
        .Data(4)
        .Gadget(),
    Toggle("8 Samples", "antialiasingSamples8", AntialiasingToggleCB, AccumSamples<8>)
        .Data(8)
        .Gadget(),
    Toggle("16 Samples", "antialiasingSamples16", AntialiasingToggleCB, AccumSamples<16>)
        .Data(16)
        .Gadget(),
};

template <int R>
bool SphereShape(P p) {
  return p->Sphere.Rendering == R;
}

// The user data is not the Rendering value. Rendering 0 takes two rows, told apart by Quality and
// numbered 0 and 1, so every later shape is one higher: Icosahedron is Rendering 5 but carries 6.
constexpr MenuEntry kSphereRendering[] = {
    Toggle("Sphere HQ", "sphereHQ", SphereRenderingRadioCB,
           [](P p) { return p->Sphere.Rendering == 0 && p->Sphere.Quality != 0; })
        .Data(0),
    Toggle("Sphere LQ", "sphereLQ", SphereRenderingRadioCB,
           [](P p) { return p->Sphere.Rendering == 0 && p->Sphere.Quality == 0; })
        .Data(1),
    Toggle("Point", "spherePoint", SphereRenderingRadioCB, SphereShape<1>).Data(2),
    Toggle("Tetrahedron", "sphereTetrahedron", SphereRenderingRadioCB, SphereShape<2>).Data(3),
    Toggle("Octahedron", "sphereOctahedron", SphereRenderingRadioCB, SphereShape<3>).Data(4),
    Toggle("Hexahedron", "sphereHexahedron", SphereRenderingRadioCB, SphereShape<4>).Data(5),
    Toggle("Icosahedron", "sphereIcosahedron", SphereRenderingRadioCB, SphereShape<5>).Data(6),
    Toggle("Dodecahedron", "sphereDodecahedron", SphereRenderingRadioCB, SphereShape<6>).Data(7),
};

// The Texture Quality and Texture Mode entries all carry the name "modulateTexture".
constexpr MenuEntry kTextureQuality[] = {
    Toggle("No Interpolation", "modulateTexture", TextureQualityRadioCB,
           Is<&PluginInstance::TextureQuality, 0>)
        .Data(0),
    Toggle("Linear Interpolation", "modulateTexture", TextureQualityRadioCB,
           Is<&PluginInstance::TextureQuality, 1>)
        .Data(1),
    Toggle("MipMap", "modulateTexture", TextureQualityRadioCB,
           Is<&PluginInstance::TextureQuality, 2>)
        .Data(2),
};

// Here the user data equals the TextureMode value being tested, and it is what tells the rows
// apart, as they share one widget name.
constexpr MenuEntry kTextureMode[] = {
    Toggle("Modulate", "modulateTexture", TextureModeRadioCB, Is<&PluginInstance::TextureMode, 0>)
        .Data(0),
    Toggle("Decal", "modulateTexture", TextureModeRadioCB, Is<&PluginInstance::TextureMode, 1>)
        .Data(1),
    Toggle("Replace", "modulateTexture", TextureModeRadioCB, Is<&PluginInstance::TextureMode, 2>)
        .Data(2),
    Toggle("Diffuse", "modulateTexture", TextureModeRadioCB, Is<&PluginInstance::TextureMode, 3>)
        .Data(3),
};

// The Line Width and Point Width entries all carry the name "sphereHQ"; a width set exactly
// to the entry's pixels sets it (1.5 sets none).
template <float PluginInstance::*F, int V>
bool Width(P p) {
  // Comparing floats with == is exact here, since the small whole numbers in the tables are
  // represented without rounding.
  return p->*F == float(V);
}

// The pixel count stands three times in a row: in the label, in the test and as user data. A row
// where they differ would be marked for one width and hand another to the callback.
constexpr MenuEntry kLineWidth[] = {
    Toggle("1 pixel", "sphereHQ", LineWidthRadioCB, Width<&PluginInstance::LineWidth, 1>).Data(1),
    Toggle("2 pixel", "sphereHQ", LineWidthRadioCB, Width<&PluginInstance::LineWidth, 2>).Data(2),
    Toggle("3 pixel", "sphereHQ", LineWidthRadioCB, Width<&PluginInstance::LineWidth, 3>).Data(3),
    Toggle("4 pixel", "sphereHQ", LineWidthRadioCB, Width<&PluginInstance::LineWidth, 4>).Data(4),
    Toggle("5 pixel", "sphereHQ", LineWidthRadioCB, Width<&PluginInstance::LineWidth, 5>).Data(5),
};

constexpr MenuEntry kPointWidth[] = {
    Toggle("1 pixel", "sphereHQ", PointWidthRadioCB, Width<&PluginInstance::PointWidth, 1>).Data(1),
    Toggle("2 pixel", "sphereHQ", PointWidthRadioCB, Width<&PluginInstance::PointWidth, 2>).Data(2),
    Toggle("3 pixel", "sphereHQ", PointWidthRadioCB, Width<&PluginInstance::PointWidth, 3>).Data(3),
    Toggle("4 pixel", "sphereHQ", PointWidthRadioCB, Width<&PluginInstance::PointWidth, 4>).Data(4),
    Toggle("5 pixel", "sphereHQ", PointWidthRadioCB, Width<&PluginInstance::PointWidth, 5>).Data(5),
};

// These rows are gadgets, which have no X window of their own and are drawn by the menu. They
// still take XmNset and the value-changed callback like the widget toggles, so MakeEntry treats
// both alike.
constexpr MenuEntry kLineTransparency[] = {
    Toggle("Transparency orig.", "transp0", LineTransparencyRadioCB,
           Is<&PluginInstance::IlluminateLinesTransp, 0>)
        .Data(0)
        .Gadget(),
    Toggle("Transparency const.", "transp1", LineTransparencyRadioCB,
           Is<&PluginInstance::IlluminateLinesTransp, 1>)
        .Data(1)
        .Gadget(),
    Toggle("Transparency incr.", "transp2", LineTransparencyRadioCB,
           Is<&PluginInstance::IlluminateLinesTransp, 2>)
        .Data(2)
        .Gadget(),
    Toggle("Transparency decr.", "transp3", LineTransparencyRadioCB,
           Is<&PluginInstance::IlluminateLinesTransp, 3>)
        .Data(3)
        .Gadget(),
};

constexpr MenuEntry kInfo[] = {
    Push("About Transfer Status", "showTransferStatus", TransferStatus_CB),
    Push("About Render Status", "showRenderStatus", RenderStatus_CB),
    Push("About OpenGL Info", "showOpenGlInfo", OpenGlInfo_CB),
    Push("Show Configuration", "showConfig", QelConfig_CB),
    Cascade("Measurement", "measurePulldown", CreateMeasurePulldown),
    Separator(),
    Push("Show Infos & Logs", "showInfos", Info_CB),
};

constexpr MenuEntry kMeasure[] = {
    Push("Show Measurement", "showMeasure", QelMeasure_CB),
    Push("Reset Measurement", "resetMeasure", QelMeasureReset_CB),
    Push("Save Measurement", "saveMeasure", QelMeasureSave_CB),
};

Widget CreateSequencePulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kSequence, false);
}

}  // namespace

// ---- Builders --------------------------------------------------------------------------

Widget BuildPopupMenu(PluginInstance* This, Widget parent, const char* name,
                      std::span<const MenuEntry> rows) {
  // The null checks come before anything is destroyed, so a refused call leaves the present menu
  // whole. After them the old pulldowns go first: the new ones enter the same list, and a later
  // clean-up would destroy them too. The popup itself is not registered; if it cannot be made, the
  // old pulldowns are gone all the same.
  if (!This || !parent) return nullptr;
  DestroyMenuPulldowns(This);
  Arg args[MENU_ARGS];
  int n = MenuArgs(This, args);
  Widget popup = XmCreatePopupMenu(parent, const_cast<char*>(name), args, Cardinal(n));
  if (!popup) return nullptr;
  AddMenuEntries(This, popup, rows, args, n);
  return popup;
}

// The sequence row and the widget name of the credit line are the two parts a caller chooses. The
// rows keep the creditName pointer without copying the text, so it must live as long as the array;
// a string literal does.
std::array<MenuEntry, 12> PopupRows(MenuEntry sequence, const char* creditName) {
  return {
      Push("Quelmar " QEL_VERSION, "openQEL", QEL_CB),
      Separator(),
      Cascade("Pointer Mode", "pointerMode", CreatePointerModePulldown),
      Cascade("Views", "views", CreateViewsPulldown).StoredIn(ViewsField),
      Cascade("Time Sensor", "timeSensor", CreateTimeSensorPulldown)
          .If([](P p) { return p->MaxTimeSensor > 0; }),
      sequence,
      Cascade("Lights", "lights", CreateLightsPulldown).StoredIn(LightsField),
      Cascade("Presentation", "presentation", CreatePresentationPulldown),
      Cascade("Options", "options", CreateOptionsPulldown),
      Cascade("Info", "info", CreateInfoPulldown),
      Separator(),
      Push(QEL_CREDIT_LINE, creditName, KRB_CB),
  };
}

Widget CreatePopupMenu(PluginInstance* This, Widget parent) {
  // The rows hold functions and fixed texts, not state of an instance, so one static array serves
  // every instance. The tests run anew each time BuildPopupMenu goes through it.
  static const std::array<MenuEntry, 12> rows = PopupRows(kSceneSequence, "openKRB");
  return BuildPopupMenu(This, parent, "Quelmar Popup", rows);
}

// The builders from here on share one signature because a Cascade row holds them as function
// pointers. Their last argument chooses radio behaviour: true where the toggles are alternatives,
// as with the one Navigation value here, and false where they are independent or stand beside
// other commands.
Widget CreatePointerModePulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kPointerMode, true);
}
Widget CreateViewsPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kViews, false);
}
Widget CreateTimeSensorPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kTimeSensor, false);
}
Widget CreateLightsPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kLights, false);
}
Widget CreatePresentationPulldown(PluginInstance* This, Arg* args, int n) {
  // Radio behaviour affects only the toggles, so the separators and the New Web Browser button can
  // share the pulldown.
  return BuildPulldown(This, args, n, kPresentation, true);
}
Widget CreateOptionsPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kOptions, false);
}
Widget CreateFillStylePulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kFillStyle, true);
}
Widget CreateOptimizationPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kOptimization, false);
}
Widget CreateQualityPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kQuality, false);
}
Widget CreateAntialiasingPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kAntialiasing, true);
}
Widget CreateSphereRenderingPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kSphereRendering, true);
}
Widget CreateTextureQualityPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kTextureQuality, true);
}
Widget CreateTextureModePulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kTextureMode, true);
}
Widget CreateLineWidthPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kLineWidth, true);
}
Widget CreatePointWidthPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kPointWidth, true);
}
Widget CreateLineTransparencyPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kLineTransparency, true);
}
Widget CreateInfoPulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kInfo, false);
}
Widget CreateMeasurePulldown(PluginInstance* This, Arg* args, int n) {
  return BuildPulldown(This, args, n, kMeasure, false);
}

// One radio entry per camera, 1 to MaxCamera (at most 5000): the camera's name as label and
// widget name ("???" and an empty name without one), its number as user data. The names are
// the document's texts as the scene engine sees them; they are never used as a lookup path.
Widget CreateCameraNamesPulldown(PluginInstance* This, Arg* args, int n) {
  // The pulldown is made first, so a failure costs no row building; the null result makes the
  // OnlyWithSubmenu row in kViews drop out.
  Widget p = NewPulldown(This, args, n, true);
  if (!p) return nullptr;
  const int count = CameraLimit(This);
  std::vector<MenuEntry> rows;
  rows.reserve(size_t(count));
  // Cameras are numbered from 1, so index 0 is skipped and i serves as array index, user data and
  // value to compare with This->Camera.
  for (int i = 1; i <= count; i++) {
    // The rows only borrow the name. Xt and Motif make their own copies when AddMenuEntries
    // creates the widgets, so the pointer need not stay valid after this call.
    const char* name = This->Cameras[i].name;
    MenuEntry e = Toggle(name ? name : "???", name ? name : "", CameraRadioCB).Data(i);
    // A set function receives only the instance and could not know its row's number, so the mark
    // is worked out here. With Camera 3 and five cameras the third row is marked; a Camera outside
    // 1 to count marks none.
    e.initially = This->Camera == i;
    rows.push_back(e);
  }
  AddMenuEntries(This, p, rows, args, n);
  return p;
}
