// Stream intake over arbitrary streams and chunkings, through the plug-in's entry points: an
// instance of the type the first byte picks, with a texture table, receives streams that open,
// write pieces at any offset and end in any order. After every step each slot's buffer lies
// inside its arena block, and the bytes of the stream that owns it are exactly the bytes
// written (for buffers that are not converted); at the end every raw texture block is gone.
//
// Input: byte 0 the instance (bits 0-1 the type, bit 2 the sequence entry CurrentScene 1
// instead of the main document), then operations of a byte each:
//   0 open: url selector byte, announced-length byte (x 512)
//   1 write: stream byte, length byte (x 16 + the op's high bits), offset mode byte (next,
//     a gap, negative, past the cap); data from the input
//   2 end: stream byte
//   3 switch CurrentScene between 0 and 1
#include <ftw.h>
#include <stddef.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <tiffio.h>

#include "fuzzutil.h"
#include "npapi.h"
#include "npdraw.h"
#include "npupp.h"
#include "tools.h"

namespace {

const char* const kTypes[] = {"application/x-quelmar", "image/x-rgb", "image/tiff",
                              "application/x-quelmar"};
const char* const kUrls[] = {"http://h/doc.qel", "http://h/t/a.rgb", "http://h/t/b.tif",
                             "http://h/x/isl0:", "http://h/t/a.rgb.old", "http://h/c.jpg"};
const char* const kNames[] = {"isl0:", "isl1:", "t/a.rgb", "b.tif", "c.jpg"};
constexpr int kNameCount = 5;
constexpr int kMaxStreams = 4;

void ShowStatus(NPP, const char*) {}

struct Open {
  NPStream s{};
  std::string url;
  int64_t next = 0;
  std::string written;  // what the stream's accepted pieces put into its slot
  bool live = false;
};

// Checks one slot's buffer against its block.
void CheckBuffer(const char* start, int size, int allocated) {
  if (!start) return;
  Require(size >= 0 && size <= allocated && allocated <= STREAMBUFSIZE);
  Require(MapBlockCapacity(start) >= size_t(allocated));
}

void CheckAll(PluginInstance* This) {
  CheckBuffer(This->list[0].start, This->list[0].size, This->list[0].allocated);
  CheckBuffer(This->list1[1].start, This->list1[1].size, This->list1[1].allocated);
  for (const SceneBuffer* b : {&This->list[0], &This->list1[1]})
    if (b->start) Require(b->converted >= 0 && b->converted <= b->size);
  for (int i = 0; i < kNameCount; i++) {
    const TextureMap& t = This->textureMaps[i];
    if (t.start) CheckBuffer(t.start, t.size, t.allocated);
    if (t.image) Require(MapBlockCapacity(t.image) >= size_t(t.allocated));
  }
}

// The plug-in reads and writes its configuration in the working directory: it works in a
// directory of its own, while libFuzzer keeps the caller's for its corpus and artifacts.
char gHome[] = "/tmp/fuzz_intake.XXXXXX";

template <class F>
auto AtHome(F f) {
  char back[4096];
  if (!getcwd(back, sizeof back) || chdir(gHome) != 0) abort();
  auto r = f();
  if (chdir(back) != 0) abort();
  return r;
}

// The bytes a binding's slot holds, when the binding still owns it.
bool OwnedBytes(const Open& o, std::string* out) {
  auto* sd = static_cast<const StreamData*>(o.s.pdata);
  if (!sd || !sd->start || !sd->owner || *sd->owner != sd->serial || !*sd->start) return false;
  *out = std::string(*sd->start, size_t(*sd->size));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!mkdtemp(gHome)) abort();
  setenv("HOME", gHome, 1);
  atexit([] {
    nftw(gHome, [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); },
         8, FTW_DEPTH | FTW_PHYS);
  });
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  static NPNetscapeFuncs browser;
  browser.size = sizeof browser;
  browser.version = 19;
  browser.status = ShowStatus;
  static NPPluginFuncs funcs;
  funcs.size = sizeof funcs;
  if (AtHome([] { return NP_Initialize(&browser, &funcs); }) != NPERR_NO_ERROR) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  size_t at = 0;
  auto next = [&]() -> int { return at < size ? data[at++] : -1; };
  const int kind = next();
  const char* type = kTypes[kind & 3];
  const bool converted = !strcmp(type, "application/x-quelmar");

  NPP_t npp{};
  if (AtHome([&] {
        return NPP_New(const_cast<char*>(type), &npp, NP_EMBED, 0, nullptr, nullptr, nullptr);
      }) != NPERR_NO_ERROR)
    return 0;
  auto* This = static_cast<PluginInstance*>(npp.pdata);
  This->CurrentScene = (kind & 4) ? 1 : 0;
  This->textureMaps =
      static_cast<TextureMap*>(MapAlloc(sizeof(TextureMap) * QEL_TEXTURE_SLOTS, -1));
  Require(This->textureMaps != nullptr);
  This->textureAllocated = QEL_TEXTURE_SLOTS;
  This->textureCount = kNameCount;
  for (int i = 0; i < kNameCount; i++)
    CopyString(This->textureMaps[i].name, QEL_TEXTURE_NAME_SIZE, kNames[i]);
  for (int i : {0, 1}) {  // the illumination images belong to the engine
    This->textureMaps[i].image = static_cast<unsigned char*>(MapAlloc(16384, 0));
    This->textureMaps[i].allocated = 16384;
  }
  unsigned char* illumination[2] = {This->textureMaps[0].image, This->textureMaps[1].image};

  std::vector<Open> streams(kMaxStreams);
  std::vector<char> piece;
  for (int op; (op = next()) >= 0;) {
    switch (op & 3) {
      case 0: {
        int u = next(), announced = next();
        Open* o = nullptr;
        for (Open& s : streams)
          if (!s.live) o = &s;
        if (!o || u < 0 || announced < 0) break;
        *o = Open{};
        o->url = kUrls[u % 6];
        o->s.url = o->url.c_str();
        o->s.end = uint32(announced) * 512;
        uint16 stype = NP_NORMAL;
        Require(NPP_NewStream(&npp, const_cast<char*>("application/octet-stream"), &o->s, 0,
                              &stype) == NPERR_NO_ERROR);
        o->live = true;
        break;
      }
      case 1: {
        int k = next(), len = next(), mode = next();
        if (k < 0 || len < 0 || mode < 0) break;
        Open& o = streams[k % kMaxStreams];
        if (!o.live) break;
        size_t n = std::min(size_t(len) * 16 + (size_t(op) >> 2), size - at);
        piece.assign(data + at, data + at + n);
        at += n;
        int64_t offset = o.next;
        if ((mode & 3) == 1) offset += (mode >> 2) * 64;  // a gap
        if ((mode & 3) == 2) offset = -1 - (mode >> 2);
        // Past the cap by 1 to 64 bytes (a piece that reaches the cap exactly would make
        // the model hold 256 MiB).
        if ((mode & 3) == 3) offset = int64_t(STREAMBUFSIZE) - int64_t(n) + 1 + (mode >> 2);
        auto* sd = static_cast<StreamData*>(o.s.pdata);
        bool owned = sd && !sd->failed && sd->start && *sd->owner == sd->serial;
        int32 taken = NPP_Write(&npp, &o.s, int32(offset), int32(n), piece.data());
        Require(taken == 0 || taken == int32(n));
        if (n == 0) break;
        if (taken == int32(n) && owned && sd->start && !sd->failed) {
          if (o.written.size() < size_t(offset) + n) o.written.resize(size_t(offset) + n, '\0');
          memcpy(&o.written[size_t(offset)], piece.data(), n);
        }
        if (offset >= 0) o.next = offset + int64_t(n);
        break;
      }
      case 2: {
        int k = next();
        if (k < 0) break;
        Open& o = streams[k % kMaxStreams];
        if (!o.live) break;
        Require(NPP_DestroyStream(&npp, &o.s, NPRES_DONE) == NPERR_NO_ERROR);
        Require(o.s.pdata == nullptr);
        o.live = false;
        break;
      }
      case 3:
        This->CurrentScene = This->CurrentScene ? 0 : 1;
        break;
    }
    CheckAll(This);
    for (const Open& o : streams) {
      std::string held;
      auto* sd = static_cast<const StreamData*>(o.s.pdata);
      if (o.live && OwnedBytes(o, &held) && (!converted || sd->texture > 0))
        Require(held == o.written);
    }
    Require(This->textureMaps[0].image == illumination[0]);
    Require(This->textureMaps[1].image == illumination[1]);
  }
  for (Open& o : streams)
    if (o.live) NPP_DestroyStream(&npp, &o.s, NPRES_DONE);
  for (int i = 0; i < kNameCount; i++) Require(This->textureMaps[i].start == nullptr);
  CheckAll(This);
  Require(NPP_Destroy(&npp, nullptr) == NPERR_NO_ERROR);
  return 0;
}
