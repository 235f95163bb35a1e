// The reader's receive step on a real socket: frames split over reads and packed into one
// read, Steering records, frame numbers, lengths that cannot fit, the growth of both
// blocks, the exchange into the display buffer, and the frame cache it fills.
#include <gtest/gtest.h>  // before the X headers, which define None

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../core/coretest.h"
#include "connection.h"
#include "framedata.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "streamtest.h"
#include "symqel.h"
#include "tools.h"

using namespace framedata;

namespace {

// The frame as the display buffer must hold it: every payload word in host order and the
// conversion flag set, computed here independently of the plug-in's conversion.
std::string ToHost(std::string f) {
  size_t off = 0;
  while (off + 8 <= f.size()) {
    auto* p = reinterpret_cast<unsigned char*>(&f[off]);
    uint32_t len = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    p[3] |= 0x80;
    for (size_t w = 0; w + 4 <= len; w += 4) {
      unsigned char* q = p + 8 + w;
      uint32_t v = uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
      memcpy(q, &v, 4);
    }
    off += 8 + len;
  }
  return f;
}

// One stream of a parsed script whose data connection is one end of a socket pair; the
// test writes the server's bytes into the other end and reads the reader's messages from
// a pipe, all in this process.
class Receiver {
 public:
  Receiver() {
    ok_ = inst_.Parse("SCENES=2\nMED=TCP\nADR=rtsp://127.0.0.1/a\nSCENEEND\nADR=rtsp://127.0.0.1/b\nSCENEEND\n") == 1 &&
          socketpair(AF_UNIX, SOCK_STREAM, 0, sv_) == 0 && pipe(msg_) == 0;
    if (!ok_) return;
    fcntl(msg_[0], F_SETFL, O_NONBLOCK);
    fcntl(sv_[1], F_SETFL, O_NONBLOCK);
    Connection& c = con();
    c.fd[1][0] = sv_[0];
    c.polling[0] = 1;
    c.tfd.in[1] = msg_[1];
  }
  ~Receiver() {
    Connection& c = con();
    c.tfd.in[1] = 0;
    for (int s = 0; s < CON_STREAMS; s++) c.fd[0][s] = c.fd[1][s] = c.is_active[s] = c.polling[s] = 0;
    for (int fd : {sv_[0], sv_[1], msg_[0], msg_[1]})
      if (fd > 0) close(fd);
  }
  bool ok() const { return ok_; }
  PluginInstance* operator->() const { return inst_.get(); }
  PluginInstance* get() const { return inst_.get(); }
  Connection& con() const { return inst_->con; }

