// The reader process against qnpserver processes: sessions started with PlayStream fork a
// real reader, whose messages this process handles as the event loop would. Two streams
// play into their display buffers, no redraw comes before both have shown a frame, pause
// and play again, stop under a flood of tiny frames, a server that dies, a reader that is
// killed, and an instance destroyed while its reader runs.
#include <gtest/gtest.h>  // before the X headers, which define None

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../core/coretest.h"
#include "connection.h"
#include "framedata.h"
#include "npdraw.h"
#include "streamtest.h"
#include "symqel.h"
#include "testutil.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Runs the pipe handler whenever the reader has written, for ms milliseconds or until done.
void Pump(PluginInstance* This, int ms, const std::function<bool()>& done = nullptr) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (done && done()) return;
    int fd = This->con.tfd.in[0];
    if (fd <= 0) {
      usleep(5000);
      continue;
    }
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) datainputHandler(This, nullptr, nullptr);
  }
}

// Hands the reader's messages to the handler one at a time, noting after each whether it
// asked for a redraw and which streams had shown a frame before it.
class Relay {
 public:
  struct Seen {
    std::string message;
    bool redraw;
    int started[2];
  };
  explicit Relay(PluginInstance* This) : This_(This), reader_(This->con.tfd.in[0]) {
    if (pipe(relay_) == 0) This->con.tfd.in[0] = relay_[0];
  }
  ~Relay() {
    if (This_->con.tfd.in[0] == relay_[0]) This_->con.tfd.in[0] = reader_;
    close(relay_[0]);
    close(relay_[1]);
  }
  void Run(int ms, const std::function<bool()>& done = nullptr) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end && !(done && done())) {
      struct pollfd p = {reader_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char m[QEP_MESSAGE_SIZE];
      if (read(reader_, m, sizeof m) != QEP_MESSAGE_SIZE) return;
      Seen s = {std::string(m, sizeof m), false, {This_->con.firstframe[0], This_->con.firstframe[1]}};
      This_->Inline.resume[0] = reinterpret_cast<char*>(&s);
      if (write(relay_[1], m, sizeof m) != QEP_MESSAGE_SIZE) return;
      datainputHandler(This_, nullptr, nullptr);
      s.redraw = This_->Inline.resume[0] == nullptr;
      This_->Inline.resume[0] = nullptr;
      seen.push_back(s);
    }
  }
  std::vector<Seen> seen;

 private:
  PluginInstance* This_;
  int reader_;
  int relay_[2] = {-1, -1};
};

bool IsFrameEnd(const std::string& m, int s) { return m == framedata::Message("FRAMEEND", s); }

bool Reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

std::string TwoStreams(const Server& a, const Server& b) {
  return "SCENES=2\nMED=TCP\nADR=rtsp://" + a.address() + "/fast\nFRAMES=1000\nFRAMES_P_SEC=20\nSCENEEND\n" +
         "ADR=rtsp://" + b.address() + "/slow\nFRAMES=1000\nFRAMES_P_SEC=8\nSCENEEND\n";
}

