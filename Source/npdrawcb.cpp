// Record callbacks, the redraw and animation timers, and the release hook that drops the
// engine's references into a scene buffer.
#include "npdrawcb.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include <GL/gl.h>

#include "GLquat.h"
#include "npdraw.h"
#include "npdrawanno.h"
#include "nplight.h"
#include "npmaterial.h"
#include "npmeasure.h"
#include "npqel.h"
#include "nptexture.h"
#include "npview.h"

// ---- Record callbacks ----------------------------------------------------------------

// The Header record is the base of the byte offsets of TimeSensor and Interpolator records.
void cbHeader(WNDPROP* WndProp, RecordHeader* head, int32_t*, int) {
  if (WndProp) WndProp->Head = reinterpret_cast<char*>(head);
}

// Records that execute nothing: a texture without parameters, the end of a streamed frame,
// the stream's frame count, tensor fields, and interpolators (they act through the time
// sensors).
void cbTexture2(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbEnd(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbSteering(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbTensorField(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbInterpolator(WNDPROP*, RecordHeader*, int32_t*, int) {}

// Minimal bodies until the shapes, texts, state records, cameras and time sensors are
// built.
void cbAsciiText(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbCone(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbCube(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbCylinder(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbLineSet(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbPointSet(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbSphere(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbTexture2Matrix(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbCamera(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbBillboard(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbTransform(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbTimeSensor(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbElevationGrid(WNDPROP*, RecordHeader*, int32_t*, int) {}

// An Info record names the next cameras (topology 1), carries a text line (2), opens or
// closes a hyperlink anchor (3), names a texture (4) or sets the background colour. Its
// strings are read in place and must end inside the payload.
void cbInfo(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !head) return;
  PayloadView v(ml, n);
  if (head->topology == 4) {
    if (const char* name = v.text(0)) InfoTextureName(WndProp, name);
    return;
  }
  // Camera names, text lines, anchors and the background colour: minimal until built.
}

// The Material record sets the material of the geometry that follows. The pass filter reads
// the diffuse alpha of CurrentMaterial, so it is taken also while the texture material of
// texture mode 3 stays in force.
void cbMaterial(WNDPROP* WndProp, RecordHeader*, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !WndProp->This->ChangeMaterial) return;
  if (!ml || n < QEL_MATERIAL_WORDS) return;
  ChangeColorMaterial(WndProp, 0, 0);
  WndProp->CurrentMaterial = reinterpret_cast<float*>(ml);
  if (WndProp->CurrentTexturing && WndProp->This->TextureMode == 3) return;
  ApplyMaterial(WndProp->CurrentMaterial);
}

// The ProjectionMatrix record replaces the model matrix of the previous one: it returns to
// the model view that InitView pushed for the pass. The Billboard record calls it with no
// matrix.
void cbProjectionMatrix(WNDPROP* WndProp, RecordHeader*, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This) return;
  PluginInstance* This = WndProp->This;
  if (!This->ChangeMatrix || This->InterpolatorTransform) return;
  if (ml && n < 16) return;
  glPopMatrix();
  glPushMatrix();
  bool billboard = WndProp->Billboard.active && WndProp->Billboard.matrix;
  if (billboard) {
    float b[16];
    memcpy(b, WndProp->Billboard.matrix, sizeof b);
    glMultMatrixf(b);
  }
  if (ml) {
    // A label linked to the object follows its own navigation inside the object's frame.
    int t = qelxLinkToPrimary;
    if (t > 0 && t < QEL_TOOL_SLOTS) {
      const TranslationRecord& tr = This->Translation.Object[t];
      glTranslatef(tr.x, tr.y, tr.z);
      glMultMatrixf(&This->Rotation.Object[t].mat[0][0]);
      float s = This->Scale.Object[t].value;
      glScalef(s, s, s);
    }
    WndProp->CurrentMatrix = reinterpret_cast<float*>(ml);
    float m[16];
    memcpy(m, ml, sizeof m);
    glMultMatrixf(m);
  }
  if (billboard) TransformBillboard(WndProp);
}

// A Light record switches scene light `bindings` on; one whose number names no OpenGL light
// (0, or beyond the lights OpenGL offers) does nothing.
void cbLight(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !head || !WndProp->This->SceneLight) return;
  if (!ml || n < QEL_LIGHT_WORDS) return;
  const PluginInstance* This = WndProp->This;
  int light = SceneLightIndex(This->HeadLight, head->bindings, MaxGLLights());
  if (light < 0) return;
  WndProp->MaxLight = std::max(WndProp->MaxLight, int(head->bindings));
  glEnable(GLenum(GL_LIGHT0 + light));
  float words[QEL_LIGHT_WORDS];
  memcpy(words, ml, sizeof words);
  SetSceneLight(This, light, head->topology, words);
}

// A MaxLight record switches the scene lights above `topology` off again.
void cbMaxLight(WNDPROP* WndProp, RecordHeader* head, int32_t*, int) {
  if (!WndProp || !WndProp->This || !head || !WndProp->This->SceneLight) return;
  int lights = MaxGLLights();
  for (int number = head->topology + 1; number <= WndProp->MaxLight; number++) {
    int light = SceneLightIndex(WndProp->This->HeadLight, number, lights);
    if (light >= 0) glDisable(GLenum(GL_LIGHT0 + light));
  }
  WndProp->MaxLight = head->topology;
}

// ---- Timers ----------------------------------------------------------------------------

namespace {

// The instance of a timer callback, or null when the callback must not act.
PluginInstance* TimerInstance(XtPointer client, XtIntervalId* id) {
  if (!client || !id || !*id) return nullptr;
  return static_cast<PluginInstance*>(client);
}

// The current tool, or -1 when Object lies outside the pose tables.
int CurrentTool(const PluginInstance* This) {
  return This->Object >= 0 && This->Object < QEL_TOOL_SLOTS ? This->Object : -1;
}

// Arms a timeout whose id goes to `field`, only while the field is 0 (nothing pending), so
// an id is never overwritten and removing the field's id always removes the timeout.
void ArmTimeout(PluginInstance* This, XtIntervalId& field, int delay, XtTimerCallbackProc proc) {
  if (!This->appContext || field) return;
  field = XtAppAddTimeOut(This->appContext, (unsigned long)std::max(delay, 0), proc, This);
}

// The step increment is applied once more; the next redraw sends the new rotation.
void ApplyRotationStep(RotationRecord& r) {
  add_quats(r.quat.last, r.quat.current, r.quat.current);
  build_rotmatrix(r.mat, r.quat.current);
  r.update = 1;
}

// One step of a spin of the rotation records that `rows` picks: the callback's timer field
// is cleared, the current tool's record steps on, and a redraw is requested.
template <class Rows>
void SpinStep(XtPointer client, XtIntervalId* id, XtIntervalId PluginInstance::*timer,
              Rows rows) {
  PluginInstance* This = TimerInstance(client, id);
  if (!This) return;
  This->*timer = 0;
  int nr = CurrentTool(This);
  if (nr >= 0) ApplyRotationStep(rows(This)[nr]);
  Redraw(This->WndProp);
}

}  // namespace

void RedrawIncremental(WNDPROP* WndProp, int delay) {
  if (!WndProp || !WndProp->This) return;
  ArmTimeout(WndProp->This, WndProp->This->DelayedRedrawTimer, delay, DelayedRedraw);
}

void DelayedRedraw(XtPointer client, XtIntervalId* id) {
  PluginInstance* This = TimerInstance(client, id);
  if (!This) return;
  WNDPROP* wp = This->WndProp;
  int nr = CurrentTool(This);
  if (nr >= 0) {
    auto send = [&](int& update, void (*sender)(WNDPROP*, int)) {
      if (!update) return;
      sender(wp, nr);
      update = 0;
    };
    send(This->Rotation.Object[nr].update, SetQuatObjectRemote);
    send(This->Rotation.Camera[nr].update, SetQuatCameraRemote);
    send(This->Rotation.Focal[nr].update, SetQuatFocalRemote);
    send(This->Translation.Object[nr].update, SetTranslationRemote);
    send(This->Scale.Object[nr].update, SetScaleRemote);
  }
  This->DelayedRedrawTimer = 0;
  if (!wp || !wp->display || !wp->window) return;
  AddMeasure(This, MD_UPDATE, 0);
  Paint(wp);
}

void SwapScenesTCB(XtPointer client, XtIntervalId* id) {
  PluginInstance* This = TimerInstance(client, id);
  if (!This) return;
  This->DelayedSwapScenesTimer = 0;
  SwapScenes(This);
}

void AnimateObject(XtPointer client, XtIntervalId* id) {
  SpinStep(client, id, &PluginInstance::AnimateObjectTimer,
           [](PluginInstance* p) { return p->Rotation.Object; });
}

void AnimateCamera(XtPointer client, XtIntervalId* id) {
  SpinStep(client, id, &PluginInstance::AnimateCameraTimer,
           [](PluginInstance* p) { return p->Rotation.Camera; });
}

void AnimateFocal(XtPointer client, XtIntervalId* id) {
  SpinStep(client, id, &PluginInstance::AnimateFocalTimer,
           [](PluginInstance* p) { return p->Rotation.Focal; });
}

void AnimateWalk(XtPointer client, XtIntervalId* id) {
  PluginInstance* This = TimerInstance(client, id);
  if (!This) return;
  This->AnimateWalkTimer = 0;
  int nr = CurrentTool(This);
  if (nr >= 0) {
    RotationRecord& w = This->Rotation.Camera[nr];
    ApplyRotationStep(w);  // the walk's yaw step
    This->Rotation.SaveCamera = w;
    // Along the camera's depth axis, by a step that grows with the vertical drag and with
    // the time of the last frame.
    float renderTime = This->WndProp ? This->WndProp->RenderTime : 0.0f;
    float step = This->Mouse.Move.y * (renderTime + 0.1f) * 10.0f;
    TranslationRecord& t = This->Translation.Object[nr];
    t.x += w.mat[0][2] * step;
    t.y += w.mat[1][2] * step;
    t.z += w.mat[2][2] * step;
    t.update = 1;
  }
  Redraw(This->WndProp);
}

void RearmAnimationTimers(PluginInstance* This) {
  if (!This) return;
  if (This->AnimateObject) ArmTimeout(This, This->AnimateObjectTimer, 1, AnimateObject);
  if (This->AnimateCamera) ArmTimeout(This, This->AnimateCameraTimer, 1, AnimateCamera);
  if (This->AnimateFocal) ArmTimeout(This, This->AnimateFocalTimer, 1, AnimateFocal);
  if (This->AnimateWalk) ArmTimeout(This, This->AnimateWalkTimer, 1, AnimateWalk);
}

// ---- Resume points and the release hook -------------------------------------------------

namespace {

template <class F>
void ForEachTarget(PluginInstance* This, F f) {
  f(This->Inline);
  f(This->fullScreen);
  for (WNDPROP& p : This->multiPipe) f(p);
}

// A range [start, start + size) of a buffer, compared as addresses.
struct Range {
  uintptr_t lo, hi;
  bool holds(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    return p && a >= lo && a < hi;
  }
  // Resume points may stand at the end of the data.
  bool holdsOrEnds(const void* p) const {
    return holds(p) || (p && reinterpret_cast<uintptr_t>(p) == hi);
  }
};

void DropTargetReferences(WNDPROP& w, const Range& r) {
  if (r.holds(w.asciiText)) w.asciiText = nullptr;
  for (char*& line : w.appendText)
    if (r.holds(line)) line = nullptr;
  if (r.holds(w.cameraName)) w.cameraName = nullptr;
  if (r.holds(w.Billboard.axis) || r.holds(w.Billboard.matrix)) {
    w.Billboard.active = 0;
    w.Billboard.axis = w.Billboard.matrix = nullptr;
  }
  if (r.holds(w.TextureMatrix)) w.TextureMatrix = nullptr;
  if (r.holds(w.CurrentMaterial)) w.CurrentMaterial = nullptr;
  if (r.holds(w.CurrentMatrix)) w.CurrentMatrix = nullptr;
  if (r.holds(w.Head)) w.Head = nullptr;
  // Segments of illuminated lines point into the record being drawn; the list is refilled
  // by every record.
  w.IlluminateLines.nr = 0;
  for (char*& p : w.resume)
    if (r.holdsOrEnds(p)) p = nullptr;
}

}  // namespace

void ClearResumePoints(PluginInstance* This, int scene) {
  if (!This || scene >= QEL_SCENES) return;
  ForEachTarget(This, [scene](WNDPROP& w) {
    if (scene < 0) {
      for (char*& p : w.resume) p = nullptr;
    } else {
      w.resume[scene] = nullptr;
    }
  });
}

void ReleaseSceneReferences(PluginInstance* This, const char* start, size_t size) {
  if (!This || !start) return;
  auto lo = reinterpret_cast<uintptr_t>(start);
  Range r{lo, lo + size};

  int cameras = std::clamp(This->MaxCamera, 0, QEL_MAX_CAMERAS);
  for (int i = 1; i <= cameras; i++) {
    CameraEntry& c = This->Cameras[i];
    if (r.holds(c.name) || r.holds(c.perspective) || r.holds(c.Orient) || r.holds(c.Position) ||
        r.holds(c.focalDistance) || r.holds(c.height))
      c = CameraEntry{};
  }
  for (AnchorEntry& a : This->Anchors)
    if (r.holds(a.url) || r.holds(a.target)) a = AnchorEntry{};
  // A dropped sensor is registered again by the next walk of its record; the highest
  // number still registered decides which numbers may be taken.
  int maxSensor = 0;
  for (int i = 0; i < QEL_MAX_TIMESENSORS; i++) {
    TimeSensorEntry& t = This->TimeSensor[i];
    if (r.holds(t.head) || r.holds(t.forwards)) t = TimeSensorEntry{};
    if (t.head || t.forwards) maxSensor = i + 1;
  }
  This->MaxTimeSensor = std::min(This->MaxTimeSensor, maxSensor);
  ForEachTarget(This, [&r](WNDPROP& w) { DropTargetReferences(w, r); });
}