  // Delivers bytes as the server would and runs receive steps until all are read; each
  // chunk that fits the socket is taken by one read. Returns the messages sent meanwhile.
  std::vector<std::string> Feed(const std::string& bytes) {
    size_t done = 0;
    int last = 1;
    while (last > 0) {
      while (done < bytes.size()) {
        ssize_t w = write(sv_[1], bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;
        done += size_t(w);
      }
      int queued = 0;
      ioctl(sv_[0], FIONREAD, &queued);
      if (queued == 0 && done == bytes.size()) break;
      last = ReadStreamData(get(), 0);
    }
    return Messages();
  }
  // The server closes its end.
  std::vector<std::string> Hangup() {
    close(sv_[1]);
    sv_[1] = -1;
    ReadStreamData(get(), 0);
    return Messages();
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    char buf[15 * 64];
    ssize_t n;
    std::string all;
    while ((n = read(msg_[0], buf, sizeof buf)) > 0) all.append(buf, size_t(n));
    for (size_t k = 0; k + 15 <= all.size(); k += 15) out.push_back(all.substr(k, 15));
    return out;
  }
  std::string Display(int s = 0) const {
    const SceneBuffer& d = inst_->list[s];
    return d.start ? std::string(d.start, size_t(std::max(d.size, 0))) : std::string();
  }
  // Received bytes not yet part of an exchanged frame.
  int Pending(int s = 0) const { return inst_->listr[s].size - inst_->con.frame_start[s]; }

 private:
  StreamInstance inst_;
  int sv_[2] = {-1, -1};
  int msg_[2] = {-1, -1};
  bool ok_ = false;
};

const std::string kFrameEnd = Message("FRAMEEND", 0);
const std::string kSceneEnd = Message("SCENEEND", 0);
const std::string kBadFrame = Message("BADFRAME", 0);

// Bytes of no pattern, the same in every run.
std::string Noise(size_t n) {
  std::string s;
  uint32_t x = 0x9E3779B9u;
  for (size_t i = 0; i < n; i++) {
    x = x * 1664525u + 1013904223u;
    s += char(x >> 24);
  }
  return s;
}

struct FramingCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::vector<std::string>> messages;  // after each chunk
  std::string display;                             // the last frame as sent, "" for none
  int32_t framenr;
  int32_t maxframes;
  int pending;
};

TEST(Framing, Table) {
  const std::string f5 = Frame(5);
  std::vector<std::string> pieces;
  for (size_t i = 0; i < f5.size(); i += 7) pieces.push_back(f5.substr(i, 7));
  std::vector<std::vector<std::string>> pieceMessages(pieces.size());
  pieceMessages.back() = {kFrameEnd};

  const std::string f2 = Frame(2);
  const std::string steered = Header(7) + Steering(55, 1) + Cube() + End();
  const std::vector<FramingCase> cases = {
      {"one frame over many reads", pieces, pieceMessages, f5, 5, 1, 0},
      {"three frames in one read", {Frame(1) + Frame(2) + Frame(3)}, {{kFrameEnd, kFrameEnd, kFrameEnd}},
       Frame(3), 3, 1, 0},
      {"a header split across two reads", {Frame(1) + f2.substr(0, 5), f2.substr(5)},
       {{kFrameEnd}, {kFrameEnd}}, f2, 2, 1, 0},
      {"the rest of a read stays for the next frame", {Frame(1) + f2.substr(0, 30), f2.substr(30) + Frame(3).substr(0, 3)},
       {{kFrameEnd}, {kFrameEnd}}, f2, 2, 1, 3},
      {"a frame count is taken and the record removed", {Steering(100) + Frame(1)}, {{kFrameEnd}},
       Frame(1), 1, 100, 0},
      {"a Steering record of topology 1 is removed without effect", {steered}, {{kFrameEnd}},
       Header(7) + Cube() + End(), 7, 1, 0},
      {"frame counts below 1 are ignored", {Steering(0) + Steering(0xFFFFFFFB) + Frame(4)}, {{kFrameEnd}},
       Frame(4), 4, 1, 0},
      {"Steering records between reads", {Frame(1) + Steering(9), Steering(12).substr(0, 6), Steering(12).substr(6) + Frame(2)},
       {{kFrameEnd}, {}, {kFrameEnd}}, f2, 2, 12, 0},
      {"the frame number is word 2 of a leading Header", {Header(42) + Cube() + End()}, {{kFrameEnd}},
       Header(42) + Cube() + End(), 42, 1, 0},
      {"a short Header carries no number", {Rec(0, 0, {1, 2}) + End()}, {{kFrameEnd}},
       Rec(0, 0, {1, 2}) + End(), -1, 1, 0},
      {"a frame without a leading Header keeps the number", {Frame(6) + Cube() + Header(99) + End()},
       {{kFrameEnd, kFrameEnd}}, Cube() + Header(99) + End(), 6, 1, 0},
      {"an End record alone is a frame", {End()}, {{kFrameEnd}}, End(), -1, 1, 0},
      {"a length of 0xFFFFFFF8 ends the stream", {Frame(1) + Head(12, 0xFFFFFFF8u) + std::string(100, 'x')},
       {{kFrameEnd, kBadFrame, kSceneEnd}}, Frame(1), 1, 1, -1},
      {"a length of 2^31 ends the stream", {Frame(1) + Head(12, 0x80000000u) + std::string(8, 'x')},
       {{kFrameEnd, kBadFrame, kSceneEnd}}, Frame(1), 1, 1, -1},
      {"a length just past the largest buffer ends the stream", {Head(12, uint32_t(QEP_BLOCK_CAP) - 7)},
       {{kBadFrame, kSceneEnd}}, "", -1, 1, -1},
      {"bytes that are no records end the stream", {Noise(4) + "\xF3\x1A\x22\x07" + Noise(200)},
       {{kBadFrame, kSceneEnd}}, "", -1, 1, -1},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver rx;
    ASSERT_TRUE(rx.ok());
    const int allocated = rx->listr[0].allocated;
    ASSERT_EQ(c.chunks.size(), c.messages.size());
    for (size_t i = 0; i < c.chunks.size(); i++) {
      SCOPED_TRACE("chunk " + std::to_string(i));
      EXPECT_EQ(rx.Feed(c.chunks[i]), c.messages[i]);
    }
    EXPECT_EQ(rx.Display(), ToHost(c.display));
    EXPECT_EQ(rx->list[0].converted, rx->list[0].size);
    EXPECT_EQ(rx->con.framenr[0], c.framenr);
    EXPECT_EQ(rx->con.maxframes[0], c.maxframes);
    if (c.pending >= 0) {
      EXPECT_EQ(rx.Pending(), c.pending);
      EXPECT_EQ(rx->con.polling[0], 1);
    } else {
      EXPECT_EQ(rx->con.polling[0], 0);
    }
    // Neither the frames nor the impossible lengths grew the blocks.
    EXPECT_EQ(rx->listr[0].allocated, allocated);
    EXPECT_EQ(rx->list[0].allocated, allocated);
  }
}

TEST(Framing, EveryExchangeSwapsOrRefillsTheTwoBlocksAndIsCounted) {
  Receiver rx;
  ASSERT_TRUE(rx.ok());
  char* a = rx->list1[0].start;
  char* b = rx->list2[0].start;
  ASSERT_EQ(rx->list[0].start, a);
  ASSERT_EQ(rx->listr[0].start, b);
  // One frame per read: the blocks swap roles.
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(rx.Feed(Frame(uint32_t(k))), std::vector<std::string>{kFrameEnd});
    EXPECT_EQ(rx->list[0].start, k % 2 ? a : b) << k;
    EXPECT_EQ(rx->listr[0].start, k % 2 ? b : a) << k;
    EXPECT_EQ(rx->con.exchanges[0], k + 1);
    EXPECT_EQ(rx->list[0].current, nullptr);
  }
  // Many frames in one read: each is shown in turn and counted.
  std::string many;
  for (int k = 0; k < 50; k++) many += Frame(uint32_t(100 + k));
  EXPECT_EQ(rx.Feed(many).size(), 50u);
  EXPECT_EQ(rx->con.exchanges[0], 54);
  EXPECT_EQ(rx.Display(), ToHost(Frame(149)));
  EXPECT_TRUE((rx->list[0].start == a && rx->listr[0].start == b) ||
              (rx->list[0].start == b && rx->listr[0].start == a));
  // A walk of the display finds the records the frame was made of.
  EXPECT_EQ(WalkRecords(nullptr, rx->list[0].start, size_t(rx->list[0].converted), 0, 0, qelxCb),
            Frame(0).size());
}

