// The stream reader: a child process that waits on every data connection of a streaming
// session, receives frames into the streams' receive buffers, exchanges each completed
// frame into the display buffer under the instance lock, optionally keeps a copy in the
// frame cache, and tells the browser process through a pipe of fixed-length messages. The
// browser side of the pipe (datainputHandler) keeps the frame counters, ends streams and
// sessions and requests the redraws.
//
// Buffers of a stream s: listr[s] receives, list[s] is drawn; both are blocks of the shared
// arena of the same size, so a block grown by the reader is seen by the browser process at
// the same address. A frame is converted to host byte order by the reader, under the lock,
// just before it is exchanged; its `converted` offset travels with it, so the walker never
// converts it again. Every exchange and growth is counted, and the browser process drops
// the engine's references into the old blocks before its next walk.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include <Xm/Xm.h>
#include <Xm/ToggleB.h>

#include "connection.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "symqel.h"
#include "tools.h"

static_assert(QEP_BLOCK_CAP == int64_t(STREAMBUFSIZE) / 4096 * 4096);
static_assert(QEP_BLOCK_CAP <= INT32_MAX);

namespace {

constexpr int kMessageBatch = 12;
constexpr size_t kMaxCacheSlots = 1000000;

int StreamCount(const PluginInstance* This) {
  return std::clamp(This->SceneCount, 0, CON_STREAMS - 1);
}

uint32_t BigEndian32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

int32_t Exchanges(Connection& con, int s) {
  return std::atomic_ref<int32_t>(con.exchanges[s]).load(std::memory_order_acquire);
}

void CountExchange(Connection& con, int s) {
  std::atomic_ref<int32_t>(con.exchanges[s]).fetch_add(1, std::memory_order_acq_rel);
}

// ---- Pipes

// A descriptor of 3 or above (0 reads as "not set" in the record).
int AboveStandard(int fd) {
  if (fd < 0 || fd >= 3) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

bool MakePipe(int fds[2]) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  p[0] = AboveStandard(p[0]);
  p[1] = AboveStandard(p[1]);
  if (p[0] < 0 || p[1] < 0) {
    if (p[0] >= 0) close(p[0]);
    if (p[1] >= 0) close(p[1]);
    return false;
  }
  fds[0] = p[0];
  fds[1] = p[1];
  return true;
}

void CloseIfSet(int& fd) {
  if (fd > 0) close(fd);
  fd = 0;
}

// A pipe write that raises no SIGPIPE whatever the disposition: the signal is blocked for
// the write and a SIGPIPE the write caused is taken back.
ssize_t PipeWrite(int fd, const void* buf, size_t n) {
  sigset_t block, old, pending;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);
  ssize_t r;
  do {
    r = write(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  int err = errno;
  if (r < 0 && err == EPIPE && !wasPending) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&block, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return r;
}

// True when the browser process has asked the reader to end (the byte is left for the
// reader's loop to take).
bool StopRequested(const Connection& con) {
  int fd = con.tfd.out[0];
  if (fd <= 0) return false;
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

enum class Sent { Ok, Dropped, Stop };

// One message to the browser process. While the pipe is full the reader waits, but the stop
// byte ends the wait, so stopping works however far behind the browser is.
Sent SendMessage(PluginInstance* This, const char* keyword, int number) {
  Connection& con = This->con;
  int fd = con.tfd.in[1];
  if (fd <= 0) return Sent::Dropped;
  char msg[QEP_MESSAGE_SIZE + 1];
  snprintf(msg, sizeof msg, "%-9.9s%06d", keyword, std::clamp(number, 0, 999999));
  for (;;) {
    ssize_t w = PipeWrite(fd, msg, QEP_MESSAGE_SIZE);
    if (w == QEP_MESSAGE_SIZE) return Sent::Ok;
    if (w >= 0 || errno != EAGAIN) return Sent::Dropped;
    struct pollfd p[2] = {{fd, POLLOUT, 0}, {con.tfd.out[0], POLLIN, 0}};
    int n = con.tfd.out[0] > 0 ? 2 : 1;
    if (poll(p, nfds_t(n), -1) < 0 && errno != EINTR) return Sent::Dropped;
    if (n == 2 && p[1].revents) return Sent::Stop;
  }
}

// ---- The reader's buffers

// Set after the reader's first read since the last completed frame of any stream.
bool gDataSinceFrame = false;

// Bytes still missing of the record a stream's scan stopped at, when its header has arrived.
// A read of a large record ends with that record (and the header after it), so that the
// frame's end is not followed by much of the next frame, which the exchange would copy.
int64_t gRecordRest[CON_STREAMS];
constexpr int64_t kLargeRest = 64 * 1024;

// Drops the bytes of frames already exchanged from the front of the receive buffer.
void DropExchanged(Connection& con, SceneBuffer& r, int s) {
  int64_t fs = con.frame_start[s];
  con.frame_start[s] = 0;
  if (fs <= 0 || !r.start) return;
  fs = std::min<int64_t>(fs, std::max(r.size, 0));
  int64_t rest = int64_t(r.size) - fs;
  if (rest > 0) memmove(r.start, r.start + fs, size_t(rest));
  r.size = int(rest);
  if (r.current) r.current = r.current - r.start >= fs ? r.current - fs : nullptr;
}

int64_t Room(const SceneBuffer& r) {
  int64_t room = int64_t(r.allocated) - int64_t(r.size);
  int sbs = qelGlobal.socketBufferSize;
  if (sbs > 0 && sbs < room) room = sbs;
  return room;
}

// Grows one block of stream s to `want` bytes; the stream's other records of that block
// (list1, list2) follow it when it moves.
bool GrowBlock(PluginInstance* This, int s, SceneBuffer& b, int64_t want, int tag) {
  if (!b.start) return false;
  if (b.allocated >= want) return true;
  char* old = b.start;
  auto* p = static_cast<char*>(MapRealloc(old, size_t(b.allocated), size_t(want), tag));
  if (!p) return false;
  for (SceneBuffer* o : {&This->list1[s], &This->list2[s]}) {
    if (o->start == old) {
      o->start = p;
      o->allocated = int(want);
    }
  }
  b.start = p;
  b.allocated = int(want);
  b.current = nullptr;
  return true;
}

// Doubles both blocks of stream s (up to the cap), under the lock. False when they cannot
// grow; the stream then ends.
bool GrowStream(PluginInstance* This, int s) {
  SceneBuffer& d = This->list[s];
  SceneBuffer& r = This->listr[s];
  int64_t cur = std::max<int64_t>(r.allocated, 1);
  if (cur >= QEP_BLOCK_CAP) return false;
  int64_t want = std::min<int64_t>(2 * cur, QEP_BLOCK_CAP);
  EnterCritSection(&This->DoubleBufferCS);
  bool ok = GrowBlock(This, s, d, want, 2 * s) && GrowBlock(This, s, r, want, 2 * s + 1);
  CountExchange(This->con, s);
  LeaveCritSection(&This->DoubleBufferCS);
  if (ok) SendMessage(This, "INCREASED", int(want / 1024));
  return ok;
}

void EndStream(PluginInstance* This, int s, Sent* sent) {
  This->con.polling[s] = 0;
  *sent = SendMessage(This, "SCENEEND", s);
}

// Closes every descriptor the reader does not use: its pipe ends, the instance lock, the
// data connections it waits on and the standard ones stay.
void CloseForeignDescriptors(PluginInstance* This) {
  const Connection& con = This->con;
  int keep[4 + CON_STREAMS];
  int n = 0;
  keep[n++] = con.tfd.in[1];
  keep[n++] = con.tfd.out[0];
  keep[n++] = This->DoubleBufferCS.LockFileFD;
  for (int s = 0; s < StreamCount(This); s++)
    if (con.polling[s]) keep[n++] = con.fd[1][s];
  for (int i = 1; i < n; i++)  // a handful of numbers, in order
    for (int j = i; j > 0 && keep[j - 1] > keep[j]; j--) std::swap(keep[j - 1], keep[j]);
  unsigned next = 3;
  for (int i = 0; i < n; i++) {
    if (keep[i] < int(next)) continue;
    if (unsigned(keep[i]) > next) close_range(next, unsigned(keep[i]) - 1, 0);
    next = unsigned(keep[i]) + 1;
  }
  close_range(next, ~0U, 0);
}

// Waits a bounded time for the reader to end, taking its messages meanwhile; a reader that
// does not end is killed.
void AwaitReader(Connection& con, pid_t pid) {
  auto reaped = [pid]() {
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    return r == pid || (r < 0 && errno != EINTR);
  };
  int64_t deadline = MonotonicMs() + QEP_STOP_WAIT_MS;
  for (;;) {
    if (reaped()) return;
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    int wait = int(std::min<int64_t>(left, 5));
    struct pollfd p = {con.tfd.in[0], POLLIN, 0};
    if (con.tfd.in[0] > 0 && poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
      char drop[QEP_MESSAGE_SIZE * kMessageBatch * 4];
      if (read(con.tfd.in[0], drop, sizeof drop) > 0) continue;
    }
    poll(nullptr, 0, 1);
  }
  kill(pid, SIGKILL);
  for (int64_t end = MonotonicMs() + QEP_STOP_WAIT_MS; MonotonicMs() < end;) {
    if (reaped()) return;
    poll(nullptr, 0, 2);
  }
}

// ---- The browser side

// Every other stream still set up has shown its first frame of this play.
bool OthersStarted(const Connection& con, int n, int s) {
  for (int t = 0; t < n; t++)
    if (t != s && con.is_active[t] && !con.firstframe[t]) return false;
  return true;
}

void FrameCompleted(PluginInstance* This, int s) {
  Connection& con = This->con;
  int n = StreamCount(This);
  if (s == con.fastest_scene && OthersStarted(con, n, s)) {
    if (con.writetiff) MakeFilename(This, &con, &This->SaveAsFile, con.frame[s]);
    Redraw(This->WndProp);
    if (con.writetiff && This->NetscapeShell) XmUpdateDisplay(This->NetscapeShell);
  }
  const double rate = con.frames_p_sec[s];
  if (!con.firstframe[s]) {
    con.firstframe[s] = 1;
    con.frame[s] = QepToInt(double(con.npt_from) * rate + 0.5);
    gettimeofday(&con.starttime[s], nullptr);
  }
  if (con.framenr[s] >= 0) {
    con.frame[s] = con.framenr[s];
    con.time[s] = rate > 0 ? float(con.frame[s] / rate) : 0.0f;
  } else if (con.force_speed) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    double t = GetTimeDiff(con.starttime[s], now) + double(con.npt_from);
    con.time[s] = float(t);
    con.frame[s] = QepToInt(t * rate + 0.5);
  } else {
    if (con.frame[s] < INT32_MAX) con.frame[s]++;
    con.time[s] = rate > 0 ? float(con.frame[s] / rate) : 0.0f;
  }
  PlayerShowFrame(This, s);
}

// Stream s is no longer set up: its connections close and its receive buffer empties.
void CloseStream(PluginInstance* This, int s) {
  Connection& con = This->con;
  con.is_active[s] = 0;
  if (con.qn_close) {
    con.qn_close(&con, 0, s);
    con.qn_close(&con, 1, s);
  }
  This->listr[s].size = 0;
  This->listr[s].current = nullptr;
  con.frame_start[s] = 0;
}

// The session ends as after the last stream's end: no reader, STREAM_STOPPED, toggles.
void SessionEnded(PluginInstance* This) {
  This->con.status = STREAM_STOPPED;
  QEPKillThread(This);
  SetSequenceToggles(This);
}

// The stream index of a message: six decimal digits, below the stream count; else -1.
int MessageNumber(const char* m) {
  int v = 0;
  for (int i = QEP_MESSAGE_NUMBER; i < QEP_MESSAGE_SIZE; i++) {
    if (m[i] < '0' || m[i] > '9') return -1;
    v = v * 10 + (m[i] - '0');
  }
  return v;
}

bool Is(const char* m, const char* keyword) { return strncmp(m, keyword, QEP_MESSAGE_NUMBER) == 0; }

void ReleaseBlock(PluginInstance* This, const char* start, int allocated, const char* done[], int& ndone) {
  if (!start || allocated <= 0) return;
  for (int i = 0; i < ndone; i++)
    if (done[i] == start) return;
  done[ndone++] = start;
  ReleaseSceneReferences(This, start, size_t(allocated));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The reader process

const char* QEPInitThread(PluginInstance* This) {
  if (!This) return "error creating fork";
  Connection& con = This->con;
  if (con.kpid) return nullptr;
  int in[2], out[2];
  if (!MakePipe(in)) return "error creating pipe";
  if (!MakePipe(out)) {
    close(in[0]);
    close(in[1]);
    return "error creating pipe";
  }
  // The reader's message writes wait in poll, where the stop byte reaches them.
  fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  con.tfd.in[0] = in[0];
  con.tfd.in[1] = in[1];
  con.tfd.out[0] = out[0];
  con.tfd.out[1] = out[1];
  pid_t pid = fork();
  if (pid == 0) {
    datainput(This);
    _exit(0);
  }
  if (pid < 0) {
    CloseIfSet(con.tfd.in[0]);
    CloseIfSet(con.tfd.in[1]);
    CloseIfSet(con.tfd.out[0]);
    CloseIfSet(con.tfd.out[1]);
    return "error creating fork";
  }
  // The browser process keeps in's read end and out's write end. The record keeps the
  // numbers of the reader's ends, which are open in the reader only.
  close(in[1]);
  close(out[0]);
  if (This->appContext)
    con.datainputid = XtAppAddInput(This->appContext, in[0], XtPointer(XtInputReadMask),
                                    datainputHandler, This);
  con.kpid = pid;
  return nullptr;
}

void datainput(PluginInstance* This) {
  Connection& con = This->con;
  AddMeasure(This, MD_DATA_INPUT, 0);
  CloseForeignDescriptors(This);
  gDataSinceFrame = false;
  for (int64_t& rest : gRecordRest) rest = 0;
  const int stopFd = con.tfd.out[0];
  bool end = false;
  while (!end) {
    struct pollfd fds[1 + CON_STREAMS];
    int n = 0;
    fds[n++] = {stopFd, POLLIN, 0};
    for (int s = 0; s < StreamCount(This) && !end; s++) {
      if (!con.polling[s]) continue;
      if (con.fd[1][s] > 0) {
        fds[n++] = {con.fd[1][s], POLLIN, 0};
      } else {
        Sent sent;
        EndStream(This, s, &sent);  // a stream without a socket has nothing to read
        end = sent == Sent::Stop;
      }
    }
    if (end) break;
    int r = poll(fds, nfds_t(n), -1);
    if (r <= 0) break;
    for (int i = 0; i < n && !end; i++) {
      short ev = fds[i].revents;
      if (!ev) continue;
      if (i == 0) {
        char b;
        ssize_t got = read(stopFd, &b, 1);
        (void)got;
        end = true;
        break;
      }
      for (int s = 0; s < StreamCount(This) && !end; s++) {
        if (!con.polling[s] || con.fd[1][s] != fds[i].fd) continue;
        if (ev & (POLLERR | POLLHUP | POLLNVAL)) {
          Sent sent;
          EndStream(This, s, &sent);
          end = sent == Sent::Stop;
        } else if (ev & POLLIN) {
          end = ReadStreamData(This, s) < 0;
        }
      }
    }
  }
  AddMeasure(This, MD_DATA_INPUT, 2);
  CloseIfSet(con.tfd.in[1]);
  CloseIfSet(con.tfd.out[0]);
}

int ReadStreamData(PluginInstance* This, int s) {
  if (!This || s < 0 || s >= CON_STREAMS - 1) return 0;
  Connection& con = This->con;
  SceneBuffer& r = This->listr[s];
  if (!gDataSinceFrame) {
    AddMeasure(This, MD_DATA_INPUT, 1);
    gDataSinceFrame = true;
  }
  DropExchanged(con, r, s);
  int64_t room = Room(r);
  if (room <= 0) room = GrowStream(This, s) && This->list[s].start ? Room(r) : 0;
  if (gRecordRest[s] > kLargeRest) room = std::min<int64_t>(room, gRecordRest[s] + QEL_HEADER_BYTES);
  int got = room > 0 && r.start && con.qn_read
                ? con.qn_read(&con, r.start + r.size, int(std::min<int64_t>(room, INT32_MAX)), 1, s)
                : -2;
  Sent sent = Sent::Ok;
  if (got <= 0) {
    EndStream(This, s, &sent);
    return sent == Sent::Stop ? -1 : 0;
  }
  r.size += got;
  for (;;) {
    int k = CheckFrameEnd(This, s);
    if (k == 0) break;
    if (k < 0) {
      // The data are no frames: the browser process names the stream and ends the session.
      if (SendMessage(This, "BADFRAME", s) == Sent::Stop) return -1;
      EndStream(This, s, &sent);
      return sent == Sent::Stop ? -1 : 0;
    }
    gDataSinceFrame = false;
    AddMeasure(This, MD_NEWFRAME, con.frame[s]);
    if (SendMessage(This, "FRAMEEND", s) == Sent::Stop) return -1;
    if (k == 2 && SendMessage(This, "CACHERES", s) == Sent::Stop) return -1;
    if (StopRequested(con)) return -1;
  }
  return 1;
}

int CheckFrameEnd(PluginInstance* This, int s) {
  if (!This || s < 0 || s >= CON_STREAMS - 1) return 0;
  Connection& con = This->con;
  SceneBuffer& r = This->listr[s];
  if (!r.start || r.size <= 0) return 0;
  char* base = r.start;
  uint64_t size = uint64_t(r.size);
  uint64_t fs = std::min<uint64_t>(uint64_t(std::max(con.frame_start[s], 0)), size);
  uint64_t rd = fs;
  if (r.current && r.current >= base + fs && r.current <= base + size) rd = uint64_t(r.current - base);
  // Steering records are dropped as they are met; the records after one move down over
  // the gap (wr trails rd), each record at most once.
  uint64_t wr = rd;
  int result = 0;
  bool end = false;
  gRecordRest[s] = 0;
  while (size - rd >= QEL_HEADER_BYTES) {
    uint32_t len = RecordLength(reinterpret_cast<const RecordHeader*>(base + rd));
    uint64_t total = QEL_HEADER_BYTES + uint64_t(len);
    if (wr - fs + total > uint64_t(QEP_BLOCK_CAP)) {
      result = -1;  // this frame can never fit the largest buffer
      break;
    }
    if (total > size - rd) {
      gRecordRest[s] = int64_t(total - (size - rd));
      break;
    }
    uint8_t type = uint8_t(base[rd]);
    if (type == QEL_STEERING) {
      if (base[rd + 1] == 0 && len == 4) {
        int32_t frames = int32_t(BigEndian32(base + rd + QEL_HEADER_BYTES));
        if (frames >= 1) {
          con.maxframes[s] = frames;
          if (This->PlayerDialog.Shell) SendMessage(This, "MAXFRAMES", s);
        }
      }
      rd += total;
      continue;
    }
    if (wr != rd) memmove(base + wr, base + rd, size_t(total));
    wr += total;
    rd += total;
    if (type == QEL_END) {
      end = true;
      break;
    }
  }
  if (end) {
    if (wr != rd) {
      // The frame moves up to end where the rest begins (cheaper than moving the rest).
      uint64_t gap = rd - wr;
      memmove(base + fs + gap, base + fs, size_t(wr - fs));
      con.frame_start[s] = int32_t(fs + gap);
    }
    r.current = base + rd;
    return ChangeBuffer(This, base + rd, int(size), s) ? 2 : 1;
  }
  if (wr != rd) {
    memmove(base + wr, base + rd, size_t(size - rd));
    size -= rd - wr;
    r.size = int(size);
  }
  r.current = base + wr;
  return result;
}

int ChangeBuffer(PluginInstance* This, char* current, int size, int s) {
  if (!This || s < 0 || s >= CON_STREAMS - 1) return 0;
  Connection& con = This->con;
  SceneBuffer& d = This->list[s];
  SceneBuffer& r = This->listr[s];
  char* base = r.start;
  if (!base || !current || current < base || size < 0 || current > base + size) return 0;
  EnterCritSection(&This->DoubleBufferCS);
  uint64_t fe = uint64_t(current - base);
  uint64_t fs = std::min<uint64_t>(uint64_t(std::max(con.frame_start[s], 0)), fe);
  uint64_t fl = fe - fs;
  uint64_t rest = uint64_t(size) - fe;
  const char* f = base + fs;
  // The frame number is read from the data as received, before the conversion.
  if (fl >= QEL_HEADER_BYTES && uint8_t(f[0]) == QEL_HEADER &&
      RecordLength(reinterpret_cast<const RecordHeader*>(f)) > 11)
    con.framenr[s] = int32_t(BigEndian32(f + 16));
  ConvertRecords(base + fs, size_t(fl), 0);

  This->listmerk = d;
  const bool canSwap = fs == 0 && d.start && uint64_t(d.allocated) >= rest;
  const bool canCopy = d.start && uint64_t(d.allocated) >= fl;
  if (canSwap && (rest <= fl || !canCopy)) {
    // The receive block becomes the display; what followed the frame goes to the front of
    // the old display block, the new receive buffer.
    d.start = r.start;
    d.allocated = r.allocated;
    d.size = int(fl);
    d.current = nullptr;
    d.converted = int(fl);
    r.start = This->listmerk.start;
    r.allocated = This->listmerk.allocated;
    r.current = nullptr;
    r.converted = 0;
    r.size = int(rest);
    if (rest) memcpy(r.start, d.start + fl, size_t(rest));
    con.frame_start[s] = 0;
  } else if (canCopy) {
    // Several frames arrived together: this one is copied into the display block and the
    // next begins behind it, so the rest is moved only once per read.
    memcpy(d.start, f, size_t(fl));
    d.size = int(fl);
    d.current = nullptr;
    d.converted = int(fl);
    con.frame_start[s] = int32_t(fe);
    r.current = current;
  } else {
    con.frame_start[s] = int32_t(fe);  // no block can take it (blocks of unequal size)
    r.current = current;
  }
  CountExchange(con, s);
  int full = con.enable_cache ? cache_frame(This, s) : 0;
  LeaveCritSection(&This->DoubleBufferCS);
  return full;
}

// ---------------------------------------------------------------------------------------
// The frame cache

int cache_frame(PluginInstance* This, int s) {
  if (!This || s < 0 || s >= CON_STREAMS - 1) return 0;
  Connection& con = This->con;
  auto& c = con.c[s];
  const SceneBuffer& d = This->list[s];
  if (!c.is_cached || !c.listptr) {
    size_t n = std::clamp<size_t>(size_t(std::max(con.maxframes[s], 1)), 1, kMaxCacheSlots);
    c.is_cached = static_cast<int*>(MapAlloc(n * sizeof(int), 2 * s));
    c.listptr = static_cast<list_struct*>(MapAlloc(n * sizeof(list_struct), 2 * s));
    if (!c.is_cached || !c.listptr) {
      if (c.is_cached) MapFree(c.is_cached, n * sizeof(int), 2 * s);
      if (c.listptr) MapFree(c.listptr, n * sizeof(list_struct), 2 * s);
      c.is_cached = nullptr;
      c.listptr = nullptr;
      c.slots = 0;
      con.enable_cache = 0;
      return 1;
    }
    c.slots = int(n);
  }
  int slot = std::clamp(con.frame[s], 0, c.slots - 1);
  if (c.is_cached[slot]) return 0;
  int64_t limit = int64_t(con.cache_size) * 1000000;
  int64_t length = std::max(d.size, 0);
  if (limit < con.aktual_cache_size + length || !d.start) {
    con.enable_cache = 0;
    return 1;
  }
  auto* copy = static_cast<char*>(MapAlloc(size_t(std::max<int64_t>(length, 1)), 2 * s));
  if (!copy) {
    con.enable_cache = 0;
    return 1;
  }
  memcpy(copy, d.start, size_t(length));
  c.is_cached[slot] = 1;
  c.listptr[slot] = {int(length), int(length), copy, nullptr};
  con.aktual_cache_size += length;
  return 0;
}

void free_cache(PluginInstance* This) {
  if (!This) return;
  Connection& con = This->con;
  for (int s = 0; s < CON_STREAMS; s++) {
    auto& c = con.c[s];
    size_t n = size_t(std::max(c.slots, 0));
    if (c.listptr) {
      for (size_t i = 0; i < n; i++) {
        list_struct& e = c.listptr[i];
        if (!e.start) continue;
        if (s < QEL_SCENES && This->list[s].start == e.start) {
          // The display showed this copy (cache playback): it shows its own block again.
          This->list[s] = This->list1[s];
          This->list[s].size = This->list[s].converted = 0;
          CountExchange(con, s);
        }
        MapFree(e.start, size_t(std::max(e.allocated, 1)), 2 * s);
        e = list_struct{};
      }
      MapFree(c.listptr, n * sizeof(list_struct), 2 * s);
    }
    if (c.is_cached) MapFree(c.is_cached, n * sizeof(int), 2 * s);
    c.listptr = nullptr;
    c.is_cached = nullptr;
    c.slots = 0;
  }
  con.aktual_cache_size = 0;
}

int is_in_cache(PluginInstance* This) {
  if (!This) return 0;
  const Connection& con = This->con;
  int n = StreamCount(This);
  if (n == 0) return 0;
  for (int s = 0; s < n; s++) {
    const auto& c = con.c[s];
    int f = con.frame[s];
    if (!c.is_cached || !c.listptr || f < 0 || f >= c.slots || f >= con.maxframes[s] ||
        !c.is_cached[f])
      return 0;
  }
  return 1;
}

namespace {

// The stream whose cache timer fired (stream 0 when none matches); its timer is no longer
// pending.
int TakeCacheTimer(PluginInstance* This, int n, XtIntervalId* idAdr) {
  Connection& con = This->con;
  int i = 0;
  for (int s = 0; s < n; s++) {
    if (idAdr && con.cachetimerid[s] == *idAdr) {
      i = s;
      break;
    }
  }
  if (idAdr && con.cachetimerid[i] == *idAdr) con.cachetimerid[i] = 0;
  return i;
}

// Shows the cached copy of stream i's current frame, under the lock.
void ShowCachedFrame(PluginInstance* This, int i) {
  Connection& con = This->con;
  EnterCritSection(&This->DoubleBufferCS);
  const auto& c = con.c[i];
  int f = con.frame[i];
  if (c.listptr && f >= 0 && f < c.slots && c.listptr[f].start) {
    const list_struct& e = c.listptr[f];
    SceneBuffer& d = This->list[i];
    d.size = e.size;
    d.allocated = e.allocated;
    d.start = e.start;
    d.current = nullptr;
    d.converted = e.size;  // cached copies are in host order already
    CountExchange(con, i);
  }
  LeaveCritSection(&This->DoubleBufferCS);
  Redraw(This->WndProp);
}

// Moves stream i to the next frame that is not already late and the Player's slider with
// it; returns the milliseconds until that frame is due.
int32_t NextCachedFrame(PluginInstance* This, int i) {
  Connection& con = This->con;
  const double rate = con.frames_p_sec[i];
  struct timeval now;
  gettimeofday(&now, nullptr);
  const double elapsed = GetTimeDiff(con.starttime[i], now);
  int32_t delay = 0;
  while (rate > 0 && con.frame[i] < con.maxframes[i]) {
    con.frame[i]++;
    con.time[i] = float(con.frame[i] / rate);
    delay = QepToInt((double(con.time[i]) - elapsed) * 1000.0 + 0.5);
    if (delay >= 0) break;
  }
  delay = std::max(delay, 0);
  if (i == con.fastest_scene && rate > 0 && con.time[i] <= float(con.maxframes[i] / rate))
    PlayerMoveSlider(This, con.time[i]);
  return delay;
}

// Ends cache playback: every stream shows its own block again and plays on from there.
void EndCachePlayback(PluginInstance* This, int n) {
  Connection& con = This->con;
  con.status = STREAM_PAUSED;
  EnterCritSection(&This->DoubleBufferCS);
  for (int s = 0; s < n; s++) {
    if (con.cachetimerid[s]) XtRemoveTimeOut(con.cachetimerid[s]);
    con.cachetimerid[s] = 0;
    con.firstframe[s] = 0;
    SceneBuffer& own = This->list1[s];
    const SceneBuffer& shown = This->list[s];
    int len = std::max(shown.size, 0);
    if (own.start && shown.start && shown.start != own.start && own.allocated >= len)
      memmove(own.start, shown.start, size_t(len));
    own.size = own.converted = shown.start ? len : 0;
    own.current = nullptr;
    This->list[s] = own;
    This->listr[s] = This->list2[s];
    This->listr[s].size = 0;
    This->listr[s].current = nullptr;
    con.frame_start[s] = 0;
    CountExchange(con, s);
    const double r = con.frames_p_sec[s];
    double from = r > 0 ? con.frame[s] / r - 1.0 : 0.0;
    con.npt_from = from > 0 ? float(from) : 0.0f;
    con.frame[s] = QepToInt(double(con.npt_from) * r + 0.5);
  }
  LeaveCritSection(&This->DoubleBufferCS);
  if (QN_Play(This)) {
    con.status = STREAM_PLAYING;
  } else {
    con.status = STREAM_STOPPED;
    QEPKillThread(This);
  }
}

}  // namespace

void PlayCacheCB(XtPointer client_data, XtIntervalId* idAdr) {
  auto* This = static_cast<PluginInstance*>(client_data);
  if (!This) return;
  Connection& con = This->con;
  const int n = StreamCount(This);
  const int i = TakeCacheTimer(This, n, idAdr);
  if (con.status != STREAM_CACHE_PLAYING || n == 0) return;

  ShowCachedFrame(This, i);
  const int32_t delay = NextCachedFrame(This, i);
  if (is_in_cache(This)) {
    if (This->appContext && !con.cachetimerid[i])
      con.cachetimerid[i] = XtAppAddTimeOut(This->appContext, (unsigned long)delay, PlayCacheCB, This);
    return;
  }
  EndCachePlayback(This, n);
}

// ---------------------------------------------------------------------------------------
// The browser side

void QEPKillThread(PluginInstance* This) {
  if (!This) return;
  Connection& con = This->con;
  if (con.kpid) {
    if (con.tfd.out[1] > 0) {
      const char stop = QEP_STOP_BYTE;
      PipeWrite(con.tfd.out[1], &stop, 1);
    }
    AwaitReader(con, con.kpid);
    if (This->NetscapeShell) XmUpdateDisplay(This->NetscapeShell);
    con.kpid = 0;
  }
  if (con.datainputid) XtRemoveInput(con.datainputid);
  con.datainputid = 0;
  CloseIfSet(con.tfd.in[0]);
  CloseIfSet(con.tfd.out[1]);
  // The reader's ends were open in the reader only.
  con.tfd.in[1] = 0;
  con.tfd.out[0] = 0;
  for (int s = 0; s < CON_STREAMS - 1; s++)
    if (con.is_active[s]) CloseStream(This, s);
}

void datainputHandler(XtPointer client_data, int* /*fdAdr*/, XtInputId* /*idAdr*/) {
  auto* This = static_cast<PluginInstance*>(client_data);
  if (!This) return;
  Connection& con = This->con;
  const int fd = con.tfd.in[0];
  if (fd <= 0) {
    SessionEnded(This);
    return;
  }
  // Whole messages only: the reader writes each one at once, so the pipe always holds a
  // multiple of their size.
  char buf[QEP_MESSAGE_SIZE * kMessageBatch];
  int avail = 0;
  size_t want = sizeof buf;
  if (ioctl(fd, FIONREAD, &avail) == 0 && avail >= QEP_MESSAGE_SIZE)
    want = std::min(sizeof buf, size_t(avail) / QEP_MESSAGE_SIZE * QEP_MESSAGE_SIZE);
  ssize_t n = read(fd, buf, want);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // The reader ended by itself: its input goes, and so does the session.
    SessionEnded(This);
    return;
  }
  EnterCritSection(&This->DoubleBufferCS);
  ReleaseExchangedStreams(This);
  LeaveCritSection(&This->DoubleBufferCS);

  const int streams = StreamCount(This);
  for (ssize_t k = 0; k + QEP_MESSAGE_SIZE <= n; k += QEP_MESSAGE_SIZE) {
    const char* m = buf + k;
    int number = MessageNumber(m);
    if (number < 0) continue;
    if (Is(m, "INCREASED")) {
      log_msg_to_logarea(This->WndProp, "Increased list: %d bytes.\n", number * 1024);
      continue;
    }
    if (number >= streams) continue;
    const int s = number;
    if (Is(m, "SCENEEND ")) {
      CloseStream(This, s);
      if (AllInactive(This)) {
        SessionEnded(This);
        return;
      }
    } else if (Is(m, "MAXFRAMES")) {
      CalculateScenes(This);
      PlayerShowRange(This);
    } else if (Is(m, "FRAMEEND ")) {
      FrameCompleted(This, s);
    } else if (Is(m, "BADFRAME ")) {
      char message[1024];
      snprintf(message, sizeof message,
               "Stream %d (rtsp://%.255s/%.255s) sent data that are no frames: a frame would "
               "be longer than the largest stream buffer (%lld bytes)",
               s, con.servername[s][1], con.filename[s], static_cast<long long>(QEP_BLOCK_CAP));
      disp_error(This, message);
      return;
    } else if (Is(m, "CACHERES ")) {
      disp_error(This, "Cache full - disable caching");
      if (con.ec && This->PlayerDialog.Shell) XmToggleButtonSetState(con.ec, False, False);
      return;
    }
  }
}

void ReleaseExchangedStreams(PluginInstance* This) {
  if (!This) return;
  Connection& con = This->con;
  for (int s = 0; s < StreamCount(This); s++) {
    int32_t count = Exchanges(con, s);
    if (count != con.exchanges_seen[s]) {
      const char* done[4];
      int ndone = 0;
      for (int k = 0; k < 2; k++) ReleaseBlock(This, con.seen_start[s][k], con.seen_allocated[s][k], done, ndone);
      ReleaseBlock(This, This->list[s].start, This->list[s].allocated, done, ndone);
      ReleaseBlock(This, This->listr[s].start, This->listr[s].allocated, done, ndone);
      con.exchanges_seen[s] = count;
    }
    con.seen_start[s][0] = This->list[s].start;
    con.seen_allocated[s][0] = This->list[s].allocated;
    con.seen_start[s][1] = This->listr[s].start;
    con.seen_allocated[s][1] = This->listr[s].allocated;
  }
}

void MakeFilename(PluginInstance* This, Connection* con, char** filename, int i) {
  if (!con || !filename) return;
  const int width = std::clamp(con->tiffcounter, 0, 511);
  const int nameLen = int(strnlen(con->tiff_name, sizeof con->tiff_name));
  const int endLen = int(strnlen(con->tiff_end, sizeof con->tiff_end));
  int n = snprintf(nullptr, 0, "%.*s%0*d%.*s", nameLen, con->tiff_name, width, i, endLen,
                   con->tiff_end);
  char* name = n >= 0 ? static_cast<char*>(MapAlloc(size_t(n) + 1, 0)) : nullptr;
  if (*filename) MapStrFree(*filename);
  *filename = name;
  if (!name) return;
  snprintf(name, size_t(n) + 1, "%.*s%0*d%.*s", nameLen, con->tiff_name, width, i, endLen,
           con->tiff_end);
  if (!This || !This->instance) return;
  std::string status = "Frame Nr. " + std::to_string(i) + ": " + name;
  NPN_Status(This->instance, status.c_str());
}
