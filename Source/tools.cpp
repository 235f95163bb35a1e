// Shared helpers: text and number scanning, times and the monotonic clock, the connect
// with a deadline, byte order, vectors and orientations, tool scenes.
// The helpers keep no state apart from GetCurrentTime's first reading; ScanInt and
// ScanFloat leave their output unchanged when they refuse.
#include "tools.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>

#include "npdraw.h"
#include "symqel.h"

namespace {

// Appends the formatted text to out, or nothing when vsnprintf reports an error. Results of up to
// 511 bytes go through the stack buffer; longer ones are formatted a second time straight into the
// string.
void StringAppendv(std::string& out, const char* fmt, va_list ap) {
  char small[512];
  va_list again;
  // The first vsnprintf uses up ap, so the second pass needs its own copy, taken beforehand.
  va_copy(again, ap);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  if (n >= 0 && size_t(n) < sizeof small) {
    out.append(small, size_t(n));
  } else if (n >= 0) {
    const size_t at = out.size();
    // The extra byte gives vsnprintf room for its NUL; the resize afterwards cuts it off again.
    out.resize(at + size_t(n) + 1);
    vsnprintf(out.data() + at, size_t(n) + 1, fmt, again);
    out.resize(at + size_t(n));
  }
  va_end(again);
}

}  // namespace

std::string StringPrintf(const char* fmt, ...) {
  std::string out;
  va_list ap;
  va_start(ap, fmt);
  StringAppendv(out, fmt, ap);
  va_end(ap);
  return out;
}

void StringAppendf(std::string& out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  StringAppendv(out, fmt, ap);
  va_end(ap);
}

// Copies at most srcSize bytes of src, stopping at its NUL, and terminates dst. Returns false when
// the text was cut or dst has no room at all: "abcd" into 4 bytes gives "abc" and false. A null
// src gives an empty string and true.
bool CopyString(char* dst, size_t dstSize, const char* src, size_t srcSize) {
  if (!dst || dstSize == 0) return false;
  size_t n = src ? strnlen(src, srcSize) : 0;
  bool fits = n < dstSize;
  if (!fits) n = dstSize - 1;
  if (n) memcpy(dst, src, n);
  dst[n] = '\0';
  return fits;
}

int hex2int(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns 1 for a number, 0 when there is none and -1 when it does not fit an int. *s moves past
// the digits for 1 and -1 but stays put for 0, so a caller can step over an oversized number.
int ScanInt(const char** s, int* v) {
  const char* p = *s;
  char* end;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  long x = strtol(p, &end, 10);
  if (end == p) return 0;
  *s = end;
  if (errno == ERANGE || x < INT_MIN || x > INT_MAX) return -1;
  *v = int(x);
  return 1;
}

int ScanFloat(const char** s, float* v) {
  const char* p = *s;
  char* end;
  float x = strtof(p, &end);
  if (end == p) return 0;
  *s = end;
  // strtof also accepts "inf" and "nan" and returns infinity on overflow; these are consumed but
  // refused with -1.
  if (!isfinite(x)) return -1;
  *v = x;
  return 1;
}

// Takes "#RRGGBB" or up to three decimal numbers separated by white space. "#ff8000" gives 1,
// 128/255 and 0. A malformed hex string changes nothing, since its length and digits are checked
// before anything is stored.
void BackgroundColor(const char* s, float* r, float* g, float* b) {
  if (!s || !r || !g || !b) return;
  if (s[0] == '#') {
    if (strlen(s) != 7 || strspn(s + 1, "0123456789abcdefABCDEF") != 6) return;
    int v[3];
    for (int i = 0; i < 3; i++) v[i] = hex2int(s[1 + 2 * i]) * 16 + hex2int(s[2 + 2 * i]);
    *r = float(v[0]) / 255.0f;
    *g = float(v[1]) / 255.0f;
    *b = float(v[2]) / 255.0f;
    return;
  }
  if (s[0] < '0' || s[0] > '9') return;
  float* out[3] = {r, g, b};
  // The first number that fails ends the scan and the remaining components keep the caller's
  // values: "0.2 0.4" sets r and g and leaves b. The numbers are not clamped to 1.
  for (float* c : out)
    if (ScanFloat(&s, c) <= 0) break;
}

// Milliseconds since the first call, which itself returns 0, rounded to the nearest. It follows
// the wall clock, so a clock adjustment shifts it; deadlines use MonotonicMs instead.
long GetCurrentTime() {
  static bool started = false;
  static struct timeval first;
  struct timeval now;
  gettimeofday(&now, nullptr);
  if (!started) {
    started = true;
    first = now;
    return 0;
  }
  return static_cast<long>(GetTimeDiff(first, now) * 1000.0 + 0.5);
}

int64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Returns 0 or an errno value. The socket is made non-blocking so that poll can bound the wait;
// its old flags come back only on success, and after a failed connect it stays non-blocking.
// Closing it is left to the caller.
int ConnectWithDeadline(int sock, const sockaddr_in& addr, int timeoutMs) {
  int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  int err = 0;
  if (connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) {
    err = errno;
    // After EINTR the connection attempt goes on in the background just as after EINPROGRESS, so
    // both wait for its result.
    if (err == EINPROGRESS || err == EINTR) {
      int64_t deadline = MonotonicMs() + timeoutMs;
      err = ETIMEDOUT;
      for (;;) {
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) break;
        struct pollfd pfd = {sock, POLLOUT, 0};
        int n = poll(&pfd, 1, int(left));
        // An interrupted poll starts again with the time that is left, so signals cannot stretch
        // the deadline.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
          break;
        }
        if (n == 0) continue;
        socklen_t len = sizeof err;
        // Writability only says that the attempt has ended. SO_ERROR tells how, and overwrites the
        // preset ETIMEDOUT with 0 on success.
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
        break;
      }
    }
  }
  if (err == 0 && fcntl(sock, F_SETFL, flags) < 0) err = errno;
  return err;
}

