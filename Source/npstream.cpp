// Stream intake: every document, texture image and sequence frame reaches an instance as a
// browser stream. Each stream is bound to a texture slot or a scene buffer when it opens, its
// chunks are appended to one growing block of the shared arena (scene records are converted
// to host order as they complete, and the main scene is drawn progressively), and at its end
// the data go to their consumer: the image readers, the scene swap or the streaming client.
//
// A slot belongs to the stream whose serial it holds. A later stream bound to the same slot
// takes it over, so the earlier one is cut off: its later chunks are dropped and its end does
// nothing. A stream that fails (no room to grow, a chunk beyond the cap) keeps what arrived.
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <algorithm>

#include <Xm/Text.h>

#include "connection.h"
#include "npdrawcb.h"
#include "npmeasure.h"
#include "npmimage.h"
#include "npqel.h"
#include "npsequence.h"
#include "nptexture.h"
#include "symqel.h"
#include "tools.h"

namespace {

constexpr const char* kSceneType = "application/x-quelmar";
constexpr const char* kScriptType = "application/x-quelmars";
constexpr uint64_t kFirstBlock = 0x100000;  // without an announced length
constexpr size_t kStatLine = 256;           // 255 characters and the NUL

bool HasType(const PluginInstance* This, const char* type) {
  return This->pluginType && !strcmp(This->pluginType, type);
}

const char* UrlOf(const NPStream* stream) { return stream && stream->url ? stream->url : ""; }

unsigned NextSerial() {
  static unsigned serial = 0;
  if (++serial == 0) serial = 1;  // 0 marks a slot that no stream fills
  return serial;
}

// ---- Binding ---------------------------------------------------------------------------

// The texture names that are never fetched (illumination lookups and the placeholder): their
// images belong to the engine, so no stream may release or replace them.
bool ReservedTextureName(const char* name) {
  return !strcmp(name, "isl0:") || !strcmp(name, "isl1:") || !strcmp(name, "raru:");
}

// The part of a texture name after its last "/", or when it has none, after its last "\".
const char* BaseName(const char* name) {
  if (const char* slash = strrchr(name, '/')) return slash + 1;
  if (const char* backslash = strrchr(name, '\\')) return backslash + 1;
  return name;
}

// True when the first occurrence of `base` in `url` ends exactly at the end of the URL.
bool FirstOccurrenceEndsUrl(const char* url, const char* base) {
  size_t n = strlen(base);
  if (n == 0) return false;
  const char* at = strstr(url, base);
  return at && at + n == url + strlen(url);
}

// The first texture slot whose name the URL ends with, or -1.
int FindTextureSlot(const PluginInstance* This, const char* url) {
  int n = TextureEntryCount(This);
  for (int i = 0; i < n; i++) {
    const char* name = This->textureMaps[i].name;
    if (name[0] && !ReservedTextureName(name) && FirstOccurrenceEndsUrl(url, BaseName(name)))
      return i;
  }
  return -1;
}

// A scene stream of a streaming-script instance has nowhere to go once the session's stream
// buffers exist: list[0] is then one of them, and the stream reader writes into it.
bool SessionHoldsBuffers(const PluginInstance* This) {
  if (!HasType(This, kScriptType)) return false;
  for (int s = 0; s < QEL_SCENES; s++)
    if (This->list1[s].start || This->list2[s].start) return true;
  return false;
}

template <class Slot>
void Bind(StreamData* sd, Slot& slot) {
  sd->start = &slot.start;
  sd->current = &slot.current;
  sd->allocated = &slot.allocated;
  sd->size = &slot.size;
  sd->owner = &slot.stream;
}

// Empties the slot for a new stream: its buffer goes, a scene buffer's references first.
void ReleaseSlotBuffer(PluginInstance* This, StreamData* sd) {
  if (*sd->start) {
    EnterCritSection(&This->DoubleBufferCS);
    if (sd->scene) ReleaseSceneReferences(This, *sd->start, size_t(*sd->allocated));
    MapFree(*sd->start, size_t(*sd->allocated), 0);
    *sd->start = nullptr;
    LeaveCritSection(&This->DoubleBufferCS);
  }
  *sd->current = nullptr;
  *sd->allocated = 0;
  *sd->size = 0;
  if (sd->scene) sd->scene->converted = 0;
}

// Binds a new stream; false when it has no slot (it is then dropped).
bool BindStream(PluginInstance* This, StreamData* sd, const char* url) {
  int slot = FindTextureSlot(This, url);
  if (slot >= 0) {
    TextureMap& t = This->textureMaps[slot];
    if (t.image) {
      MapFree(t.image, size_t(t.allocated), -(slot + 10));
      t.image = nullptr;
      t.allocated = 0;
    }
    t.failed = 0;  // the new stream may bring it
    sd->texture = slot + 1;
    Bind(sd, t);
  } else {
    int k = This->CurrentScene;
    if (k < 0 || k >= QEL_SCENES) return false;
    if (SessionHoldsBuffers(This)) {
      fprintf(stderr, "Quelmar: %s ignored: the stream session holds the scene buffers\n", url);
      return false;
    }
    SceneBuffer& b = k == 0 ? This->list[0] : This->list1[k];
    sd->texture = 0;
    sd->scene = &b;
    Bind(sd, b);
  }
  ReleaseSlotBuffer(This, sd);
  *sd->owner = sd->serial;
  return true;
}

// True while the stream may still write into its slot. A stream whose slot another stream
// took over is unbound here.
bool OwnsSlot(StreamData* sd, const char* url) {
  if (!sd->start) return false;
  if (*sd->owner == sd->serial) return true;
  fprintf(stderr, "Quelmar: %s cut off: a later stream fills its buffer\n", url);
  sd->start = sd->current = nullptr;
  sd->allocated = sd->size = nullptr;
  sd->owner = nullptr;
  sd->scene = nullptr;
  sd->failed = 1;
  return false;
}

// ---- Chunks ----------------------------------------------------------------------------

void FailStream(StreamData* sd, const char* url, const char* why) {
  sd->failed = 1;
  fprintf(stderr, "Quelmar: %s: %s; keeping the %d bytes received\n", url, why, *sd->size);
}

// Maps the first block of a stream: the announced length, but never less than the chunk.
bool MapFirstBlock(PluginInstance* This, StreamData* sd, uint64_t announced, uint64_t need) {
  uint64_t want = announced ? std::max(announced, need) : std::max(need, kFirstBlock);
  want = std::min<uint64_t>(want, STREAMBUFSIZE);
  EnterCritSection(&This->DoubleBufferCS);
  auto* p = static_cast<char*>(MapAlloc(size_t(want), 0));
  if (p) {
    *sd->start = p;
    *sd->allocated = int(want);
    *sd->size = 0;
    *sd->current = nullptr;
    if (sd->scene) sd->scene->converted = 0;
  }
  LeaveCritSection(&This->DoubleBufferCS);
  return p != nullptr;
}

// Doubles the block until `need` bytes fit (at most the cap). A block that moves has its
// old range dropped from the engine; a failed growth leaves the block as it was.
bool GrowBlock(PluginInstance* This, StreamData* sd, uint64_t need) {
  uint64_t want = uint64_t(std::max(*sd->allocated, 1));
  while (want < need) want *= 2;
  want = std::min<uint64_t>(want, STREAMBUFSIZE);
  char* old = *sd->start;
  size_t oldAllocated = size_t(*sd->allocated);
  EnterCritSection(&This->DoubleBufferCS);
  auto* p = static_cast<char*>(MapRealloc(old, size_t(*sd->size), size_t(want), 0));
  if (p) {
    *sd->start = p;
    *sd->allocated = int(want);
    if (p != old) {
      *sd->current = nullptr;
      if (sd->scene) ReleaseSceneReferences(This, old, oldAllocated);
    }
  }
  LeaveCritSection(&This->DoubleBufferCS);
  return p != nullptr;
}

// After a chunk of a scene stream: convert what completed and draw the main scene so far.
void SceneChunkArrived(PluginInstance* This, StreamData* sd) {
  if (!sd->scene || !HasType(This, kSceneType)) return;
  ConvertSceneBuffer(sd->scene);
  if (sd->scene != &This->list[0] || This->CurrentScene != 0 || !This->Progressive) return;
  char* start = nullptr;
  int size = 0;
  if (NextQelRecord(This, &start, &size, 0))
    RedrawIncremental(This->WndProp, ResumePoint(This, 0) ? 200 : 1);
}

// ---- End of a stream -------------------------------------------------------------------

// The image reader for data by their first two bytes, or null.
ImageReader SniffImage(const char* data, int size) {
  if (!data || size < 2) return nullptr;
  auto b0 = uint8_t(data[0]), b1 = uint8_t(data[1]);
  if (b0 == 0xFF && b1 == 0xD8) return getMappedJPEG;
  if (((b0 << 8) | b1) == 474) return getMappedSGIRGB;
  if ((b0 == 'I' && b1 == 'I') || (b0 == 'M' && b1 == 'M')) return getMappedTIFF;
  return nullptr;
}

struct ArenaImage {
  unsigned char* data = nullptr;
  int components = 0, width = 0, height = 0;
  size_t bytes = 0;
};

// Decodes an image with `reader` and moves its pixels into the arena. On any failure the
// result has no data.
ArenaImage DecodeIntoArena(PluginInstance* This, ImageReader reader, const char* data, int size,
                           char* type, char* profile, int scene) {
  ArenaImage img;
  type[0] = profile[0] = '\0';
  int c = 0, w = 0, h = 0;
  unsigned char* pixels = reader(This, data, size_t(size), type, profile, &c, &w, &h);
  if (!pixels) return img;
  uint64_t n = uint64_t(std::max(c, 0)) * uint64_t(std::max(w, 0)) * uint64_t(std::max(h, 0));
  if (n > 0 && n <= QEL_IMAGE_MAX_BYTES) {
    img.data = static_cast<unsigned char*>(MapAlloc(size_t(n), scene));
    if (img.data) {
      memcpy(img.data, pixels, size_t(n));
      img.components = c;
      img.width = w;
      img.height = h;
      img.bytes = size_t(n);
    }
  }
  free(pixels);
  return img;
}

// "<url> [<slot>] - <bytes> - <seconds> s (<rate> Mbit/s)"; a long URL is cut so that the
// figures always fit.
void FormatTransferLine(char (&line)[kStatLine], const char* url, int texture, int bytes,
                        float seconds) {
  char figures[128];
  if (seconds != 0.0f)
    snprintf(figures, sizeof figures, "[%d] - %d - %.6f s (%.3f Mbit/s)", texture, bytes,
             double(seconds), bytes * 8e-6 / double(seconds));
  else
    snprintf(figures, sizeof figures, "[%d] - %d - %.6f s", texture, bytes, double(seconds));
  int room = int(sizeof line) - 2 - int(strlen(figures));
  snprintf(line, sizeof line, "%.*s %s", std::max(room, 0), url, figures);
}

// True when no texture image is still to come: each slot has its image or cannot get one.
// A texture that failed must not keep the others from being shown.
bool AllTexturesSettled(const PluginInstance* This) {
  int n = TextureEntryCount(This);
  for (int i = 0; i < n; i++)
    if (!This->textureMaps[i].image && !This->textureMaps[i].failed) return false;
  return true;
}

void EndTextureStream(PluginInstance* This, int slot) {
  TextureMap& t = This->textureMaps[slot];
  char* raw = t.start;
  size_t rawAllocated = size_t(t.allocated);
  t.allocated = 0;
  ImageReader reader = SniffImage(raw, t.size);
  if (reader) {
    ArenaImage img = DecodeIntoArena(This, reader, raw, t.size, t.type, t.profile, -(slot + 10));
    if (img.data) {
      t.image = img.data;
      t.allocated = int(img.bytes);
      t.components = img.components;
      t.width = img.width;
      t.height = img.height;
      // A new image is uploaded again by every pipe.
      for (int& mark : t.loaded) mark = 0;
    }
  }
  if (!t.image) {
    t.failed = 1;
    fprintf(stderr, "Quelmar: texture %s %s; drawn without it\n", t.name,
            reader ? "could not be decoded" : "is not a JPEG, TIFF or SGI RGB image");
  }
  MapFree(raw, rawAllocated, 0);
  t.start = nullptr;
  This->list[0].current = nullptr;
  ClearResumePoints(This, 0);
  if (AllTexturesSettled(This)) Redraw(This->WndProp);
}

// A texture slot whose image will not come: not found, or a stream without data.
void TextureWillNotCome(PluginInstance* This, int slot) {
  if (slot < 0 || This->textureMaps[slot].image) return;
  This->textureMaps[slot].failed = 1;
  if (AllTexturesSettled(This)) Redraw(This->WndProp);
}

// 1 ms without pacing; else what is left of the frame's period since the last swap.
int SwapDelay(const PluginInstance* This, int k, const struct timeval& now) {
  float fps = This->list[k].fps;
  if (!This->PlaySequence || !(fps > 0.0f)) return 1;
  double ms = 1000.0 / double(fps) - GetTimeDiff(This->Transfer.SwapScenes.t, now) * 1000.0;
  ms += 0.5;
  if (!(ms >= 1.0)) return 1;
  return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

// ---- Documents that cannot be drawn ------------------------------------------------------

// The one line of a document that cannot be drawn: standard error and the status line.
void ReportDocument(PluginInstance* This, const char* url, const char* why) {
  char line[1024];
  snprintf(line, sizeof line, "Quelmar: %s: %s", url, why);
  fprintf(stderr, "%s\n", line);
  NPN_Status(This->instance, line);
}

// Why an arrived scene document cannot be drawn, or null: it must begin with a complete
// Header record.
const char* SceneProblem(const char* data, int size) {
  if (data && size > 0 && uint8_t(data[0]) != QEL_HEADER) return "not a scene document";
  if (!data || size <= 0 || !RecordComplete(data, uint64_t(size), 0, nullptr))
    return "holds no complete record";
  return nullptr;
}

// A main document or sequence frame of a scene instance has arrived: one line when it
// cannot be drawn. The frame loop then shows the background (a main document that no image
// reader takes and that is no scene).
void CheckArrivedDocument(PluginInstance* This, const char* url, const char* data, int size) {
  const bool image = This->CurrentScene == 0 && SniffImage(data, size);
  if (image || HasType(This, kScriptType)) return;
  if (HasType(This, kSceneType)) {
    if (const char* why = SceneProblem(data, size)) ReportDocument(This, url, why);
  } else if (This->CurrentScene == 0) {
    ReportDocument(This, url, "not an image the plug-in reads");
  }
}

void EndMainDocument(PluginInstance* This, const char* data, int size) {
  if (ImageReader reader = SniffImage(data, size)) {
    auto& rgb = This->rgbImage;
    if (rgb.data) {
      MapFree(rgb.data, size_t(rgb.components) * size_t(rgb.width) * size_t(rgb.height), 0);
      rgb.data = nullptr;
    }
    ArenaImage img = DecodeIntoArena(This, reader, data, size, rgb.type, rgb.profile, 0);
    rgb.data = img.data;
    rgb.components = img.components;
    rgb.width = img.width;
    rgb.height = img.height;
  }
  if (This->DelayedRedrawTimer) XtRemoveTimeOut(This->DelayedRedrawTimer);
  This->DelayedRedrawTimer = 0;
  RedrawIncremental(This->WndProp, 1);
}

void EndSceneStream(PluginInstance* This, StreamData* sd, const char* url, const char* line) {
  This->transferInProgress = 0;
  if (This->InfoDialog.Shell && This->InfoDialog.TransferTime)
    XmTextSetString(This->InfoDialog.TransferTime, const_cast<char*>(line));
  if (HasType(This, kScriptType)) {
    // The parser replaces the scene buffers, this stream's included: nothing below uses it.
    char message[512];
    if (!GetConParameter(This, *sd->start, *sd->size, message)) {
      disp_error(This, message);
    } else if (This->SceneCount != 0) {
      PlayStream(This);
      SetSequenceToggles(This);
    }
    return;
  }
  CheckArrivedDocument(This, url, *sd->start, *sd->size);
  int k = std::clamp(This->CurrentScene, 0, QEL_SCENES - 1);
  This->list[k].pending = 0;
  struct timeval now;
  gettimeofday(&now, nullptr);
  if (k > 0) {
    if (This->appContext && !This->DelayedSwapScenesTimer)
      This->DelayedSwapScenesTimer = XtAppAddTimeOut(
          This->appContext, (unsigned long)SwapDelay(This, k, now), SwapScenesTCB, This);
  } else {
    EndMainDocument(This, *sd->start, *sd->size);
  }
}

// A scene stream ended without a byte. The main document's transfer is over all the same,
// so that the document is reported and the area shows the background.
void EndEmptyDocument(PluginInstance* This, StreamData* sd, const char* url) {
  if (sd->scene && sd->scene != &This->list[0] && !HasType(This, kScriptType)) {
    // A sequence frame: nothing to swap in, and its request is over.
    fprintf(stderr, "Quelmar: %s: the frame holds no data\n", url);
    This->list[std::clamp(This->CurrentScene, 0, QEL_SCENES - 1)].pending = 0;
    return;
  }
  if (sd->scene != &This->list[0] || This->CurrentScene != 0 || HasType(This, kScriptType)) return;
  This->transferInProgress = 0;
  CheckArrivedDocument(This, url, nullptr, 0);
  RedrawIncremental(This->WndProp, 1);
}

void EndOfStream(PluginInstance* This, StreamData* sd, const char* url) {
  if (!OwnsSlot(sd, url)) return;
  *sd->owner = 0;
  if (!*sd->start || *sd->size <= 0) {
    if (sd->texture > 0) {
      fprintf(stderr, "Quelmar: %s: no data for the texture\n", url);
      TextureWillNotCome(This, sd->texture - 1);
      return;
    }
    return EndEmptyDocument(This, sd, url);
  }
  int bytes = *sd->size;
  AddMeasure(This, MD_DATA_READ, bytes);
  AddMeasure(This, MD_DESTROY, sd->texture);
  gettimeofday(&This->Transfer.End.t, nullptr);
  This->TransferTime = float(GetTimeDiff(sd->startTime, This->Transfer.End.t));
  if (sd->texture > 0) {
    EndTextureStream(This, sd->texture - 1);
  } else {
    char line[kStatLine];
    FormatTransferLine(line, url, sd->texture, bytes, This->TransferTime);
    EndSceneStream(This, sd, url, line);
  }
}

}  // namespace

NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool, uint16*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  const char* url = UrlOf(stream);
  if (type && !strcmp(type, "text/html")) {
    // What a browser delivers in place of a missing file.
    char message[1024];
    snprintf(message, sizeof message, "%s not found.", url);
    fprintf(stderr, "Quelmar: %s\n", message);
    if (auto* This = static_cast<PluginInstance*>(instance->pdata)) {
      TextureWillNotCome(This, FindTextureSlot(This, url));
      SequenceFrameNotFound(This, url);
    }
    return NPERR_INVALID_URL;
  }
  auto* This = static_cast<PluginInstance*>(instance->pdata);
  if (!This || !stream) return NPERR_NO_ERROR;
  stream->pdata = nullptr;
  auto* sd = static_cast<StreamData*>(calloc(1, sizeof(StreamData)));
  if (!sd) return NPERR_NO_ERROR;  // unbound: its chunks are taken and dropped
  gettimeofday(&sd->startTime, nullptr);
  sd->serial = NextSerial();
  if (!BindStream(This, sd, url)) {
    free(sd);
    return NPERR_NO_ERROR;
  }
  if (sd->scene) {
    This->Transfer.Start.t = sd->startTime;
    if (sd->scene == &This->list[0] && This->CurrentScene == 0) {
      MapStrFree(const_cast<char*>(This->URL));
      This->URL = MapStrdup(url);
    }
  }
  stream->pdata = sd;
  AddMeasure(This, MD_NEW, sd->texture + 1);
  return NPERR_NO_ERROR;
}

