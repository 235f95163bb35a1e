// Record callbacks of the scene engine, the redraw and animation timers, the per-target
// resume points of the walk and the release hook for scene buffers.
#ifndef QEL_NPDRAWCB_H
#define QEL_NPDRAWCB_H

#include <stddef.h>
#include <stdint.h>

#include <X11/Intrinsic.h>

#include "symqel.h"

struct WNDPROP;
struct PluginInstance;
struct textattrtype;

// Record callbacks, one per record type (see qelxCb). Arguments: the target, the record's
// header, its payload words in host order (possibly misaligned: read them through
// PayloadView) and the number of payload words.
void cbHeader(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbAsciiText(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbCone(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbCube(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbCylinder(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbFaceSet(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbLineSet(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbPointSet(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbSphere(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbInfo(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbMaterial(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbProjectionMatrix(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbTexture2(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbTexture2Matrix(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbCamera(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbLight(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbMaxLight(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbEnd(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbBillboard(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbTransform(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbInterpolator(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbTimeSensor(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbSteering(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbElevationGrid(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
void cbTensorField(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);

// Payload words of a Camera record and of a Billboard record that switches billboarding on.
constexpr int QEL_CAMERA_WORDS = 9;
constexpr int QEL_BILLBOARD_WORDS = 19;

// How vertex k of a line set of `count` vertices goes into its block of vertex pairs
// (topology 6 separate lines, 7 a strip, 8 a loop): first, for strips and loops, once as
// the end of the segment before it (`repeat`); then, when `send`, as the start of its
// own segment, which runs to vertex `next` (-1: it starts none; the tangent of line
// illumination points there); a loop's last vertex is followed by vertex 0 again
// (`closesLoop`). Strips and loops of fewer than two vertices, and the last vertex of
// separate lines of an odd count, send nothing.
struct LineStep {
  bool repeat, send, closesLoop;
  int64_t next;
};
LineStep LineStepOf(int topology, size_t count, size_t k);

// The fields of a Transform start record, and the defaults of those it lacks.
struct TransformFields {
  float translation[3];
  float rotation[4];  // axis, angle in radians
  float scale[3];
  float scaleOrientation[4];
  float centre[3];
};
// The fields whose bits are set in mask (bit 0 translation, 1 rotation, 2 scale, 3 scale
// orientation, 4 centre), packed in that order; a field whose words do not all lie in the
// payload keeps its default.
TransformFields ReadTransform(const PayloadView& v, int mask);
// translation · centre · rotation · scale orientation · scale · inverse scale orientation ·
// inverse centre, column-major.
void TransformMatrix(const TransformFields& f, float out[16]);

// The text attributes with which AsciiText records draw, once per process.
extern textattrtype TextAttr;

// Line illumination around the drawing of line sets and sphere-set polylines (npspheres.cpp).
// IlluminationBegin binds the diffuse lookup texture of illuminated lines, turns 2-D
// texturing on and loads the texture matrix that makes a tangent sent as texture coordinate
// look the texture up; it sets the target's sort axis IlluminateLines.dir. IlluminationEnd
// puts the texture state, the texture matrix and the scene's texture binding back.
void IlluminationBegin(WNDPROP* WndProp);
void IlluminationEnd(WNDPROP* WndProp);
// qsort orderings of _SegmentList entries by the x, y or z of their start vertex.
int SegmentCompareX(const void* a, const void* b);
int SegmentCompareY(const void* a, const void* b);
int SegmentCompareZ(const void* a, const void* b);

// Helpers of the geometry callbacks. Drawing: geometry draws nothing without an instance or
// while rendering is switched off. AddPrimitives counts what a record drew. UseColourMaterial
// lets colours drive the emission or ambient and diffuse (on) or nothing (off).
// SetEmissionLook gives points and lines their unlit look: no ambient, diffuse or specular
// reflection and the emission brightened by the diffuse colour, the alphas the current
// material's; the emission becomes the current colour.
bool Drawing(const WNDPROP* WndProp);
void AddPrimitives(WNDPROP* WndProp, int64_t n);
void UseColourMaterial(WNDPROP* WndProp, bool on, bool emission);
void SetEmissionLook(const WNDPROP* WndProp);

// A walk of the target that starts at the first record: no billboard in force, an empty
// Transform save stack and no text lines; a walk of the scenes (not of a tool) also numbers
// its cameras from 1 again. A progressive continuation keeps all of it.
void BeginWalk(WNDPROP* WndProp, bool scenes);
// The walk context of every target of a new instance: as a walk begins, and the identity as
// the texture matrix.
void StartWalkContexts(PluginInstance* This);

// One step of camera replay, as the Next Camera command takes it: the peers are told (the
// next flight step while interpolation is on, else the next camera), then the step is
// taken.
void NextCameraStep(PluginInstance* This);

// Timers. RedrawIncremental arms the instance's one redraw timeout (delay in ms) unless one
// is pending; the others are Xt timer callbacks with the instance as client data.
void RedrawIncremental(WNDPROP* WndProp, int delay);
void DelayedRedraw(XtPointer client, XtIntervalId* id);
void SwapScenesTCB(XtPointer client, XtIntervalId* id);
void AnimateObject(XtPointer client, XtIntervalId* id);
void AnimateCamera(XtPointer client, XtIntervalId* id);
void AnimateFocal(XtPointer client, XtIntervalId* id);
void AnimateWalk(XtPointer client, XtIntervalId* id);
// After a painted frame: arms the 1 ms step of every running spin and of walking, each only
// while its timer field is 0, so a pending timeout is never overwritten.
void RearmAnimationTimers(PluginInstance* This);

// Called by the timers: the pose senders of the cooperation link (tool nr's rotation,
// translation or scale to the peers). The sequence swap is in npsequence.h.
void SetQuatObjectRemote(WNDPROP* pWndProp, int nr);
void SetQuatCameraRemote(WNDPROP* pWndProp, int nr);
void SetQuatFocalRemote(WNDPROP* pWndProp, int nr);
void SetTranslationRemote(WNDPROP* pWndProp, int nr);
void SetScaleRemote(WNDPROP* pWndProp, int nr);

// Per-target resume points of the walk. ResumePoint gives the active target's for `scene`
// (null: the next walk starts at the first record); ClearResumePoints clears that scene's
// resume point in every target of the instance (scene -1: every scene).
char* ResumePoint(PluginInstance* This, int scene);
void ClearResumePoints(PluginInstance* This, int scene);

// The release hook: whoever releases, replaces, moves or swaps a scene buffer calls it with
// the buffer's old range before the memory goes. It drops every engine reference into that
// range: cameras, anchors, texts, camera names, texture names, time sensors, the current
// matrix and material, the Header base and the per-target resume points. (Billboard and
// texture matrices are copies and stay.) The next walk registers what it needs again.
void ReleaseSceneReferences(PluginInstance* This, const char* start, size_t size);

#endif
