// Sequences of a scene document: frame requests, the swap of arrived frames and the camera
// that follows the sequence.
// Writes nr and pending of the sequence entries, CurrentScene, PlaySequence (at the end of
// replay), SwapScenesRedraw, and moves a back buffer (list1[k]) into its displayed buffer
// (list[k]). The intake fills the back buffers and clears pending when a frame's stream ends.
// A request forms its URL first, through the one template expander: a frame that gives no
// URL is not requested and nothing changes.
#include "npsequence.h"

#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "critsect.h"
#include "npcamera.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "qeltemplate.h"
#include "symqel.h"
#include "tools.h"

namespace {

FrameListener frameListener = nullptr;

constexpr const char* kStreamingType = "application/x-quelmars";
constexpr size_t kUrlSize = 512;  // a requested URL and its NUL

// A streaming-script instance's scene buffers belong to its stream session.
bool Streaming(const PluginInstance* This) {
  return This->pluginType && !strcmp(This->pluginType, kStreamingType);
}

// Scene buffers in use: entry 0 is the document, 1 .. count - 1 the sequence entries.
int EntryCount(const PluginInstance* This) { return std::clamp(This->SceneCount, 0, QEL_SCENES); }

bool HasTemplate(const SceneBuffer& e) { return e.szTemplate && e.szTemplate[0]; }

// The number before v, without leaving the int range.
int Before(int v) { return v > INT_MIN ? v - 1 : v; }

// A frame is on its way: requested and not arrived, or arrived and waiting for its swap.
bool FrameInFlight(const PluginInstance* This) {
  if (This->DelayedSwapScenesTimer) return true;
  for (int k = 1; k < EntryCount(This); k++)
    if (This->list[k].pending) return true;
  return false;
}

// The frame an entry requested last. After its last frame a looping entry's number already
// stands before its first one, so that the next request starts it again.
int RequestedFrame(const SceneBuffer& e) { return e.nr < e.from ? e.to : e.nr; }

// One "Quelmar: " line on standard error and on the browser's status line.
void Say(PluginInstance* This, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Say(PluginInstance* This, const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  fprintf(stderr, "%s\n", line);
  NPN_Status(This->instance, line);
}

// The tail of every request: frame f of entry k, its URL on the status line when `status`.
// False when the template gives no URL for f; nothing has changed then.
bool RequestFrame(PluginInstance* This, int k, int f, bool status) {
  SceneBuffer& e = This->list[k];
  char url[kUrlSize];
  if (ExpandTemplate(url, sizeof url, e.szTemplate, f) < 0) {
    Say(This, "Quelmar: sequence \"%.200s\": frame %d gives no URL of at most %zu characters; "
              "not requested", e.szTemplate, f, kUrlSize - 1);
    return false;
  }
  e.nr = f;
  if (status) NPN_Status(This->instance, url);
  e.pending = 1;
  This->CurrentScene = k;
  if (frameListener) frameListener(This);
  if (NPN_GetURL(This->instance, url, nullptr) != NPERR_NO_ERROR) {
    // No stream will come for it: the next request must not wait for one.
    e.pending = 0;
    Say(This, "Quelmar: %s: the browser did not take the request for the frame", url);
  }
  return true;
}

// Every entry's number set before its first (first) or its last frame, then the next frame.
void StartFrom(PluginInstance* This, bool last) {
  if (!This || Streaming(This) || FrameInFlight(This)) return;
  for (int k = 1; k < EntryCount(This); k++) {
    SceneBuffer& e = This->list[k];
    e.nr = Before(last ? e.to : e.from);
  }
  SequenceNextFrame(This);
}

// A buffer that a frame's stream has filled and finished.
bool Arrived(const SceneBuffer& b) { return b.start && b.size > 0 && b.stream == 0; }

// Moves entry k's arrived frame from its back buffer into its displayed buffer; the frame
// shown before is dropped from the engine and freed.
void ShowArrivedFrame(PluginInstance* This, int k) {
  SceneBuffer& back = This->list1[k];
  SceneBuffer& shown = This->list[k];
  if (shown.start) {
    ReleaseSceneReferences(This, shown.start, size_t(std::max(shown.allocated, 0)));
    MapFree(shown.start, size_t(std::max(shown.allocated, 0)), 0);
  }
  shown.start = back.start;
  shown.allocated = back.allocated;
  shown.size = back.size;
  shown.converted = back.converted;
  back.start = back.current = nullptr;
  back.allocated = back.size = back.converted = 0;
}

// The camera in step with entry 1: its position in its frame range picks a camera from
// CameraSyncFrom to CameraSyncTo, or, with interpolation, a flight step between them. While
// no range is set (both 0; no parameter sets one) the range is the scene's cameras.
// False when synchronisation does not apply.
bool SynchronizeCamera(PluginInstance* This) {
  if (!This->SynchronizeCameras || EntryCount(This) < 2) return false;
  const bool unset = This->CameraSyncFrom == 0 && This->CameraSyncTo == 0;
  const int from = unset ? 1 : This->CameraSyncFrom;
  const int to = unset ? CameraLimit(This) : This->CameraSyncTo;
  const SceneBuffer& e = This->list[1];
  if (!(0 < from && from < to) || !(e.from < e.to)) return false;
  float x = float(int64_t(RequestedFrame(e)) - e.from) / float(int64_t(e.to) - e.from);
  x = std::clamp(x, 0.0f, 1.0f);
  const int64_t c = int64_t(to) - from;
  const int64_t s = This->MaxSubCamera;
  if (!This->InterpolateCameras || s <= 0) {
    ViewSubCameraNr(This, int(from + int64_t(floorf(x * float(c) + 0.5f))), 0);
  } else {
    const int64_t n = This->LoopCameras ? (c + 1) * s : c * s + 1;
    const int64_t a = int64_t(floor(double(x) * double(n - 1) + 0.5));
    ViewSubCameraNr(This, int(from + a / s), int(a % s));
  }
  return true;
}

}  // namespace

void SetFrameListener(FrameListener listener) { frameListener = listener; }

// ---- Requests -----------------------------------------------------------------------------

void SequenceFrameNr(PluginInstance* This, int nr) {
  if (!This || Streaming(This)) return;
  const int k = EntryCount(This) - 1;
  if (k <= 0) return;
  const SceneBuffer& e = This->list[k];
  if (FrameInFlight(This) || nr < e.from || nr > e.to || !HasTemplate(e)) return;
  RequestFrame(This, k, nr, true);
}

void SequencePreviousFrame(PluginInstance* This) {
  if (!This || EntryCount(This) <= 1) return;
  const SceneBuffer& e = This->list[EntryCount(This) - 1];
  if (e.nr > e.from) SequenceFrameNr(This, e.nr - 1);
}

void SequenceNextFrame(PluginInstance* This) {
  if (!This || Streaming(This)) return;
  const int n = EntryCount(This);
  int k = 1;
  while (k < n && This->list[k].nr >= This->list[k].to) k++;
  if (k >= n) {
    This->PlaySequence = 0;  // every entry shows its last frame
    return;
  }
  SceneBuffer& e = This->list[k];
  if (FrameInFlight(This) || !HasTemplate(e)) return;
  if (!RequestFrame(This, k, e.nr + 1, false)) return;
  if (This->LoopSequence && e.nr >= e.to) e.nr = Before(e.from);
}

void SequenceFirstFrame(PluginInstance* This) { StartFrom(This, false); }

void SequenceLastFrame(PluginInstance* This) { StartFrom(This, true); }

void SequenceReplayFrames(PluginInstance* This) {
  if (!This) return;
  This->PlaySequence = 1;
  SequenceNextFrame(This);
}

void SequenceFrameNotFound(PluginInstance* This, const char* url) {
  if (!This || !url) return;
  const int k = This->CurrentScene;
  if (k < 1 || k >= EntryCount(This) || !This->list[k].pending) return;
  SceneBuffer& e = This->list[k];
  char name[kUrlSize];
  if (ExpandTemplate(name, sizeof name, e.szTemplate, RequestedFrame(e)) <= 0) return;
  // The browser announces the URL resolved against the page: its end is the name's last part.
  const char* slash = strrchr(name, '/');
  const char* base = slash ? slash + 1 : name;
  size_t nb = strlen(base), nu = strlen(url);
  if (nb == 0 || nb > nu || strcmp(url + nu - nb, base) != 0) return;
  e.pending = 0;
}

// ---- The swap -----------------------------------------------------------------------------

void SwapScenes(PluginInstance* This) {
  if (!This || Streaming(This)) return;
  bool moved = false;
  EnterCritSection(&This->DoubleBufferCS);
  for (int k = 1; k < EntryCount(This); k++) {
    if (!Arrived(This->list1[k])) continue;  // the entry keeps its picture
    ShowArrivedFrame(This, k);
    moved = true;
  }
  LeaveCritSection(&This->DoubleBufferCS);
  if (!moved) return;
  This->SwapScenesRedraw = 1;
  if (!SynchronizeCamera(This)) Redraw(This->WndProp);
}