double GetTimeDiff(struct timeval t1, struct timeval t2) {
  long sec = t2.tv_sec - t1.tv_sec;
  long usec = t2.tv_usec - t1.tv_usec;
  // Borrows one second when the microseconds go negative: from 1.9 s to 3.1 s gives 2 s and
  // -800000 us, which becomes 1 s and 200000 us, or 1.2.
  if (usec < 0) {
    usec += 1000000;
    sec -= 1;
  }
  return static_cast<double>(sec) + static_cast<double>(usec) * 1e-6;
}

void SwapLongs(uint32_t* p, int n) {
  if constexpr (std::endian::native == std::endian::little) {
    for (int i = 0; i < n; i++) p[i] = __builtin_bswap32(p[i]);
  } else {
    (void)p;
    (void)n;
  }
}

int Normalize(float* n) {
  // The squares are summed in double because a component such as 1e30 would overflow a float when
  // squared. A zero length returns 0 and leaves the vector as it was.
  double len = sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
  float l = static_cast<float>(len);
  if (l == 0.0f) return 0;
  n[0] /= l;
  n[1] /= l;
  n[2] /= l;
  return 1;
}

void GetCrossproduct(const float* v1, const float* v2, float* n) {
  // The results wait in locals so that n may be the same array as v1 or v2.
  float x = v1[1] * v2[2] - v1[2] * v2[1];
  float y = v1[2] * v2[0] - v1[0] * v2[2];
  float z = v1[0] * v2[1] - v1[1] * v2[0];
  n[0] = x;
  n[1] = y;
  n[2] = z;
}

