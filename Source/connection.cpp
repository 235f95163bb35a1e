// The streaming script: its parser, the timing derived from it, and the stream transport
// (TCP sockets, or the inert ATM family) through which every other part of the streaming
// client reaches the network.
// Owns the con.fd slots: a socket is in a slot exactly while it is open, and descriptor 0
// always means "no socket".
#include "connection.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <string_view>

#include "npdraw.h"
#include "tools.h"

// ---------------------------------------------------------------------------------------
// Numbers

namespace {

// The terminating NUL is not in the set, so the scan stops at the end of the string and needs no
// length.
const char* SkipSpace(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
  return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Accumulates digits in 64 bits and judges the range afterwards. Without a number the result is
// QN_NUM_NONE and *pp stays where it was, before the white space; after QN_NUM_OK or QN_NUM_RANGE
// it stands behind the last digit. *value is 0 unless the result is QN_NUM_OK.
QnNumber qn_read_int(const char** pp, int32_t* value) {
  const char* p = SkipSpace(*pp);
  bool neg = false;
  if (*p == '+' || *p == '-') {
    neg = *p == '-';
    // A sign counts only with a digit right behind it, so "-" and "+ 5" are no number.
    if (!IsDigit(p[1])) {
      *value = 0;
      return QN_NUM_NONE;
    }
    p++;
  }
  if (!IsDigit(*p)) {
    *value = 0;
    return QN_NUM_NONE;
  }
  int64_t v = 0;
  bool range = false;
  for (; IsDigit(*p); p++) {
    // Once v has passed 2147483648 it stops growing, so it stays below about 21.5 billion and
    // cannot overflow int64_t however many digits follow. The loop still consumes those digits.
    if (v <= int64_t(INT32_MAX) + 1) v = v * 10 + (*p - '0');
    // The limit is one above INT32_MAX because the sign is applied later: 2147483648 must survive
    // here for "-2147483648" to be read.
    if (v > int64_t(INT32_MAX) + 1) range = true;
  }
  if (neg) v = -v;
  // Settles the boundary case after the sign: "2147483648" is out of range, "-2147483648" is
  // INT32_MIN and fits.
  if (v > INT32_MAX || v < INT32_MIN) range = true;
  *pp = p;
  *value = range ? 0 : int32_t(v);
  return range ? QN_NUM_RANGE : QN_NUM_OK;
}

// Scans the text by hand to find where the number ends, then lets strtod convert a copy of just
// that part. *pp moves on QN_NUM_OK and QN_NUM_RANGE and stays put on QN_NUM_NONE; *value is 0
// unless the result is QN_NUM_OK.
QnNumber qn_read_real(const char** pp, double* value) {
  const char* p = SkipSpace(*pp);
  const char* start = p;
  if (*p == '+' || *p == '-') p++;
  const char* digits = p;
  while (IsDigit(*p)) p++;
  bool any = p > digits;
  if (*p == '.') {
    const char* frac = p + 1;
    const char* q = frac;
    while (IsDigit(*q)) q++;
    // Digits on one side of the point are enough: "5." and ".5" are both taken whole, while a lone
    // "." leaves p in place and ends as QN_NUM_NONE.
    if (q > frac || any) {
      any = any || q > frac;
      p = q;
    }
  }
  if (!any) {
    *value = 0;
    return QN_NUM_NONE;
  }
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') q++;
    // The exponent belongs to the number only when it has a digit. "3e" or "3e+" reads as 3 and
    // leaves *pp on the 'e'.
    if (IsDigit(*q)) {
      while (IsDigit(*q)) q++;
      p = q;
    }
  }
  // Only the characters checked above reach strtod, so "inf", "nan" and hexadecimal text
  // are never taken.
  char text[128];
  size_t n = size_t(p - start);
  *pp = p;
  // The copy needs a byte for the terminator, so 127 characters fit and 128 are reported as out of
  // range, with *pp already past them.
  if (n >= sizeof text) {
    *value = 0;
    return QN_NUM_RANGE;
  }
  memcpy(text, start, n);
  text[n] = '\0';
  double v = strtod(text, nullptr);
  // Well-formed text can still overflow a double: "1e999" becomes infinity and is refused here.
  if (!std::isfinite(v)) {
    *value = 0;
    return QN_NUM_RANGE;
  }
  *value = v;
  return QN_NUM_OK;
}

// ---------------------------------------------------------------------------------------
// Script parser

namespace {

// Includes the terminating NUL, so the longest line parsed has 511 characters.
constexpr int kLineSize = 512;
constexpr int kControlPort = 1876;
constexpr int kDataPort = 1877;
constexpr int kDefaultMtu = 65536;
// One less than the 256-byte servername and filename fields, leaving room for the terminator;
// kGuiNameMax relates to SteeringParameter::name in the same way.
constexpr size_t kHostMax = 255;
constexpr size_t kPathMax = 255;
constexpr size_t kGuiNameMax = 79;
constexpr int kGuiMax = 10;
constexpr int kLastSlot = CON_STREAMS - 1;  // 9, the audio slot
// Streams take slots 0 to 8, which keeps slot 9 free for audio.
constexpr int kMaxScenes = 9;

// Next continues with the following line, also after a statement that was skipped; Fail makes
// GetConParameter return 0.
enum class Step { Next, Fail };

// A pure prefix test. strncmp stops at the NUL of a line shorter than the key, so short lines need
// no length check.
bool StartsWith(const char* line, std::string_view key) {
  return strncmp(line, key.data(), key.size()) == 0;
}

void SetMessage(char* error, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Accepts a null error. Otherwise the buffer must hold RTSP_MESSAGE_SIZE bytes, and longer
// messages are cut to fit.
void SetMessage(char* error, const char* fmt, ...) {
  if (!error) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(error, RTSP_MESSAGE_SIZE, fmt, ap);
  va_end(ap);
}

// An integer value of a statement. False: the value does not fit its field, and the line
// is skipped.
bool IntValue(const char* text, int32_t* v) {
  // Text without a number passes as 0, so "MAXBYTES=abc" stores 0 while "MAXBYTES=9999999999"
  // leaves the field unchanged.
  return qn_read_int(&text, v) != QN_NUM_RANGE;
}

bool FloatValue(const char* text, float* v) {
  double d;
  // A double beyond FLT_MAX, such as 1e39, must be refused before the cast, because converting it
  // to float is undefined.
  if (qn_read_real(&text, &d) == QN_NUM_RANGE || fabs(d) > FLT_MAX) return false;
  *v = float(d);
  return true;
}

// Copies the ports chosen by ParseScenes into the socket addresses, in network byte order. SCENES=
// therefore has to precede the address statements for its defaults to reach them.
void SetPorts(Connection& con, int s) {
  for (int c = 0; c < 2; c++) {
    con.addr[s][c].sin_family = AF_INET;
    con.addr[s][c].sin_port = htons(static_cast<unsigned short>(con.port[s][c]));
  }
}

// Both connections of a stream, control (0) and data (1), go to the same host.
void SetAddress(Connection& con, int s, const in_addr& a) {
  con.addr[s][0].sin_addr = a;
  con.addr[s][1].sin_addr = a;
}

// Splits the text after "rtsp://" into host and path. False when either does not fit.
bool SplitAddress(const char* value, size_t maxTaken, char* host, char* path) {
  // Text beyond maxTaken is cut off silently; the function fails only when a part of the remainder
  // is too long.
  size_t n = strnlen(value, maxTaken);
  const char* slash = static_cast<const char*>(memchr(value, '/', n));
  size_t hostLen = slash ? size_t(slash - value) : n;
  // The slash belongs to neither part: "host/movie" gives a host of 4 and a path of 5 characters.
  // Without a slash the whole text is the host and the path is empty.
  size_t pathLen = slash ? n - hostLen - 1 : 0;
  if (hostLen > kHostMax || pathLen > kPathMax) return false;
  memcpy(host, value, hostLen);
  host[hostLen] = '\0';
  if (slash) memcpy(path, slash + 1, pathLen);
  path[pathLen] = '\0';
  return true;
}

// Looks a host up by name: its first IPv4 address and official name.
bool LookUp(const char* host, in_addr* a, char* official, size_t officialSize) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
  *a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  CopyString(official, officialSize, res->ai_canonname ? res->ai_canonname : host);
  // The list owns the canonical name, so it is freed after the copies are made.
  freeaddrinfo(res);
  return true;
}

// An address value "rtsp://host/path": false, with the message, when it has another
// scheme or a part does not fit.
bool TakeAddress(const char* value, size_t maxTaken, char* host, char* path, char* error) {
  static constexpr std::string_view kScheme = "rtsp://";
  if (StartsWith(value, kScheme) && SplitAddress(value + kScheme.size(), maxTaken, host, path))
    return true;
  SetMessage(error, "Illegal ADR-VALUE");
  return false;
}

// A dotted IPv4 address is used as written and serves as server name; anything else is looked up
// and the official name is stored. The stream's fields are written after the address is known, so
// a failing statement leaves its address and path untouched.
Step ParseAdr(PluginInstance* This, int s, const char* value, char* error) {
  Connection& con = This->con;
  char host[kHostMax + 1], path[kPathMax + 1];
  if (!TakeAddress(value, 501, host, path, error)) return Step::Fail;
  in_addr a;
  if (inet_pton(AF_INET, host, &a) == 1) {
    CopyString(con.servername[s][0], sizeof con.servername[s][0], host);
    CopyString(con.servername[s][1], sizeof con.servername[s][1], host);
  } else {
    char official[256];
    if (!LookUp(host, &a, official, sizeof official)) {
      SetMessage(error, "Unknown host: %s", host);
      return Step::Fail;
    }
    CopyString(con.servername[s][0], sizeof con.servername[s][0], official);
    CopyString(con.servername[s][1], sizeof con.servername[s][1], official);
  }
  CopyString(con.filename[s], sizeof con.filename[s], path);
  SetAddress(con, s, a);
  SetPorts(con, s);
  return Step::Next;
}

// Differs from ParseAdr in that a failed lookup does not end the parse: the slot keeps the address
// it had, and the path, ports and names are still set.
Step ParseAudioAdr(PluginInstance* This, int s, const char* value, char* error) {
  Connection& con = This->con;
  char host[kHostMax + 1], path[kPathMax + 1];
  if (!TakeAddress(value, 496, host, path, error)) return Step::Fail;
  in_addr a;
  char official[256];
  if (LookUp(host, &a, official, sizeof official)) SetAddress(con, s, a);
  CopyString(con.filename[s], sizeof con.filename[s], path);
  // Must come before the loop, since getnameinfo needs sin_family to interpret the address.
  SetPorts(con, s);
  for (int c = 0; c < 2; c++) {
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes the call fail when the address has no name; the dotted form is then used
    // as the server name.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&con.addr[s][c]), sizeof con.addr[s][c], name,
                    sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
      inet_ntop(AF_INET, &con.addr[s][c].sin_addr, name, sizeof name);
    CopyString(con.servername[s][c], sizeof con.servername[s][c], name);
  }
  return Step::Next;
}

// GUI=type,from,to,value,name. The entry is written only when every field was read and
// fits; anything else adds nothing.
void ParseGui(Connection& con, const char* p) {
  // Tested before anything is parsed, because count is also the index of the entry written at the
  // end.
  if (con.gui.count < 0 || con.gui.count >= kGuiMax) {
    fprintf(stderr, "Quelmar: GUI=%s: the script has more than %d steering parameters; ignored\n",
            p, kGuiMax);
    return;
  }
  int32_t type;
  if (qn_read_int(&p, &type) != QN_NUM_OK || type < 1 || type > 3) return;
  SteeringParameter e;
  // Also zeroes logscale and log_enabled, which the statement has no fields for.
  memset(&e, 0, sizeof e);
  SteeringValue* fields[3] = {&e.from, &e.to, &e.val};
  for (SteeringValue* f : fields) {
    // The number readers leave p on the first character they did not take, so a comma must follow
    // directly. "1,0,100,50,Speed" gives type 1, from 0, to 100, value 50 and the name "Speed";
    // "1,0 ,100" is dropped at the blank.
    if (*p != ',') return;
    p++;
    if (type == 1) {
      int32_t v;
      if (qn_read_int(&p, &v) != QN_NUM_OK) return;
      f->i = v;
    } else {
      double v;
      if (qn_read_real(&p, &v) != QN_NUM_OK) return;
      if (type == 2) {
        if (fabs(v) > FLT_MAX) return;
        f->f = float(v);
      } else {
        f->d = v;
      }
    }
  }
  if (*p != ',') return;
  p = SkipSpace(p + 1);
  size_t n = 0;
  while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\n' && p[n] != '\r' && p[n] != '\f' &&
         p[n] != '\v')
    n++;
  // The name ends at the first white space, so "Flow rate" is stored as "Flow". An empty name, or
  // one over 79 characters, drops the entry.
  if (n == 0 || n > kGuiNameMax) return;
  memcpy(e.name, p, n);
  e.name[n] = '\0';
  e.type = type;
  con.gui.prop[con.gui.count] = e;
  con.gui.count++;
}

// Buffer size of stream s: the largest frame, the slack and a record header, at least
// 1 MiB, in whole pages, and never above the stream buffer cap.
int StreamBlockSize(const Connection& con, int s) {
  // Summed in 64 bits, since maxbytes may be close to INT32_MAX and the int sum would overflow.
  int64_t size = int64_t(con.maxbytes[s]) + int64_t(con.mtu[s]) + 8;
  if (size <= 0xFFFFF) size = 0x100000;
  // Rounds up to whole pages: a maxbytes of 2000000 with an mtu of 65536 gives 2065544, which
  // becomes 505 pages or 2068480 bytes.
  size = (size + 4095) / 4096 * 4096;
  // The cap is rounded down to a page multiple, so the smaller of the two is still in whole pages.
  constexpr int64_t kCap = int64_t(STREAMBUFSIZE) / 4096 * 4096;
  return int(std::min(size, kCap));
}

// "SCENES=": the number of streams, each with the default ports, sizes and rate.
Step ParseScenes(PluginInstance* This, const char* line, char* error) {
  Connection& con = This->con;
  int32_t n;
  if (!IntValue(line + 7, &n)) return Step::Next;
  if (n < 1 || n > kMaxScenes) {
    SetMessage(error, "Illegal values: %s", line);
    return Step::Fail;
  }
  This->SceneCount = n;
  int bufsize = This->SocketBufferSize;
  for (int i = 0; i < n; i++) {
    con.port[i][0] = kControlPort;
    con.port[i][1] = kDataPort;
    // A configured socket buffer size doubles as the mtu, which StreamBlockSize later adds as
    // slack; 0 selects 65536.
    con.mtu[i] = bufsize ? bufsize : kDefaultMtu;
    con.rtsp_len[i] = 0;
    con.sockbufsize[i] = bufsize;
    con.maxframes[i] = 1;
    con.maxbytes[i] = 0;
    con.frames_p_sec[i] = 10.0f;
  }
  // The audio slot lies outside the loop's range and gets its ports and sizes whether or not the
  // script has audio.
  con.port[kLastSlot][0] = kControlPort;
  con.port[kLastSlot][1] = kDataPort;
  con.mtu[kLastSlot] = kDefaultMtu;
  con.sockbufsize[kLastSlot] = bufsize;
  return Step::Next;
}

// "MED=": the transport family of every stream.
Step ParseMed(Connection& con, const char* v, char* error) {
  if (!strncmp(v, "TCP", 3)) {
    con.type = 1;
    con.qn_connect = qn_connect_tcp;
    con.qn_close = qn_close_tcp;
    con.qn_write = qn_write_tcp;
    con.qn_read = qn_read_tcp;
  } else if (!strncmp(v, "ATM", 3)) {
    con.type = 3;
    con.qn_connect = qn_connect_atm;
    con.qn_close = qn_close_atm;
    con.qn_write = qn_write_atm;
    con.qn_read = qn_read_atm;
  } else {
    SetMessage(error, "Illegal MED-Type");
    return Step::Fail;
  }
  return Step::Next;
}

// Applies one statement to stream s, which SCENEEND advances and AUDIO=1 moves to the audio slot.
// No key is a prefix of another, so the order of the tests does not matter; unknown lines are
// ignored.
Step ParseLine(PluginInstance* This, int& s, bool& sawMed, const char* line, char* error) {
  Connection& con = This->con;
  auto key = [&](std::string_view k) { return StartsWith(line, k); };
  if (key("SCENES=")) {
    // Accepted only while the first stream is being described. Later, the defaults would overwrite
    // values already read for earlier streams.
    if (s != 0) return Step::Next;
    if (ParseScenes(This, line, error) == Step::Fail) return Step::Fail;
  } else if (key("MED=")) {
    if (s != 0) return Step::Next;
    if (ParseMed(con, line + 4, error) == Step::Fail) return Step::Fail;
    sawMed = true;
  } else if (key("MAXBYTES=")) {
    int32_t n;
    if (IntValue(line + 9, &n)) con.maxbytes[s] = n;
  } else if (key("ADR=")) {
    return ParseAdr(This, s, line + 4, error);
  } else if (key("FRAMES=")) {
    int32_t n;
    if (!IntValue(line + 7, &n)) return Step::Next;
    if (n < 1) {
      con.maxframes[s] = 1;
      SetMessage(error, "Illegal values: %s", line);
      return Step::Fail;
    }
    con.maxframes[s] = n;
  } else if (key("FRAMES_P_SEC=")) {
    float x;
    if (FloatValue(line + 13, &x)) con.frames_p_sec[s] = x;
  } else if (key("SYNC_MASTER=")) {
    int32_t n;
    if (IntValue(line + 12, &n)) con.is_sync_master[s] = n != 0;
  } else if (key("SCENEEND")) {
    if (s >= kLastSlot) return Step::Next;  // the arrays end at the audio slot
    s++;
    // The timing needs the rates and frame counts of all streams, so it is computed when the last
    // one closes: with SCENES=2, at the second SCENEEND.
    if (s == This->SceneCount) {
      CalculateScenes(This);
      con.endtime = con.playtime > 10.0f ? con.playtime : 10.0f;
    }
  } else if (key("AUDIO=1")) {
    con.isaudio = 1;
    // The statements that follow now fill slot 9, and a later SCENEEND has no effect.
    s = kLastSlot;
  } else if (key("AUDIOADR=")) {
    return ParseAudioAdr(This, s, line + 9, error);
  } else if (key("SAMPLINGRATE=")) {
    int32_t n;
    if (IntValue(line + 13, &n)) con.samplingrate = n;
  } else if (key("CHANNELS=")) {
    int32_t n;
    if (IntValue(line + 9, &n)) con.channels = n;
  } else if (key("AUDIOEND")) {
    // no effect
  } else if (key("GUI=")) {
    ParseGui(con, line + 4);
  }
  return Step::Next;
}

}  // namespace