TEST(Reader, TwoStreamsPlayIntoTheirDisplayBuffers) {
  Server server({"--frames", "1000"});
  ASSERT_TRUE(server.ok());
  StreamInstance inst;
  ASSERT_EQ(inst.Parse(TwoStreams(server, server)), 1);
  int fds = CountOpenFds();
  testing::internal::CaptureStderr();
  PlayStream(inst.get());
  ASSERT_EQ(inst->con.status, STREAM_PLAYING);
  pid_t reader = inst->con.kpid;
  ASSERT_GT(reader, 0);
  // The reader goes on while the test looks: it changes a frame number and the displayed
  // buffer only under the double-buffer lock, and the handler takes the frame shown from it
  // at the frame's end message. So the test looks under that lock, once the handler has
  // caught up with the reader's last frame end in both streams.
  struct Locked {
    CritSection* cs = nullptr;
    ~Locked() {
      if (cs) LeaveCritSection(cs);
    }
  } locked;
  for (auto end = Clock::now() + std::chrono::seconds(10); !locked.cs && Clock::now() < end;) {
    Pump(inst.get(), 20);
    EnterCritSection(&inst->DoubleBufferCS);
    const Connection& con = inst->con;
    if (con.framenr[0] >= 8 && con.framenr[1] >= 3 && con.frame[0] == con.framenr[0] &&
        con.frame[1] == con.framenr[1])
      locked.cs = &inst->DoubleBufferCS;
    else
      LeaveCritSection(&inst->DoubleBufferCS);
  }
  ASSERT_TRUE(locked.cs) << "frames " << inst->con.frame[0] << " and " << inst->con.frame[1]
                         << " shown, " << inst->con.framenr[0] << " and " << inst->con.framenr[1]
                         << " read";
  for (int s = 0; s < 2; s++) {
    SCOPED_TRACE(s);
    const SceneBuffer& d = inst->list[s];
    ASSERT_GE(inst->con.framenr[s], 1);
    ASSERT_GT(d.size, 24);
    // The frame as drawn: in host order, a Header first carrying its number, an End last.
    EXPECT_EQ(d.converted, d.size);
    EXPECT_EQ(WalkRecords(nullptr, d.start, size_t(d.size), 0, 0, qelxCb), size_t(d.size));
    EXPECT_EQ(d.start[0], QEL_HEADER);
    EXPECT_EQ(d.start[d.size - 8], QEL_END);
    EXPECT_GE(int32_t(framedata::HostWord(d.start, 16)), inst->con.framenr[s] - 1);
    EXPECT_EQ(inst->con.maxframes[s], 1000);  // from the Steering record
    EXPECT_EQ(inst->con.frame[s], inst->con.framenr[s]);
  }
  LeaveCritSection(locked.cs);
  locked.cs = nullptr;
  StopStream(inst.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(inst->con.status, STREAM_STOPPED);
  EXPECT_EQ(inst->con.kpid, 0);
  EXPECT_TRUE(Reaped(reader));
  EXPECT_EQ(inst->con.datainputid, 0u);
  EXPECT_EQ(CountOpenFds(), fds);
}

TEST(Reader, NoRedrawUntilBothStreamsShowedAFrameAndAgainAfterPause) {
  Server fast({"--frames", "1000"});
  Server slow({"--frames", "1000", "--fault", "late:1200"});
  ASSERT_TRUE(fast.ok() && slow.ok());
  StreamInstance inst;
  ASSERT_EQ(inst.Parse(TwoStreams(fast, slow)), 1);
  ASSERT_EQ(inst->con.fastest_scene, 0);

  auto check = [](const std::vector<Relay::Seen>& seen) {
    int before = 0, after = 0;
    for (const Relay::Seen& s : seen) {
      if (!s.started[1]) {
        EXPECT_FALSE(s.redraw) << s.message << " redrew before the slow stream's first frame";
        before += IsFrameEnd(s.message, 0);
      } else if (s.redraw) {
        EXPECT_TRUE(IsFrameEnd(s.message, 0)) << s.message << " redrew";
        after++;
      } else {
        EXPECT_FALSE(IsFrameEnd(s.message, 0) && s.started[0]) << "a frame of the fastest stream did not redraw";
      }
    }
    EXPECT_GE(before, 5);  // the fast stream ran ahead alone
    EXPECT_GE(after, 5);
  };

  PlayStream(inst.get());
  ASSERT_EQ(inst->con.status, STREAM_PLAYING);
  {
    Relay relay(inst.get());
    relay.Run(8000, [&] { return inst->con.framenr[1] >= 2 && inst->con.framenr[0] >= 40; });
    check(relay.seen);
  }

  PauseStream(inst.get());
  ASSERT_EQ(inst->con.status, STREAM_PAUSED);
  Pump(inst.get(), 400);  // frames on their way
  int32_t at = inst->con.framenr[0];
  Pump(inst.get(), 700);
  EXPECT_EQ(inst->con.framenr[0], at) << "frames arrived while paused";
  EXPECT_NE(inst->con.kpid, 0);

  // Playing again starts a new play: the redraws wait for both streams once more.
  inst->con.npt_from = 10.0f;
  PlayStream(inst.get());
  ASSERT_EQ(inst->con.status, STREAM_PLAYING);
  EXPECT_EQ(inst->con.firstframe[0], 0);
  EXPECT_EQ(inst->con.firstframe[1], 0);
  {
    Relay relay(inst.get());
    relay.Run(8000, [&] { return inst->con.framenr[1] >= 82 && inst->con.framenr[0] >= 240; });
    check(relay.seen);
  }
  EXPECT_GE(inst->con.framenr[0], 200);  // played on from 10 s at 20 frames a second
  StopStream(inst.get());
  EXPECT_EQ(inst->con.status, STREAM_STOPPED);
}

TEST(Reader, StopUnderAFloodOfTinyFramesReturnsWithinASecond) {
  struct Case {
    const char* name;
    bool handled;  // the browser takes the messages meanwhile, or lets the pipe fill
  };
  for (const Case c : {Case{"with a full pipe", false}, Case{"while the messages are handled", true}}) {
    SCOPED_TRACE(c.name);
    Server server({"--fault", "flood", "--frames", "1000000000"});
    ASSERT_TRUE(server.ok());
    StreamInstance inst;
    ASSERT_EQ(inst.Parse(ScriptFor(server, 2, "FRAMES=1000000000\n")), 1);
    PlayStream(inst.get());
    ASSERT_EQ(inst->con.status, STREAM_PLAYING);
    pid_t reader = inst->con.kpid;
    if (c.handled) {
      Pump(inst.get(), 1500);
    } else {
      usleep(1500000);
    }
    if (c.handled) {
      EXPECT_GT(inst->con.frame[0], 1000);
    }
    auto t0 = Clock::now();
    StopStream(inst.get());
    EXPECT_LT(Since(t0), 1.0);
    EXPECT_EQ(inst->con.status, STREAM_STOPPED);
    EXPECT_TRUE(Reaped(reader));
  }
}

// Plays two streams of `server` until the session stops by itself (at most 10 s); returns
// what went to standard error meanwhile, and the reader's process in *reader.
std::string PlayUntilStopped(StreamInstance& inst, const Server& server, pid_t* reader) {
  EXPECT_EQ(inst.Parse(ScriptFor(server, 2, "FRAMES_P_SEC=20\n")), 1);
  testing::internal::CaptureStderr();
  PlayStream(inst.get());
  EXPECT_EQ(inst->con.status, STREAM_PLAYING);
  *reader = inst->con.kpid;
  Pump(inst.get(), 10000, [&] { return inst->con.status == STREAM_STOPPED; });
  return testing::internal::GetCapturedStderr();
}

TEST(Reader, AServerThatDiesEndsTheSessionAndTheNextPlayReportsIt) {
  Server server({"--frames", "1000", "--fault", "die:15"});
  ASSERT_TRUE(server.ok());
  StreamInstance inst;
  pid_t reader;
  EXPECT_EQ(PlayUntilStopped(inst, server, &reader), "");
  EXPECT_EQ(inst->con.status, STREAM_STOPPED);
  EXPECT_GT(inst->con.framenr[0], 0);
  EXPECT_TRUE(AllInactive(inst.get()));
  EXPECT_EQ(inst->con.kpid, 0);
  EXPECT_TRUE(Reaped(reader));
  EXPECT_EQ(inst->con.fd[1][0], 0);
  // A stop now sends nothing; a play finds no server. The script names an address held
  // bound but not listening, so that no other server can start on it meanwhile.
  StopStream(inst.get());
  HeldAddress gone;
  ASSERT_TRUE(gone.ok());
  ASSERT_EQ(inst.Parse(ScriptFor(gone.address(), 2, "FRAMES_P_SEC=20\n")), 1);
  testing::internal::CaptureStderr();
  PlayStream(inst.get());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Quelmar: Connect error on RTSP-Server " + gone.address() + "\n"), std::string::npos)
      << err;
  EXPECT_EQ(inst->con.status, STREAM_STOPPED);
}

TEST(Reader, DataThatAreNoFramesEndTheSessionNamingTheStream) {
  Server server({"--frames", "1000", "--fault", "huge-record"});
  ASSERT_TRUE(server.ok());
  StreamInstance inst;
  pid_t reader;
  const std::string err = PlayUntilStopped(inst, server, &reader);
  EXPECT_EQ(inst->con.status, STREAM_STOPPED);
  EXPECT_TRUE(AllInactive(inst.get()));
  EXPECT_TRUE(Reaped(reader));
  // One line, for the first stream whose data failed; the session is over after it.
  const std::string line = "sent data that are no frames: a frame would be longer than the "
                           "largest stream buffer (268431360 bytes)\n";
  EXPECT_TRUE(err == "Quelmar: Stream 0 (rtsp://" + server.address() + "/run0) " + line ||
              err == "Quelmar: Stream 1 (rtsp://" + server.address() + "/run1) " + line)
      << err;
}

TEST(Reader, AReaderThatEndsByItselfIsNoticed) {
  Server server({"--frames", "1000"});
  ASSERT_TRUE(server.ok());
  StreamInstance inst;
  ASSERT_EQ(inst.Parse(ScriptFor(server, 1)), 1);
  PlayStream(inst.get());
  ASSERT_EQ(inst->con.status, STREAM_PLAYING);
  pid_t reader = inst->con.kpid;
  ASSERT_EQ(kill(reader, SIGKILL), 0);
  Pump(inst.get(), 5000, [&] { return inst->con.status == STREAM_STOPPED; });
  EXPECT_EQ(inst->con.status, STREAM_STOPPED);
  EXPECT_EQ(inst->con.kpid, 0);
  EXPECT_EQ(inst->con.tfd.in[0], 0);
  EXPECT_TRUE(Reaped(reader));
  EXPECT_TRUE(AllInactive(inst.get()));
}

TEST(Reader, DestroyingTheInstanceStopsItsReader) {
  Server server({"--fault", "flood"});
  ASSERT_TRUE(server.ok());
  pid_t reader;
  int fds;
  {
    StreamInstance inst;
    ASSERT_EQ(inst.Parse(ScriptFor(server, 1)), 1);
    fds = CountOpenFds();
    PlayStream(inst.get());
    ASSERT_EQ(inst->con.status, STREAM_PLAYING);
    reader = inst->con.kpid;
    usleep(300000);
  }
  EXPECT_TRUE(Reaped(reader));
  EXPECT_LE(CountOpenFds(), fds);
}

}  // namespace
