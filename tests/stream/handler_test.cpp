// The browser side of the reader's pipe: the redraw rule, the frame counters, the end of
// streams and of the session, the cache-full message, bad messages, and the release of the
// engine's references into exchanged blocks. Messages are written into a real pipe and the
// handler is called as the event loop would call it.
#include <gtest/gtest.h>  // before the X headers, which define None

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "connection.h"
#include "framedata.h"
#include "npdraw.h"
#include "streamtest.h"
#include "tools.h"

using framedata::Message;

namespace {

char gSentinel;

// A two-stream session in progress whose reader pipe the test writes.
class Session {
 public:
  Session() {
    ok_ = inst_.Parse("SCENES=2\nMED=TCP\nADR=rtsp://127.0.0.1/a\nFRAMES_P_SEC=10\nSCENEEND\n"
                      "ADR=rtsp://127.0.0.1/b\nFRAMES_P_SEC=5\nSCENEEND\n") == 1 &&
          pipe(pipe_) == 0;
    if (!ok_) return;
    Connection& c = con();
    c.tfd.in[0] = pipe_[0];
    c.status = STREAM_PLAYING;
    c.force_speed = 0;
    for (int s = 0; s < 2; s++) {
      c.is_active[s] = 1;
      for (int k = 0; k < 2; k++) {
        ok_ = ok_ && socketpair(AF_UNIX, SOCK_STREAM, 0, peers_[s][k]) == 0;
        c.fd[k][s] = peers_[s][k][0];
      }
    }
  }
  ~Session() {
    Connection& c = con();
    // What the handler did not close is closed here; the instance sends no TEARDOWN.
    for (int s = 0; s < 2; s++) {
      c.is_active[s] = 0;
      for (int k = 0; k < 2; k++) {
        if (c.fd[k][s]) close(c.fd[k][s]);
        c.fd[k][s] = 0;
        close(peers_[s][k][1]);
      }
    }
    if (c.tfd.in[0]) close(c.tfd.in[0]);
    c.tfd.in[0] = 0;
    close(pipe_[1]);
  }
  bool ok() const { return ok_; }
  PluginInstance* get() const { return inst_.get(); }
  PluginInstance* operator->() const { return inst_.get(); }
  Connection& con() const { return inst_->con; }

  // Delivers the messages in one write and runs the handler once; true when it asked for
  // a redraw (which clears the resume points of scene 0).
  bool Deliver(const std::string& messages) {
    inst_->Inline.resume[0] = &gSentinel;
    if (write(pipe_[1], messages.data(), messages.size()) != ssize_t(messages.size())) return false;
    datainputHandler(inst_.get(), nullptr, nullptr);
    bool redraw = inst_->Inline.resume[0] == nullptr;
    inst_->Inline.resume[0] = nullptr;
    return redraw;
  }
  void CloseWriter() {
    close(pipe_[1]);
    pipe_[1] = -1;
  }
  // The server's end of stream s's connection k has seen the close.
  bool PeerClosed(int s, int k) const {
    char c;
    return recv(peers_[s][k][1], &c, 1, MSG_DONTWAIT) == 0;
  }

