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
// translation or scale to the peers) and the sequence swap.
void SetQuatObjectRemote(WNDPROP* pWndProp, int nr);
void SetQuatCameraRemote(WNDPROP* pWndProp, int nr);
void SetQuatFocalRemote(WNDPROP* pWndProp, int nr);
void SetTranslationRemote(WNDPROP* pWndProp, int nr);
void SetScaleRemote(WNDPROP* pWndProp, int nr);
void SwapScenes(PluginInstance* This);

// Per-target resume points of the walk. ResumePoint gives the active target's for `scene`
// (null: the next walk starts at the first record); ClearResumePoints clears that scene's
// resume point in every target of the instance (scene -1: every scene).
char* ResumePoint(PluginInstance* This, int scene);
void ClearResumePoints(PluginInstance* This, int scene);

// The release hook: whoever releases, replaces, moves or swaps a scene buffer calls it with
// the buffer's old range before the memory goes. It drops every engine reference into that
// range: cameras, anchors, texts, texture names, time sensors, billboard, texture and
// current matrices, the current material, the Header base and the per-target resume points.
// The next walk registers what it needs again.
void ReleaseSceneReferences(PluginInstance* This, const char* start, size_t size);

#endif
