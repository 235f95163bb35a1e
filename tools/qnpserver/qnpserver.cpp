// qnpserver: serves scene streams in the streaming control dialect.
//
// Each control connection carries one stream's dialogue (SETUP, PLAY, PAUSE, TEARDOWN,
// SET_PARAMETER, GET_PARAMETER). SETUP opens a data listener on an ephemeral port of the
// same address and names it in the answer's server_port; the client's data connection then
// receives frames: runs of scene records (8-byte big-endian record headers) each ended by
// an End record, the first preceded once by a Steering record with the frame count. Frames
// come from the scene files of a directory (sorted by name; a file that does not end with
// an End record gets one) or are generated. Steering
// lines the client writes on the data connection ("gui: i,type,value") change the
// parameters that GET_PARAMETER reports, and go to the transcript as "steering: ..." lines.
//
// Fault switches (--fault, repeatable) make the server misbehave in the ways the client
// must survive; see kUsage.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "toolcli.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------
// Configuration

struct GuiParam {
  // 1 makes FormatGui print the three numbers as integers; 2 and 3 both print with %g.
  int type = 1;  // 1 int, 2 float, 3 double
  // The --gui text gives these as from, to, value, but FormatGui reports the value first and the
  // two bounds after it.
  double from = 0, to = 0, val = 0;
  std::string name;
};

// One --fault option, split up by ParseFault. The list is complete before the first thread starts,
// so the pointers FindFault hands out stay valid in all sessions.
struct Fault {
  std::string kind;    // status, cseq, header, silence, noend, nosession, transport, ...
  std::string method;  // the request it applies to ("" for every request)
  std::string arg;
};

// Filled by ParseCommandLine before any thread exists and not changed afterwards, which is why the
// session threads read it without a lock. A new option must keep to that or bring its own locking.
struct Options {
  std::string address = "127.0.0.1";
  int port = 1876;
  // Empty selects generated frames; FrameCount and DataThread both decide by this.
  std::string dir;
  int frames = 100;
  size_t frameBytes = 1024;
  // Only the starting rate: each Session copies it, and SET_PARAMETER then changes the copy.
  double fps = 10.0;
  bool steering = true;
  std::vector<GuiParam> gui;
  std::string transcript;
  int lifetime = 0;
  std::vector<Fault> faults;
  // Negative sends an answer in one piece; 0 still sends byte by byte, without a pause.
  int trickleMs = -1;  // answers byte by byte with this pause
  bool repeat = false;  // streams start again after their last frame, whatever the client asks
};

Options gOpt;
std::mutex gTranscriptLock;
// Filled before main starts listening and only read after that, so sessions share it without a
// lock.
std::vector<std::string> gFileFrames;  // frames read from --dir

// What --help prints.
const char kUsage[] =
    "usage: qnpserver [--address A] [--port N] [--dir D | --frames N --frame-bytes N]\n"
    "                 [--fps X] [--no-steering] [--repeat] [--gui T,FROM,TO,VALUE,NAME]...\n"
    "                 [--transcript FILE] [--lifetime SECONDS] [--fault SPEC]...\n"
    "Serves scene streams in the streaming control dialect: each control connection\n"
    "carries one stream's SETUP, PLAY, PAUSE, TEARDOWN, SET_PARAMETER and GET_PARAMETER;\n"
    "the frames go over the data connection that SETUP names. Prints\n"
    "\"qnpserver: listening on ADDRESS:PORT\" once it listens.\n"
    "  --address A          the IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port N             the control port (default 1876; 0: any free port)\n"
    "  --dir D              frames from the scene files D/*.qel, in the order of their names\n"
    "  --frames N           generated frames: how many (default 100)\n"
    "  --frame-bytes N      generated frames: how large (default 1024)\n"
    "  --fps X              frames a second (default 10; 0: as fast as possible)\n"
    "  --no-steering        no Steering record before the first frame\n"
    "  --repeat             streams start again after their last frame\n"
    "  --gui T,FROM,TO,VALUE,NAME\n"
    "                       a steering parameter (type 1 int, 2 float, 3 double)\n"
    "  --transcript FILE    write every request and answer, and every steering line\n"
    "                       (as \"steering: gui: ...\\r\\n\"), to FILE\n"
    "  --lifetime SECONDS   end the server after SECONDS\n"
    "  --fault SPEC         misbehave as SPEC says, for tests of the client:\n"
    "    status:METHOD:TEXT    answer METHOD with the status line \"RTSP/1.0 TEXT\"\n"
    "    cseq:METHOD           answer METHOD with the wrong CSeq\n"
    "    header:METHOD:LINE    add the header LINE to the answer of METHOD\n"
    "    body:METHOD:LINE      add LINE to the body of a GET_PARAMETER answer\n"
    "    silence:METHOD        never answer METHOD\n"
    "    noend:METHOD          leave out the answer's closing empty line\n"
    "    nosession             no Session line in the SETUP answer\n"
    "    transport:VALUE       Transport value of the SETUP answer ({port}: data port)\n"
    "    trickle:MS            write answers byte by byte, MS ms apart\n"
    "    oversize:FIELD        session, transport, port, line or gui too long/large\n"
    "    huge-record[:LEN]     send a record header of length LEN (0xFFFFFFF8) and stall\n"
    "    flood                 tiny frames as fast as possible\n"
    "    reset:N               reset the connections after N frames\n"
    "    die:N                 end the server process after N frames\n"
    "    late:MS               hold the first frame of every play back for MS ms\n"
    "  --help, --version    this text, the version\n";

