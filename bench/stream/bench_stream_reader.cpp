// Frames from qnpserver into the display buffer, for 10 KB and 4 MB frames.
//
// Measured: a streaming session started with PlayStream, whose reader process receives the
// frames, finds their ends, converts each to host order and exchanges it into the display
// buffer; one iteration is one frame reported on the reader's pipe. Baseline: the same
// server and session (SETUP, SET_PARAMETER, PLAY by the plug-in), but a bare loop reads the
// data connection into one buffer and counts the frame's bytes, nothing else. Frames per
// second and megabytes per second are counters of each; the goal is that the reader keeps
// at least 0.8 of the bare loop's rate (a time ratio of at most 1.25).
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "benchplugin.h"
#include "benchratio.h"
#include "connection.h"
#include "npdraw.h"
#include "npupp.h"
#include "qnpserverproc.h"

namespace {

void StartPlugin() { StartPluginForBench(); }

// A qnpserver sending unpaced generated frames of `bytes` bytes on a loopback address of
// its own (the control port is the script's fixed one).
class Server {
 public:
  explicit Server(size_t bytes)
      : p_(StartQnpserver(QEL_BUILD_DIR "/bin/qnpserver", 88 + int(getpid() % 50), 1876,
                          {"--frames", "1000000000", "--frame-bytes", std::to_string(bytes), "--fps",
                           "0", "--lifetime", "600"})) {}
  ~Server() { StopQnpserver(p_); }
  bool ok() const { return p_.pid > 0; }
  const std::string& address() const { return p_.address; }

 private:
  QnpserverProcess p_;
};

// A streaming instance whose script names the server; a rate of 0 asks for unpaced frames.
PluginInstance* NewStreamInstance(NPP_t* npp, const Server& server) {
  StartPlugin();
  memset(npp, 0, sizeof *npp);
  char type[] = "application/x-quelmars";
  if (NPP_New(type, npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) return nullptr;
  auto* This = static_cast<PluginInstance*>(npp->pdata);
  std::string script = "SCENES=1\nMED=TCP\nADR=rtsp://" + server.address() +
                       "/bench\nFRAMES=1000000000\nFRAMES_P_SEC=0\nSCENEEND\n";
  char error[512];
  if (!GetConParameter(This, script.data(), int(script.size()), error)) return nullptr;
  return This;
}

// Waits for the reader's next FRAMEEND message; false when the session ended.
bool NextFrame(int fd) {
  char m[QEP_MESSAGE_SIZE];
  for (;;) {
    size_t got = 0;
    while (got < sizeof m) {
      ssize_t n = read(fd, m + got, sizeof m - got);
      if (n <= 0) return false;
      got += size_t(n);
    }
    if (!strncmp(m, "FRAMEEND ", 9)) return true;
    if (!strncmp(m, "SCENEEND ", 9)) return false;
  }
}

void SetRates(benchmark::State& state, size_t frameBytes) {
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] =
      benchmark::Counter(double(state.iterations()) * double(frameBytes) / 1e6, benchmark::Counter::kIsRate);
}

// The bytes of one generated frame: Header, Cube, filler and End records (see qnpserver).
size_t FrameBytes(size_t requested) { return std::max<size_t>(requested / 4 * 4, 60); }

void BM_ReaderToDisplay(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  Server server(bytes);
  NPP_t npp;
  PluginInstance* This = server.ok() ? NewStreamInstance(&npp, server) : nullptr;
  if (!This) {
    state.SkipWithError("no server or instance");
    return;
  }
  PlayStream(This);
  if (This->con.status != STREAM_PLAYING || This->con.tfd.in[0] <= 0) {
    state.SkipWithError("the session did not start");
    return;
  }
  const int fd = This->con.tfd.in[0];
  // The first frames grow the buffers to their working size.
  for (int i = 0; i < 8; i++) NextFrame(fd);
  for (auto _ : state)
    if (!NextFrame(fd)) {
      state.SkipWithError("the stream ended");
      break;
    }
  SetRates(state, FrameBytes(bytes));
  if (This->list[0].converted != This->list[0].size) state.SkipWithError("a frame was not converted");
  StopStream(This);
  NPP_Destroy(&npp, nullptr);
}

void BM_BareReadLoop(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  Server server(bytes);
  NPP_t npp;
  PluginInstance* This = server.ok() ? NewStreamInstance(&npp, server) : nullptr;
  if (!This || !QN_Setup(This) || !QN_Setparameter(This) || !QN_Play(This)) {
    state.SkipWithError("no session");
    return;
  }
  This->con.status = STREAM_PLAYING;
  const int fd = This->con.fd[1][0];
  const size_t frame = FrameBytes(bytes);
  std::vector<char> buffer(std::max<size_t>(frame, 1 << 20));
  size_t pending = 0;  // bytes read beyond whole frames
  auto readFrame = [&]() {
    while (pending < frame) {
      ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n <= 0) return false;
      pending += size_t(n);
    }
    pending -= frame;
    return true;
  };
  for (int i = 0; i < 8; i++) readFrame();
  for (auto _ : state)
    if (!readFrame()) {
      state.SkipWithError("the stream ended");
      break;
    }
  SetRates(state, frame);
  StopStream(This);
  NPP_Destroy(&npp, nullptr);
}

}  // namespace

BENCHMARK(BM_ReaderToDisplay)->Arg(10240)->Arg(4194304)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareReadLoop)->Arg(10240)->Arg(4194304)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  return RunBenchmarksWithRatios(
      argc, argv,
      {{"BM_ReaderToDisplay/10240/min_time:2.000/real_time", "BM_BareReadLoop/10240/min_time:2.000/real_time", 1.25},
       {"BM_ReaderToDisplay/4194304/min_time:2.000/real_time", "BM_BareReadLoop/4194304/min_time:2.000/real_time",
        1.25}});
}
