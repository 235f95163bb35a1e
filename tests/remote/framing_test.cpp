// Receiving, forwarding and sending over real loopback connections: reassembly of split
// messages, the framing errors that close a connection, the drop rules and the hop count,
// forwarding in a relay, the document check of code 20, and the bounded send queue.
// clang-format off
#include "remotetest.h"  // GoogleTest before the X headers
// clang-format on

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "npdraw.h"
#include "remote.h"
#include "tools.h"

namespace {

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + from, b.begin() + std::min(to, b.size()));
}

class FramingTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    AllowHosts({"localhost"});
  }

  // Connects a raw peer with a small receive window that the instance accepts into slot,
  // and gives the instance's end a small send buffer, so that writes back up quickly.
  int AddTightPeer(PluginInstance* This, int slot) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(This->Remote.Server.port));
    EXPECT_EQ(connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
    EXPECT_TRUE(PumpUntil([&] { return This->Remote.Server.connected[slot] == 1; }));
    setsockopt(This->Remote.Server.sock[slot], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    TrackRawEnd(This, s);
    DrainRawEnds(This);
    return s;
  }
};

// Peer P writes into slot 0; what the instance forwards shows up at peer Q in slot 1.
TEST_F(FramingTest, FramingTable) {
  struct Chunk {
    Bytes bytes;
    int pauseMs;
  };
  const Bytes msg20 = RawMsg(40, Bytes(20, 0x5A), 3);
  const Bytes msg20fwd = RawMsg(40, Bytes(20, 0x5A), 2);
  struct Case {
    const char* name;
    std::function<std::vector<Chunk>(int serverPort)> writes;
    bool peerCloses;  // P shuts its sending side after the writes
    bool staysConnected;
    Bytes forwarded;
    std::function<Bytes(int serverPort)> forwardedAt = nullptr;  // instead of forwarded
  } cases[] = {
      {"10-byte header, then the peer closes",
       [&](int) {
         return std::vector<Chunk>{{Slice(msg20, 0, 10), 0}};
       },
       true,
       false,
       {}},
      {"10-byte header, the peer waits",
       [&](int) {
         return std::vector<Chunk>{{Slice(msg20, 0, 10), 0}};
       },
       false,
       true,
       {}},
      {"version 2",
       [](int) {
         return std::vector<Chunk>{{RawMsg(0, {}, 5, 1, 1, -1, 2), 0}};
       },
       false,
       false,
       {}},
      {"length 2000",
       [](int) {
         return std::vector<Chunk>{{RawMsg(40, Bytes(2000, 0xAB)), 0}};
       },
       false,
       false,
       {}},
      {"length 1009",
       [](int) {
         return std::vector<Chunk>{{RawMsg(40, Bytes(1009, 0xAB)), 0}};
       },
       false,
       false,
       {}},
      {"length 1008 is the largest",
       [](int) {
         return std::vector<Chunk>{{RawMsg(40, Bytes(1008, 0xAB), 2), 0}};
       },
       false, true, RawMsg(40, Bytes(1008, 0xAB), 1)},
      {"hop 0 is dropped, the next message is read",
       [&](int) {
         return std::vector<Chunk>{{Cat({RawMsg(40, {1, 2, 3}, 0), msg20}), 0}};
       },
       false, true, msg20fwd},
      {"own origin is dropped, the next message is read",
       [&](int port) {
         return std::vector<Chunk>{{Cat({RawMsg(40, {9}, 5, 0, uint16_t(port)), msg20}), 0}};
       },
       false, true, msg20fwd},
      {"another origin on the same port is forwarded",
       [&](int port) {
         return std::vector<Chunk>{{RawMsg(40, {9}, 5, 0x7f000001, uint16_t(port)), 0}};
       },
       false,
       true,
       {},
       [](int port) { return RawMsg(40, {9}, 4, 0x7f000001, uint16_t(port)); }},
      {"unknown code 40 is forwarded with one hop less",
       [&](int) {
         return std::vector<Chunk>{{msg20, 0}};
       },
       false, true, msg20fwd},
      {"a forged hop count is clamped to 5",
       [](int) {
         return std::vector<Chunk>{{RawMsg(40, {}, 200), 0}};
       },
       false, true, RawMsg(40, {}, 4)},
      {"header and payload in two writes 50 ms apart",
       [&](int) {
         return std::vector<Chunk>{{Slice(msg20, 0, 16), 50}, {Slice(msg20, 16, 36), 0}};
       },
       false, true, msg20fwd},
      {"every byte on its own",
       [&](int) {
         std::vector<Chunk> c;
         for (size_t i = 0; i < msg20.size(); i++) c.push_back({Slice(msg20, i, i + 1), 2});
         return c;
       },
       false, true, msg20fwd},
      {"three messages in one write",
       [&](int) {
         return std::vector<Chunk>{{Cat({RawMsg(1, {}, 5), msg20, RawMsg(7, {4, 4, 4, 4}, 1)}), 0}};
       },
       false, true, Cat({RawMsg(1, {}, 4), msg20fwd, RawMsg(7, {4, 4, 4, 4}, 0)})},
      {"payload cut short by the peer's close",
       [&](int) {
         return std::vector<Chunk>{{Slice(msg20, 0, 26), 0}};
       },
       true,
       false,
       {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginInstance* This = NewInstance();
    int p = AddPeer(This);
    int q = AddPeer(This);
    ASSERT_EQ(This->Remote.Server.connected[1], 1);
    for (auto& chunk : c.writes(This->Remote.Server.l_port)) {
      WriteAll(p, chunk.bytes);
      Pump(chunk.pauseMs ? chunk.pauseMs : 20);
    }
    if (c.peerCloses) shutdown(p, SHUT_WR);
    if (c.staysConnected) {
      Pump(150);
    } else {
      EXPECT_TRUE(PumpUntil([&] { return This->Remote.Server.connected[0] == 0; }));
    }
    EXPECT_EQ(This->Remote.Server.connected[0], c.staysConnected ? 1 : 0);
    EXPECT_EQ(This->Remote.Server.connected[1], 1);
    Bytes want = c.forwardedAt ? c.forwardedAt(This->Remote.Server.l_port) : c.forwarded;
    // The counter is the sender's and travels unchanged; only the hop count changes.
    EXPECT_EQ(ReadBytes(q, int(want.size()), 1000), want);
    EXPECT_TRUE(ReadBytes(q, -1, 30).empty());
    if (!c.staysConnected) {
      EXPECT_TRUE(PeerClosed(p, 1000));
    }
    close(p);
    close(q);
    Remote_ShutdownServer(Wp(This));
  }
}

// A relay forwards what one connection brings to every other one, never back; a document
// URL (code 20) never goes upstream.
TEST_F(FramingTest, RelayForwardsToEveryOtherConnection) {
  PluginInstance* This = NewInstance();
  qelGlobal.checkRemoteURL = 0;  // the URL from upstream keeps the connection
  int p[3];
  for (int& fd : p) fd = AddPeer(This);
  int server = -1;
  int up = AddUpstream(This, &server);

  struct Case {
    const char* name;
    int from;  // 0..2 a peer, 3 upstream
    Bytes msg;
    std::vector<int> reach;  // 0..2 peers, 3 upstream
  } cases[] = {
      {"pose from peer 0", 0, RawMsg(1, Bytes(20, 1), 4), {1, 2, 3}},
      {"pose from peer 2", 2, RawMsg(1, Bytes(20, 2), 5), {0, 1, 3}},
      {"pose from upstream", 3, RawMsg(4, Bytes(16, 3), 5), {0, 1, 2}},
      {"URL from peer 1", 1, RawMsg(20, {'a', 0}, 5), {0, 2}},
      {"URL from upstream", 3, RawMsg(20, {'a', 0}, 5), {0, 1, 2}},
      {"hop 1 arrives with hop 0", 0, RawMsg(40, {}, 1), {1, 2, 3}},
  };
  int fds[4] = {p[0], p[1], p[2], up};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(fds[c.from], c.msg);
    Pump(100);
    Bytes want = c.msg;
    want[2] = uint8_t(want[2] - 1);
    for (int r : c.reach) EXPECT_EQ(ReadBytes(fds[r], int(want.size()), 1000), want) << r;
    for (int i = 0; i < 4; i++) EXPECT_TRUE(ReadBytes(fds[i], -1, 10).empty()) << i;
  }
  for (int fd : fds) close(fd);
  close(server);
}

// Code 20 from the upstream server closes the upstream connection only when the document
// check is on and the URL differs; from a peer slot it never does.
TEST_F(FramingTest, DocumentCheck) {
  struct Case {
    const char* name;
    int check;
    const char* ownUrl;  // null: the instance has none
    Bytes payload;
    bool fromUpstream;
    bool upstreamStays;
  } cases[] = {
      {"same URL",
       1,
       "http://h/a.qel",
       {'h', 't', 't', 'p', ':', '/', '/', 'h', '/', 'a', '.', 'q', 'e', 'l', 0},
       true,
       true},
      {"other URL, check off", 0, "http://h/a.qel", {'x', 0}, true, true},
      {"other URL, check on", 1, "http://h/a.qel", {'x', 0}, true, false},
      {"no URL of its own, empty text", 1, nullptr, {0}, true, true},
      {"no URL of its own, a text", 1, nullptr, {'x', 0}, true, false},
      {"text without NUL ends with the payload", 1, "ab", {'a', 'b'}, true, true},
      {"text ends at its NUL", 1, "ab", {'a', 'b', 0, 'c'}, true, true},
      {"other URL from a peer", 1, "http://h/a.qel", {'x', 0}, false, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginInstance* This = NewInstance();
    qelGlobal.checkRemoteURL = c.check;
    This->URL = c.ownUrl ? MapStrdup(c.ownUrl) : nullptr;
    int peer = AddPeer(This);
    int server = -1;
    int up = AddUpstream(This, &server);
    Bytes msg = RawMsg(RC_URL, c.payload);
    WriteAll(c.fromUpstream ? up : peer, msg);
    Pump(150);
    EXPECT_EQ(This->Remote.Client.connected, c.upstreamStays ? 1 : 0);
    EXPECT_EQ(This->Remote.Server.connected[0], 1);
    if (c.fromUpstream) {
      // Forwarded to the peers before the check acts.
      EXPECT_EQ(ReadBytes(peer, int(msg.size()), 1000).size(), msg.size());
    }
    close(peer);
    close(up);
    close(server);
    Remote_CloseClientSocket(Wp(This));
    Remote_ShutdownServer(Wp(This));
  }
}

// A peer that stops reading fills its queue and is closed; the others get every message
// intact and in order.
TEST_F(FramingTest, FullSendQueueClosesOnlyThatConnection) {
  PluginInstance* This = NewInstance();
  ASSERT_EQ(OpenServer(This), 0);
  int stalled = AddTightPeer(This, 0);
  int reader = AddPeer(This);
  constexpr int kMessages = 3000, kSize = 36;
  std::atomic<bool> done{false};
  Bytes received;
  std::thread t([&] {
    received = ReadBytes(reader, kMessages * kSize, 20000);
    done = true;
  });
  uint32_t first = Remote_Counter;
  for (int i = 0; i < kMessages; i++) {
    Remote_Float5Msg(Wp(This), RC_SET_QUAT_OBJECT, 1, 2, 3, 4, float(i % 39));
    if (i % 100 == 99) Pump(1);  // the event loop runs between bursts
  }
  EXPECT_EQ(This->Remote.Server.connected[0], 0);
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 20000));
  t.join();
  EXPECT_EQ(This->Remote.Server.connected[1], 1);
  ASSERT_EQ(received.size(), size_t(kMessages * kSize));
  for (int i = 0; i < kMessages; i++) {
    const uint8_t* m = received.data() + i * kSize;
    uint32_t count;
    memcpy(&count, m + 12, 4);
    ASSERT_EQ(ntohl(count), first + uint32_t(i)) << i;
    ASSERT_EQ(m[1], RC_SET_QUAT_OBJECT);
    uint32_t nr;
    memcpy(&nr, m + 32, 4);
    ASSERT_EQ(ntohf(nr), float(i % 39)) << i;
  }
  EXPECT_EQ(This->Remote.Link[1].qlen, 0);
  EXPECT_EQ(This->Remote.Link[1].writeInput, 0u);
  close(stalled);
  close(reader);
}