// Returns the first match, or null. An empty method on either side matches any method, so
// FindFault("reset") needs no method at all. Kinds that may apply several times to one answer,
// header and body, are looped over by ControlThread instead.
const Fault* FindFault(const std::string& kind, const std::string& method = "") {
  for (const Fault& f : gOpt.faults)
    if (f.kind == kind && (f.method.empty() || method.empty() || f.method == method)) return &f;
  return nullptr;
}

// Needs exactly five comma-separated parts, so a name cannot contain a comma. "2,0,1,0.5,Zoom"
// gives type 2, from 0, to 1, val 0.5 and the name Zoom. On false, *p may be partly filled.
bool ParseGui(const std::string& text, GuiParam* p) {
  // type,from,to,value,name: the order of the script's GUI= lines.
  std::vector<std::string> parts;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) parts.push_back(item);
  if (parts.size() != 5) return false;
  char* end;
  p->type = int(strtol(parts[0].c_str(), &end, 10));
  // An empty type field reads as 0 and fails the range test; trailing characters such as "1x" are
  // caught by *end.
  if (*end || p->type < 1 || p->type > 3) return false;
  double* v[3] = {&p->from, &p->to, &p->val};
  for (int i = 0; i < 3; i++) {
    *v[i] = strtod(parts[i + 1].c_str(), &end);
    if (*end) return false;
  }
  p->name = parts[4];
  return !p->name.empty();
}

// For "status:PLAY:404 Not Found" the kind is status, the method PLAY and the arg "404 Not Found".
// Kinds outside kMethodKinds take everything after the first colon as arg, so "reset:5" gives arg
// "5".
bool ParseFault(const std::string& spec, Fault* f) {
  size_t c1 = spec.find(':');
  // Without a colon c1 is npos, and substr then takes the whole text as the kind.
  f->kind = spec.substr(0, c1);
  static const char* kMethodKinds[] = {"status", "cseq", "header", "body", "silence", "noend"};
  bool withMethod = std::any_of(std::begin(kMethodKinds), std::end(kMethodKinds),
                                [&](const char* k) { return f->kind == k; });
  std::string rest = c1 == std::string::npos ? "" : spec.substr(c1 + 1);
  if (withMethod) {
    // Only the colon after the method splits, so a header line keeps its own: "header:PLAY:X-A: b"
    // gives the arg "X-A: b".
    size_t c2 = rest.find(':');
    f->method = rest.substr(0, c2);
    f->arg = c2 == std::string::npos ? "" : rest.substr(c2 + 1);
    if (f->method.empty()) return false;
  } else {
    f->arg = rest;
  }
  // A new fault must be listed here or the command line refuses it, and in kMethodKinds too if it
  // names a method.
  static const char* kKinds[] = {"status",   "cseq",        "header", "body",  "silence",
                                 "noend",    "nosession",   "transport", "trickle",
                                 "oversize", "huge-record", "flood",  "reset", "die",
                                 "late"};
  return std::any_of(std::begin(kKinds), std::end(kKinds),
                     [&](const char* k) { return f->kind == k; });
}

// ---------------------------------------------------------------------------------------
// Frames

void Put32(std::string& out, uint32_t v) {
  // Shifting gives big-endian bytes whatever the host's byte order: 300 becomes 00 00 01 2C.
  char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

void PutFloat(std::string& out, float f) {
  uint32_t v;
  // Copies the bit pattern, not the value: 1.0f goes out as 3F 80 00 00.
  memcpy(&v, &f, 4);
  Put32(out, v);
}

// The length counts the payload alone, without these 8 bytes; EndsWithEnd relies on that when it
// steps from record to record.
void PutHeader(std::string& out, int type, int topology, uint32_t length) {
  out.push_back(char(type));
  out.push_back(char(topology));
  out.push_back(0);
  out.push_back(0);
  Put32(out, length);
}

constexpr int kHeaderRecord = 0;
constexpr int kCubeRecord = 3;
constexpr int kTexture2Record = 12;  // payload never read: used as filler
constexpr int kEndRecord = 17;
constexpr int kSteeringRecord = 22;

// The unsigned view matters: a plain char of 0x80 or more could be negative and spoil the upper
// bits when it is widened.
uint32_t Get32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// A generated frame: a Header carrying the frame number, a cube whose size changes with
// the frame, filler up to the requested size, and the End record.
void GeneratedFrame(int index, size_t bytes, std::string& out) {
  // DataThread passes the same string for frame after frame, so the previous contents must go
  // first.
  out.clear();
  // The frame number is the third of four payload words, at byte 8 + 8 = 16 of the frame, the same
  // place where FileFrame writes it.
  PutHeader(out, kHeaderRecord, 0, 16);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, uint32_t(index));
  Put32(out, 0);
  PutHeader(out, kCubeRecord, 0, 12);
  // Runs from 1.0 to 1.9 and starts over every ten frames; frame 13 has size 1.3.
  float s = 1.0f + float(index % 10) / 10.0f;
  PutFloat(out, s);
  PutFloat(out, s);
  PutFloat(out, s);
  // 24 bytes of Header record and 20 of cube are written by now, so this is 44 + 16 = 60. A
  // request of 60 or less gets no filler and yields a 52-byte frame.
  size_t used = out.size() + 8 + 8;  // the filler's header and the End record
  if (bytes > used) {
    // Rounded down to whole 4-byte words, so a frame can fall up to 3 bytes short: 1024 is met
    // exactly with 964 bytes of filler, while 1023 gives 960 and a frame of 1020.
    size_t fill = (bytes - used) / 4 * 4;
    PutHeader(out, kTexture2Record, 0, uint32_t(fill));
    out.append(fill, '\0');
  }
  PutHeader(out, kEndRecord, 0, 0);
}

