// The shared arena: one large shared anonymous mapping, reserved before any child process
// exists, from which every shared block of the plug-in is cut. Because the whole range is
// mapped before the first fork, a child sees every block, also those made or grown after it
// was forked. The mapping uses MAP_NORESERVE: a page costs memory only once it is touched.
//
// Bookkeeping lives at the start of the arena: a process-shared robust mutex and a table of
// blocks sorted by address. Small blocks are packed from the low end; large blocks are put
// in the middle of the largest free gap, so that they can grow in place for a long time.
// Freed ranges are handed back to the kernel with MADV_REMOVE, so a range read after it was
// freed (or reused) reads as zero bytes.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>

#include "tools.h"

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kDefaultArena = size_t(1) << 40;  // 1 TiB of address space
constexpr size_t kMinArena = size_t(64) << 20;
constexpr size_t kSmallBlock = size_t(1) << 20;    // below this, blocks are packed low

struct Block {
  size_t off;  // from the arena's start
  size_t cap;  // bytes reserved for the block, a power of two of at least one page
};

struct ArenaHeader {
  pthread_mutex_t lock;
  size_t size;       // bytes of the whole arena
  size_t dataStart;  // first byte after the bookkeeping
  size_t count;      // blocks in use
  size_t capacity;   // entries of the block table
  Block blocks[1];   // sorted by off
};

char* gBase = nullptr;
ArenaHeader* gHeader = nullptr;

size_t RoundCapacity(size_t size) {
  if (size <= kPage) return kPage;
  if (size > (size_t(1) << 62)) return 0;
  return std::bit_ceil(size);
}

void Lock() {
  int rc = pthread_mutex_lock(&gHeader->lock);
  // A process that died while holding the lock (a killed child) left the table as it was
  // between two complete updates: every update below is finished before unlocking.
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&gHeader->lock);
}

void Unlock() { pthread_mutex_unlock(&gHeader->lock); }

// Index of the first block whose offset is >= off.
size_t LowerBound(size_t off) {
  size_t lo = 0, hi = gHeader->count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (gHeader->blocks[mid].off < off)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Index of the block starting exactly at off, or count.
size_t FindBlock(size_t off) {
  size_t i = LowerBound(off);
  if (i < gHeader->count && gHeader->blocks[i].off == off) return i;
  return gHeader->count;
}

size_t GapEnd(size_t i) {  // end of the free range before block i (or before the arena end)
  return i < gHeader->count ? gHeader->blocks[i].off : gHeader->size;
}
size_t GapStart(size_t i) {  // start of the free range before block i
  return i == 0 ? gHeader->dataStart : gHeader->blocks[i - 1].off + gHeader->blocks[i - 1].cap;
}

void ReleasePages(size_t off, size_t len) {
  if (len) madvise(gBase + off, len, MADV_REMOVE);
}

// Finds room for a block of `cap` bytes; returns its offset, or 0 when the arena is full.
size_t Place(size_t cap) {
  size_t n = gHeader->count;
  if (cap < kSmallBlock) {
    for (size_t i = 0; i <= n; i++) {
      size_t start = (GapStart(i) + cap - 1) / cap * cap;
      if (start + cap <= GapEnd(i)) return start;
    }
    return 0;
  }
  size_t best = n + 1, bestLen = 0;
  for (size_t i = 0; i <= n; i++) {
    size_t len = GapEnd(i) - GapStart(i);
    if (len > bestLen) {
      bestLen = len;
      best = i;
    }
  }
  if (best > n || bestLen < cap) return 0;
  size_t start = GapStart(best);
  size_t mid = start + (bestLen - cap) / 2;
  // Align to the block's own size where the gap allows, else to a page.
  size_t align = std::min(cap, size_t(2) << 20);
  size_t aligned = mid / align * align;
  if (aligned < start) aligned = (mid / kPage) * kPage;
  return aligned;
}

void Insert(size_t off, size_t cap) {
  size_t i = LowerBound(off);
  memmove(&gHeader->blocks[i + 1], &gHeader->blocks[i], (gHeader->count - i) * sizeof(Block));
  gHeader->blocks[i] = {off, cap};
  gHeader->count++;
}

void Erase(size_t i) {
  memmove(&gHeader->blocks[i], &gHeader->blocks[i + 1],
          (gHeader->count - i - 1) * sizeof(Block));
  gHeader->count--;
}

void MapError(int scene) {
  fprintf(stderr, "Quelmar: mmap error (%s)\n", scene < 0 ? "PluginInstance" : "DoubleBuffer");
}

// Freed blocks: a debug build fills the head of each with a pattern, so a stale pointer
// shows garbage; only the head, since filling a large block would make all its pages
// resident. Every range is handed back to the kernel again when it is allocated.
constexpr size_t kPoisonBytes = size_t(64) << 10;

void Discard(size_t off, size_t cap) {
#ifndef NDEBUG
  size_t head = std::min(cap, kPoisonBytes);
  memset(gBase + off, 0xDB, head);
  ReleasePages(off + head, cap - head);
#else
  ReleasePages(off, cap);
#endif
}

void Fresh(size_t off, size_t len) {
#ifndef NDEBUG
  ReleasePages(off, len);
#else
  (void)off;
  (void)len;
#endif
}

bool Owns(const void* p) {
  return gBase && p >= gBase + gHeader->dataStart && p < gBase + gHeader->size;
}

}  // namespace