TEST(Framing, AFullReceiveBufferGrowsBothBlocksInTheArena) {
  Receiver rx;
  ASSERT_TRUE(rx.ok());
  ASSERT_EQ(rx->listr[0].allocated, 1048576);
  // A frame larger than the buffer: both blocks double, the growth is announced with the
  // new size in KiB, and the frame arrives whole.
  std::string big = Header(3) + Filler(1500000) + End();
  std::vector<std::string> m = rx.Feed(big);
  ASSERT_EQ(m, (std::vector<std::string>{Message("INCREASED", 2048), kFrameEnd}));
  EXPECT_EQ(rx->list[0].allocated, 2097152);
  EXPECT_EQ(rx->listr[0].allocated, 2097152);
  EXPECT_TRUE(rx.Display() == ToHost(big));
  EXPECT_EQ(rx->con.framenr[0], 3);
  // The script's records of the two blocks follow them, so they are released once.
  for (SceneBuffer* b : {&rx->list[0], &rx->listr[0]}) {
    EXPECT_TRUE(b->start == rx->list1[0].start || b->start == rx->list2[0].start);
    EXPECT_GE(MapBlockCapacity(b->start), 2097152u);
  }
  EXPECT_EQ(rx->list1[0].allocated, 2097152);
  EXPECT_EQ(rx->list2[0].allocated, 2097152);
}

