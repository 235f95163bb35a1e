// Cooperation over loopback TCP.
//
// Mirror latency: one instance sends its object rotation (the redraw handler's sender), a
// second instance connected to it receives and applies it; a repetition is the time from the
// send to the applied pose, with p50 and p99 over the timed pairs. Baseline: the same 36-byte
// message written on a loopback TCP connection and read whole at its other end. Goal: at
// most 1.2, and p99 under 2 ms.
//
// Relay: an instance with five peers forwards what peer 0 sends to the other four (and
// applies it); counted are forwarded messages per second. Baseline: a minimal relay that
// reads the same messages from the same kind of connections and writes each to the other
// four with the hop count lowered, and does nothing else.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "benchplugin.h"
#include "benchratio.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "npupp.h"
#include "remote.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRelayPeers = 5;
constexpr int kRelayMessages = 2000;  // sent by peer 0 per iteration
constexpr int kPoseBytes = 36;        // a code 1 message

XtAppContext gApp = nullptr;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void StartPlugin() {
  StartPluginForBench();
  XtToolkitInitialize();
  gApp = XtCreateApplicationContext();
}

PluginInstance* NewInstance() {
  auto* npp = new NPP_t;
  memset(npp, 0, sizeof *npp);
  char type[] = "application/x-quelmar";
  if (NPP_New(type, npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) return nullptr;
  auto* p = static_cast<PluginInstance*>(npp->pdata);
  p->appContext = gApp;
  return p;
}

int ListenLoopback(int* port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0) {
    close(s);
    return -1;
  }
  getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

int FreePort() {
  int port = 0;
  int s = ListenLoopback(&port);
  close(s);
  return port;
}

int Connect(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

void Pump(int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (XtInputMask m = XtAppPending(gApp))
      XtAppProcessEvent(gApp, m);
    else
      usleep(200);
  }
}

// Reads and drops what fd has until it stays quiet for ms.
void Drain(int fd, int ms) {
  char buf[65536];
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, ms) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

bool ReadFull(int fd, uint8_t* p, size_t n) {
  while (n) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

bool WriteFull(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// A code 1 message as a peer makes it: header with hop count 5, object rotation, tool 0.
std::vector<uint8_t> PoseMessage(uint32_t counter, float x) {
  std::vector<uint8_t> m(kPoseBytes, 0);
  m[0] = 1;
  m[1] = 1;
  m[2] = 5;
  m[4] = 127;
  m[7] = 9;  // another instance's origin
  m[11] = 20;
  uint32_t c = htonl(counter);
  memcpy(&m[12], &c, 4);
  uint32_t w[5] = {htonf(x), htonf(0), htonf(0), htonf(1), htonf(0)};
  memcpy(&m[16], w, sizeof w);
  return m;
}

// ---- One hop -----------------------------------------------------------------------------

// Instance a sends its object rotation, instance b, connected to it, applies it.
struct Mirror {
  PluginInstance* a = nullptr;
  PluginInstance* b = nullptr;
  float value = 1.0f;

  bool Open() {
    a = NewInstance();
    b = NewInstance();
    if (!a || !b) return false;
    a->Remote.Server.port = FreePort();
    snprintf(b->Remote.Client.host, sizeof b->Remote.Client.host, "127.0.0.1");
    b->Remote.Client.port = a->Remote.Server.port;
    if (Remote_OpenServerSocket(a->WndProp) != 0 || Remote_OpenClientSocket(b->WndProp) != 0)
      return false;
    Pump(200);  // the accept and its state push
    return true;
  }
  // `reps` poses, each timed from the send to the applied pose.
  double Send(int reps, std::vector<double>* samples) {
    double total = 0;
    for (int i = 0; i < reps; i++) {
      value += 1.0f;
      a->Rotation.Object[0].quat.current[0] = value;
      auto t0 = Clock::now();
      SetQuatObjectRemote(a->WndProp, 0);
      while (b->Rotation.Object[0].quat.current[0] != value) XtAppProcessEvent(gApp, XtIMAll);
      double t = Since(t0);
      total += t;
      if (samples) samples->push_back(t);
    }
    return total;
  }
  void Close() {
    Remote_CloseClientSocket(b->WndProp);
    Remote_ShutdownServer(a->WndProp);
  }
};

// The same 36-byte message written on a loopback TCP connection and read whole at its end.
struct RawHop {
  int l = -1, tx = -1, rx = -1;
  uint32_t n = 0;

  bool Open() {
    int port = 0;
    l = ListenLoopback(&port);
    tx = l >= 0 ? Connect(port) : -1;
    rx = tx >= 0 ? accept(l, nullptr, nullptr) : -1;
    int one = 1;
    return rx >= 0 && setsockopt(rx, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
  }
  double Send(int reps) {
    double total = 0;
    uint8_t buf[kPoseBytes];
    for (int i = 0; i < reps; i++) {
      std::vector<uint8_t> m = PoseMessage(n++, 1.0f);
      auto t0 = Clock::now();
      WriteFull(tx, m.data(), m.size());
      struct pollfd p = {rx, POLLIN, 0};
      poll(&p, 1, -1);
      if (!ReadFull(rx, buf, sizeof buf)) throw BenchError("read failed");
      total += Since(t0);
    }
    return total;
  }
  void Close() {
    for (int fd : {tx, rx, l})
      if (fd >= 0) close(fd);
  }
};

// ---- Relay -------------------------------------------------------------------------------

// Peer 0 sends the messages; peers 1..4 each read all of them. `serve` runs the relay on this
// thread until all have come; it waits for its sockets and for `wake`, which becomes readable
// each time a reader has finished.
template <class Serve>
bool RunRelay(const std::vector<int>& peers, Serve serve) {
  int wake[2];
  if (pipe(wake) != 0) return false;
  std::atomic<int> done{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> readers;
  for (int i = 1; i < kRelayPeers; i++) {
    readers.emplace_back([&, fd = peers[size_t(i)]] {
      std::vector<uint8_t> buf(size_t(kRelayMessages) * kPoseBytes);
      if (!ReadFull(fd, buf.data(), buf.size())) failed = true;
      done++;
      if (write(wake[1], "x", 1) != 1) failed = true;
    });
  }
  std::thread sender([&] {
    std::vector<uint8_t> all;
    for (int k = 0; k < kRelayMessages; k++) {
      std::vector<uint8_t> m = PoseMessage(uint32_t(k), float(k));
      all.insert(all.end(), m.begin(), m.end());
    }
    if (!WriteFull(peers[0], all.data(), all.size())) failed = true;
  });
  while (done.load() < kRelayPeers - 1 && !failed.load()) serve(wake[0]);
  sender.join();
  for (auto& t : readers) t.join();
  close(wake[0]);
  close(wake[1]);
  return !failed.load();
}

void TakeWake(XtPointer, int* fd, XtInputId*) {
  char c;
  if (read(*fd, &c, 1) < 0) return;
}

// An instance with five peers: what peer 0 sends it forwards to the other four (and applies).
struct InstanceRelay {
  PluginInstance* r = nullptr;
  std::vector<int> peers;

  bool Open() {
    r = NewInstance();
    if (!r) return false;
    r->Remote.Server.port = FreePort();
    if (Remote_OpenServerSocket(r->WndProp) != 0) return false;
    for (int i = 0; i < kRelayPeers; i++) {
      peers.push_back(Connect(r->Remote.Server.port));
      Pump(50);
    }
    for (int fd : peers) Drain(fd, 50);  // the state pushes of the accepts
    return true;
  }
  void Run() {
    XtInputId id = 0;
    bool ok = RunRelay(peers, [&](int wake) {
      if (!id) id = XtAppAddInput(gApp, wake, XtPointer(XtInputReadMask), TakeWake, nullptr);
      XtAppProcessEvent(gApp, XtIMAll);
    });
    XtRemoveInput(id);
    if (!ok || Remote_ServerConnected(r->WndProp) == 0) throw BenchError("relay failed");
  }
  void Close() {
    for (int fd : peers) close(fd);
    Pump(50);
    Remote_ShutdownServer(r->WndProp);
  }
};

// A minimal relay over the same kind of connections: it reads the messages of peer 0 and
// writes each to the other four with the hop count lowered, and does nothing else.
struct MinimalRelay {
  int l = -1;
  std::vector<int> peers, relay;
  std::vector<uint8_t> pending;

  bool Open() {
    int port = 0;
    l = ListenLoopback(&port);
    if (l < 0) return false;
    for (int i = 0; i < kRelayPeers; i++) {
      peers.push_back(Connect(port));
      int s = accept(l, nullptr, nullptr);
      int one = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      relay.push_back(s);
    }
    return true;
  }
  void Run() {
    bool ok = RunRelay(peers, [&](int wake) {
      struct pollfd p[2] = {{relay[0], POLLIN, 0}, {wake, POLLIN, 0}};
      if (poll(p, 2, -1) <= 0) return;
      if (p[1].revents) {
        char c;
        if (read(wake, &c, 1) < 0) return;
      }
      if (!p[0].revents) return;
      uint8_t buf[65536];
      ssize_t n = recv(relay[0], buf, sizeof buf, 0);
      if (n <= 0) return;
      pending.insert(pending.end(), buf, buf + n);
      size_t at = 0;
      while (pending.size() - at >= 16) {
        size_t len = 16 + (size_t(pending[at + 10]) << 8 | pending[at + 11]);
        if (pending.size() - at < len) break;
        pending[at + 2]--;
        for (int i = 1; i < kRelayPeers; i++) WriteFull(relay[size_t(i)], &pending[at], len);
        at += len;
      }
      pending.erase(pending.begin(), pending.begin() + long(at));
    });
    if (!ok) throw BenchError("relay failed");
  }
  void Close() {
    for (int fd : peers) close(fd);
    for (int fd : relay) close(fd);
    close(l);
  }
};

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  BenchWorkDir dir;
  StartPlugin();

  const BenchLine hop{"cooperation mirror, one pose from send to applied",
                      "raw 36-byte write and read on loopback TCP", 1.2, "p99 < 2 ms"};
  Mirror mirror;
  RawHop raw;
  if (bench.Wanted(hop) && (!mirror.Open() || !raw.Open())) {
    bench.Fail(hop, "no connection");
  } else if (bench.Wanted(hop)) {
    std::vector<double> samples;
    BenchResult r = bench.Measure(
        hop, [&](int n) { return mirror.Send(n, bench.Warming() ? nullptr : &samples); },
        [&](int n) { return raw.Send(n); });
    const double p50 = Percentile(samples, 0.50), p99 = Percentile(samples, 0.99);
    char note[64];
    snprintf(note, sizeof note, "mirror p50 %.0f us, p99 %.0f us", p50 * 1e6, p99 * 1e6);
    r.note = note;
    r.extraMet = p99 < 2e-3;
    bench.Report(r);
    mirror.Close();
    raw.Close();
  }

  // Six threads and the relay share the machine: this line takes more pairs.
  BenchLine relayLine{"cooperation relay, 2000 messages to four peers",
                      "minimal relay over the same sockets"};
  relayLine.pairs = 25;
  InstanceRelay instance;
  MinimalRelay minimal;
  if (bench.Wanted(relayLine) && (!instance.Open() || !minimal.Open())) {
    bench.Fail(relayLine, "no connection");
  } else if (bench.Wanted(relayLine)) {
    BenchResult r = bench.Measure(relayLine, [&] { instance.Run(); }, [&] { minimal.Run(); });
    if (r.measured) {
      char note[64];
      snprintf(note, sizeof note, "%.0f forwarded messages/s",
               kRelayMessages * (kRelayPeers - 1) / r.pathSeconds);
      r.note = note;
    }
    bench.Report(r);
    instance.Close();
    minimal.Close();
  }
  NP_Shutdown();
  return bench.Finish();
}