// What the socket cannot take waits in the queue and goes out, in order, when the peer
// reads again.
TEST_F(FramingTest, QueuedBytesDrainWhenThePeerReads) {
  PluginInstance* This = NewInstance();
  ASSERT_EQ(OpenServer(This), 0);
  int slow = AddTightPeer(This, 0);
  constexpr int kMessages = 800, kSize = 36;  // 28,800 bytes: more than the socket takes
  uint32_t first = Remote_Counter;
  for (int i = 0; i < kMessages; i++) Remote_Float5Msg(Wp(This), RC_SET_QUAT_OBJECT, 0, 0, 0, 1, 0);
  ASSERT_EQ(This->Remote.Server.connected[0], 1);
  EXPECT_GT(This->Remote.Link[0].qlen, 0);
  EXPECT_NE(This->Remote.Link[0].writeInput, 0u);
  std::atomic<bool> done{false};
  Bytes received;
  std::thread t([&] {
    received = ReadBytes(slow, kMessages * kSize, 10000);
    done = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 10000));
  t.join();
  ASSERT_EQ(received.size(), size_t(kMessages * kSize));
  for (int i = 0; i < kMessages; i++) {
    uint32_t count;
    memcpy(&count, received.data() + i * kSize + 12, 4);
    ASSERT_EQ(ntohl(count), first + uint32_t(i)) << i;
  }
  EXPECT_EQ(This->Remote.Link[0].qlen, 0);
  EXPECT_EQ(This->Remote.Link[0].writeInput, 0u);
  close(slow);
}

// Writing to a peer that reset its connection closes that connection and raises no SIGPIPE,
// whatever the signal's disposition.
TEST_F(FramingTest, BrokenConnectionRaisesNoSignal) {
  signal(SIGPIPE, SIG_DFL);
  PluginInstance* This = NewInstance();
  int gone = AddPeer(This);
  int stays = AddPeer(This);
  struct linger l = {1, 0};
  setsockopt(gone, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(gone);
  // The reset has arrived at the instance's end of the connection.
  struct pollfd p = {This->Remote.Server.sock[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  ASSERT_NE(p.revents & (POLLERR | POLLHUP | POLLIN), 0);
  for (int i = 0; i < 5; i++) Remote_Msg(Wp(This), RC_NOP);
  EXPECT_EQ(This->Remote.Server.connected[0], 0);
  EXPECT_EQ(This->Remote.Server.connected[1], 1);
  EXPECT_EQ(ReadBytes(stays, 5 * 16, 1000).size(), 5u * 16);
  close(stays);
}

}  // namespace
