// The configuration file: defaults, search, the writer of the default file, the parser
// and the walls' frusta.
// Defines qelGlobal and owns its configuration fields; nothing else writes them.
// kKeys is the only list of keys: defaults, writer and parser all walk it.
#include "npqelconf.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <type_traits>

#include "npqel.h"
#include "tools.h"

// The process-wide record; this file fills its configuration fields.
QelGlobalRecord qelGlobal;

namespace {

constexpr QelGlobalRecord& G = qelGlobal;

// How a key's value is read and written.
enum Kind : unsigned char {
  kFloat,     // one float
  kInt,       // one int
  kDualHead,  // one int; also makes pipeCount 2
  kPort,      // one port, 0 to 65535
  kText,      // the rest of the line, into a char field of n bytes
  kInts,      // n ints, all required
  kFloats,    // n floats, all required
  kHosts,     // up to n blank-separated names filling entries 0, 1, ... in turn
  kPorts,     // up to n blank-separated ports filling entries 0, 1, ... in turn
  kAllowed,   // the list of allowed cooperation peers, replaced as a whole
  kPipes,     // the graphics-pipe names
};

enum : unsigned char {
  kReadOnly = 1,  // read but never written, no default of its own
  kTrusted = 2,   // taken only from a file that passes the ownership check
  kToolCap = 4,   // capped to the size of the instance's tool table
  kPositive = 8,  // a number above 0: a distance of the view
  kScreen = 16,   // a side of the projection screen, which wall 0 spans by default
};

struct Key {
  const char* name;
  Kind kind;
  void* field;
  int n;                        // count of kInts/kFloats/kHosts/kPorts, bytes of kText
  float num;                    // default of a single number
  const float* nums = nullptr;  // defaults of kInts/kFloats/kPorts
  const char* text = nullptr;   // default of kText/kHosts/kAllowed/kPipes
  unsigned char flags = 0;
};

const float kLogiMatrix[12] = {2.8f, 0, 0, 0, 0, 2.8f, 0, 56, 0, 0, 2.8f, 42};
const float kQuarterPi = float(M_PI / 4.0);
const float kFastrakMatrix[12] = {cosf(kQuarterPi),  sinf(kQuarterPi), 0, 28,
                                  0,                 0,                -1, 120,
                                  -sinf(kQuarterPi), cosf(kQuarterPi), 0, 165};
const float kHemisphere[3] = {0, 0, -1};
const float kDestinationPorts[QEL_REMOTE_HOSTS] = {9090};

#define TEXT(f) G.f, int(sizeof G.f)

// In the order of the written file; the read-only keys last.
const Key kKeys[] = {
    {"projWidth", kFloat, &G.projWidth, 1, 35, nullptr, nullptr, kPositive | kScreen},
    {"projHeight", kFloat, &G.projHeight, 1, 28, nullptr, nullptr, kPositive | kScreen},
    {"eyeDist", kFloat, &G.eyeDist, 1, 6.5f},
    {"viewDist", kFloat, &G.viewDist, 1, 35, nullptr, nullptr, kPositive},
    {"viewShift", kFloat, &G.viewShift, 1, 0},
    {"nearDist", kFloat, &G.nearDist, 1, 0.05f, nullptr, nullptr, kPositive},
    {"farDist", kFloat, &G.farDist, 1, 50, nullptr, nullptr, kPositive},
    {"maxTool", kInt, &G.maxTool, 1, 0, nullptr, nullptr, kToolCap},
    {"changeMaterial", kInt, &G.changeMaterial, 1, 1},
    {"changeMatrix", kInt, &G.changeMatrix, 1, 1},
    {"maxSubCameras", kInt, &G.maxSubCameras, 1, 25},
    {"liveConnect", kInt, &G.liveConnect, 1, 0},
    {"useOpenglVertexArray", kInt, &G.useOpenglVertexArray, 1, 1},
    {"useExtVertexArray", kInt, &G.useExtVertexArray, 1, 1},
    {"useOpenglTextureObject", kInt, &G.useOpenglTextureObject, 1, 1},
    {"useExtTextureObject", kInt, &G.useExtTextureObject, 1, 1},
    {"useRenderingOptimization", kInt, &G.useRenderingOptimization, 1, 1},
    {"useDisplayList", kInt, &G.useDisplayList, 1, 0},
    {"useMipMap", kInt, &G.useMipMap, 1, 1},
    {"maxTextureWidth", kInt, &G.maxTextureWidth, 1, 256},
    {"maxTextureHeight", kInt, &G.maxTextureHeight, 1, 256},
    {"textureMode", kInt, &G.textureMode, 1, 0},
    {"textureQuality", kInt, &G.textureQuality, 1, 2},
    {"antiAliasing", kInt, &G.antiAliasing, 1, 1},
    {"antiAliasingSamples", kInt, &G.antiAliasingSamples, 1, 4},
    {"quadricResolutionHQ", kInt, &G.quadricResolution.HQ, 1, 20},
    {"quadricResolutionLQ", kInt, &G.quadricResolution.LQ, 1, 6},
    {"progressiveForeground", kInt, &G.progressiveForeground, 1, 1},
    {"stereoWidth", kInt, &G.stereoWidth, 1, 1280},
    {"stereoHeight", kInt, &G.stereoHeight, 1, 492},
    {"stereoOffset", kInt, &G.stereoOffset, 1, 532},
    {"stereoOldStyle", kInt, &G.stereoOldStyle, 1, 0},
    {"stereoEmbed", kInt, &G.stereoEmbed, 1, 0},
    {"dualHead", kDualHead, &G.dualHead, 1, 0},
    {"multiPipe", kPipes, TEXT(multiPipe), 0, nullptr, ""},
    {"backgroundColor", kText, TEXT(backgroundColor), 0, nullptr, "1 1 1"},
    {"setmonStereo", kText, TEXT(setmonStereo), 0, nullptr, "/usr/gfx/setmon -n STR_RECT",
     kTrusted},
    {"setmonDefault", kText, TEXT(setmonDefault), 0, nullptr, "/usr/gfx/setmon -n 72HZ",
     kTrusted},
    {"logiDevice", kText, TEXT(logiDevice), 0, nullptr, "/dev/ttyd2"},
    {"fastrakDevice", kText, TEXT(fastrakDevice), 0, nullptr, "/dev/ttyd4"},
    {"vlDevice", kInt, &G.vlDevice, 1, 0},
    {"useVl", kInt, &G.useVl, 1, 1},
    {"vlFramerate", kInt, &G.vlFramerate, 1, 15},
    {"useCMS", kInt, &G.useCMS, 1, 1},
    {"useSpaceMouse", kInt, &G.useSpaceMouse, 1, 0},
    {"useSpaceBall", kInt, &G.useSpaceBall, 1, 0},
    {"headTracking", kInt, &G.headTracking, 1, 1},
    {"fastrakTracker", kInt, &G.fastrakTracker, 1, 1},
    {"fastrakStylus", kInt, &G.fastrakStylus, 1, 2},
    {"fastrakWand", kInt, &G.fastrakWand, 1, 3},
    {"fastrakHemisphere", kInts, G.fastrakHemisphere, 3, 0, kHemisphere},
    {"logiMatrix", kFloats, G.logiMatrix, 12, 0, kLogiMatrix},
    {"fastrakMatrix", kFloats, G.fastrakMatrix, 12, 0, kFastrakMatrix},
    {"remoteDestinationHost", kHosts, G.RemoteDestinationHost, QEL_REMOTE_HOSTS, 0, nullptr,
     "localhost"},
    {"remoteDestinationPort", kPorts, G.RemoteDestinationPort, QEL_REMOTE_HOSTS, 0,
     kDestinationPorts},
    {"remoteAllowedHosts", kAllowed, G.remoteAllowedHosts, QEL_REMOTE_HOSTS, 0, nullptr,
     "localhost", kTrusted},
    {"remoteOwnPort", kPort, &G.RemoteOwnPort, 1, 9090},
    {"socketBufferSize", kInt, &G.socketBufferSize, 1, 0},
    {"monitorProfile", kText, TEXT(monitorProfile), 0, nullptr, "sRGB Color Space Profile.icm"},
    {"mpegGamma", kFloat, &G.mpegGamma, 1, 1.7f},
    {"checkRemoteURL", kInt, &G.checkRemoteURL, 1, 1},
    {"maxVideoWidth", kInt, &G.maxVideoWidth, 1, 256},
    {"maxVideoHeight", kInt, &G.maxVideoHeight, 1, 256},
    {"videoWidth", kInt, &G.videoWidth, 1, 192},
    {"videoHeight", kInt, &G.videoHeight, 1, 144},
    {"maxVideoDepth", kInt, &G.maxVideoDepth, 1, 3},
    // The older names of the cooperation keys.
    {"cscwDestinationHost", kText, TEXT(RemoteDestinationHost[0]), 0, nullptr, nullptr,
     kReadOnly},
    {"cscwDestinationPort", kPort, &G.RemoteDestinationPort[0], 1, 0, nullptr, nullptr,
     kReadOnly},
    {"cscwOwnPort", kPort, &G.RemoteOwnPort, 1, 0, nullptr, nullptr, kReadOnly},
};

#undef TEXT

// Host name fields hold 127 characters and the NUL.
constexpr size_t kHostChars = QEL_REMOTE_HOST_LEN - 1;
// A line holds at most this many characters before its line end.
constexpr size_t kLineChars = 255;

int gLine;  // number of the line being parsed, for messages

// The last place of the search: the system directory.
const char* gSystemDir = "/usr/local/netscape/lib";

void Note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  fprintf(stderr, "Quelmar: %s line %d: %s\n", G.fname[0] ? G.fname : "configuration", gLine,
          text);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts the next blank-separated word out of *s (without changing the text); returns its
// length, 0 at the end.
size_t NextWord(const char** s, const char** word) {
  const char* p = *s;
  while (IsBlank(*p)) p++;
  const char* e = p;
  while (*e && !IsBlank(*e)) e++;
  *word = p;
  *s = e;
  return size_t(e - p);
}

void Store(int* dst, float v) { *dst = int(v); }
void Store(float* dst, float v) { *dst = v; }
void Store(unsigned short* dst, float v) { *dst = static_cast<unsigned short>(v); }

void SetDefault(const Key& k) {
  switch (k.kind) {
    case kFloat:
      Store(static_cast<float*>(k.field), k.num);
      break;
    case kInt:
    case kDualHead:
      Store(static_cast<int*>(k.field), k.num);
      break;
    case kPort:
      Store(static_cast<unsigned short*>(k.field), k.num);
      break;
    case kInts:
      for (int i = 0; i < k.n; i++) Store(static_cast<int*>(k.field) + i, k.nums[i]);
      break;
    case kFloats:
      for (int i = 0; i < k.n; i++) Store(static_cast<float*>(k.field) + i, k.nums[i]);
      break;
    case kPorts:
      for (int i = 0; i < k.n; i++)
        Store(static_cast<unsigned short*>(k.field) + i, k.nums[i]);
      break;
    case kText:
    case kPipes:
      CopyString(static_cast<char*>(k.field), size_t(k.n), k.text);
      break;
    case kHosts:
      CopyString(G.RemoteDestinationHost[0], kHostChars + 1, k.text);
      break;
    case kAllowed:
      CopyString(G.remoteAllowedHosts[0], kHostChars + 1, k.text);
      G.remoteAllowedHostCount = 1;
      break;
  }
}

// The numbers of a kInt/kInts/kFloat/kFloats/kPort line: all `n` are required. Returns
// false with the line ignored (and a message when a number does not fit).
template <typename T>
bool ReadNumbers(const Key& k, const char* s, T* out) {
  for (int i = 0; i < k.n; i++) {
    int r;
    if constexpr (std::is_same_v<T, float>) {
      r = ScanFloat(&s, &out[i]);
    } else {
      r = ScanInt(&s, &out[i]);
      if (r > 0 && k.kind == kPort && (out[i] < 0 || out[i] > 65535)) r = -1;
    }
    if (r < 0) Note("the value of %s does not fit, line ignored", k.name);
    if (r <= 0) return false;
  }
  return true;
}

// The words of a host list: each at most 127 characters, at most k.n of them. Returns the
// count, or -1 when a word does not fit (the line is then ignored as a whole).
int ReadHosts(const Key& k, const char* s, char (*out)[QEL_REMOTE_HOST_LEN]) {
  int count = 0;
  const char* w;
  for (size_t len; (len = NextWord(&s, &w)) > 0;) {
    if (len > kHostChars) {
      Note("a name of %s is longer than %zu characters, line ignored", k.name, kHostChars);
      return -1;
    }
    if (count == k.n) {
      Note("%s takes at most %d names, the rest is ignored", k.name, k.n);
      break;
    }
    memcpy(out[count], w, len);
    out[count][len] = '\0';
    count++;
  }
  return count;
}

bool ComputeFrustum(const qelWallCoord& w, qelFrustum* f);

// The projection screen of the given size, centred on the origin in the plane z = 0.
qelWallCoord ScreenWall(float width, float height) {
  const float hw = width / 2.0f, hh = height / 2.0f;
  return {{-hw, -hh, 0.0f}, {hw, -hh, 0.0f}, {-hw, hh, 0.0f}, 1};
}

// A value of a key of the projection must leave a view that can be set up: distances above
// 0, and a screen whose wall can be measured with the other side in force. A refused
// value keeps the one in force, so wall 0 is always valid.
bool ProjectionValueUsable(const Key& k, float v) {
  if ((k.flags & kPositive) && !(v > 0.0f)) {
    Note("%s must be above 0, line ignored", k.name);
    return false;
  }
  if (k.flags & kScreen) {
    const bool width = k.field == &G.projWidth;
    qelFrustum f;
    if (!ComputeFrustum(ScreenWall(width ? v : G.projWidth, width ? G.projHeight : v), &f)) {
      Note("%s %g makes a projection screen too large to measure, line ignored", k.name,
           double(v));
      return false;
    }
  }
  return true;
}

// Ports fill the entries of a kPorts key in turn up to the first word that is no number; a
// port that does not fit leaves the line ignored.
void ReadPorts(const Key& k, const char* rest) {
  unsigned short v[QEL_REMOTE_HOSTS];
  int count = 0;
  for (int p; count < k.n; count++) {
    int r = ScanInt(&rest, &p);
    if (r == 0) break;
    if (r < 0 || p < 0 || p > 65535) {
      Note("the value of %s does not fit, line ignored", k.name);
      return;
    }
    v[count] = uint16_t(p);
  }
  memcpy(k.field, v, sizeof v[0] * size_t(count));
}

// The allowed cooperation peers, replaced as a whole by a line that names at least one.
void ReadAllowedHosts(const Key& k, const char* rest) {
  char names[QEL_REMOTE_HOSTS][QEL_REMOTE_HOST_LEN] = {};
  int count = ReadHosts(k, rest, names);
  if (count <= 0) return;
  memset(G.remoteAllowedHosts, 0, sizeof G.remoteAllowedHosts);
  memcpy(G.remoteAllowedHosts, names, sizeof names[0] * size_t(count));
  G.remoteAllowedHostCount = count;
}

// The graphics-pipe names: blank-separated words of the value, at most QEL_MAX_PIPES.
void ReadPipeNames(const char* value) {
  CopyString(G.multiPipe, sizeof G.multiPipe, value);
  G.pipeCount = 0;
  memset(G.pipeNames, 0, sizeof G.pipeNames);
  char* p = G.multiPipe;
  while (*p) {
    while (IsBlank(*p)) *p++ = '\0';
    if (!*p) break;
    if (G.pipeCount == QEL_MAX_PIPES) {
      Note("multiPipe takes at most %d names, the rest is ignored", QEL_MAX_PIPES);
      break;
    }
    G.pipeNames[G.pipeCount++] = p;
    while (*p && !IsBlank(*p)) p++;
  }
}

void ParseKey(const Key& k, const char* rest, bool trusted) {
  // A text value is what follows the colon and its blank; it needs a non-blank character.
  const char* value = IsBlank(*rest) ? rest + 1 : rest;
  bool hasText = value[strspn(value, " \t")] != '\0';
  if ((k.flags & kTrusted) && hasText && !trusted) {
    Note("%s ignored: the file must belong to you or root and be writable only by you",
         k.name);
    return;
  }
  switch (k.kind) {
    case kFloat:
    case kFloats: {
      float v[12];
      if (ReadNumbers(k, rest, v) && ProjectionValueUsable(k, v[0]))
        memcpy(k.field, v, sizeof(float) * size_t(k.n));
      break;
    }
    case kInt:
    case kDualHead:
    case kInts: {
      int v[12];
      if (!ReadNumbers(k, rest, v)) break;
      if (k.flags & kToolCap) v[0] = std::clamp(v[0], 0, QEL_MAX_TOOLS);
      memcpy(k.field, v, sizeof(int) * size_t(k.n));
      if (k.kind == kDualHead) G.pipeCount = 2;
      break;
    }
    case kPort: {
      int v;
      if (ReadNumbers(k, rest, &v)) *static_cast<unsigned short*>(k.field) = uint16_t(v);
      break;
    }
    case kPorts:
      ReadPorts(k, rest);
      break;
    case kText:
      if (!hasText) break;
      // A cut command, path or host name would name another one.
      if (strlen(value) >= size_t(k.n)) {
        Note("the value of %s is longer than %d characters, line ignored", k.name, k.n - 1);
        break;
      }
      CopyString(static_cast<char*>(k.field), size_t(k.n), value);
      break;
    case kHosts: {
      char names[QEL_REMOTE_HOSTS][QEL_REMOTE_HOST_LEN] = {};
      int count = ReadHosts(k, rest, names);
      for (int i = 0; i < count; i++)
        memcpy(G.RemoteDestinationHost[i], names[i], sizeof names[i]);
      break;
    }
    case kAllowed:
      ReadAllowedHosts(k, rest);
      break;
    case kPipes:
      if (hasText) ReadPipeNames(value);
      break;
  }
}

// The frustum of a wall, or false when its corners do not span a plane (collinear or
// coincident corners, or coordinates too large to measure).
bool ComputeFrustum(const qelWallCoord& w, qelFrustum* f) {
  float X[3], Y[3], N[3], c[3];
  for (int i = 0; i < 3; i++) {
    X[i] = w.bottom_right[i] - w.bottom_left[i];
    Y[i] = w.top_left[i] - w.bottom_left[i];
    c[i] = (w.bottom_right[i] + w.top_left[i]) / 2.0f;
  }
  GetCrossproduct(X, Y, N);
  float lx = sqrtf(GetScalarproduct(X, X));
  float ly = sqrtf(GetScalarproduct(Y, Y));
  float ln = sqrtf(GetScalarproduct(N, N));
  if (!(ln > 0.0f) || !isfinite(lx) || !isfinite(ly) || !isfinite(ln)) return false;
  qelFrustum r{};
  for (int i = 0; i < 3; i++) {
    r.matrix[4 * i + 0] = X[i] / lx;
    r.matrix[4 * i + 1] = Y[i] / ly;
    r.matrix[4 * i + 2] = N[i] / ln;
  }
  const float u[3] = {r.matrix[0], r.matrix[4], r.matrix[8]};
  const float v[3] = {r.matrix[1], r.matrix[5], r.matrix[9]};
  const float n[3] = {r.matrix[2], r.matrix[6], r.matrix[10]};
  r.matrix[12] = -GetScalarproduct(u, c);
  r.matrix[13] = -GetScalarproduct(v, c);
  r.matrix[14] = -GetScalarproduct(n, c);
  r.matrix[15] = 1.0f;
  r.half_width = lx / 2.0f;
  r.half_height = ly / 2.0f;
  for (float x : r.matrix)
    if (!isfinite(x)) return false;
  *f = r;
  return true;
}

// "wall<n>: " and nine floats: bottom-left, bottom-right and top-left corner.
void ParseWall(const char* line) {
  const char* p = line + 4;
  int n;
  if (ScanInt(&p, &n) <= 0 || *p != ':' || n < 0 || n >= QEL_MAX_WALLS) return;
  p++;
  float v[9];
  for (float& x : v) {
    int r = ScanFloat(&p, &x);
    if (r < 0) Note("a corner of wall %d does not fit, line ignored", n);
    if (r <= 0) return;
  }
  qelWallCoord w;
  memcpy(w.bottom_left, v, sizeof w.bottom_left);
  memcpy(w.bottom_right, v + 3, sizeof w.bottom_right);
  memcpy(w.top_left, v + 6, sizeof w.top_left);
  w.set = 1;
  qelFrustum f;
  if (!ComputeFrustum(w, &f)) {
    Note("the corners of wall %d do not span a plane, line ignored", n);
    return;
  }
  G.wall[n] = w;
  G.frustum[n] = f;
}

void ParseLine(const char* line, bool trusted) {
  if (!strncmp(line, "wall", 4) && line[4] >= '0' && line[4] <= '9') {
    ParseWall(line);
    return;
  }
  for (const Key& k : kKeys) {
    size_t len = strlen(k.name);
    if (strncmp(line, k.name, len) == 0 && line[len] == ':') {
      ParseKey(k, line + len + 1, trusted);
      return;
    }
  }
}

// Cuts a byte stream into lines of at most 255 characters; a longer line is ignored whole.
// Only the line end is removed, so a last line without one keeps every character.
struct LineReader {
  explicit LineReader(bool t) : trusted(t) { gLine = 0; }
  bool trusted;
  char line[kLineChars + 1];
  size_t len = 0;
  bool overlong = false;