// v holds three points of three floats. The normal faces the side from which they run
// counter-clockwise: (0,0,0), (1,0,0), (0,1,0) give (0,0,1). Coinciding points give a zero vector.
void GetNormal(const float* v, float* n) {
  float a[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
  float b[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
  GetCrossproduct(a, b, n);
  Normalize(n);
}

float GetScalarproduct(const float* a, const float* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// orient is an axis and an angle in radians. The axis need not have unit length: (0,0,2) with
// angle pi gives z = 1 and w close to 0.
void Orient2Quat(const float* orient, GL_QUAT* quat) {
  float half = orient[3] * 0.5f;
  float len = sqrtf(orient[0] * orient[0] + orient[1] * orient[1] + orient[2] * orient[2]);
  float s = sinf(half);
  quat->w = cosf(half);
  if (len == 0.0f) {
    quat->x = quat->y = quat->z = 0.0f;
    return;
  }
  float inv = 1.0f / len;
  quat->x = s * orient[0] * inv;
  quat->y = s * orient[1] * inv;
  quat->z = s * orient[2] * inv;
}

void Quat2Orient(const GL_QUAT* quat, float* orient) {
  // Slerp results are not renormalised, so w may lie just outside [-1, 1].
  float w = std::clamp(quat->w, -1.0f, 1.0f);
  orient[3] = 2.0f * acosf(w);
  float len = sqrtf(quat->x * quat->x + quat->y * quat->y + quat->z * quat->z);
  if (len == 0.0f) {
    orient[0] = orient[1] = orient[2] = 0.0f;
    return;
  }
  orient[0] = quat->x / len;
  orient[1] = quat->y / len;
  orient[2] = quat->z / len;
}

// m is read as three rows of four with the translation in m[3], m[7] and m[11]. The inputs are
// passed by value, so the outputs may be the same variables.
void correctPosition(double x, double y, double z, const float* m, double* xc, double* yc,
                     double* zc) {
  *xc = m[0] * x + m[1] * y + m[2] * z + m[3];
  *yc = m[4] * x + m[5] * y + m[6] * z + m[7];
  *zc = m[8] * x + m[9] * y + m[10] * z + m[11];
}

void GetTrackingCoord(PluginInstance*, int) {}

// Tool scenes -----------------------------------------------------------------------------

namespace {
// The configured tool count, never beyond the instance's table.
int ToolLimit() { return std::clamp(qelGlobal.maxTool, 0, QEL_MAX_TOOLS); }
}  // namespace

void ReleaseToolSlot(PluginInstance* This, int slot) {
  if (slot < 0 || slot >= QEL_MAX_TOOLS) return;
  SceneBuffer& b = This->tool[slot];
  if (b.start) MapFree(b.start, b.allocated, 0);
  b.start = b.current = nullptr;
  b.size = b.allocated = 0;
  // ConvertSceneBuffer resumes at this offset, so a leftover value would keep the start of the
  // next file in big-endian order.
  b.converted = 0;
}

// Puts name in the directory of the configuration file: "/etc/qel/rc" keeps its first 9
// characters, slash included. Without a slash the name stays relative to the working directory.
// Returns false when the path was cut.
bool ConfigDirPath(char* out, size_t size, const char* name) {
  const char* slash = strrchr(qelGlobal.fname, '/');
  size_t dirLen = slash ? size_t(slash - qelGlobal.fname) + 1 : 0;
  int n = snprintf(out, size, "%.*s%s", int(dirLen), qelGlobal.fname, name);
  return n >= 0 && size_t(n) < size;
}

void LoadToolFile(PluginInstance* This, int slot, int fileNumber) {
  if (slot < 0 || slot >= QEL_MAX_TOOLS) return;
  char name[32], path[512];
  snprintf(name, sizeof name, "qeltool%d.qel", fileNumber);
  if (!ConfigDirPath(path, sizeof path, name)) return;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      st.st_size <= STREAMBUFSIZE) {
    size_t len = size_t(st.st_size);
    char* buf = static_cast<char*>(MapAlloc(len, 0));
    if (buf) {
      size_t got = 0;
      while (got < len) {
        ssize_t r = read(fd, buf + got, len - got);
        // End of file or an error before len bytes leaves got short, and the buffer is then freed
        // instead of installed.
        if (r <= 0) break;
        got += size_t(r);
      }
      if (got == len) {
        // The old scene is given up only now that the new one is complete, so a failed load leaves
        // the slot as it was. The slot then owns buf.
        ReleaseToolSlot(This, slot);
        SceneBuffer& b = This->tool[slot];
        b.start = buf;
        b.size = b.allocated = int(len);
        // Tool scenes are converted to host byte order once, when loaded.
        ConvertSceneBuffer(&b);
      } else {
        MapFree(buf, len, 0);
      }
    }
  }
  close(fd);
}

void CloneTool(void* pWndPrp, int subid, int startid) {
  auto* wp = static_cast<WNDPROP*>(pWndPrp);
  if (!wp || !wp->This) return;
  int limit = ToolLimit();
  // Fills subid slots from startid on with the same file, the one numbered startid - 1: startid 5
  // and subid 3 load qeltool4.qel into slots 5, 6 and 7, as far as the tool limit allows. Each
  // slot gets its own buffer.
  for (int i = std::max(startid, 0); i < limit && i < startid + subid; i++)
    LoadToolFile(wp->This, i, startid - 1);
}