 private:
  StreamInstance inst_;
  int pipe_[2] = {-1, -1};
  int peers_[2][2][2] = {};
  bool ok_ = false;
};

std::string F(int s) { return Message("FRAMEEND", s); }

TEST(Handler, RedrawRule) {
  struct Step {
    int stream;
    bool redraw;
  };
  struct Case {
    const char* name;
    int fastest;
    bool secondActive;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"no redraw until both streams delivered a first frame, then only for the fastest", 0, true,
       {{0, false}, {0, false}, {1, false}, {0, true}, {1, false}, {0, true}}},
      {"the fastest stream's own first frame redraws once the others have one", 0, true,
       {{1, false}, {0, true}, {0, true}}},
      {"a stream no longer set up does not hold the redraws back", 0, false, {{0, true}, {0, true}}},
      {"the fastest stream is the one the script names", 1, true,
       {{1, false}, {0, false}, {1, true}, {0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_TRUE(s.ok());
    s.con().fastest_scene = c.fastest;
    s.con().is_active[1] = c.secondActive;
    for (size_t i = 0; i < c.steps.size(); i++)
      EXPECT_EQ(s.Deliver(F(c.steps[i].stream)), c.steps[i].redraw) << "message " << i;
  }
}

TEST(Handler, FrameNumbersAndPlayTimes) {
  {
    SCOPED_TRACE("numbers from the frames win over the count");
    Session s;
    ASSERT_TRUE(s.ok());
    s.con().framenr[0] = 42;
    s.Deliver(F(0) + F(0) + F(0));
    EXPECT_EQ(s.con().frame[0], 42);
    EXPECT_FLOAT_EQ(s.con().time[0], 4.2f);
  }
  {
    SCOPED_TRACE("without numbers and force_speed each frame counts one from the start");
    Session s;
    ASSERT_TRUE(s.ok());
    s.con().npt_from = 2.0f;
    s.Deliver(F(0));
    EXPECT_EQ(s.con().frame[0], 21);
    EXPECT_FLOAT_EQ(s.con().time[0], 2.1f);
    s.Deliver(F(0) + F(0));
    EXPECT_EQ(s.con().frame[0], 23);
    EXPECT_EQ(s.con().firstframe[0], 1);
    EXPECT_EQ(s.con().firstframe[1], 0);
  }
  {
    SCOPED_TRACE("with force_speed the clock decides");
    Session s;
    ASSERT_TRUE(s.ok());
    s.con().force_speed = 1;
    s.Deliver(F(0));
    s.con().starttime[0].tv_sec -= 2;  // the first frame came two seconds ago
    s.Deliver(F(0) + F(0) + F(0));
    EXPECT_EQ(s.con().frame[0], 20);
    EXPECT_NEAR(s.con().time[0], 2.0, 0.1);
  }
  {
    SCOPED_TRACE("a rate of 0 is never a divisor");
    Session s;
    ASSERT_TRUE(s.ok());
    s.con().frames_p_sec[0] = 0.0f;
    s.con().npt_from = 3.0f;
    s.Deliver(F(0) + F(0));
    EXPECT_EQ(s.con().frame[0], 2);
    EXPECT_EQ(s.con().time[0], 0.0f);
  }
}

TEST(Handler, MessagesThatAreNotTheReadersAreIgnored) {
  Session s;
  ASSERT_TRUE(s.ok());
  s.con().is_active[1] = 0;
  const std::string bad[] = {
      Message("FRAMEEND", 2),           // beyond the script's streams
      Message("FRAMEEND", 9),           // the audio slot
      "FRAMEEND 00a000",                // not a number
      "FRAMEEND -00001",
      Message("FRAMES", 0),             // no such keyword
      Message("SCENEEND", 999999),
  };
  for (const std::string& m : bad) {
    SCOPED_TRACE(m);
    EXPECT_FALSE(s.Deliver(m));
    EXPECT_EQ(s.con().frame[0], 0);
    EXPECT_EQ(s.con().status, STREAM_PLAYING);
    EXPECT_EQ(s.con().is_active[0], 1);
  }
  // A whole message before a fragment is taken; the fragment is not.
  EXPECT_TRUE(s.Deliver(F(0) + "FRAMEE"));
  EXPECT_EQ(s.con().frame[0], 1);
}

TEST(Handler, EndOfStreamsAndOfTheSession) {
  Session s;
  ASSERT_TRUE(s.ok());
  s.Deliver(Message("SCENEEND", 1));
  EXPECT_EQ(s.con().is_active[1], 0);
  EXPECT_EQ(s.con().fd[0][1], 0);
  EXPECT_EQ(s.con().fd[1][1], 0);
  EXPECT_TRUE(s.PeerClosed(1, 0));
  EXPECT_TRUE(s.PeerClosed(1, 1));
  EXPECT_EQ(s.con().is_active[0], 1);
  EXPECT_FALSE(s.PeerClosed(0, 1));
  EXPECT_EQ(s.con().status, STREAM_PLAYING);
  // The last stream ends the session; what followed in the same read is dropped.
  s.Deliver(Message("SCENEEND", 0) + F(0));
  EXPECT_EQ(s.con().status, STREAM_STOPPED);
  EXPECT_EQ(s.con().frame[0], 0);
  EXPECT_EQ(s.con().tfd.in[0], 0);
  EXPECT_TRUE(s.PeerClosed(0, 1));
}

TEST(Handler, AReaderThatEndedByItselfEndsTheSession) {
  Session s;
  ASSERT_TRUE(s.ok());
  s.CloseWriter();
  datainputHandler(s.get(), nullptr, nullptr);
  EXPECT_EQ(s.con().status, STREAM_STOPPED);
  EXPECT_EQ(s.con().tfd.in[0], 0);
  EXPECT_EQ(s.con().is_active[0], 0);
  EXPECT_TRUE(s.PeerClosed(0, 1));
}

TEST(Handler, CacheFullEndsTheSessionWithItsMessage) {
  Session s;
  ASSERT_TRUE(s.ok());
  s.con().enable_cache = 1;
  testing::internal::CaptureStderr();
  s.Deliver(F(0) + Message("CACHERES", 0) + F(0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quelmar: Cache full - disable caching\n");
  EXPECT_EQ(s.con().status, STREAM_STOPPED);
  EXPECT_EQ(s.con().frame[0], 1);
  EXPECT_EQ(s.con().tfd.in[0], 0);
}

TEST(Handler, AFrameCountRecomputesThePlayTime) {
  Session s;
  ASSERT_TRUE(s.ok());
  s.con().maxframes[0] = 200;
  s.con().maxframes[1] = 50;
  s.Deliver(Message("MAXFRAMES", 0));
  EXPECT_EQ(s.con().fastest_scene, 0);
  EXPECT_FLOAT_EQ(s.con().playtime, 20.0f);
}

TEST(Handler, ReferencesIntoExchangedBlocksAreReleasedBeforeTheNextWalk) {
  Session s;
  ASSERT_TRUE(s.ok());
  PluginInstance* This = s.get();
  char other[16] = "elsewhere";
  This->MaxCamera = 3;
  This->Cameras[1].name = This->list[0].start + 16;   // the displayed frame
  This->Cameras[2].name = This->listr[0].start + 40;  // the receive block
  This->Cameras[3].name = other;
  This->Inline.asciiText = This->list[0].start + 100;
  // Nothing was exchanged: the references stay.
  s.Deliver(Message("INCREASED", 2048));
  EXPECT_NE(This->Cameras[1].name, nullptr);
  EXPECT_NE(This->Cameras[2].name, nullptr);
  // One exchange: everything that pointed into either block of the stream goes.
  This->con.exchanges[0]++;
  s.Deliver(Message("INCREASED", 2048));
  EXPECT_EQ(This->Cameras[1].name, nullptr);
  EXPECT_EQ(This->Cameras[2].name, nullptr);
  EXPECT_EQ(This->Inline.asciiText, nullptr);
  EXPECT_EQ(This->Cameras[3].name, other);
  // A block that moved: references into its old place go as well.
  char* old = This->list[0].start;
  This->Cameras[1].name = old + 8;
  char* moved = static_cast<char*>(MapAlloc(size_t(This->list[0].allocated), 0));
  ASSERT_NE(moved, nullptr);
  This->list[0].start = moved;
  This->con.exchanges[0]++;
  s.Deliver(Message("INCREASED", 2048));
  EXPECT_EQ(This->Cameras[1].name, nullptr);
  This->list[0].start = old;
  MapFree(moved, size_t(This->list[0].allocated), 0);
}

}  // namespace