// A frame from a scene file: its records (ended by an End record, see LoadDirectory), with
// the frame number written into a leading Header record that has room for it.
void FileFrame(int index, std::string& out) {
  // Works on a copy, because other sessions may be reading the same stored frame.
  out = gFileFrames[size_t(index) % gFileFrames.size()];
  // The number fills payload bytes 8 to 11, so the payload must have at least 12 bytes. The size
  // test makes sure that bytes 16 to 19 exist before they are replaced.
  if (out.size() >= 24 && out[0] == kHeaderRecord && Get32(out.data() + 4) > 11) {
    std::string n;
    Put32(n, uint32_t(index));
    out.replace(16, 4, n);
  }
}

// True when the records of a scene file run to its end and the last one is an End record.
bool EndsWithEnd(const std::string& f) {
  // off is the start of the next record and last the start of the latest complete one; last stays
  // npos for a file without a complete record.
  size_t off = 0, last = std::string::npos;
  while (f.size() - off >= 8) {
    // Held in 64 bits so that 8 + len cannot wrap: a length of 0xFFFFFFF8 would give 0 in 32 bits,
    // and the loop would never advance.
    uint64_t len = Get32(f.data() + off + 4);
    if (f.size() - off - 8 < len) break;
    last = off;
    off += size_t(8 + len);
  }
  // A cut-off record or stray bytes at the end leave off short of the size, which counts as no
  // End. A 24-byte Header record followed by an End record moves off through 0, 24 and 32 with
  // last at 24, and passes.
  return off == f.size() && last != std::string::npos && f[last] == kEndRecord;
}

int FrameCount() { return gOpt.dir.empty() ? gOpt.frames : int(gFileFrames.size()); }

// False both for a directory that cannot be opened and for one without scene files; main gives the
// same message for the two.
bool LoadDirectory(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // The size test leaves out a file named just ".qel".
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".qel") == 0) names.push_back(n);
  }
  closedir(d);
  // readdir promises no order. The sort compares characters, so frame10.qel comes before
  // frame2.qel unless the numbers are padded with zeros.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::ifstream in(dir + "/" + n, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // A frame ends with an End record: a file that has one keeps it, any other gets one.
    std::string frame = ss.str();
    // An empty file thus becomes a frame of a single End record.
    if (!EndsWithEnd(frame)) PutHeader(frame, kEndRecord, 0, 0);
    gFileFrames.push_back(frame);
  }
  return !gFileFrames.empty();
}

// ---------------------------------------------------------------------------------------
// Sockets