void ReleaseStreamBlocks(PluginInstance* This, int s) {
  // list[s]/listr[s] hold the same two blocks as list1[s]/list2[s] (possibly exchanged).
  for (SceneBuffer* b : {&This->list1[s], &This->list2[s], &This->list[s], &This->listr[s]}) {
    // Each block is unmapped once: after the first record releases it, the loop below clears start
    // in the records that share the address, and their turn then skips MapFree.
    if (b->start) MapFree(b->start, size_t(b->allocated), 2 * s);
    for (SceneBuffer* o : {&This->list1[s], &This->list2[s], &This->list[s], &This->listr[s]})
      if (o != b && o->start == b->start) o->start = nullptr;
    b->start = b->current = nullptr;
    b->size = b->allocated = 0;
    b->converted = 0;
  }
}

// Cuts the text into lines, lets ParseLine fill the session, then maps two blocks per stream.
// Statements read before a failure stay in effect, since nothing is rolled back.
int GetConParameter(PluginInstance* This, char* buffer, int len, char* error) {
  if (error) error[0] = '\0';
  if (!This) return 0;
  Connection& con = This->con;
  con.npt_from = 0.0f;
  con.npt_to = 0.0f;
  This->SceneCount = 0;
  con.cache_size = 400;
  con.isaudio = 0;
  int s = 0;
  bool sawMed = false;

  // A null buffer or a length of 0 or less acts as an empty script, which fails below for want of
  // a MED= line.
  const char* p = buffer ? buffer : "";
  const char* end = p + std::max(len, 0);
  char line[kLineSize];
  while (p < end) {
    const char* first = p;
    const char* lf = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    size_t n = size_t((lf ? lf : end) - first);
    p = lf ? lf + 1 : end;
    if (n > 0 && first[n - 1] == '\r') n--;
    if (n >= kLineSize) continue;  // a line over 511 characters is skipped
    // The script text is not assumed to be terminated, and ParseLine relies on a NUL, so it works
    // on a copy.
    memcpy(line, first, n);
    line[n] = '\0';
    if (ParseLine(This, s, sawMed, line, error) == Step::Fail) return 0;
  }
  if (!sawMed) {
    SetMessage(error, "Illegal MED-Type");
    return 0;
  }
  int count = std::clamp(This->SceneCount, 0, kMaxScenes);
  for (int i = 0; i < count; i++) {
    // Blocks from an earlier script go first; overwriting their records would lose the addresses
    // needed to unmap them. The sizes can be computed only now, when MAXBYTES= has been read.
    ReleaseStreamBlocks(This, i);
    int size = StreamBlockSize(con, i);
    for (SceneBuffer* b : {&This->list1[i], &This->list2[i]}) {
      b->start = static_cast<char*>(MapAlloc(size_t(size), b == &This->list1[i] ? 2 * i : 2 * i + 1));
      if (!b->start) {
        SetMessage(error, "Cannot map the buffers of stream %d", i);
        return 0;
      }
      b->allocated = size;
      b->size = 0;
      b->current = nullptr;
    }
    // From here two records share each block, which is why ReleaseStreamBlocks compares addresses.
    This->list[i] = This->list1[i];
    This->listr[i] = This->list2[i];
  }
  return 1;
}