TEST(Framing, ReadsAreCutToTheSocketBufferSize) {
  Receiver rx;
  ASSERT_TRUE(rx.ok());
  int saved = qelGlobal.socketBufferSize;
  qelGlobal.socketBufferSize = 10;
  std::string two = Frame(1) + Frame(2);
  // Every receive step reads at most 10 bytes, so the frame ends are reported between reads.
  std::vector<std::string> m = rx.Feed(two);
  qelGlobal.socketBufferSize = saved;
  EXPECT_EQ(m, (std::vector<std::string>{kFrameEnd, kFrameEnd}));
  EXPECT_EQ(rx.Display(), ToHost(Frame(2)));
}

TEST(Framing, EndOfTheConnectionEndsTheStream) {
  Receiver rx;
  ASSERT_TRUE(rx.ok());
  EXPECT_EQ(rx.Feed(Frame(1) + Cube()), std::vector<std::string>{kFrameEnd});
  EXPECT_EQ(rx.Hangup(), std::vector<std::string>{kSceneEnd});
  EXPECT_EQ(rx->con.polling[0], 0);
  EXPECT_EQ(rx.Display(), ToHost(Frame(1)));
}

// ---- The frame cache

TEST(FrameCache, FillsOneSlotPerFrameUntilTheLimit) {
  Receiver rx;
  ASSERT_TRUE(rx.ok());
  Connection& con = rx.con();
  con.enable_cache = 1;
  con.cache_size = 1;  // 1,000,000 bytes
  con.maxframes[0] = 5;
  const std::string f = Header(0) + Filler(400000) + End();
  size_t blocks = MapBlockCount();
  for (int k = 0; k < 2; k++) {
    con.frame[0] = k;
    EXPECT_EQ(rx.Feed(f), std::vector<std::string>{kFrameEnd});
  }
  ASSERT_NE(con.c[0].is_cached, nullptr);
  EXPECT_EQ(con.c[0].slots, 5);
  EXPECT_EQ(con.aktual_cache_size, int64_t(2 * f.size()));
  EXPECT_TRUE(std::string(con.c[0].listptr[1].start, size_t(con.c[0].listptr[1].size)) == ToHost(f));
  EXPECT_EQ(con.c[0].listptr[1].allocated, int(f.size()));
  // A frame already cached is not copied again.
  con.frame[0] = 1;
  EXPECT_EQ(rx.Feed(f), std::vector<std::string>{kFrameEnd});
  EXPECT_EQ(con.aktual_cache_size, int64_t(2 * f.size()));
  // The third copy would pass 1,000,000 bytes: the cache is full and switched off.
  con.frame[0] = 2;
  EXPECT_EQ(rx.Feed(f), (std::vector<std::string>{kFrameEnd, Message("CACHERES", 0)}));
  EXPECT_EQ(con.enable_cache, 0);
  EXPECT_EQ(con.c[0].is_cached[2], 0);
  free_cache(rx.get());
  EXPECT_EQ(con.c[0].is_cached, nullptr);
  EXPECT_EQ(con.c[0].listptr, nullptr);
  EXPECT_EQ(con.aktual_cache_size, 0);
  EXPECT_EQ(MapBlockCount(), blocks);
}

