// Frames from qnpserver into the display buffer, for 10 KB and 4 MB frames.
//
// Measured: a streaming session started with PlayStream, whose reader process receives the
// frames, finds their ends, converts each to host order and exchanges it into the display
// buffer; a repetition is one frame reported on the reader's pipe. Baseline: the same server
// and session (SETUP, SET_PARAMETER, PLAY by the plug-in), but a bare loop reads the data
// connection into one buffer and counts the frame's bytes, nothing else. Every sample has a
// server and a session of its own, started untimed, and times its frames after the first 8
// (which grow the buffers to their working size). Goal: the reader keeps at least 0.8 of the
// bare loop's rate, a time ratio of at most 1.25.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "benchplugin.h"
#include "benchratio.h"
#include "connection.h"
#include "npdraw.h"
#include "npupp.h"
#include "qnpserverproc.h"

namespace {

// A qnpserver sending unpaced generated frames of `bytes` bytes on a loopback address of
// its own (the control port is the script's fixed one).
class Server {
 public:
  explicit Server(size_t bytes)
      : p_(StartQnpserver(QEL_BUILD_DIR "/bin/qnpserver", 88 + int(getpid() % 50), 1876,
                          {"--frames", "1000000000", "--frame-bytes", std::to_string(bytes), "--fps",
                           "0", "--lifetime", "600"})) {}
  ~Server() { Stop(); }
  void Stop() { StopQnpserver(p_); }
  bool ok() const { return p_.pid > 0; }
  const std::string& address() const { return p_.address; }

 private:
  QnpserverProcess p_;
};

// A streaming instance whose script names the server; a rate of 0 asks for unpaced frames.
PluginInstance* NewStreamInstance(NPP_t* npp, const Server& server) {
  StartPluginForBench();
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

// The bytes of one generated frame: Header, Cube, filler and End records (see qnpserver).
size_t FrameBytes(size_t requested) { return std::max<size_t>(requested / 4 * 4, 60); }

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// `reps` frames through the plug-in's stream reader into the display buffer.
double ReaderFrames(size_t bytes, int reps) {
  Server server(bytes);
  NPP_t npp;
  PluginInstance* This = server.ok() ? NewStreamInstance(&npp, server) : nullptr;
  if (!This) throw BenchError("no server or instance");
  PlayStream(This);
  double seconds = -1;
  const char* error = "the session did not start";
  if (This->con.status == STREAM_PLAYING && This->con.tfd.in[0] > 0) {
    const int fd = This->con.tfd.in[0];
    bool ok = true;
    for (int i = 0; i < 8 && ok; i++) ok = NextFrame(fd);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps && ok; i++) ok = NextFrame(fd);
    seconds = Since(t0);
    error = !ok ? "the stream ended"
            : This->list[0].converted != This->list[0].size ? "a frame was not converted"
                                                             : nullptr;
  }
  // The server goes first, so that the teardown does not wait for an answer behind frames.
  server.Stop();
  StopStream(This);
  NPP_Destroy(&npp, nullptr);
  if (error) throw BenchError(error);
  return seconds;
}

// `reps` frames of the same session read by a bare loop into one buffer.
double BareFrames(size_t bytes, int reps) {
  Server server(bytes);
  NPP_t npp;
  PluginInstance* This = server.ok() ? NewStreamInstance(&npp, server) : nullptr;
  if (!This || !QN_Setup(This) || !QN_Setparameter(This) || !QN_Play(This))
    throw BenchError("no session");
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
  bool ok = true;
  for (int i = 0; i < 8 && ok; i++) ok = readFrame();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps && ok; i++) ok = readFrame();
  double seconds = Since(t0);
  server.Stop();
  StopStream(This);
  NPP_Destroy(&npp, nullptr);
  if (!ok) throw BenchError("the stream ended");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  BenchWorkDir dir;
  signal(SIGPIPE, SIG_IGN);
  for (size_t bytes : {size_t(10240), size_t(4194304)}) {
    const std::string size = bytes < 1000000 ? "10 KB" : "4 MB";
    // Sessions differ more from each other than samples of one session do (where the three
    // processes run), so this line takes more pairs.
    BenchLine line{"stream reader, " + size + " frames into the display buffer",
                   "bare read loop of the same session", 1.25};
    line.pairs = 25;
    BenchResult r = bench.Measure(line,
        [bytes](int n) { return ReaderFrames(bytes, n); },
        [bytes](int n) { return BareFrames(bytes, n); });
    if (r.measured) {
      char rates[96];
      snprintf(rates, sizeof rates, "%.0f frames/s, %.0f MB/s", 1 / r.pathSeconds,
               double(FrameBytes(bytes)) / r.pathSeconds / 1e6);
      r.note = rates;
    }
    bench.Report(r);
  }
  return bench.Finish();
}