bool SendAll(int fd, const char* p, size_t n) {
  // send may take only part of the data, so the loop moves on by what was accepted. False means
  // the connection is no longer usable, possibly after part of the data has gone out.
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Lingering switched on with a time of zero makes close drop unsent data and send a TCP reset
// instead of the normal end of stream.
void Reset(int fd) {
  if (fd < 0) return;
  struct linger l = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

// Returns the listening socket, or -1. Port 0 lets the system choose a free port, which LocalPort
// then reads back; SETUP uses this for the data listener.
int Listen(const std::string& address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  // Allows a restarted server to bind its port while connections of the previous run are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  // inet_pton takes only a numeric IPv4 address here, so a host name such as "localhost" fails.
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || listen(fd, 16) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// ---------------------------------------------------------------------------------------
// One stream session

struct Session {
  // Guards what the control and data threads exchange: the play state, the range, the rates, the
  // counters and gui. It is not recursive, so ReadSteering must be called without it.
  std::mutex lock;
  std::condition_variable changed;
  int control = -1;
  int dataListen = -1;
  // Written by the data thread alone, under the lock; that same thread can therefore read it in
  // ReadSteering without locking.
  int data = -1;
  bool playing = false;
  // Set by either thread and never cleared: once a stream has ended, a later PLAY on the same
  // control connection sends nothing.
  bool ended = false;
  bool reset = false;  // the connections end with a reset instead of a close
  int startFrame = 0;
  int endFrame = -1;  // exclusive; -1: the last frame
  // Raised by each PLAY. The data thread compares it with the number it started from, and so
  // notices a new PLAY even when playing stayed true throughout.
  uint64_t playId = 0;
  double fps = gOpt.fps;
  int forceSpeed = 1;
  int autorepeat = gOpt.repeat;
  std::vector<GuiParam> gui = gOpt.gui;
  // Counts frames only, and sendSeconds only the time spent inside SendAll, so the reported
  // throughput leaves out the pauses between frames.
  uint64_t bytesSent = 0;
  double sendSeconds = 0;
};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Transcribe(const std::string& line);

// A steering line as the transcript shows it: "steering: " and the line with its CR and LF
// written as \r and \n, so a line that ends otherwise shows.
std::string SteeringTranscript(const std::string& line) {
  // ReadSteering has already cut off the LF, so "\n" is always added at the end, while "\r" shows
  // only if the client sent one.
  std::string t = "steering: ";
  for (char c : line) t += c == '\r' ? std::string("\\r") : std::string(1, c);
  return t + "\\n";
}

// Reads the steering lines the client writes on the data connection.
void ReadSteering(Session& S, std::string& pending) {
  char buf[512];
  // Must not block, since the frame loop calls this between frames. No data, a closed connection
  // and an error all just return; a broken connection shows up later, when SendAll fails.
  ssize_t n = recv(S.data, buf, sizeof buf, MSG_DONTWAIT);
  if (n <= 0) return;
  pending.append(buf, size_t(n));
  size_t eol;
  // One read can bring several lines or part of one; an unfinished line waits in pending for the
  // next call.
  while ((eol = pending.find('\n')) != std::string::npos) {
    std::string line = pending.substr(0, eol);
    pending.erase(0, eol + 1);
    Transcribe(SteeringTranscript(line));
    int index, type;
    double value;
    // Lines of another form are transcribed but change nothing. The lock is held only for the
    // store, because GET_PARAMETER reads gui from the control thread.
    if (sscanf(line.c_str(), "gui: %d,%d,%lf", &index, &type, &value) == 3) {
      std::lock_guard<std::mutex> g(S.lock);
      if (index >= 0 && size_t(index) < S.gui.size()) S.gui[size_t(index)].val = value;
    }
  }
}

// Runs once per session. The outer loop waits for a play and copies its settings; the inner loop
// sends frames until the play is paused, replaced or over. Taking the shared_ptr by value keeps
// the Session alive as long as the thread runs.
void DataThread(std::shared_ptr<Session> sp) {
  Session& S = *sp;
  // Wait for the client's data connection.
  struct pollfd pfd = {S.dataListen, POLLIN, 0};
  // The wait is bounded because ControlThread joins this thread at the end, and a client that
  // never connects would hold it up for good.
  if (poll(&pfd, 1, 15000) <= 0) return;
  int data = accept4(S.dataListen, nullptr, nullptr, SOCK_CLOEXEC);
  if (data < 0) return;
  {
    std::lock_guard<std::mutex> g(S.lock);
    S.data = data;
  }
  int one = 1;
  // Sends small frames at once instead of holding them back to be merged with later data.
  setsockopt(data, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string frame, steering, pending;
  if (gOpt.steering) {
    PutHeader(steering, kSteeringRecord, 0, 4);
    Put32(steering, uint32_t(FrameCount()));
  }
  const Fault* huge = FindFault("huge-record");
  const Fault* reset = FindFault("reset");
  const Fault* die = FindFault("die");
  const Fault* late = FindFault("late");
  bool flood = FindFault("flood") != nullptr;
  // Counts over all plays of this session and does not restart with a PLAY, so reset:N and die:N
  // can strike in a later play.
  int sent = 0;
  for (;;) {
    int start, end;
    uint64_t id;
    double fps;
    int forceSpeed, autorepeat;
    {
      std::unique_lock<std::mutex> g(S.lock);
      // The 50 ms limit lets a paused stream keep reading steering lines about 20 times a second,
      // although nobody signals their arrival.
      S.changed.wait_for(g, std::chrono::milliseconds(50), [&] { return S.playing || S.ended; });
      if (S.ended) break;
      if (!S.playing) {
        // ReadSteering may take S.lock itself, so holding it here would deadlock.
        g.unlock();
        ReadSteering(S, pending);
        continue;
      }
      // Everything the play needs is copied in one locked step. SET_PARAMETER therefore affects
      // the next play, not the one under way.
      start = S.startFrame;
      end = S.endFrame < 0 ? FrameCount() : std::min(S.endFrame, FrameCount());
      id = S.playId;
      fps = S.fps;
      forceSpeed = S.forceSpeed;
      autorepeat = S.autorepeat;
    }
    if (!steering.empty()) {
      if (!SendAll(data, steering.data(), steering.size())) break;
      // The empty string marks the record as sent, so later plays on this connection do not repeat
      // it.
      steering.clear();
    }
    if (huge) {
      std::string h;
      // Base 0 accepts both decimal and 0x lengths.
      uint32_t len = huge->arg.empty() ? 0xFFFFFFF8u : uint32_t(strtoul(huge->arg.c_str(), nullptr, 0));
      PutHeader(h, kTexture2Record, 0, len);
      // Just 4096 payload bytes follow the header. With a larger length the client is left waiting
      // for the rest, while this thread sleeps until the session ends.
      h.append(4096, '\0');
      SendAll(data, h.data(), h.size());
      std::unique_lock<std::mutex> g(S.lock);
      S.changed.wait(g, [&] { return S.ended; });
      break;
    }
    if (late) {
      // The play's first frame comes late; a PAUSE or TEARDOWN meanwhile still counts.
      std::unique_lock<std::mutex> g(S.lock);
      S.changed.wait_for(g, std::chrono::milliseconds(atoi(late->arg.c_str())),
                         [&] { return S.ended || S.playId != id || !S.playing; });
    }
    // Taken after the late wait, so the held-back time does not count as elapsed and cause frames
    // to be skipped.
    auto t0 = Clock::now();
    int f = start;
    bool stop = false;
    while (!stop) {
      {
        std::lock_guard<std::mutex> g(S.lock);
        // Leaves only the inner loop, with stop still false, so the outer loop goes back to
        // waiting for the next play. Setting stop ends the thread's work altogether.
        if (S.ended || S.playId != id || !S.playing) break;
      }
      // Skipping late frames can carry f past end, so a test for equality would miss it.
      if (f >= end) {
        if (!autorepeat) {
          // The stream is over: closing the data connection tells the client.
          std::lock_guard<std::mutex> g(S.lock);
          S.ended = true;
          stop = true;
          break;
        }
        f = start;
        // Due times count from start, so each new round needs its own zero; with the old one,
        // force_speed would skip most of the round.
        t0 = Clock::now();
      }
      if (flood) {
        // A size of 0 gives the smallest frame, 52 bytes, and flood does so even when --dir is
        // set.
        GeneratedFrame(f, 0, frame);
      } else if (gOpt.dir.empty()) {
        GeneratedFrame(f, gOpt.frameBytes, frame);
      } else {
        FileFrame(f, frame);
      }
      auto s0 = Clock::now();
      if (!SendAll(data, frame.data(), frame.size())) {
        stop = true;
        break;
      }
      {
        std::lock_guard<std::mutex> g(S.lock);
        S.bytesSent += frame.size();
        S.sendSeconds += std::chrono::duration<double>(Clock::now() - s0).count();
      }
      sent++;
      if (reset && sent >= atoi(reset->arg.c_str())) {
        std::lock_guard<std::mutex> g(S.lock);
        Reset(S.data);
        S.data = -1;
        // The control thread wakes up from its read and resets the control connection.
        S.reset = true;
        shutdown(S.control, SHUT_RD);
        S.ended = true;
        // Returns past the close at the end of the thread: Reset has already closed the
        // descriptor, and its number may by now belong to another connection.
        return;
      }
      // Ends the whole process with status 3, all other sessions included, without running
      // destructors.
      if (die && sent >= atoi(die->arg.c_str())) _exit(3);
      ReadSteering(S, pending);
      if (flood || fps <= 0) {
        f++;
        continue;
      }
      // Pacing: with force_speed the frame follows the clock (late frames are skipped),
      // without it every frame is sent in turn at the rate.
      double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
      // With start 0 and 10 frames a second, suppose frame 4 is done at 0.73 s. With force_speed
      // next is max(5, 7) = 7, due at 0.7 s, so it goes out at once and 5 and 6 are skipped.
      // Without it next is 5, also overdue, and the stream catches up frame by frame. At 0.42 s
      // both choose 5 and sleep about 80 ms.
      int next = f + 1;
      if (forceSpeed) next = std::max(next, start + int(elapsed * fps));
      double due = double(next - start) / fps;
      // The lock is not held during the sleep, so the control thread can go on; a PAUSE is noticed
      // when the loop tests its state again.
      if (due > elapsed) SleepMs(int((due - elapsed) * 1000.0));
      f = next;
    }
    if (stop) break;
  }
  std::lock_guard<std::mutex> g(S.lock);
  if (S.data >= 0) close(S.data);
  S.data = -1;
}

// ---------------------------------------------------------------------------------------
// Control dialogue

struct Request {
  std::string method, url;
  // Names are matched exactly as sent, including case; a header that is repeated keeps its last
  // value.
  std::map<std::string, std::string> headers;
  std::vector<std::string> body;
};

// Bytes received beyond the current line stay in buf_ for the next call, so one reader must serve
// the connection for its whole life. A second one would miss what the first has buffered.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // One line without its CR LF; false when the connection ended.
  bool Next(std::string& line) {
    for (;;) {
      // Buffered lines are used up before recv is called; otherwise a request that is already
      // complete could wait for more data.
      size_t eol = buf_.find('\n');
      if (eol != std::string::npos) {
        line = buf_.substr(0, eol);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buf_.erase(0, eol + 1);
        return true;
      }
      char tmp[4096];
      ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buf_.append(tmp, size_t(n));
      // A line that grows past 1 MiB without an end is treated like a closed connection.
      if (buf_.size() > (1 << 20)) return false;
    }
  }

 private:
  int fd_;
  std::string buf_;
};

void Transcribe(const std::string& line) {
  if (gOpt.transcript.empty()) return;
  std::lock_guard<std::mutex> g(gTranscriptLock);
  // Opened for appending and closed again for every line, so the text is in the file even if _exit
  // ends the process next. An existing transcript is extended, not replaced.
  std::ofstream out(gOpt.transcript, std::ios::app);
  out << line << "\n";
}

// Expects r to be empty, since it adds to headers and body without clearing them. False means the
// connection ended, even halfway through a request.
bool ReadRequest(LineReader& in, Request& r) {
  std::string line;
  do {
    if (!in.Next(line)) return false;
  } while (line.empty());
  Transcribe(line);
  std::istringstream first(line);
  first >> r.method >> r.url;
  for (;;) {
    if (!in.Next(line)) return false;
    Transcribe(line);
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // For a value of nothing but spaces the search gives npos, and erase then empties the string.
    value.erase(0, value.find_first_not_of(' '));
    r.headers[line.substr(0, colon)] = value;
  }
  // The body of these two ends with an empty line and no length header is consulted, so the client
  // must send that line even when it has no parameters.
  if (r.method == "SET_PARAMETER" || r.method == "GET_PARAMETER") {
    for (;;) {
      if (!in.Next(line)) return false;
      Transcribe(line);
      if (line.empty()) break;
      r.body.push_back(line);
    }
  }
  return true;
}

bool Answer(int fd, const std::string& text) {
  if (gOpt.trickleMs >= 0) {
    for (char c : text) {
      if (!SendAll(fd, &c, 1)) return false;
      if (gOpt.trickleMs > 0) SleepMs(gOpt.trickleMs);
    }
    return true;
  }
  return SendAll(fd, text.data(), text.size());
}

// An int parameter with from 0, to 10, val 5 and the name Size at i = 0 becomes "gui:
// 1,1,5,0,10,Size".
std::string FormatGui(size_t i, const GuiParam& p) {
  char v[3][64];
  const double vals[3] = {p.val, p.from, p.to};
  for (int k = 0; k < 3; k++) {
    if (p.type == 1)
      snprintf(v[k], sizeof v[k], "%d", int(vals[k]));
    else
      snprintf(v[k], sizeof v[k], "%g", vals[k]);
  }
  std::string name = p.name;
  if (FindFault("oversize") && FindFault("oversize")->arg == "gui") name.append(100, 'n');
  char line[512];
  // snprintf cuts a line that would not fit, so a very long name is shortened and does not
  // overflow the buffer.
  snprintf(line, sizeof line, "gui: %zu,%d,%s,%s,%s,%s", i + 1, p.type, v[0], v[1], v[2],
           name.c_str());
  return line;
}

// Parses "npt=a-b" or "npt=a-".
void ParseRange(const std::string& value, double* from, double* to) {
  *from = 0;
  *to = -1;
  // "npt=2-5" gives 2 and 5, "npt=2-" gives 2 and -1. Without a "=" the defaults 0 and -1 stay,
  // which PLAY takes as the whole stream.
  size_t eq = value.find('=');
  if (eq == std::string::npos) return;
  std::string r = value.substr(eq + 1);
  size_t dash = r.find('-');
  *from = atof(r.substr(0, dash).c_str());
  // The length test keeps the open form "2-" from reading its empty second half as 0.
  if (dash != std::string::npos && dash + 1 < r.size()) *to = atof(r.substr(dash + 1).c_str());
}

// Owns fd and runs one session from the first request to the last close. It starts the data thread
// at the first SETUP, steers it through the Session, and joins it before closing anything that
// thread uses.
void ControlThread(int fd) {
  auto sp = std::make_shared<Session>();
  Session& S = *sp;
  S.control = fd;
  std::thread data;
  LineReader in(fd);
  std::string serverSession = std::to_string(10000000 + (getpid() * 7919 + fd * 104729) % 89999999);
  Request r;
  // Each round starts from an empty Request, or headers and body lines of the last one would carry
  // over.
  while ((r = Request{}, ReadRequest(in, r))) {
    const std::string& m = r.method;
    int cseq = atoi(r.headers["CSeq"].c_str());
    // The request is read and transcribed but not carried out, so a silenced PLAY starts nothing.
    if (FindFault("silence", m)) continue;
    // Replaces the whole answer and skips the request's effect as well, unlike the cseq, header
    // and noend faults, which leave the effect in place.
    if (const Fault* f = FindFault("status", m)) {
      Answer(fd, "RTSP/1.0 " + f->arg + "\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n");
      continue;
    }
    std::string head = "RTSP/1.0 200 OK\r\n";
    bool startPlay = false;
    std::string headers = "CSeq: " + std::to_string(FindFault("cseq", m) ? cseq + 1 : cseq) + "\r\n";
    std::string body;
    const Fault* oversize = FindFault("oversize");
    std::string over = oversize ? oversize->arg : "";
    if (m == "SETUP") {
      // A repeated SETUP keeps the listener and names the same port again.
      if (S.dataListen < 0) S.dataListen = Listen(gOpt.address, 0);
      if (S.dataListen < 0) {
        Answer(fd, "RTSP/1.0 500 Internal Server Error\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n");
        continue;
      }
      int port = LocalPort(S.dataListen);
      std::string requested = r.headers["Transport"];
      std::string transport = requested.empty() ? "QNP/QNP/TCP" : requested;
      if (over == "transport") transport.append(60, 'T');
      // 70000 is above 65535, the highest port number there is.
      std::string portText = over == "port" ? "70000" : std::to_string(port);
      std::string value = transport + ";server_port=" + portText;
      // Replaces the complete value, including any oversize change made above.
      // "transport:X;server_port={port}" still names the real port.
      if (const Fault* t = FindFault("transport")) {
        value = t->arg;
        size_t at = value.find("{port}");
        if (at != std::string::npos) value.replace(at, 6, std::to_string(port));
      }
      headers += "Transport: " + value + "\r\n";
      if (!FindFault("nosession")) {
        std::string id = over == "session" ? std::string(40, '7') : serverSession;
        headers += "Session: " + id + "\r\n";
      }
      if (over == "line") headers += "X-Filler: " + std::string(9000, 'x') + "\r\n";
      if (!data.joinable()) data = std::thread(DataThread, sp);
    } else if (m == "PLAY") {
      double from, to;
      ParseRange(r.headers["Range"], &from, &to);
      std::lock_guard<std::mutex> g(S.lock);
      // Turns the range from seconds into frames; at rate 0 one second counts as one frame.
      double fps = S.fps > 0 ? S.fps : 1.0;
      // Adding 0.5 rounds to the nearest frame: "npt=2-5" at 10 frames a second gives 20 and 50,
      // so frames 20 to 49 are sent. A play under way is not disturbed, as the data thread works
      // from its own copies.
      S.startFrame = std::max(0, int(from * fps + 0.5));
      S.endFrame = to > from ? int(to * fps + 0.5) : -1;
      startPlay = true;  // once the answer is out
    } else if (m == "PAUSE") {
      std::lock_guard<std::mutex> g(S.lock);
      // The position is not kept: the next PLAY starts where its Range says, or at frame 0 without
      // one.
      S.playing = false;
      S.changed.notify_all();
    } else if (m == "TEARDOWN") {
      std::lock_guard<std::mutex> g(S.lock);
      S.ended = true;
      S.changed.notify_all();
    } else if (m == "SET_PARAMETER") {
      std::lock_guard<std::mutex> g(S.lock);
      // Each line is tried against all three patterns; unknown lines and negative rates are passed
      // over without an error.
      for (const std::string& b : r.body) {
        double v;
        int i;
        if (sscanf(b.c_str(), "frames/sec: %lf", &v) == 1 && v >= 0) S.fps = v;
        if (sscanf(b.c_str(), "force_speed: %d", &i) == 1) S.forceSpeed = i;
        if (sscanf(b.c_str(), "autorepeat: %d", &i) == 1) S.autorepeat = i || gOpt.repeat;
      }
    } else if (m == "GET_PARAMETER") {
      std::lock_guard<std::mutex> g(S.lock);
      // Megabits per second: 1,250,000 bytes in 0.5 s give 20. Before the first frame the time is
      // 0, and the test avoids dividing by it.
      double mbps = S.sendSeconds > 0 ? double(S.bytesSent) * 8 / 1e6 / S.sendSeconds : 0;
      body += "throughput: " + std::to_string(mbps) + "\r\n";
      for (size_t i = 0; i < S.gui.size(); i++) body += FormatGui(i, S.gui[i]) + "\r\n";
      for (const Fault& f : gOpt.faults)
        if (f.kind == "body" && f.method == m) body += f.arg + "\r\n";
    } else {
      Answer(fd, "RTSP/1.0 501 Not Implemented\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n");
      continue;
    }
    for (const Fault& f : gOpt.faults)
      if (f.kind == "header" && f.method == m) headers += f.arg + "\r\n";
    std::string text = head + headers;
    bool noend = FindFault("noend", m) != nullptr;
    if (m == "GET_PARAMETER") {
      // One empty line closes the headers and another the body; noend drops only the second here,
      // so the client still sees where the body starts.
      text += "\r\n" + body;
      if (!noend) text += "\r\n";
    } else if (!noend) {
      text += "\r\n";
    }
    if (!Answer(fd, text)) break;
    if (startPlay) {
      // The data follows the PLAY answer, so that a fault on the data connection (a server
      // that dies after a few frames) never overtakes it.
      std::lock_guard<std::mutex> g(S.lock);
      S.playing = true;
      // The new number makes a running play give way to this one, and the notification wakes a
      // thread that is waiting.
      S.playId++;
      S.changed.notify_all();
    }
    if (m == "TEARDOWN") break;
  }
  {
    std::lock_guard<std::mutex> g(S.lock);
    // Needed for a client that disappears without a TEARDOWN: the data thread would otherwise go
    // on and the join below would wait for it.
    S.ended = true;
    S.changed.notify_all();
  }
  // Must come before the closes. The data thread still uses control and dataListen, and a number
  // closed too early could be given to another connection.
  if (data.joinable()) data.join();
  std::lock_guard<std::mutex> g(S.lock);
  if (S.reset)
    Reset(S.control);
  else
    close(S.control);
  if (S.dataListen >= 0) close(S.dataListen);
}

// Parses the command line into gOpt; returns -1 to go on, or the exit status.
int ParseCommandLine(int argc, char** argv) {
  if (int rc = toolcli::Standard(argc, argv, "qnpserver", kUsage); rc >= 0) return rc;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool takesValue = a == "--address" || a == "--port" || a == "--dir" || a == "--frames" ||
                      a == "--frame-bytes" || a == "--fps" || a == "--transcript" ||
                      a == "--lifetime" || a == "--gui" || a == "--fault";
    if (!takesValue && a != "--no-steering" && a != "--repeat")
      return toolcli::Refuse("qnpserver", toolcli::IsOption(argv[i])
                                              ? toolcli::UnknownOption(a)
                                              : "takes no operand, not '" + a + "'");
    if (takesValue && i + 1 >= argc) return toolcli::Refuse("qnpserver", a + " needs a value");
    // Takes the next argument as it is, even if it starts with "--", and moves i past it.
    std::string v = takesValue ? argv[++i] : "";
    long n = 0;
    // Returns -1 with the result in n, or the exit status of the refusal; n may be used only in
    // the first case.
    auto number = [&](long min, long max) {
      return toolcli::Number(v, min, max, &n)
                 ? -1
                 : toolcli::Refuse("qnpserver", a + " takes a number from " + std::to_string(min) +
                                                    " to " + std::to_string(max) + ", not '" +
                                                    v + "'");
    };
    int rc = -1;
    if (a == "--address") {
      gOpt.address = v;
    } else if (a == "--port") {
      if ((rc = number(0, 65535)) < 0) gOpt.port = int(n);
    } else if (a == "--dir") {
      gOpt.dir = v;
    } else if (a == "--frames") {
      if ((rc = number(1, 0x7fffffff)) < 0) gOpt.frames = int(n);
    } else if (a == "--frame-bytes") {
      if ((rc = number(0, 1L << 30)) < 0) gOpt.frameBytes = size_t(n);
    } else if (a == "--fps") {
      char* end = nullptr;
      gOpt.fps = strtod(v.c_str(), &end);
      // Written as a negated range because strtod accepts "nan", which fails both comparisons and
      // is refused this way.
      if (v.empty() || *end || !(gOpt.fps >= 0 && gOpt.fps <= 1e6))
        rc = toolcli::Refuse("qnpserver", "--fps takes a number from 0 to 1000000, not '" + v + "'");
    } else if (a == "--no-steering") {
      gOpt.steering = false;
    } else if (a == "--repeat") {
      gOpt.repeat = true;
    } else if (a == "--transcript") {
      gOpt.transcript = v;
    } else if (a == "--lifetime") {
      if ((rc = number(0, 0x7fffffff)) < 0) gOpt.lifetime = int(n);
    } else if (a == "--gui") {
      GuiParam p;
      if (!ParseGui(v, &p)) rc = toolcli::Refuse("qnpserver", "bad --gui value '" + v + "'");
      gOpt.gui.push_back(p);
    } else if (a == "--fault") {
      Fault f;
      if (!ParseFault(v, &f)) return toolcli::Refuse("qnpserver", "unknown fault '" + v + "'");
      // Copied out as a number so that Answer need not search the faults for each answer.
      if (f.kind == "trickle") gOpt.trickleMs = atoi(f.arg.c_str());
      gOpt.faults.push_back(f);
    }
    if (rc >= 0) return rc;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (int rc = ParseCommandLine(argc, argv); rc >= 0) return rc;
  // Done before listening, so that an unusable directory is reported before any client can connect
  // and the sessions find the frames complete.
  if (!gOpt.dir.empty() && !LoadDirectory(gOpt.dir)) {
    fprintf(stderr, "qnpserver: no scene files (*.qel) in %s\n", gOpt.dir.c_str());
    return 1;
  }
  int lfd = Listen(gOpt.address, gOpt.port);
  if (lfd < 0) {
    fprintf(stderr, "qnpserver: cannot listen on %s:%d: %s\n", gOpt.address.c_str(), gOpt.port,
            strerror(errno));
    return 1;
  }
  // _exit ends the process from the timer thread with status 0, without waiting for open sessions.
  if (gOpt.lifetime > 0) {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(gOpt.lifetime));
      _exit(0);
    }).detach();
  }
  // Prints the port actually bound, which differs from gOpt.port when that is 0.
  printf("qnpserver: listening on %s:%d\n", gOpt.address.c_str(), LocalPort(lfd));
  // Output to a pipe is held in a buffer, and a script waiting for this line would not see it
  // without the flush.
  fflush(stdout);
  for (;;) {
    int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A signal, or a client that gave up before it was accepted, concerns one attempt only;
      // other errors end the server.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return 1;
    }
    // Nobody joins these threads; ControlThread closes fd itself.
    std::thread(ControlThread, fd).detach();
  }
}
