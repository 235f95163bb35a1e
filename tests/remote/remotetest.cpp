/*
 * Drives the plug-in and raw sockets from one thread, so a test can play both ends of a
 * cooperation connection. SetUp initialises the plug-in once per process and shares one Xt
 * context; NewInstance makes instances in it, and TearDown destroys them. The instance's side
 * advances only while PumpUntil serves Xt, whereas the raw side uses plain blocking calls bounded
 * by poll. Bytes read at a raw end are cut into messages by SplitMessages, and RawMsg with the
 * word helpers builds what a test sends. The status lines, the allowed hosts and the plug-in's
 * start are process-wide state.
 */
#include "remotetest.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <bit>

#include "npdraw.h"
#include "npupp.h"

namespace {
std::vector<std::string> gStatus;
void BrowserStatus(NPP, const char* message) { gStatus.push_back(message ? message : ""); }

void StartPlugin() {
  // Set only after NP_Initialize succeeded: ASSERT_EQ returns from this function alone, so after a
  // failure the next SetUp tries again.
  static bool started = false;
  if (started) return;
  // Static, so the table outlives this call and status callbacks can still go through it later.
  static NPNetscapeFuncs browser;
  memset(&browser, 0, sizeof browser);
  browser.size = sizeof browser;
  browser.version = 19;
  browser.status = BrowserStatus;
  static NPPluginFuncs funcs;
  memset(&funcs, 0, sizeof funcs);
  funcs.size = sizeof funcs;
  ASSERT_EQ(NP_Initialize(&browser, &funcs), NPERR_NO_ERROR);
  started = true;
}

// Monotonic, so a change of the wall clock can't stretch or cut a deadline.
long NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

struct sockaddr_in Loopback(int port) {
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  return a;
}
}  // namespace

std::vector<std::string>& StatusLines() { return gStatus; }

// Compares whole lines; a part of a line doesn't match.
bool HasStatus(const std::string& text) {
  for (auto& s : gStatus)
    if (s == text) return true;
  return false;
}

namespace {
// Kept beside the plug-in's own table so that NewInstance can write the list back.
std::vector<std::string> gAllowed;

void ApplyAllowedHosts() {
  // Clearing first leaves no entry of an earlier, longer list behind.
  memset(qelGlobal.remoteAllowedHosts, 0, sizeof qelGlobal.remoteAllowedHosts);
  int n = 0;
  for (auto& h : gAllowed)
    snprintf(qelGlobal.remoteAllowedHosts[n++], sizeof qelGlobal.remoteAllowedHosts[0], "%s",
             h.c_str());
  qelGlobal.remoteAllowedHostCount = n;
}
}  // namespace

void AllowHosts(const std::vector<const char*>& hosts) {
  gAllowed.assign(hosts.begin(), hosts.end());
  ApplyAllowedHosts();
}

int FreePort() {
  int port = 0;
  // The listener never accepts anything and is closed at once, which frees the port number for the
  // caller to bind.
  int s = ListenOn(&port);
  close(s);
  return port;
}

