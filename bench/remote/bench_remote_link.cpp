// Cooperation over loopback TCP.
//
// Mirror latency: one instance sends its object rotation (the redraw handler's sender), a
// second instance connected to it receives and applies it; each iteration is the time from
// the send to the applied pose, with p50 and p99 over the run. Baseline: the same 36-byte
// message written on a loopback TCP connection and read whole at its other end.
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
#include <filesystem>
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

void ReportPercentiles(benchmark::State& state, const std::vector<double>& samples) {
  state.counters["p50_us"] = Percentile(samples, 0.50) * 1e6;
  state.counters["p99_us"] = Percentile(samples, 0.99) * 1e6;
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

void BM_MirrorLatency(benchmark::State& state) {
  PluginInstance* a = NewInstance();
  PluginInstance* b = NewInstance();
  if (!a || !b) {
    state.SkipWithError("no instance");
    return;
  }
  a->Remote.Server.port = FreePort();
  snprintf(b->Remote.Client.host, sizeof b->Remote.Client.host, "127.0.0.1");
  b->Remote.Client.port = a->Remote.Server.port;
  if (Remote_OpenServerSocket(a->WndProp) != 0 || Remote_OpenClientSocket(b->WndProp) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  Pump(200);  // the accept and its state push
  std::vector<double> samples;
  float value = 1.0f;
  for (auto _ : state) {
    value += 1.0f;
    a->Rotation.Object[0].quat.current[0] = value;
    auto t0 = Clock::now();
    SetQuatObjectRemote(a->WndProp, 0);
    while (b->Rotation.Object[0].quat.current[0] != value) XtAppProcessEvent(gApp, XtIMAll);
    double t = Since(t0);
    state.SetIterationTime(t);
    samples.push_back(t);
  }
  ReportPercentiles(state, samples);
  Remote_CloseClientSocket(b->WndProp);
  Remote_ShutdownServer(a->WndProp);
}

void BM_RawOneHop(benchmark::State& state) {
  int port = 0;
  int l = ListenLoopback(&port);
  int tx = Connect(port);
  int rx = accept(l, nullptr, nullptr);
  int one = 1;
  setsockopt(rx, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<double> samples;
  uint8_t buf[kPoseBytes];
  uint32_t n = 0;
  for (auto _ : state) {
    std::vector<uint8_t> m = PoseMessage(n++, 1.0f);
    auto t0 = Clock::now();
    WriteFull(tx, m.data(), m.size());
    struct pollfd p = {rx, POLLIN, 0};
    poll(&p, 1, -1);
    if (!ReadFull(rx, buf, sizeof buf)) state.SkipWithError("read failed");
    double t = Since(t0);
    state.SetIterationTime(t);
    samples.push_back(t);
  }
  ReportPercentiles(state, samples);
  close(tx);
  close(rx);
  close(l);
}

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

void BM_RelayFivePeers(benchmark::State& state) {
  PluginInstance* r = NewInstance();
  if (!r) {
    state.SkipWithError("no instance");
    return;
  }
  r->Remote.Server.port = FreePort();
  if (Remote_OpenServerSocket(r->WndProp) != 0) {
    state.SkipWithError("no server");
    return;
  }
  std::vector<int> peers;
  for (int i = 0; i < kRelayPeers; i++) {
    peers.push_back(Connect(r->Remote.Server.port));
    Pump(50);
  }
  for (int fd : peers) Drain(fd, 50);  // the state pushes of the accepts
  for (auto _ : state) {
    XtInputId id = 0;
    bool ok = RunRelay(peers, [&](int wake) {
      if (!id) id = XtAppAddInput(gApp, wake, XtPointer(XtInputReadMask), TakeWake, nullptr);
      XtAppProcessEvent(gApp, XtIMAll);
    });
    XtRemoveInput(id);
    if (!ok || Remote_ServerConnected(r->WndProp) == 0) state.SkipWithError("relay failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRelayMessages * (kRelayPeers - 1));
  for (int fd : peers) close(fd);
  Pump(50);
  Remote_ShutdownServer(r->WndProp);
}

void BM_MinimalRelay(benchmark::State& state) {
  int port = 0;
  int l = ListenLoopback(&port);
  std::vector<int> peers, relay;
  for (int i = 0; i < kRelayPeers; i++) {
    peers.push_back(Connect(port));
    int s = accept(l, nullptr, nullptr);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    relay.push_back(s);
  }
  std::vector<uint8_t> pending;
  for (auto _ : state) {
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
    if (!ok) state.SkipWithError("relay failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRelayMessages * (kRelayPeers - 1));
  for (int fd : peers) close(fd);
  for (int fd : relay) close(fd);
  close(l);
}

BENCHMARK(BM_MirrorLatency)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20000);
BENCHMARK(BM_RawOneHop)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20000);
BENCHMARK(BM_RelayFivePeers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_MinimalRelay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  // The plug-in reads and writes its configuration in HOME and the working directory.
  char dir[] = "/tmp/qelbenchremote.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  setenv("HOME", dir, 1);
  StartPlugin();
  int rc = RunBenchmarksWithRatios(
      argc, argv,
      {{"BM_MirrorLatency/iterations:20000/manual_time", "BM_RawOneHop/iterations:20000/manual_time", 0},
       {"BM_RelayFivePeers/iterations:50/real_time", "BM_MinimalRelay/iterations:50/real_time", 0}});
  NP_Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
