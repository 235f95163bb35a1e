// qnpserver's data connection as a client session sees it: the Steering record, frames of
// records ended by End records with their numbers in the Header, PLAY ranges, PAUSE, scene
// files from a directory, and the data faults the reader's tests rely on.
#include <gtest/gtest.h>  // before the X headers, which define None

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection.h"
#include "npdraw.h"
#include "streamtest.h"
#include "testutil.h"

namespace {

using Clock = std::chrono::steady_clock;

uint32_t Word(const std::string& b, size_t at) {
  auto u = [&](size_t i) { return uint32_t(uint8_t(b[at + i])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

struct Received {
  int64_t steering = -1;         // frame count announced, -1 none
  std::vector<std::string> frames;  // each ends with its End record
  std::string firstRecord;       // header of the first record after the Steering record
  bool ended = false;            // the server closed (or reset) the connection
  int error = 0;
};

// Reads the data connection until `want` frames arrived, it ended, `ms` passed or, when
// given, done holds for what was read.
Received ReadFrames(int fd, size_t want, int ms,
                    const std::function<bool(const Received&)>& done = nullptr) {
  Received r;
  std::string buf, frame;
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (r.frames.size() < want && !r.ended && !(done && done(r))) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) break;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    char tmp[65536];
    ssize_t n = read(fd, tmp, sizeof tmp);
    if (n <= 0) {
      r.ended = true;
      r.error = n < 0 ? errno : 0;
      break;
    }
    buf.append(tmp, size_t(n));
    size_t at = 0;
    while (buf.size() - at >= 8) {
      uint64_t len = Word(buf, at + 4);
      if (r.firstRecord.empty() && uint8_t(buf[at]) != 22) r.firstRecord = buf.substr(at, 8);
      if (buf.size() - at < 8 + len) break;
      uint8_t type = uint8_t(buf[at]);
      if (type == 22 && buf[at + 1] == 0 && len == 4) {
        r.steering = Word(buf, at + 8);
      } else {
        frame.append(buf, at, size_t(8 + len));
        if (type == 17) {
          r.frames.push_back(frame);
          frame.clear();
        }
      }
      at += size_t(8 + len);
    }
    buf.erase(0, at);
  }
  return r;
}

int FrameNumber(const std::string& f) { return f.size() >= 24 && f[0] == 0 ? int(Word(f, 16)) : -1; }

struct Played {
  std::unique_ptr<Server> server;
  std::unique_ptr<StreamInstance> inst;
  int data() const { return (*inst)->con.fd[1][0]; }
};

Played Play(const std::vector<std::string>& args, float from = 0, const std::string& extra = "") {
  Played p;
  p.server = std::make_unique<Server>(args);
  p.inst = std::make_unique<StreamInstance>();
  EXPECT_TRUE(p.server->ok());
  EXPECT_EQ(p.inst->Parse(ScriptFor(*p.server, 1, extra)), 1);
  // The session as PlayStream sets it up, but without the stream reader: the test reads
  // the data connection itself.
  PluginInstance* This = p.inst->get();
  This->con.npt_from = from;
  EXPECT_TRUE(QN_Setup(This) && QN_Setparameter(This) && QN_Getparameter(This) && QN_Play(This));
  This->con.status = STREAM_PLAYING;
  return p;
}

TEST(ServerData, GeneratedFramesInOrderThenTheEnd) {
  Played p = Play({"--frames", "30", "--fps", "0", "--frame-bytes", "2000"}, 0, "FRAMES_P_SEC=0\n");
  Received r = ReadFrames(p.data(), 100, 5000);
  EXPECT_EQ(r.steering, 30);
  ASSERT_EQ(r.frames.size(), 30u);
  for (size_t i = 0; i < r.frames.size(); i++) {
    EXPECT_EQ(FrameNumber(r.frames[i]), int(i));
    EXPECT_EQ(r.frames[i].size(), 2000u);
  }
  EXPECT_TRUE(r.ended);
}

TEST(ServerData, PlayRangeAndPause) {
  Played p = Play({"--frames", "300", "--fps", "10"}, 2.0f, "FRAMES=300\n");
  Received r = ReadFrames(p.data(), 3, 3000);
  ASSERT_EQ(r.frames.size(), 3u);
  EXPECT_EQ(FrameNumber(r.frames[0]), 20);
  EXPECT_EQ(FrameNumber(r.frames[1]), 21);
  PauseStream(p.inst->get());
  ASSERT_EQ((*p.inst)->con.status, STREAM_PAUSED);
  ReadFrames(p.data(), 1000, 300);  // what was under way
  EXPECT_TRUE(ReadFrames(p.data(), 1, 500).frames.empty());
  PlayStream(p.inst->get());
  r = ReadFrames(p.data(), 1, 2000);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(FrameNumber(r.frames[0]), 20);
}

TEST(ServerData, SceneFilesOfADirectory) {
  std::string dir = TestDir() + "/scenes";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string end("\x11\0\0\0\0\0\0\0", 8);
  const std::string cube = std::string("\3\0\0\0\0\0\0\x0c", 8) + std::string(12, '\x40');
  // A Header with room for a frame number and a cube; a cube alone; files that end with an
  // End record, which get no second one; a record whose payload ends like an End record.
  std::string a("\0\0\0\0\0\0\0\x10", 8);
  a += std::string(8, '\0') + std::string("\0\0\0\x63", 4) + std::string(4, '\0');
  a += std::string("\3\0\0\0\0\0\0\x0c", 8) + std::string(12, '\x3f');
  const std::string endLike = std::string("\x0c\0\0\0\0\0\0\x08", 8) + end;
  struct File {
    const char* name;
    std::string data;
    std::string frame;  // as sent
  } files[] = {
      {"a.qel", a, a.substr(0, 16) + std::string(4, '\0') + a.substr(20) + end},  // frame 0
      {"b.qel", cube, cube + end},
      {"c.qel", cube + end, cube + end},
      {"d.qel", end, end},
      {"e.qel", cube + endLike, cube + endLike + end},
      {"f.qel", cube + end + cube, cube + end + cube + end},
  };
  for (const File& f : files) ASSERT_TRUE(WriteFile(dir + "/" + f.name, f.data));
  ASSERT_TRUE(WriteFile(dir + "/notes.txt", "not a scene"));
  Played p = Play({"--dir", dir, "--fps", "0"}, 0, "FRAMES_P_SEC=0\n");
  // f.qel holds two frames.
  Received r = ReadFrames(p.data(), 20, 3000);
  EXPECT_EQ(r.steering, int64_t(std::size(files)));
  ASSERT_EQ(r.frames.size(), std::size(files) + 1);
  for (size_t i = 0; i + 1 < std::size(files); i++) EXPECT_EQ(r.frames[i], files[i].frame) << files[i].name;
  EXPECT_EQ(r.frames[5] + r.frames[6], files[5].frame);
  EXPECT_TRUE(r.ended);
}

TEST(ServerData, Faults) {
  {
    SCOPED_TRACE("flood");
    Played p = Play({"--fault", "flood", "--frames", "100000"});
    auto t0 = Clock::now();
    Received r = ReadFrames(p.data(), 5000, 5000);
    EXPECT_GE(r.frames.size(), 5000u);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 3.0);
    EXPECT_LE(r.frames[0].size(), 64u);
  }
  {
    SCOPED_TRACE("huge record");
    Played p = Play({"--fault", "huge-record"});
    Received r = ReadFrames(p.data(), 1, 10000, [](const Received& got) { return !got.firstRecord.empty(); });
    ASSERT_EQ(r.firstRecord.size(), 8u);
    EXPECT_EQ(Word(r.firstRecord, 4), 0xFFFFFFF8u);
    EXPECT_TRUE(r.frames.empty());
  }
  {
    SCOPED_TRACE("reset");
    Played p = Play({"--fault", "reset:3", "--fps", "0"}, 0, "FRAMES_P_SEC=0\n");
    Received r = ReadFrames(p.data(), 1000, 3000);
    EXPECT_TRUE(r.ended);
    EXPECT_LE(r.frames.size(), 3u);
  }
  {
    SCOPED_TRACE("die");
    Played p = Play({"--fault", "die:2", "--fps", "0"}, 0, "FRAMES_P_SEC=0\n");
    Received r = ReadFrames(p.data(), 1000, 3000);
    EXPECT_TRUE(r.ended);
    EXPECT_LE(r.frames.size(), 2u);
  }
}

}  // namespace
