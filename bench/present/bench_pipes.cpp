// Graphics pipes. The command protocol: one PIPE_PAINT and its PIPE_DONE through the frame
// loop's CommandPipes and AwaitPipes, to a child whose frame ends at once (the document is
// empty), against a bare one-byte ping-pong over a socket pair with a forked child (the
// limit). And the frame of a scene with 1, 2 and 3 graphics-pipe children, each drawing the
// scene on a screen of its own, against the same frame without children. Runs on a private
// X server of three screens.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "benchx.h"
#include "npqel.h"
#include "npxpresent.h"
#include "privatex.h"
#include "qelwrite.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

BenchApp gApp;  // the window a browser gives the plug-in

// An instance of the plug-in; with a window it holds the scene, else nothing.
struct Instance {
  BenchInstance b;
  PluginInstance* rec = nullptr;

  explicit Instance(bool withScene) {
    if (withScene) {
      if (!NewSceneInstance(&b, Scene())) return;
      rec = b.rec;
      try {
        ShowInstance(gApp, &b);
      } catch (const BenchError&) {
        // The caller sees that no frame was painted.
      }
      return;
    }
    char type[] = "application/x-quelmar";
    if (NPP_New(type, &b.npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) return;
    rec = b.rec = static_cast<PluginInstance*>(b.npp.pdata);
  }
  ~Instance() {
    if (!rec) return;
    EndPipes(rec, QEL_MAX_PIPES);
    if (b.win.window) NPP_SetWindow(&b.npp, nullptr);
    NPP_Destroy(&b.npp, nullptr);
    gApp.Pump();
  }

  // A scene of some substance: 400 lit triangles.
  static std::string Scene() { return TriangleGrid(20, 0.1f, 0.09f, 12); }

  // Starts a child in each of slots 1 to n, as an external start does.
  bool StartChildren(int n, PipeBody body, bool onScreens) {
    for (int k = 1; k <= n; k++) {
      WNDPROP& slot = rec->multiPipe[k];
      slot = WNDPROP{};
      slot.This = rec;
      slot.forked = 1;
      slot.pipe = k;
      slot.wall = 0;
      slot.ipc[0] = slot.ipc[1] = -1;
      static std::string names[QEL_PIPE_SLOTS];
      names[k] = onScreens ? PrivateScreen((k - 1) % kScreens) : "";
      if (!StartPipeChild(&slot, names[k].data(), body)) return false;
    }
    rec->pipeSlots = n;
    return true;
  }
};

// A child that serves paint commands with the frame loop itself, on no display.
void EmptyFrames(WNDPROP* slot, char*) { ServePipeCommands(slot, Paint); }

void BM_PaintDoneRoundTrip(benchmark::State& state) {
  Instance i(false);
  if (!i.rec || !i.StartChildren(1, EmptyFrames, false)) {
    state.SkipWithError("no child");
    return;
  }
  for (auto _ : state) {
    CommandPipes(i.rec);
    AwaitPipes(i.rec);
  }
  if (i.rec->multiPipe[1].pid == 0) state.SkipWithError("the child was lost");
}

// The limit: a forked child echoes one byte over a socket pair; the parent writes one and
// waits for the answer.
void BM_SocketPingPong(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[1]);
    char c;
    while (read(sv[0], &c, 1) == 1 && c != 0) {
      c = 2;
      if (write(sv[0], &c, 1) != 1) break;
    }
    _exit(0);
  }
  close(sv[0]);
  for (auto _ : state) {
    char c = 1;
    if (send(sv[1], &c, 1, MSG_NOSIGNAL) != 1) break;
    struct pollfd p = {sv[1], POLLIN, 0};
    if (poll(&p, 1, 5000) != 1 || read(sv[1], &c, 1) != 1) break;
  }
  close(sv[1]);
  waitpid(pid, nullptr, 0);
}

// One frame of the embedded target, with `children` graphics pipes painting the scene on
// the three screens.
void BM_Frame(benchmark::State& state) {
  Instance i(true);
  if (!i.rec || !i.rec->transferedAndExposed) {
    state.SkipWithError("no frame");
    return;
  }
  int children = int(state.range(0));
  if (children && !i.StartChildren(children, HandlePipe, true)) {
    state.SkipWithError("no children");
    return;
  }
  Paint(&i.rec->Inline);  // the children set up their windows
  for (auto _ : state) Paint(&i.rec->Inline);
  for (int k = 1; k <= children; k++)
    if (i.rec->multiPipe[k].pid == 0) state.SkipWithError("a child was lost");
}

}  // namespace

BENCHMARK(BM_PaintDoneRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_SocketPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_Frame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

int main(int argc, char** argv) {
  // The plug-in reads and writes its configuration in the working directory.
  char dir[] = "/tmp/qelbenchcwd.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  if (PrivateDisplay().empty() || !gApp.Open(kWidth, kHeight)) {
    fprintf(stderr, "no X server\n");
    return 1;
  }
  StartPluginForBench();
  return RunBenchmarksWithRatios(
      argc, argv,
      {{"BM_PaintDoneRoundTrip/min_time:0.500/real_time",
        "BM_SocketPingPong/min_time:0.500/real_time", 1.5},
       {"BM_Frame/1/min_time:1.000/real_time", "BM_Frame/0/min_time:1.000/real_time", 0},
       {"BM_Frame/2/min_time:1.000/real_time", "BM_Frame/0/min_time:1.000/real_time", 0},
       {"BM_Frame/3/min_time:1.000/real_time", "BM_Frame/0/min_time:1.000/real_time", 0}});
}