  void Feed(const char* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      if (p[i] == '\n') {
        End();
      } else if (len < kLineChars) {
        line[len++] = p[i];
      } else {
        overlong = true;
      }
    }
  }
  void End() {
    gLine++;
    if (overlong) {
      Note("longer than %zu characters, line ignored", kLineChars);
    } else {
      line[len] = '\0';
      ParseLine(line, trusted);
    }
    len = 0;
    overlong = false;
  }
  void Finish() {
    if (len > 0 || overlong) End();
  }
};

// Wall 0 defaults to the projection screen, centred on the origin in the plane z = 0.
void DeriveWallZero() {
  if (G.wall[0].set) return;
  const qelWallCoord w = ScreenWall(G.projWidth, G.projHeight);
  qelFrustum f;
  if (!ComputeFrustum(w, &f)) return;
  G.wall[0] = w;
  G.frustum[0] = f;
}

// Opens a candidate for reading: only a regular file counts (a FIFO or a device planted
// under the name would block or feed the reader without end).
int OpenConfig(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The file belongs to the user or root and nobody else may write it.
bool TrustedFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return (st.st_uid == geteuid() || st.st_uid == 0) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

void ReadConfig(int fd) {
  LineReader reader(TrustedFile(fd));
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.Feed(buf, size_t(n));
  }
  reader.Finish();
}