bool MapArenaInit() {
  if (gBase) return true;
  size_t size = kDefaultArena;
  struct rlimit rl;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    size = std::min(size, size_t(rl.rlim_cur) / 4 / kPage * kPage);
  void* p = MAP_FAILED;
  while (size >= kMinArena) {
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE,
             -1, 0);
    if (p != MAP_FAILED) break;
    size /= 2;
  }
  if (p == MAP_FAILED) return false;
  gBase = static_cast<char*>(p);
  gHeader = reinterpret_cast<ArenaHeader*>(p);
  size_t tableBytes = std::min(size_t(16) << 20, size / 64);
  gHeader->size = size;
  gHeader->capacity = (tableBytes - offsetof(ArenaHeader, blocks)) / sizeof(Block);
  gHeader->dataStart = (tableBytes + kPage - 1) / kPage * kPage;
  gHeader->count = 0;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&gHeader->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  return true;
}

void* MapAlloc(size_t size, int scene) {
  size_t cap = RoundCapacity(size);
  if (!MapArenaInit() || cap == 0) {
    MapError(scene);
    return nullptr;
  }
  Lock();
  size_t off = gHeader->count < gHeader->capacity ? Place(cap) : 0;
  if (off) {
    Insert(off, cap);
    Fresh(off, cap);
  }
  Unlock();
  if (!off) {
    MapError(scene);
    return nullptr;
  }
  return gBase + off;
}

void MapFree(void* p, size_t /*size*/, int /*scene*/) {
  if (!p || !Owns(p)) return;
  Lock();
  size_t i = FindBlock(static_cast<char*>(p) - gBase);
  if (i < gHeader->count) {
    Block b = gHeader->blocks[i];
    Erase(i);
    Discard(b.off, b.cap);
  }
  Unlock();
}

void* MapRealloc(void* p, size_t oldsize, size_t newsize, int scene) {
  if (!p) return MapAlloc(newsize, scene);
  if (!Owns(p)) return nullptr;
  size_t newcap = RoundCapacity(newsize);
  if (newcap == 0) {
    MapError(scene);
    return nullptr;
  }
  Lock();
  size_t off = static_cast<char*>(p) - gBase;
  size_t i = FindBlock(off);
  if (i == gHeader->count) {
    Unlock();
    return nullptr;
  }
  Block& b = gHeader->blocks[i];
  if (newcap <= b.cap) {
    Unlock();
    return p;
  }
  // Grow in place while the range after the block is free.
  if (off + newcap <= GapEnd(i + 1) && off + newcap > off) {
    Fresh(off + b.cap, newcap - b.cap);
    b.cap = newcap;
    Unlock();
    return p;
  }
  size_t copy = std::min(oldsize, b.cap);
  size_t noff = gHeader->count < gHeader->capacity ? Place(newcap) : 0;
  if (!noff) {
    Unlock();
    MapError(scene);
    return nullptr;  // the old block stays as it was
  }
  Insert(noff, newcap);
  Fresh(noff, newcap);
  Unlock();
  // The new block is ours alone now; copy outside the lock so children are not held up.
  memcpy(gBase + noff, p, copy);
  MapFree(p, oldsize, scene);
  return gBase + noff;
}

char* MapStrdup(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char* p = static_cast<char*>(MapAlloc(n, 0));
  if (p) memcpy(p, s, n);
  return p;
}

void MapStrFree(char* s) {
  if (s) MapFree(s, strlen(s) + 1, 0);
}

size_t MapArenaSize() { return gBase ? gHeader->size : 0; }

size_t MapBlockCapacity(const void* p) {
  if (!Owns(p)) return 0;
  Lock();
  size_t i = FindBlock(static_cast<const char*>(p) - gBase);
  size_t cap = i < gHeader->count ? gHeader->blocks[i].cap : 0;
  Unlock();
  return cap;
}

size_t MapBlockCount() {
  if (!gBase) return 0;
  Lock();
  size_t n = gHeader->count;
  Unlock();
  return n;
}
