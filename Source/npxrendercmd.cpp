// Commands of the rendering entries of the popup menu's Options pulldown and its
// sub-pulldowns. Each stores the user's choice in the instance (the two vertex-array switches
// in qelGlobal, so every instance of the process draws with the new choice from its next
// frame) and redraws the active target; none is sent to the cooperation peers. The engine
// reads the fields when it draws.
#include <iterator>

#include <GL/gl.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "npdraw.h"
#include "nplight.h"
#include "npxmenu.h"
#include "npxwin.h"
#include "symqel.h"

namespace {

// The instance of a report with its new toggle state; null without instance or report.
PluginInstance* Reporting(XtPointer client, XtPointer call, int* set) {
  auto* This = static_cast<PluginInstance*>(client);
  auto* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
  if (!This || !cbs) return nullptr;
  *set = cbs->set ? 1 : 0;
  return This;
}

// The instance of a radio entry that became set, with the entry's user data; null for the
// report of the entry that became unset.
PluginInstance* Chosen(Widget w, XtPointer client, XtPointer call, int* data) {
  int set = 0;
  PluginInstance* This = Reporting(client, call, &set);
  if (!This || !set) return nullptr;
  *data = EntryData(w);
  return This;
}

using Field = int& (*)(PluginInstance* This);
using Step = void (*)(PluginInstance* This);

// Toggles: store the new state, the extra step where there is one, redraw.
void StoreSwitch(XtPointer client, XtPointer call, Field field, Step then = nullptr) {
  int set = 0;
  PluginInstance* This = Reporting(client, call, &set);
  if (!This) return;
  field(This) = set;
  if (then) then(This);
  Redraw(This->WndProp);
}

// Radio entries: the chosen entry's user data goes into the field, then a redraw.
void StoreChoice(Widget w, XtPointer client, XtPointer call, void (*store)(PluginInstance*, int)) {
  int v = 0;
  PluginInstance* This = Chosen(w, client, call, &v);
  if (!This) return;
  store(This, v);
  Redraw(This->WndProp);
}

// Sphere Rendering entries 0 to 7: the shape, and the quality where it changes (-1 keeps it).
struct SphereChoice {
  int rendering, quality;
};
constexpr SphereChoice kSphereChoices[] = {
    {0, 1}, {0, 0}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1},
};

void FillStyle(XtPointer client, XtPointer call, GLenum mode) {
  int set = 0;
  PluginInstance* This = Reporting(client, call, &set);
  if (!This) return;
  if (set) This->PolygonMode = int(mode);
  // Both reports of a change redraw; the redraw request paints once.
  Redraw(This->WndProp);
}

}  // namespace

// Each toggle below stores into the field named by expr, an expression of the instance p.
#define QEL_SWITCH(name, expr)                                                 \
  void name(Widget, XtPointer client, XtPointer call) {                        \
    StoreSwitch(client, call, [](PluginInstance* p) -> int& { return expr; }); \
  }
QEL_SWITCH(RenderingActiveToggleCB, p->RenderingActive)
QEL_SWITCH(RenderingOptimizationToggleCB, p->RenderingOptimization)
QEL_SWITCH(DisplayListToggleCB, p->DisplayList)
QEL_SWITCH(SphereCullingToggleCB, p->Sphere.Culling)
QEL_SWITCH(CullFrontfaceToggleCB, p->CullFrontface)
QEL_SWITCH(CCWFrontfaceToggleCB, p->CCWFrontFace)
QEL_SWITCH(TexturingToggleCB, p->Texturing)
QEL_SWITCH(ConeHQToggleCB, p->Cone.Quality)
QEL_SWITCH(CylinderHQToggleCB, p->Cylinder.Quality)
QEL_SWITCH(DiskHQToggleCB, p->Disk.Quality)
QEL_SWITCH(SphereHQToggleCB, p->Sphere.Quality)
QEL_SWITCH(SortTransparencyToggleCB, p->SortTransparency)
QEL_SWITCH(TransparencyToggleCB, p->Transparency)
QEL_SWITCH(NormalizeToggleCB, p->Normalize)
QEL_SWITCH(TwoSideToggleCB, p->TwoSide)
QEL_SWITCH(ChangeMaterialToggleCB, p->ChangeMaterial)
QEL_SWITCH(ChangeMatrixToggleCB, p->ChangeMatrix)
QEL_SWITCH(LineHaloToggleCB, p->HaloedLines)
#undef QEL_SWITCH