TEST(FrameCache, SlotsStayWithinTheArraysAsMade) {
  Receiver rx;
  ASSERT_TRUE(rx.ok());
  Connection& con = rx.con();
  con.enable_cache = 1;
  con.cache_size = 400;
  con.maxframes[0] = 3;
  con.frame[0] = 0;
  rx.Feed(Frame(0));
  ASSERT_EQ(con.c[0].slots, 3);
  // A later, larger frame count and frame numbers beyond the arrays use the last slot.
  con.maxframes[0] = 1000;
  con.frame[0] = 700;
  rx.Feed(Frame(700));
  EXPECT_EQ(con.c[0].is_cached[2], 1);
  con.frame[0] = -4;
  rx.Feed(Frame(1));
  EXPECT_EQ(con.c[0].is_cached[0], 1);
  // A second stream's arrays keep the first stream's bytes in the sum.
  int64_t before = con.aktual_cache_size;
  rx->listr[1] = rx->list2[1];
  rx->list[1] = rx->list1[1];
  const std::string f = Frame(3);
  memcpy(rx->listr[1].start, f.data(), f.size());
  rx->listr[1].size = int(f.size());
  con.frame[1] = 0;
  EXPECT_EQ(CheckFrameEnd(rx.get(), 1), 1);
  EXPECT_EQ(con.aktual_cache_size, before + int64_t(f.size()));
  // is_in_cache: every stream's current frame must be held.
  con.frame[0] = 0;
  con.frame[1] = 0;
  EXPECT_EQ(is_in_cache(rx.get()), 1);
  con.frame[0] = 1;
  EXPECT_EQ(is_in_cache(rx.get()), 0);
  con.frame[0] = 700;  // beyond the arrays
  EXPECT_EQ(is_in_cache(rx.get()), 0);
  free_cache(rx.get());
  EXPECT_EQ(is_in_cache(rx.get()), 0);
}

TEST(FrameCache, SizeLimitIsComputedIn64Bits) {
  Receiver rx;
  ASSERT_TRUE(rx.ok());
  Connection& con = rx.con();
  con.enable_cache = 1;
  con.cache_size = 5000;  // 5,000,000,000 bytes: more than an int holds
  con.aktual_cache_size = 4999999000;
  con.maxframes[0] = 5;
  con.frame[0] = 0;
  EXPECT_EQ(rx.Feed(Frame(0)), std::vector<std::string>{kFrameEnd});
  EXPECT_EQ(con.enable_cache, 1);
  con.frame[0] = 1;
  EXPECT_EQ(rx.Feed(Header(0) + Filler(1000) + End()),
            (std::vector<std::string>{kFrameEnd, Message("CACHERES", 0)}));
  free_cache(rx.get());
}

// ---- TIFF names

TEST(MakeFilename, NamesAndStatusLines) {
  struct Case {
    const char* name;
    int counter;
    const char* end;
    int frame;
    const char* expect;
  };
  const Case cases[] = {
      {"frame", 4, ".tif", 7, "frame0007.tif"},
      {"img", 2, "", 123, "img123"},
      {"shot", 0, ".tiff", 0, "shot0.tiff"},
      {"", 3, "x", 12345, "12345x"},
  };
  StreamInstance inst;
  char* name = nullptr;
  size_t blocks = MapBlockCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    Connection& con = inst->con;
    snprintf(con.tiff_name, sizeof con.tiff_name, "%s", c.name);
    snprintf(con.tiff_end, sizeof con.tiff_end, "%s", c.end);
    con.tiffcounter = c.counter;
    StatusLines().clear();
    MakeFilename(inst.get(), &con, &name, c.frame);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.expect);
    ASSERT_EQ(StatusLines().size(), 1u);
    EXPECT_EQ(StatusLines()[0], "Frame Nr. " + std::to_string(c.frame) + ": " + c.expect);
  }
  // Each new name replaced the one before: one block is left.
  EXPECT_EQ(MapBlockCount(), blocks + 1);
  // A name of the longest template fits.
  Connection& con = inst->con;
  memset(con.tiff_name, 'n', sizeof con.tiff_name - 1);
  memset(con.tiff_end, 'e', sizeof con.tiff_end - 1);
  con.tiffcounter = 511;
  MakeFilename(inst.get(), &con, &name, 5);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(strlen(name), 511u + 511u + 511u);
  EXPECT_EQ(name[511 + 510], '5');
  MapStrFree(name);
}

}  // namespace