// dir + "/qelconf." + host + ".txt", or dir + "/qelconf.txt" without a host, into fname;
// false when the path does not fit.
bool CandidatePath(const char* dir, const char* host) {
  int n = host ? snprintf(G.fname, sizeof G.fname, "%s/qelconf.%s.txt", dir, host)
               : snprintf(G.fname, sizeof G.fname, "%s/qelconf.txt", dir);
  if (n < 0 || size_t(n) >= sizeof G.fname) {
    memset(G.fname, 0, sizeof G.fname);
    return false;
  }
  return true;
}

// Tries the places in their order; returns the open file with its path in fname, or -1
// with fname empty.
int SearchConfig(const char* cwd) {
  const char* host = getenv("HOSTNAME");
  const char* home = getenv("HOME");
  const char* mozilla = getenv("MOZILLA_HOME");
  const struct {
    const char* dir;
    const char* host;
    bool use;
  } places[] = {
      {cwd, host, cwd && host},
      {cwd, nullptr, cwd != nullptr},
      {home, host, home && host},
      {home, nullptr, home != nullptr},
      {mozilla, nullptr, mozilla != nullptr},
      {gSystemDir, nullptr, gSystemDir != nullptr},
  };
  for (const auto& p : places) {
    if (!p.use || !CandidatePath(p.dir, p.host)) continue;
    int fd = OpenConfig(G.fname);
    if (fd >= 0) return fd;
  }
  memset(G.fname, 0, sizeof G.fname);
  return -1;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Writes the defaults into the working directory's qelconf.txt, never through a link and
// never over an existing file; the path stays in fname either way.
void WriteDefaultConfig(const char* cwd) {
  if (!cwd || !CandidatePath(cwd, nullptr)) {
    fprintf(stderr, "Quelmar: no place for the configuration file, the defaults stay in force\n");
    return;
  }
  int fd = open(G.fname, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    fprintf(stderr, "Quelmar: cannot create %s (%s), the defaults stay in force\n", G.fname,
            strerror(errno));
    return;
  }
  bool ok = WriteAll(fd, QelConfigText(G.fname));
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // A cut file would read back as other values.
    unlink(G.fname);
    fprintf(stderr, "Quelmar: cannot write %s (%s), the defaults stay in force\n", G.fname,
            strerror(err));
  }
}