// The vertex-array switches hold for every instance of the process.
void UseOpenglVertexArrayToggleCB(Widget, XtPointer client, XtPointer call) {
  StoreSwitch(client, call, [](PluginInstance*) -> int& { return qelGlobal.OpenglVertexArray; });
}
void UseExtVertexArrayToggleCB(Widget, XtPointer client, XtPointer call) {
  StoreSwitch(client, call, [](PluginInstance*) -> int& { return qelGlobal.ExtVertexArray; });
}

// General culling switches sphere culling along.
void CullingToggleCB(Widget, XtPointer client, XtPointer call) {
  StoreSwitch(
      client, call, [](PluginInstance* p) -> int& { return p->Culling; },
      [](PluginInstance* p) { p->Sphere.Culling = p->Culling; });
}
void LineIlluminateToggleCB(Widget, XtPointer client, XtPointer call) {
  StoreSwitch(
      client, call, [](PluginInstance* p) -> int& { return p->IlluminateLines; },
      UpdateIlluminationTextures);
}
void LineIlluminateSpecularToggleCB(Widget, XtPointer client, XtPointer call) {
  StoreSwitch(
      client, call, [](PluginInstance* p) -> int& { return p->IlluminateLinesSpecular; },
      UpdateIlluminationTextures);
}

void LineWidthToggleCB(Widget, XtPointer client, XtPointer call) {
  int set = 0;
  PluginInstance* This = Reporting(client, call, &set);
  if (!This) return;
  This->LineWidth = set ? 2.0f : 1.0f;
  Redraw(This->WndProp);
}

void LineWidthRadioCB(Widget w, XtPointer client, XtPointer call) {
  StoreChoice(w, client, call, [](PluginInstance* p, int v) { p->LineWidth = float(v); });
}
void PointWidthRadioCB(Widget w, XtPointer client, XtPointer call) {
  StoreChoice(w, client, call, [](PluginInstance* p, int v) { p->PointWidth = float(v); });
}
void TextureQualityRadioCB(Widget w, XtPointer client, XtPointer call) {
  StoreChoice(w, client, call, [](PluginInstance* p, int v) { p->TextureQuality = v; });
}
void TextureModeRadioCB(Widget w, XtPointer client, XtPointer call) {
  StoreChoice(w, client, call, [](PluginInstance* p, int v) { p->TextureMode = v; });
}
void LineTransparencyRadioCB(Widget w, XtPointer client, XtPointer call) {
  StoreChoice(w, client, call, [](PluginInstance* p, int v) { p->IlluminateLinesTransp = v; });
}
// A value outside the table changes nothing but still redraws.
void SphereRenderingRadioCB(Widget w, XtPointer client, XtPointer call) {
  StoreChoice(w, client, call, [](PluginInstance* p, int v) {
    if (v < 0 || v >= int(std::size(kSphereChoices))) return;
    p->Sphere.Rendering = kSphereChoices[v].rendering;
    if (kSphereChoices[v].quality >= 0) p->Sphere.Quality = kSphereChoices[v].quality;
  });
}

void FillStyle1CB(Widget, XtPointer client, XtPointer call) { FillStyle(client, call, GL_FILL); }
void FillStyle2CB(Widget, XtPointer client, XtPointer call) { FillStyle(client, call, GL_LINE); }
void FillStyle3CB(Widget, XtPointer client, XtPointer call) { FillStyle(client, call, GL_POINT); }

// Multisampling (the process's method 1): the toggle switches it. Accumulation: the chosen
// entry's samples, "None" (0) switching antialiasing off with one sample.
void AntialiasingToggleCB(Widget w, XtPointer client, XtPointer call) {
  int set = 0;
  PluginInstance* This = Reporting(client, call, &set);
  if (!This) return;
  if (qelGlobal.antiAliasing == 1) {
    This->AntiAliasing = set;
  } else {
    if (!set) return;
    This->AntiAliasingSamples = EntryData(w);
    if (This->AntiAliasingSamples == 0) {
      This->AntiAliasing = 0;
      This->AntiAliasingSamples = 1;
    } else {
      This->AntiAliasing = 2;
    }
  }
  Redraw(This->WndProp);
}
