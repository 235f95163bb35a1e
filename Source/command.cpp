// The RTSP control dialogue of the streaming client: request lines, the answer line reader
// and the handlers of answer headers. Every request operation walks the streams in order,
// sends its request on the stream's control connection and checks the answer before it
// goes on; the first error ends the session through disp_error.
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <string_view>

#include "connection.h"
#include "npdraw.h"
#include "tools.h"

namespace {

// Runs RTSP requests over one control connection per stream, slot 0 of each socket pair, and opens
// the data connection in slot 1. A request is written line by line, then its answer is read by
// get_event, which cuts the byte stream into lines and classifies them, and the handlers store
// what the lines carry in the Connection. Setup must come first, because it marks the streams
// active and fixes the session id that later requests send. The last stream slot is kept for audio
// and has its own setup and play. Operations return 1 on success and 0 on failure.
bool ValidScene(int s) { return s >= 0 && s < CON_STREAMS; }

// The request line last given to a line writer, for the message when it cannot be sent.
char gLastLine[RTSP_MESSAGE_SIZE];

// Returns 1 only when the whole line with its CR LF was written; a short write counts as failure.
// The attribute lets the compiler check the arguments against fmt.
int SendLine(Connection* con, int scene, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int SendLine(Connection* con, int scene, const char* fmt, ...) {
  if (!con || !ValidScene(scene)) return 0;
  char line[RTSP_MESSAGE_SIZE];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // Recorded before the length check, so that NotSent can also show a line that was refused.
  CopyString(gLastLine, sizeof gLastLine, line);
  // The line and its CR LF must fit; a line that does not is refused, never sent cut.
  if (n < 0 || size_t(n) + 2 >= sizeof line) return 0;
  line[n++] = '\r';
  line[n++] = '\n';
  if (!con->qn_write) return 0;
  return con->qn_write(con, line, n, 0, scene) == n;
}

// Converting an out-of-range float to int is undefined in C++, so the ends are clamped. The
// negated comparison also catches NaN, which becomes 0. A value of 12.9 is cut to 12.
int ToInt(float v) {
  if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return int(v);
}

// Ports are kept in a signed short, so those above 32767 are negative there. Port 50000 is held as
// -15536, and the cast brings 50000 back.
int Port(const Connection* con, int s, int c) { return static_cast<unsigned short>(con->port[s][c]); }

// Always returns 0, so that an operation can report its error and fail in one return statement.
int Report(PluginInstance* This, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int Report(PluginInstance* This, const char* fmt, ...) {
  char msg[RTSP_MESSAGE_SIZE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  disp_error(This, msg);
  return 0;
}

// Sets the total deadline of the answer that is read next on stream s, and clears it when
// the operation is done with the answer.
struct AnswerClock {
  Connection* con;
  int s;
  AnswerClock(Connection* c, int scene) : con(c), s(scene) {
    // get_event shortens its waits to this point in time, so a server that sends line after line
    // without ending its answer cannot hold the operation for ever.
    con->answer_deadline[s] = MonotonicMs() + RTSP_ANSWER_WAIT_MS;
  }
  // Runs on every way out of the scope, early error returns included. The value 0 means that no
  // deadline is set.
  ~AnswerClock() { con->answer_deadline[s] = 0; }
  // A copy would clear the deadline when it is destroyed, while the answer is still being read.
  AnswerClock(const AnswerClock&) = delete;
  AnswerClock& operator=(const AnswerClock&) = delete;
};

bool AnswerExpired(const Connection* con, int s) {
  return con->answer_deadline[s] && MonotonicMs() >= con->answer_deadline[s];
}

// Compares only the start of the line, with case. A status line other than 200 OK gets
// RTSP_EV_NONE, the same code get_event uses for a closed connection or an overlong line.
int LineCode(const char* l) {
  static constexpr std::pair<std::string_view, int> kPrefixes[] = {
      {"RTSP/1.0 200 OK", RTSP_EV_OK},   {"Transport:", RTSP_EV_TRANSPORT},
      {"CSeq:", RTSP_EV_CSEQ},           {"Session:", RTSP_EV_SESSION},
      {"frames/sec", RTSP_EV_FRAMES},    {"force_speed", RTSP_EV_FORCE_SPEED},
      {"gui", RTSP_EV_GUI},              {"throughput", RTSP_EV_THROUGHPUT},
  };
  if (!l[0]) return RTSP_EV_EMPTY;
  for (const auto& [prefix, code] : kPrefixes)
    if (!strncmp(l, prefix.data(), prefix.size())) return code;
  return RTSP_EV_NONE;
}

// Position of the first CR LF pair among n bytes, or -1.
int FindLineEnd(const char* p, int n) {
  for (int i = 0; i + 1 < n; i++)
    if (p[i] == '\r' && p[i + 1] == '\n') return i;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Answer lines

int rtsppoll(Connection* con, int timeout, int scene) {
  // Returns 1 only when there is something to read. Timeout, poll error and a missing connection
  // all give 0, which get_event passes on as RTSP_EV_TIMEOUT.
  if (!con || !ValidScene(scene)) return 0;
  int fd = con->fd[0][scene];
  struct pollfd pfd = {fd, POLLIN, 0};
  int n = 0;
  int err = 0;
  if (fd > 0) {
    // Fixing the end time once keeps signals from lengthening the wait, since each restart after
    // EINTR polls only for what is left. A negative timeout counts as 0, where poll itself would
    // wait without end.
    int64_t deadline = MonotonicMs() + std::max(timeout, 0);
    for (;;) {
      pfd.revents = 0;
      n = poll(&pfd, 1, int(std::max<int64_t>(deadline - MonotonicMs(), 0)));
      if (n < 0 && errno == EINTR) continue;
      err = n < 0 ? errno : 0;
      break;
    }
    // Data followed by the peer's close shows as readable and hung up: the data are read
    // first, the close is seen by the read after them.
    if (n == 1 && (pfd.revents & POLLIN)) return 1;
  }
  qn_tty("rtsppoll %d: timeout=%d n=%d pfd.revents=%d rc=%d", fd, timeout, n, pfd.revents, 0);
  if (n < 0) qn_tty("rtsppoll: '%s'", strerror(err));
  return 0;
}

// Bytes read past the end of a line stay in rtsp_buf for the next call, so one read can serve
// several lines. The text is in bufr whatever the return code, and callers use it in error
// messages. The timeout applies to each wait for data, not to the whole line; only answer_deadline
// limits the total.
int get_event(Connection* con, char* bufr, int bufrsize, int timeout, int scene) {
  if (!bufr || bufrsize < 1) return RTSP_EV_NONE;
  bufr[0] = '\0';
  if (!con || !ValidScene(scene)) return RTSP_EV_NONE;
  constexpr int kHeld = int(sizeof con->rtsp_buf[0]) - 1;  // 255
  char* held = con->rtsp_buf[scene];
  int& len = con->rtsp_len[scene];
  // The length is used for memcpy and memmove below, so it is forced into the buffer's range
  // first.
  len = std::clamp(len, 0, kHeld);
  int text = 0;
  const int maxText = bufrsize - 1;
  for (;;) {
    int end = FindLineEnd(held, len);
    if (end >= 0) {
      int take = std::min(end, maxText - text);
      memcpy(bufr + text, held, size_t(take));
      // A line that exactly fills bufr counts as overflow too. With bufrsize 8 maxText is 7, so
      // six characters pass and seven do not. The line is still taken out of the buffer whole, and
      // the next call starts at the line after it.
      bool overflow = text + end >= maxText;
      text += take;
      bufr[text] = '\0';
      // Drops the line and its CR LF and moves the rest to the front. With "CSeq: 4", CR LF and
      // "Sess" held, len is 13 and end is 7, so the 4 bytes of "Sess" remain.
      len -= end + 2;
      memmove(held, held + end + 2, size_t(len));
      if (overflow) {
        qn_tty("get_event: buffer overflow B");
        return RTSP_EV_NONE;
      }
      return LineCode(bufr);
    }
    // No line end yet: the held bytes continue the line, except a last CR, which stays
    // held until the next read shows whether an LF follows.
    int keep = len > 0 && held[len - 1] == '\r' ? 1 : 0;
    int move = len - keep;
    if (move > 0) {
      int take = std::min(move, maxText - text);
      memcpy(bufr + text, held, size_t(take));
      text += take;
      bufr[text] = '\0';
      memmove(held, held + move, size_t(keep));
      len = keep;
      if (text >= maxText) {
        qn_tty("get_event: buffer overflow A");
        return RTSP_EV_NONE;
      }
    }
    // Tested only after the held bytes have been searched, so lines already received are still
    // delivered.
    if (con->fd[0][scene] == 0) {
      qn_tty("getevent: rtsp_filedescriptor=0");
      return RTSP_EV_NONE;
    }
    int wait = timeout;
    if (con->answer_deadline[scene]) {
      int64_t left = con->answer_deadline[scene] - MonotonicMs();
      if (left <= 0) return RTSP_EV_TIMEOUT;
      wait = int(std::min<int64_t>(wait, left));
    }
    if (!rtsppoll(con, wait, scene)) return RTSP_EV_TIMEOUT;
    if (!con->qn_read) return RTSP_EV_NONE;
    // At this point at most a single CR is held, so there is room for at least 254 bytes. The
    // request is never for 0 bytes, whose result 0 would look like a closed connection.
    int n = con->qn_read(con, held + len, kHeld - len, 0, scene);
    if (n == 0) {
      qn_tty("get_event: closed RTSP connection");
      return RTSP_EV_NONE;
    }
    if (n < 0) {
      qn_tty("get_event: qn_read error");
      return RTSP_EV_NONE;
    }
    len += std::min(n, kHeld - len);
  }
}

// Skips the rest of a refused answer. It also stops at the first line LineCode does not know,
// because that shares its code with a failed read.
int read_on_error(Connection* con, int scene) {
  char line[RTSP_LINE_SIZE];
  for (;;) {
    int ev = get_event(con, line, sizeof line, RTSP_LINE_WAIT_MS, scene);
    if (ev == RTSP_EV_EMPTY || ev == RTSP_EV_TIMEOUT || ev == RTSP_EV_NONE) return ev;
  }
}

// The result points to a static buffer that the next call overwrites, so the caller copies it. The
// generator is seeded once, so two calls within the same second still give different numbers. They
// have at most 10 digits and so fit the 11 characters that SendSession writes.
char* GetSessionID() {
  // A generator of our own: the process's rand() sequence is left alone.
  static char text[64];
  static std::minstd_rand gen;
  static bool seeded = false;
  if (!seeded) {
    gen.seed(static_cast<std::minstd_rand::result_type>(time(nullptr)));
    seeded = true;
  }
  snprintf(text, sizeof text, "%u", static_cast<unsigned>(gen()));
  return text;
}

// ---------------------------------------------------------------------------------------
// Line writers

namespace {
int SendRequestLine(Connection* con, int s, const char* method) {
  // Checked here as well as in SendLine, because the names are looked up in con before SendLine is
  // entered.
  if (!con || !ValidScene(s)) return 0;
  return SendLine(con, s, "%s rtsp://%.255s/%.255s RTSP/1.0", method, con->servername[s][1],
                  con->filename[s]);
}
}  // namespace

int SendSetup(Connection* con, int s) { return SendRequestLine(con, s, "SETUP"); }
int SendPlay(Connection* con, int s) { return SendRequestLine(con, s, "PLAY"); }
int SendPause(Connection* con, int s) { return SendRequestLine(con, s, "PAUSE"); }
int SendTeardown(Connection* con, int s) { return SendRequestLine(con, s, "TEARDOWN"); }
int SendGetparameter(Connection* con, int s) { return SendRequestLine(con, s, "GET_PARAMETER"); }
int SendSetparameter(Connection* con, int s) { return SendRequestLine(con, s, "SET_PARAMETER"); }
int SendCseq(Connection* con, int s) {
  if (!con || !ValidScene(s)) return 0;
  // Raised before sending, so requestnr is the number of the latest request, the one CheckCseq
  // expects in the answer. Each request must therefore call this once.
  con->requestnr[s]++;
  return SendLine(con, s, "CSeq: %d", con->requestnr[s]);
}
int SendSession(Connection* con, int s) {
  return SendLine(con, s, "Session: %.11s", con->sessionid[s]);
}
int SendTransport(Connection* con, int s) {
  return SendLine(con, s, "Transport: %.49s", con->stransport[s]);
}
int SendSync(Connection* con, int s) {
  return SendLine(con, s, "sync_master: %d", con->is_sync_master[s]);
}
// Writes whole seconds, cut rather than rounded. A negative npt_to means play to the end: 12.7 and
// -1 give "npt=12-", 12.7 and 30 give "npt=12-30".
int SendRange(Connection* con, int s) {
  if (con->npt_to < 0.0f) return SendLine(con, s, "Range: npt=%d-", ToInt(con->npt_from));
  return SendLine(con, s, "Range: npt=%d-%d", ToInt(con->npt_from), ToInt(con->npt_to));
}
// The chain stops at the first line that fails, which leaves that line in gLastLine for the
// message. The meta line is added only when meta.nr is not negative. SimpleRequest sends the empty
// line that ends this body.
int SendParameter(Connection* con, int s) {
  int ok = SendLine(con, s, "frames/sec: %g", double(con->frames_p_sec[s])) &&
           SendLine(con, s, "force_speed: %d", con->force_speed) &&
           SendLine(con, s, "reduce_complexity: %d", con->reduce_complexity) &&
           SendLine(con, s, "autorepeat: %d", con->autorepeat) &&
           SendLine(con, s, "sendmax: %d", 1) &&
           SendLine(con, s, "track_end: %d", con->track_end);
  if (ok && con->meta.nr >= 0)
    ok = SendLine(con, s, "meta: %d,%d,%g", con->meta.nr, con->meta.op,
                  double(con->meta.threshold));
  return ok;
}
int SendEmptyline(Connection* con, int s) { return SendLine(con, s, "%s", ""); }

// ---------------------------------------------------------------------------------------
// Answer-line handlers

int TransportHandler(Connection* con, const char* buf, int s) {
  if (!con || !buf || !ValidScene(s) || !strchr(buf, ' ')) return 0;
  constexpr size_t kField = sizeof con->transport[0] - 1;  // 49
  // Cleared first, so that an answer without a server port leaves an empty string, which
  // ReadSetupHeaders takes as "keep the port already set".
  con->serverport[s][0] = '\0';
  // Skips the 11 characters of "Transport: "; the minimum keeps p inside a shorter line.
  const char* p = buf + std::min<size_t>(strlen(buf), 11);
  const char* semi = strchr(p, ';');
  size_t n = semi ? size_t(semi - p) : strlen(p);
  if (n > kField) return 0;
  memcpy(con->transport[s], p, n);
  con->transport[s][n] = '\0';
  while (semi) {
    p = semi + 1;
    semi = strchr(p, ';');
    n = semi ? size_t(semi - p) : strlen(p);
    // Only the server port may follow the first semicolon; any other parameter fails the line.
    // "server_port=" is 12 characters long, so for "server_port=5004" n is 16 and the 4 characters
    // "5004" are copied.
    if (n < 10 || strncmp(p, "server_por", 10)) return 0;
    size_t vn = n > 12 ? n - 12 : 0;
    if (vn > kField) return 0;
    memcpy(con->serverport[s], p + (n > 12 ? 12 : n), vn);
    con->serverport[s][vn] = '\0';
  }
  return 1;
}

int CseqHandler(Connection* con, const char* buf, int s) {
  if (!con || !buf || !ValidScene(s)) return 0;
  const char* p = strchr(buf, ' ');
  if (!p) return 0;
  int32_t v = 0;
  // A number that cannot be read is stored as 0 and still returns 1; CheckCseq then decides by
  // comparing. Only a line without a blank fails here, and it leaves next_requestnr as it was.
  if (qn_read_int(&p, &v) != QN_NUM_OK) v = 0;
  con->next_requestnr[s] = v;
  return 1;
}

int SessionHandler(Connection* con, const char* buf, int s) {
  if (!con || !buf || !ValidScene(s)) return 0;
  const char* p = strchr(buf, ' ');
  if (!p) return 0;
  p++;
  // Anything after a semicolon, such as a session timeout, is not part of the id.
  size_t n = strcspn(p, ";");
  if (n >= sizeof con->next_sessionid[0]) return 0;
  memcpy(con->next_sessionid[s], p, n);
  con->next_sessionid[s][n] = '\0';
  return 1;
}

int ThroughputHandler(PluginInstance* This, Connection* con, const char* buf, int s) {
  if (!con || !buf || !ValidScene(s)) return 0;
  const char* p = strchr(buf, ' ');
  if (!p) return 0;
  double v;
  // The limit test comes before the narrowing to float and also turns NaN away. In these cases the
  // stream keeps its previous throughput.
  if (qn_read_real(&p, &v) != QN_NUM_RANGE && fabs(v) <= FLT_MAX) con->throughput[s] = float(v);
  if (This) {
    int count = std::clamp(This->SceneCount, 0, CON_STREAMS - 1);
    char part[64];
    snprintf(part, sizeof part, "Throughput of %d streams [Mbps]: ", This->SceneCount);
    std::string status = part;
    // Shows every stream's last known value, not only that of stream s.
    for (int i = 0; i < count; i++) {
      snprintf(part, sizeof part, "%g (%d) ", double(con->throughput[i]), i);
      status += part;
    }
    NPN_Status(This->instance, status.c_str());
  }
  return 1;
}

// Parses "gui n,type,value,from,to,name" into the steering table. The result is -1 for a malformed
// start, -3 for a number outside the table, 0 to 3 for the values stored before the line broke
// off, and 4 for a complete line. "gui 2,1,5,0,10,Speed" fills prop[1] with the integers 5, 0 and
// 10 and the name Speed, and returns 4.
int GuiHandler(PluginInstance*, Connection* con, const char* buf, int) {
  if (!con || !buf) return -1;
  const char* p = strchr(buf, ' ');
  if (!p) return -1;
  int32_t n;
  if (qn_read_int(&p, &n) != QN_NUM_OK) return -1;
  constexpr int kEntries = int(sizeof con->gui.prop / sizeof con->gui.prop[0]);
  if (n < 1 || n > kEntries) return -3;  // outside the table: ignored
  // Entries are numbered from 1. The count only grows, and it grows before the rest is parsed, so
  // an entry with an incomplete line is counted too.
  if (con->gui.count < n) con->gui.count = n;
  SteeringParameter& e = con->gui.prop[n - 1];
  p = strchr(p, ',');
  if (!p) return -1;
  p++;
  int32_t type;
  if (qn_read_int(&p, &type) != QN_NUM_OK) return -1;
  e.type = type;
  if (type < 1 || type > 3) return 0;
  // value, from and to, each after the next comma; the fields read so far are kept.
  SteeringValue* fields[3] = {&e.val, &e.from, &e.to};
  for (int k = 0; k < 3; k++) {
    p = strchr(p, ',');
    if (!p) return k;
    p++;
    // The type selects the member that is written: 1 the int, 2 the float, 3 the double. Readers
    // of the entry must go by e.type in the same way.
    if (type == 1) {
      int32_t v;
      if (qn_read_int(&p, &v) != QN_NUM_OK) return k;
      fields[k]->i = v;
    } else {
      double v;
      if (qn_read_real(&p, &v) != QN_NUM_OK) return k;
      if (type == 2) {
        if (fabs(v) > FLT_MAX) return k;
        fields[k]->f = float(v);
      } else {
        fields[k]->d = v;
      }
    }
  }
  p = strchr(p, ',');
  if (!p) return 3;
  p++;
  // The name runs to the end of the line and may contain commas. Blanks and control characters at
  // its end are cut off.
  size_t len = strlen(p);
  while (len > 0 && static_cast<unsigned char>(p[len - 1]) < '!') len--;
  // The name needs room for its terminator. One that is too long is not stored, though the values
  // above already are.
  if (len >= sizeof e.name) return RTSP_GUI_BAD_NAME;
  memcpy(e.name, p, len);
  e.name[len] = '\0';
  return 4;
}

// ---------------------------------------------------------------------------------------
// Request operations

namespace {

// The first answer line must be the OK status line.
int CheckStart(PluginInstance* This, int s, const char* timeoutFmt) {
  Connection* con = &This->con;
  char line[RTSP_LINE_SIZE];
  int ev = get_event(con, line, sizeof line, RTSP_LINE_WAIT_MS, s);
  if (ev == RTSP_EV_OK) return 1;
  if (ev == RTSP_EV_TIMEOUT) return Report(This, timeoutFmt, con->servername[s][0], Port(con, s, 0));
  // read_on_error reads into a buffer of its own, so line still holds the refused status line for
  // the message.
  read_on_error(con, s);
  return Report(This, "Error on RTSP-Server %s:\n%s", con->servername[s][0], line);
}

int DrainAndReport(PluginInstance* This, int s, const char* msg) {
  read_on_error(&This->con, s);
  return Report(This, "%s", msg);
}

// A CSeq line must carry the stream's latest request number. TEARDOWN compares the number
// also after a line without a blank (compareAnyway).
int CheckCseq(PluginInstance* This, int s, const char* line, const char* noBlankMsg,
              bool compareAnyway = false) {
  Connection* con = &This->con;
  if (!CseqHandler(con, line, s)) {
    // Without compareAnyway a line without a blank ends here. For TEARDOWN the number left by an
    // earlier answer is compared: if it equals the current one, this single report is enough,
    // otherwise a second one follows. Either way the result is 0.
    if (!compareAnyway) return DrainAndReport(This, s, noBlankMsg);
    Report(This, "%s", noBlankMsg);
    if (con->next_requestnr[s] == con->requestnr[s]) {
      read_on_error(con, s);
      return 0;
    }
  }
  if (con->next_requestnr[s] != con->requestnr[s])
    return DrainAndReport(This, s, "Illegal request Number");
  return 1;
}

// Relies on the senders being chained with &&, so the last recorded line is the one that failed.
int NotSent(PluginInstance* This, int s) {
  return Report(This, "Error on RTSP-Server %s:\n%s", This->con.servername[s][0], gLastLine);
}

struct HeaderRules {
  // Used as a format string, so it must hold one %s for the server name and then one %d for the
  // port.
  const char* timeoutFmt;
  const char* cseqNoBlank;
  bool acceptParameters;  // frames/sec and force_speed lines are accepted and ignored
  // Handed to CheckCseq as compareAnyway.
  bool teardown;
};

// Reads answer header lines up to the empty line.
int ReadHeaders(PluginInstance* This, int s, const HeaderRules& r) {
  Connection* con = &This->con;
  char line[RTSP_LINE_SIZE];
  for (;;) {
    int ev = get_event(con, line, sizeof line, RTSP_LINE_WAIT_MS, s);
    switch (ev) {
      case RTSP_EV_EMPTY:
        // The empty line is the only successful end. Session, Transport and unknown lines fall to
        // the default and fail the request, as do parameter lines unless the rules accept them.
        return 1;
      case RTSP_EV_CSEQ:
        if (!CheckCseq(This, s, line, r.cseqNoBlank, r.teardown)) return 0;
        break;
      case RTSP_EV_TIMEOUT:
        read_on_error(con, s);
        return Report(This, r.timeoutFmt, con->servername[s][0], Port(con, s, 0));
      case RTSP_EV_FRAMES:
      case RTSP_EV_FORCE_SPEED:
        if (r.acceptParameters) break;
        [[fallthrough]];
      default:
        return DrainAndReport(This, s, "Illegal Parameter");
    }
  }
}

// Sends a request (with its body lines and the body's empty line, when it has a body) and
// reads its plain answer, on every set-up stream.
int SimpleRequest(PluginInstance* This, int (*requestLine)(Connection*, int),
                  const HeaderRules& r, int (*body)(Connection*, int) = nullptr) {
  Connection* con = &This->con;
  // The upper limit CON_STREAMS - 1 keeps the audio slot out of the loop, even if SceneCount is
  // larger.
  int count = std::clamp(This->SceneCount, 0, CON_STREAMS - 1);
  for (int s = 0; s < count; s++) {
    if (!con->is_active[s]) continue;
    // The first empty line closes the header; a body follows it and is closed by an empty line of
    // its own.
    if (!requestLine(con, s) || !SendCseq(con, s) || !SendSession(con, s) ||
        !SendEmptyline(con, s) || (body && (!body(con, s) || !SendEmptyline(con, s))))
      return NotSent(This, s);
    // Started after sending, so only the answer counts against the time. The object dies at the
    // end of each pass, and every stream gets the full time.
    AnswerClock clock(con, s);
    if (!CheckStart(This, s, r.timeoutFmt) || !ReadHeaders(This, s, r)) return 0;
  }
  return 1;
}

// The header block of a SETUP answer: transport and data port, CSeq, session.
int ReadSetupHeaders(PluginInstance* This, int s, const char* timeoutFmt) {
  Connection* con = &This->con;
  char line[RTSP_LINE_SIZE];
  for (;;) {
    int ev = get_event(con, line, sizeof line, RTSP_LINE_WAIT_MS, s);
    switch (ev) {
      case RTSP_EV_EMPTY:
        return 1;
      case RTSP_EV_TIMEOUT:
        // A line wait that runs out ends the header block, and the data connection is
        // tried all the same; an answer that has not ended in its whole time fails.
        if (AnswerExpired(con, s))
          return Report(This, timeoutFmt, con->servername[s][0], Port(con, s, 0));
        return 1;
      case RTSP_EV_TRANSPORT: {
        if (!TransportHandler(con, line, s)) return DrainAndReport(This, s, "Illegal Parameter");
        // Only the first 11 characters must match the transport that was asked for; what the
        // server adds after them is not compared.
        if (strncmp(con->transport[s], con->stransport[s], 11))
          return DrainAndReport(This, s, "Unsupported Media");
        if (con->serverport[s][0]) {
          const char* p = con->serverport[s];
          int32_t port;
          if (qn_read_int(&p, &port) != QN_NUM_OK || port < 1 || port > 65535)
            return DrainAndReport(This, s, "Illegal Parameter");
          // A port above 32767 turns negative in the short, and Port() undoes that. Both fields
          // are set before SetupOne opens the data connection.
          con->port[s][1] = static_cast<short>(port);
          con->addr[s][1].sin_port = htons(static_cast<unsigned short>(port));
        }
        break;
      }
      case RTSP_EV_CSEQ:
        if (!CheckCseq(This, s, line, "Illegal Parameter")) return 0;
        break;
      case RTSP_EV_SESSION:
        if (!SessionHandler(con, line, s)) return DrainAndReport(This, s, "Illegal Parameter");
        // The server's id replaces the one generated for the request, and from here on SendSession
        // sends it.
        CopyString(con->sessionid[s], sizeof con->sessionid[s], con->next_sessionid[s],
                   sizeof con->next_sessionid[s]);
        break;
      default:
        return DrainAndReport(This, s, "Illegal Parameter");
    }
  }
}

// Also called for streams that were skipped or got no further than the control connection, so
// qn_close has to cope with a slot that was never opened.
void CloseStream(Connection* con, int s) {
  if (con->qn_close) {
    con->qn_close(con, 0, s);
    con->qn_close(con, 1, s);
  }
}

// SETUP of one stream or of the audio slot; 0 after a reported error.
int SetupOne(PluginInstance* This, int s, bool audio) {
  Connection* con = &This->con;
  const char* timeoutFmt = audio ? "Timeout on RTSP-Server %s:%d" : "qn_setup: Timeout on RTSP-Server %s:%d";
  if (!con->qn_connect || con->qn_connect(con, 0, s) == -1)
    return Report(This, "Connect error on RTSP-Server %s", con->servername[s][0]);
  con->rtsp_len[s] = 0;  // nothing of an earlier connection is read on the new one
  // The audio slot neither generates nor sends an id in SETUP; it takes one from the answer if a
  // Session line comes.
  if (!audio)
    CopyString(con->sessionid[s], sizeof con->sessionid[s], GetSessionID());
  if (!SendSetup(con, s) || !SendCseq(con, s) || !SendTransport(con, s) ||
      (!audio && !SendSession(con, s)) || !SendEmptyline(con, s))
    return NotSent(This, s);
  {
    // The inner block ends the clock before the data connection is opened, so that step does not
    // run under the answer deadline.
    AnswerClock clock(con, s);
    if (!CheckStart(This, s, timeoutFmt) || !ReadSetupHeaders(This, s, timeoutFmt)) return 0;
  }
  if (con->qn_connect(con, 1, s) == -1)
    return Report(This, audio ? "Unable to contact DATA-Server %s" : "Connect error on DATA-Server %s",
                  con->servername[s][1]);
  return 1;
}

}  // namespace

int QN_Setup(PluginInstance* This) {
  if (!This) return 0;
  Connection* con = &This->con;
  // Clears all slots, the audio slot included, so no flag survives from an earlier session.
  for (int s = 0; s < CON_STREAMS; s++) con->is_active[s] = con->polling[s] = 0;
  int count = std::clamp(This->SceneCount, 0, CON_STREAMS - 1);
  for (int s = 0; s < count; s++) {
    // A stream that has already reached its last frame is not set up. It stays inactive, and the
    // later requests pass over it.
    if (con->frame[s] >= con->maxframes[s]) continue;
    if (!SetupOne(This, s, false)) {
      // The sockets opened for this session are of no use any more.
      for (int k = 0; k <= s; k++) {
        CloseStream(con, k);
        con->is_active[k] = con->polling[k] = 0;
      }
      return 0;
    }
    // Set only when both the SETUP dialogue and the data connection have succeeded.
    con->is_active[s] = con->polling[s] = 1;
  }
  return 1;
}

int QN_SetupAudio(PluginInstance* This) {
  if (!This) return 0;
  // The last slot, which the clamp in the stream loops never reaches.
  constexpr int s = CON_STREAMS - 1;
  if (!SetupOne(This, s, true)) {
    CloseStream(&This->con, s);
    return 0;
  }
  return 1;
}

namespace {

int PlayOne(PluginInstance* This, int s, bool audio) {
  Connection* con = &This->con;
  const char* timeoutFmt = audio ? "Timeout on RTSP-Server %s:%d" : "qn_play: Timeout on RTSP-Server %s:%d";
  // The audio slot sends no sync_master line; otherwise both kinds of stream send the same
  // request.
  if (!SendPlay(con, s) || !SendCseq(con, s) || !SendSession(con, s) ||
      (!audio && !SendSync(con, s)) || !SendRange(con, s) || !SendEmptyline(con, s))
    return NotSent(This, s);
  AnswerClock clock(con, s);
  HeaderRules r = {timeoutFmt, "Illegal parameter", false, false};
  return CheckStart(This, s, timeoutFmt) && ReadHeaders(This, s, r);
}

}  // namespace

int QN_Play(PluginInstance* This) {
  if (!This) return 0;
  Connection* con = &This->con;
  // Reset for every slot before the first PLAY goes out.
  for (int s = 0; s < CON_STREAMS; s++) con->firstframe[s] = 0;
  int count = std::clamp(This->SceneCount, 0, CON_STREAMS - 1);
  for (int s = 0; s < count; s++)
    if (con->is_active[s] && !PlayOne(This, s, false)) return 0;
  return 1;
}

// Does not look at is_active, so the caller must have had a successful QN_SetupAudio.
int QN_PlayAudio(PluginInstance* This) {
  if (!This) return 0;
  return PlayOne(This, CON_STREAMS - 1, true);
}

int QN_Pause(PluginInstance* This) {
  if (!This) return 0;
  return SimpleRequest(This, SendPause,
                       {"Timeout on RTSP-Server %s:%d", "Illegal Parameter", false, false});
}

// Only carries out the dialogue; the sockets and the is_active flags are left as they are.
int QN_Teardown(PluginInstance* This) {
  if (!This) return 0;
  return SimpleRequest(This, SendTeardown,
                       {"qn_teardown: Timeout on RTSP-Server %s:%d", "Illegal Parameter", false,
                        true});
}

int QN_Setparameter(PluginInstance* This) {
  if (!This) return 0;
  return SimpleRequest(This, SendSetparameter,
                       {"qn_setparameter: Timeout on RTSP-Server %s:%d", "Illegal Parameter",
                        true, false},
                       SendParameter);
}

// Has its own reading loop because the answer has a body, which ReadHeaders would not read: it
// stops at the first empty line.
int QN_Getparameter(PluginInstance* This) {
  if (!This) return 0;
  Connection* con = &This->con;
  int count = std::clamp(This->SceneCount, 0, CON_STREAMS - 1);
  const char* timeoutFmt = "qn_getparameter: Timeout on RTSP-Server %s:%d";
  char line[RTSP_LINE_SIZE];
  for (int s = 0; s < count; s++) {
    if (!con->is_active[s]) continue;
    if (!SendGetparameter(con, s) || !SendCseq(con, s) || !SendSession(con, s) ||
        !SendEmptyline(con, s) || !SendLine(con, s, "throughput") || !SendLine(con, s, "gui") ||
        !SendEmptyline(con, s))
      return NotSent(This, s);
    AnswerClock clock(con, s);
    if (!CheckStart(This, s, timeoutFmt)) return 0;
    // The first empty line ends the header and the second ends the body.
    int empties = 0;
    while (empties < 2) {
      int ev = get_event(con, line, sizeof line, RTSP_LINE_WAIT_MS, s);
      switch (ev) {
        case RTSP_EV_EMPTY:
          empties++;
          break;
        case RTSP_EV_TIMEOUT:
          read_on_error(con, s);
          return Report(This, timeoutFmt, con->servername[s][0], Port(con, s, 0));
        case RTSP_EV_CSEQ:
          if (!CheckCseq(This, s, line, "Illegal Parameter")) return 0;
          break;
        case RTSP_EV_FRAMES:
        case RTSP_EV_FORCE_SPEED:
          break;
        case RTSP_EV_GUI:
          // Counts only in the body. Just an overlong name fails the request; a line with other
          // defects is passed over, and what GuiHandler had stored by then stays.
          if (empties == 1 && GuiHandler(This, con, line, s) == RTSP_GUI_BAD_NAME)
            return DrainAndReport(This, s, "Illegal Parameter");
          break;
        case RTSP_EV_THROUGHPUT:
          if (empties == 1) ThroughputHandler(This, con, line, s);
          break;
        default:
          read_on_error(con, s);
          return Report(This, "Illegal Parameter:\n%s", line);
      }
    }
  }
  return 1;
}