// Play time is that of the longest stream, independent of which is fastest: 300 frames at 25 per
// second last 12 s, 200 at 10 last 20 s, so playtime is 20 and fastest_scene 0. On equal rates the
// lower index wins.
void CalculateScenes(PluginInstance* This) {
  if (!This) return;
  Connection& con = This->con;
  int count = std::clamp(This->SceneCount, 1, kMaxScenes);
  con.fastest_scene = 0;
  con.fastest = con.frames_p_sec[0];
  con.playtime = con.frames_p_sec[0] > 0.0f ? float(con.maxframes[0]) / con.frames_p_sec[0] : 0.0f;
  for (int s = 1; s < count; s++) {
    float rate = con.frames_p_sec[s];
    if (rate > con.fastest) {
      con.fastest = rate;
      con.fastest_scene = s;
    }
    // A rate of 0 or below gives no duration and is left out, which also avoids dividing by zero.
    if (rate > 0.0f) {
      float t = float(con.maxframes[s]) / rate;
      if (t > con.playtime) con.playtime = t;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Stream transport

void qn_tty(const char* fmt, ...) {
  // Fails when the process has no controlling terminal, and the line is then dropped. O_NOCTTY
  // keeps the open from acquiring one.
  int fd = open("/dev/tty", O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(text, sizeof text - 1, fmt, ap);
  va_end(ap);
  if (n < 0) n = 0;
  // vsnprintf returns the untruncated length, so it is limited to the 1022 characters that can be
  // in the buffer, leaving room for the newline.
  size_t len = std::min(size_t(n), sizeof text - 2);
  text[len++] = '\n';
  ssize_t w = write(fd, text, len);
  (void)w;
  close(fd);
}

int ignore_sigpipe() {
  // Acts on the whole process: writing to a connection closed by the peer then fails with EPIPE
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

namespace {

// fd selects the connection, 0 control or 1 data, and is not a descriptor; the descriptor is the
// value stored in con.fd[fd][scene].
bool ValidSlot(int fd, int scene) { return fd >= 0 && fd < 2 && scene >= 0 && scene < CON_STREAMS; }

void ReportErrno(const char* what, int err) {
  fprintf(stderr, "Quelmar: %s: %s\n", what, strerror(err));
}

// A new TCP socket that is neither descriptor 0 (which the slots read as "no socket") nor
// one of the standard descriptors; -1 on failure.
int NewSocket() {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock >= 0 && sock < 3) {
    // Duplicates onto the lowest free descriptor from 3 up. The low one is closed afterwards, and
    // errno is preserved across close because the caller reports it.
    int moved = fcntl(sock, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    close(sock);
    errno = err;
    sock = moved;
  }
  return sock;
}

void SetBufferOptions(int sock, int size) {
  // With size 0 the system defaults stay, and TCP_NODELAY is not set either. Failures below are
  // reported but do not stop the connection.
  if (size == 0) return;
  if (setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) < 0)
    ReportErrno("setsockopt: sndbuf", errno);
  if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) < 0)
    ReportErrno("setsockopt: rcvbuf", errno);
  int one = 1;
  if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0)
    ReportErrno("setsockopt: nodelay", errno);
}

}  // namespace

// Returns 1 with the socket in its slot, or -1 with the slot empty. It can block for about 12
// seconds, four attempts of 3000 ms.
int qn_connect_tcp(Connection* con, int fd, int scene) {
  if (!con || !ValidSlot(fd, scene)) return -1;
  ignore_sigpipe();
  qn_close_tcp(con, fd, scene);  // a socket left in the slot goes first
  int err = 0;
  for (int attempt = 0; attempt < QN_CONNECT_ATTEMPTS; attempt++) {
    // A fresh socket per attempt, because the state of a socket after a failed connect is not
    // portable to reuse.
    int sock = NewSocket();
    if (sock < 0) {
      err = errno;
      break;
    }
    // Done before connecting, since TCP settles its window scaling during the handshake and the
    // receive buffer influences it.
    SetBufferOptions(sock, con->sockbufsize[scene]);
    // The index orders differ: addr is [scene][fd], while the descriptor table is [fd][scene].
    err = ConnectWithDeadline(sock, con->addr[scene][fd], QN_CONNECT_TIMEOUT_MS);
    if (err == 0) {
      con->fd[fd][scene] = sock;
      return 1;
    }
    close(sock);
  }
  ReportErrno("qn_connect_tcp", err);
  return -1;
}

// One read, which may return fewer bytes than asked; 0 means the peer closed the connection, -1 an
// error or an empty slot. A read interrupted by a signal is repeated.
int qn_read_tcp(Connection* con, char* buffer, int nbytes, int fd, int scene) {
  if (!con || !ValidSlot(fd, scene) || con->fd[fd][scene] == 0) {
    qn_tty("qn_read_tcp: fd==0");
    return -1;
  }
  if (nbytes < 0) return -1;
  ssize_t n;
  do {
    n = read(con->fd[fd][scene], buffer, size_t(nbytes));
  } while (n < 0 && errno == EINTR);
  return int(n);
}

// Repeats send until all bytes are taken, so the result is nbytes or -1. After -1 part of the data
// may already have been sent.
int qn_write_tcp(Connection* con, const char* buffer, int nbytes, int fd, int scene) {
  if (!con || !ValidSlot(fd, scene) || con->fd[fd][scene] == 0) {
    qn_tty("write_tcp: data_filescriptor=0");
    return -1;
  }
  if (nbytes < 0) return -1;
  int sock = con->fd[fd][scene];
  size_t done = 0;
  while (done < size_t(nbytes)) {
    ssize_t n = send(sock, buffer + done, size_t(nbytes) - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += size_t(n);
  }
  return nbytes;
}

int qn_close_tcp(Connection* con, int fd, int scene) {
  if (!con || !ValidSlot(fd, scene)) return 0;
  int sock = con->fd[fd][scene];
  if (sock == 0) return 0;
  // Cleared before close, so the slot does not hold a closed descriptor number that the system may
  // reuse. A second call finds 0 and does nothing.
  con->fd[fd][scene] = 0;
  return close(sock);
}

// The four functions touch nothing and return 0. For connect that differs from the 1 of
// qn_connect_tcp, and for read it equals the end-of-stream result.
int qn_connect_atm(Connection*, int, int) { return 0; }
int qn_close_atm(Connection*, int, int) { return 0; }
int qn_read_atm(Connection*, char*, int, int, int) { return 0; }
int qn_write_atm(Connection*, const char*, int, int, int) { return 0; }