int ConnectTo(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = Loopback(port);
  if (connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int ConnectWhenListening(int port, int ms) {
  // Counts only the sleeps, not the time spent connecting: ms = 200 gives four attempts, at 0, 50,
  // 100 and 150, and ms = 0 gives none.
  for (int waited = 0; waited < ms; waited += 50) {
    int fd = ConnectTo(port);
    if (fd >= 0) return fd;
    usleep(50000);
  }
  return -1;
}

int ListenOn(int* port, int backlog) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose; getsockname below reads the choice back. On failure *port is
  // left as it was.
  struct sockaddr_in a = Loopback(0);
  if (bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0 || listen(s, backlog) != 0) {
    close(s);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

Bytes ReadBytes(int fd, int n, int ms) {
  Bytes out;
  long deadline = NowMs() + ms;
  while (n < 0 || int(out.size()) < n) {
    // The time left is worked out anew each round, so a trickle of bytes can't extend the total
    // beyond ms.
    long left = deadline - NowMs();
    if (left <= 0) break;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) break;
    uint8_t buf[65536];
    // Never asks for more than is still missing, so bytes after the first n stay in the socket for
    // the next read.
    size_t want = n < 0 ? sizeof buf : std::min(sizeof buf, size_t(n) - out.size());
    ssize_t r = recv(fd, buf, want, 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

Bytes ReadUntilQuiet(int fd, int quietMs) {
  Bytes out;
  for (;;) {
    Bytes more = ReadBytes(fd, 65536, quietMs);
    // Empty means a whole window passed without data, or the peer closed. Windows follow one
    // another rather than restart at each byte: with quietMs = 30 and the last byte at 10 ms, the
    // second window ends the wait at about 60 ms.
    if (more.empty()) return out;
    out.insert(out.end(), more.begin(), more.end());
  }
}

bool PeerClosed(int fd, int ms) {
  long deadline = NowMs() + ms;
  for (;;) {
    long left = deadline - NowMs();
    if (left <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) return false;
    uint8_t buf[4096];
    // Data still queued before the end of file is read and thrown away, so check expected messages
    // before calling this.
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r == 0) return true;
    // A reset counts as closed too: the peer may close with unread data, which ends the connection
    // without a plain end of file.
    if (r < 0) return errno == ECONNRESET;
  }
}

void WriteAll(int fd, const Bytes& b) {
  size_t done = 0;
  while (done < b.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process. The loop then stops without reporting it.
    ssize_t n = send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += size_t(n);
  }
}

Bytes RawMsg(uint8_t code, const Bytes& payload, uint8_t hop, uint32_t addr, uint16_t port,
             int length, uint8_t proto) {
  // A given length replaces only the header field, so a test can send a header that disagrees with
  // its payload. By default, five float words give 20 here and a message of 36 bytes.
  uint16_t len = uint16_t(length >= 0 ? length : int(payload.size()));
  uint32_t count = 77;
  Bytes m = {proto,
             code,
             hop,
             0,
             uint8_t(addr >> 24),
             uint8_t(addr >> 16),
             uint8_t(addr >> 8),
             uint8_t(addr),
             uint8_t(port >> 8),
             uint8_t(port),
             uint8_t(len >> 8),
             uint8_t(len),
             uint8_t(count >> 24),
             uint8_t(count >> 16),
             uint8_t(count >> 8),
             uint8_t(count)};
  // Grown to size first and then filled (GCC 12 warns falsely about inserting into it).
  size_t header = m.size();
  m.resize(header + payload.size());
  std::copy(payload.begin(), payload.end(), m.begin() + long(header));
  return m;
}

// Most significant byte first: 0x01020304 becomes 1, 2, 3, 4.
Bytes BitWords(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
  return out;
}

Bytes FloatWords(std::initializer_list<float> values) {
  Bytes out;
  for (float f : values) {
    // Goes through the bit pattern, so 1.0f becomes 3f 80 00 00 and comparisons of payloads are
    // exact.
    Bytes w = BitWords({std::bit_cast<uint32_t>(f)});
    out.insert(out.end(), w.begin(), w.end());
  }
  return out;
}

Bytes IntWords(std::initializer_list<int32_t> values) {
  Bytes out;
  for (int32_t v : values) {
    Bytes w = BitWords({uint32_t(v)});
    out.insert(out.end(), w.begin(), w.end());
  }
  return out;
}

std::vector<Bytes> SplitMessages(const Bytes& stream) {
  std::vector<Bytes> out;
  size_t at = 0;
  while (stream.size() - at >= 16) {
    // Bytes 10 and 11 hold the payload length without the 16-byte header: 0 and 20 make a message
    // of 36 bytes. Every message returned thus has at least 16 bytes, and callers may index its
    // header.
    size_t len = 16 + (size_t(stream[at + 10]) << 8 | stream[at + 11]);
    if (stream.size() - at < len) break;
    out.emplace_back(stream.begin() + long(at), stream.begin() + long(at + len));
    at += len;
  }
  return out;
}

std::vector<int> Codes(const std::vector<Bytes>& messages) {
  std::vector<int> out;
  for (const Bytes& m : messages) out.push_back(m[1]);
  return out;
}

void RemoteTest::SetUp() {
  StartPlugin();
  // After StartPlugin, so lines from initialisation or an earlier test don't satisfy HasStatus.
  gStatus.clear();
  // One application context for the whole process: Motif keeps per-display state that a
  // second context on a reopened display would meet.
  static XtAppContext context = [] {
    XtToolkitInitialize();
    return XtCreateApplicationContext();
  }();
  app = context;
}

void RemoteTest::TearDown() { DestroyInstances(); }

void RemoteTest::DestroyInstances() {
  for (NPP_t* npp : npps_) {
    NPP_Destroy(npp, nullptr);
    delete npp;
  }
  npps_.clear();
  // Forgets the descriptors without closing them, since they belong to the test; the entries would
  // otherwise point at destroyed instances.
  rawEnds_.clear();
}

PluginInstance* RemoteTest::NewInstance() {
  auto* npp = new NPP_t;
  memset(npp, 0, sizeof *npp);
  char type[] = "application/x-quelmar";
  EXPECT_EQ(NPP_New(type, npp, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_NO_ERROR);
  npps_.push_back(npp);
  auto* This = static_cast<PluginInstance*>(npp->pdata);
  // Creation reads the configuration again; the test's peers stay allowed.
  ApplyAllowedHosts();
  This->appContext = app;
  This->Remote.Server.port = FreePort();
  return This;
}

WNDPROP* RemoteTest::Wp(PluginInstance* This) { return This->WndProp; }

bool RemoteTest::PumpUntil(const std::function<bool()>& pred, int ms) {
  long deadline = NowMs() + ms;
  // The predicate is tested before the deadline, so a condition that already holds succeeds even
  // with ms = 0.
  while (!pred()) {
    if (NowMs() >= deadline) return false;
    // XtAppProcessEvent would block with nothing pending and overrun the deadline, hence the check
    // and the short sleep.
    XtInputMask m = XtAppPending(app);
    if (m)
      XtAppProcessEvent(app, m);
    else
      usleep(500);
  }
  return true;
}

void RemoteTest::DrainRawEnds(PluginInstance* This) {
  for (auto& [owner, fd] : rawEnds_)
    if (owner == This) ReadUntilQuiet(fd, 30);
}

int RemoteTest::OpenServer(PluginInstance* This) {
  const std::string inUse = "Could not start Remote Server. Address already in use.";
  int rc = -1;
  for (int attempt = 0; attempt < 20; attempt++) {
    size_t seen = gStatus.size();
    rc = Remote_OpenServerSocket(Wp(This));
    bool taken = false;
    // Looks only at lines added by this attempt. Any failure other than a taken port is returned
    // at once, so tests of refusals see the real result.
    for (size_t i = seen; i < gStatus.size(); i++) taken |= gStatus[i] == inUse;
    if (rc == 0 || !taken) break;
    This->Remote.Server.port = FreePort();
  }
  return rc;
}

int RemoteTest::AddPeer(PluginInstance* This, bool keepPush) {
  EXPECT_EQ(OpenServer(This), 0);
  int before = 0;
  for (int c : This->Remote.Server.connected) before += c;
  // Connecting succeeds before the instance accepts, because the kernel completes it in the listen
  // backlog; the pump below then runs the accept.
  int fd = ConnectTo(This->Remote.Server.port);
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(PumpUntil([&] {
    int now = 0;
    for (int c : This->Remote.Server.connected) now += c;
    return now > before;
  }));
  // Tracked before draining, so the new peer's own copy of the push is read away as well.
  TrackRawEnd(This, fd);
  if (!keepPush) DrainRawEnds(This);
  return fd;
}

int RemoteTest::AttachPair(PluginInstance* This, int slot) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Only the instance's end is non-blocking; the returned end stays blocking. No Xt input is
  // registered here and the end isn't tracked, so DrainRawEnds skips it unless the test calls
  // TrackRawEnd.
  fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  RemoteState& R = This->Remote;
  if (slot == REMOTE_UPSTREAM) {
    R.Client.connected = 1;
    R.Client.sock = sv[0];
  } else {
    R.Server.active = 1;
    R.Server.connected[slot] = 1;
    R.Server.sock[slot] = sv[0];
  }
  return sv[1];
}

int RemoteTest::AddUpstream(PluginInstance* This, int* listener) {
  int port = 0;
  *listener = ListenOn(&port);
  snprintf(This->Remote.Client.host, sizeof This->Remote.Client.host, "127.0.0.1");
  This->Remote.Client.port = port;
  EXPECT_EQ(Remote_OpenClientSocket(This->WndProp), 0);
  // One thread can open first and accept afterwards, as the connection waits in the listener's
  // backlog.
  int up = accept(*listener, nullptr, nullptr);
  EXPECT_GE(up, 0);
  TrackRawEnd(This, up);
  return up;
}