int32 NPP_WriteReady(NPP, NPStream*) { return STREAMBUFSIZE; }

int32 NPP_Write(NPP instance, NPStream* stream, int32 offset, int32 len, void* buffer) {
  if (!instance) return 0;
  auto* This = static_cast<PluginInstance*>(instance->pdata);
  if (!This || len <= 0) return 0;
  auto* sd = stream ? static_cast<StreamData*>(stream->pdata) : nullptr;
  const char* url = UrlOf(stream);
  if (!sd || sd->failed || !OwnsSlot(sd, url)) return len;  // dropped
  if (!buffer) return 0;
  if (offset < 0) {
    FailStream(sd, url, "a chunk at a negative offset");
    return 0;
  }
  uint64_t need = uint64_t(offset) + uint64_t(len);
  if (need > uint64_t(STREAMBUFSIZE)) {
    FailStream(sd, url, "more data than a stream buffer takes");
    return 0;
  }
  if (!*sd->start) {
    if (!MapFirstBlock(This, sd, stream->end, need)) {
      FailStream(sd, url, "no memory for the stream buffer");
      return 0;
    }
  } else if (need > uint64_t(*sd->allocated) && !GrowBlock(This, sd, need)) {
    FailStream(sd, url, "no memory to grow the stream buffer");
    return 0;
  }
  memcpy(*sd->start + offset, buffer, size_t(len));
  *sd->size = int(std::max<uint64_t>(uint64_t(std::max(*sd->size, 0)), need));
  SceneChunkArrived(This, sd);
  return len;
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  auto* sd = stream ? static_cast<StreamData*>(stream->pdata) : nullptr;
  if (stream) stream->pdata = nullptr;
  // The binding is ours to free even when the instance is gone; its slot is then not touched.
  if (auto* This = static_cast<PluginInstance*>(instance->pdata); This && sd)
    EndOfStream(This, sd, UrlOf(stream));
  free(sd);
  return NPERR_NO_ERROR;
}