void Append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* fmt, ...) {
  char buf[1100];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) out.append(buf, std::min(size_t(n), sizeof buf - 1));
}

}  // namespace

void SetQelConfigSystemDir(const char* dir) { gSystemDir = dir; }

void SetQelConfigDefaults() {
  memset(&G, 0, sizeof G);
  for (const Key& k : kKeys)
    if (!(k.flags & kReadOnly)) SetDefault(k);
}

void ParseQelConfig(const char* text, size_t size, bool trusted) {
  LineReader reader(trusted);
  reader.Feed(text, size);
  reader.Finish();
}

std::string QelConfigText(const char* path) {
  std::string out;
  Append(out, "# %s %s Configuration\n", QEL_PRODUCT, QEL_VERSION);
  // The path is the user's working directory; a line end in it must not start a key.
  std::string where = path ? path : "";
  for (char& c : where)
    if (c == '\n' || c == '\r') c = '?';
  Append(out, "qelConfig: %s\n", where.c_str());
  for (const Key& k : kKeys) {
    if (k.flags & kReadOnly) continue;
    Append(out, "%s:", k.name);
    switch (k.kind) {
      case kFloat:
      case kFloats:
        for (int i = 0; i < k.n; i++) Append(out, " %g", double(static_cast<float*>(k.field)[i]));
        break;
      case kInt:
      case kDualHead:
      case kInts:
        for (int i = 0; i < k.n; i++) Append(out, " %d", static_cast<int*>(k.field)[i]);
        break;
      case kPort:
      case kPorts:
        for (int i = 0; i < k.n; i++)
          Append(out, " %d", int(static_cast<unsigned short*>(k.field)[i]));
        break;
      case kText:
      case kPipes:
        Append(out, " %s", static_cast<char*>(k.field));
        break;
      case kHosts:
        for (int i = 0; i < k.n; i++) Append(out, " %s", G.RemoteDestinationHost[i]);
        break;
      case kAllowed: {
        int count = std::clamp(G.remoteAllowedHostCount, 0, QEL_REMOTE_HOSTS);
        if (count == 0) out += ' ';
        for (int i = 0; i < count; i++) Append(out, " %s", G.remoteAllowedHosts[i]);
        break;
      }
    }
    out += '\n';
  }
  return out;
}

void InitQelConfig() {
  static bool defaultsSet = false;
  if (!defaultsSet) {
    SetQelConfigDefaults();
    defaultsSet = true;
  }
  char cwdBuf[PATH_MAX];
  const char* cwd = getcwd(cwdBuf, sizeof cwdBuf);
  int fd;
  if (G.fname[0]) {
    fd = OpenConfig(G.fname);
  } else {
    fd = SearchConfig(cwd);
    if (fd < 0) WriteDefaultConfig(cwd);
  }
  if (fd >= 0) {
    ReadConfig(fd);
    close(fd);
  }
  // Also without a file, so every view set-up finds a wall 0.
  DeriveWallZero();
}

void WallFrustum(qelFrustum* frustum, qelWallCoord* wall) {
  if (!frustum || !wall || !wall->set) return;
  qelFrustum f;
  if (ComputeFrustum(*wall, &f)) *frustum = f;
}
