// The message format: header bytes, payload kinds, origin stamps, the counter, the float
// byte order, text limits and the diagnostics helpers.
// clang-format off
#include "remotetest.h"  // GoogleTest before the X headers
// clang-format on

#include <arpa/inet.h>
#include <string.h>
#include <unistd.h>

#include <bit>
#include <string>

#include "npdraw.h"
#include "remote.h"
#include "testutil.h"

namespace {

Bytes Hex(const char* text) {
  Bytes b;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    b.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return b;
}

class WireTest : public RemoteTest {};

// One message of each payload kind, from an instance that listens on port 40000 and has no
// upstream connection: origin (0, 40000), counter 0, 1, 2 ... in build order.
TEST_F(WireTest, GoldenBytesOfEachPayloadKind) {
  PluginInstance* This = NewInstance();
  This->Remote.Server.l_port = 40000;
  int peer = AttachPair(This, 0);
  WNDPROP* wp = Wp(This);
  Remote_Counter = 0;
  struct Case {
    const char* kind;
    std::function<void()> build;
    const char* bytes;
  } cases[] = {
      {"none", [&] { Remote_Msg(wp, RC_VIEW_HOME); }, "01 06 05 00 00000000 9c40 0000 00000000"},
      {"string", [&] { Remote_StringMsg(wp, RC_URL, "ab"); },
       "01 14 05 00 00000000 9c40 0003 00000001 616200"},
      {"empty string", [&] { Remote_StringMsg(wp, RC_ANNOTATE_WITH_TEXT, ""); },
       "01 1f 05 00 00000000 9c40 0001 00000002 00"},
      {"Int1", [&] { Remote_Int1Msg(wp, RC_VIEW_CAM, -2); },
       "01 0a 05 00 00000000 9c40 0004 00000003 fffffffe"},
      {"Int2", [&] { Remote_Int2Msg(wp, RC_FRAMERATE, 3, 25); },
       "01 1b 05 00 00000000 9c40 0008 00000004 00000003 00000019"},
      {"Float1", [&] { Remote_Float1Msg(wp, RC_PLAY_STREAM, 1.5f); },
       "01 17 05 00 00000000 9c40 0004 00000005 3fc00000"},
      {"Float2", [&] { Remote_Float2Msg(wp, RC_SET_SCALE, 2.0f, 3.0f); },
       "01 05 05 00 00000000 9c40 0008 00000006 40000000 40400000"},
      {"Float3", [&] { Remote_Float3Msg(wp, 33, 1.0f, -1.0f, 0.5f); },
       "01 21 05 00 00000000 9c40 000c 00000007 3f800000 bf800000 3f000000"},
      {"Float4", [&] { Remote_Float4Msg(wp, RC_SET_TRANSLATION, 0.25f, 0.0f, -0.0f, 1.0f); },
       "01 04 05 00 00000000 9c40 0010 00000008 3e800000 00000000 80000000 3f800000"},
      {"Float5", [&] { Remote_Float5Msg(wp, RC_SET_QUAT_OBJECT, 1, 2, 3, 4, 3.0f); },
       "01 01 05 00 00000000 9c40 0014 00000009 3f800000 40000000 40400000 40800000 40400000"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.kind);
    c.build();
    Bytes want = Hex(c.bytes);
    EXPECT_EQ(ReadBytes(peer, int(want.size()), 1000), want);
  }
  EXPECT_TRUE(ReadBytes(peer, -1, 50).empty());
  close(peer);
}

// The origin pair: the listening port when the server runs, the upstream connection's local
// address when there is one, else its local port; nothing set gives (0, 0).
TEST_F(WireTest, OriginStamps) {
  PluginInstance* This = NewInstance();
  struct Case {
    const char* name;
    uint16_t serverPort;
    uint32_t clientAddr;
    uint16_t clientPort;
    const char* addrPort;
  } cases[] = {
      {"server only", 40000, 0, 0, "00000000 9c40"},
      {"client only", 0, 0x7f000001, 51000, "7f000001 c738"},
      {"server and client", 40000, 0x0a000002, 51000, "0a000002 9c40"},
      {"neither", 0, 0, 0, "00000000 0000"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    This->Remote.Server.l_port = c.serverPort;
    This->Remote.Client.l_addr = c.clientAddr;
    This->Remote.Client.l_port = c.clientPort;
    uint8_t raw[16];
    memset(raw, 0xEE, sizeof raw);
    Remote_Header(Wp(This), reinterpret_cast<Remote_Cmd*>(raw), RC_NOP, 1008);
    Bytes got(raw + 4, raw + 10);
    EXPECT_EQ(got, Hex(c.addrPort));
    EXPECT_EQ(Bytes(raw, raw + 4), Hex("01 00 05 00"));
    EXPECT_EQ(Bytes(raw + 10, raw + 12), Hex("03f0"));
  }
}

// One counter per process, 0 for its first message: a second instance continues it, and it
// wraps to 0.
TEST_F(WireTest, CounterIsSharedByInstancesAndWraps) {
  if (!FirstTestInProcess()) return;  // it ran alone in a fresh process
  PluginInstance* a = NewInstance();
  PluginInstance* b = NewInstance();
  int pa = AttachPair(a, 0);
  int pb = AttachPair(b, 2);
  Remote_Msg(Wp(a), RC_NOP);
  Remote_Msg(Wp(b), RC_NOP);
  Remote_Counter = 0xFFFFFFFFu;
  Remote_Msg(Wp(a), RC_NOP);
  Remote_Msg(Wp(a), RC_NOP);
  auto count = [](const Bytes& m, size_t at) {
    return Bytes(m.begin() + at + 12, m.begin() + at + 16);
  };
  Bytes ma = ReadBytes(pa, 48, 1000), mb = ReadBytes(pb, 16, 1000);
  ASSERT_EQ(ma.size(), 48u);
  ASSERT_EQ(mb.size(), 16u);
  EXPECT_EQ(count(ma, 0), Hex("00000000"));
  EXPECT_EQ(count(mb, 0), Hex("00000001"));
  EXPECT_EQ(count(ma, 16), Hex("ffffffff"));
  EXPECT_EQ(count(ma, 32), Hex("00000000"));
  close(pa);
  close(pb);
}

// Every bit pattern of a single survives: in memory through htonf/ntohf and on the wire,
// signalling NaNs and patterns whose swapped bytes look like one included.
TEST_F(WireTest, FloatBitPatternsSurvive) {
  const uint32_t patterns[] = {0x7fa00000u, 0x7f800001u, 0xffc00001u, 0x0100807fu, 0x0100a07fu,
                               0x00000001u, 0x80000000u, 0x7f7fffffu, 0x3f800000u};
  for (uint32_t p : patterns) {
    SCOPED_TRACE(p);
    uint32_t net = htonf(std::bit_cast<float>(p));
    uint8_t b[4];
    memcpy(b, &net, 4);
    EXPECT_EQ(Bytes(b, b + 4),
              Bytes({uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)}));
    EXPECT_EQ(std::bit_cast<uint32_t>(ntohf(net)), p);
  }
  PluginInstance* This = NewInstance();
  int peer = AttachPair(This, 0);
  auto f = [&](int i) { return std::bit_cast<float>(patterns[i]); };
  Remote_Float5Msg(Wp(This), RC_SET_QUAT_OBJECT, f(0), f(1), f(2), f(3), f(4));
  Bytes m = ReadBytes(peer, 36, 1000);
  ASSERT_EQ(m.size(), 36u);
  for (int i = 0; i < 5; i++) {
    uint32_t w;
    memcpy(&w, m.data() + 16 + 4 * i, 4);
    EXPECT_EQ(ntohl(w), patterns[i]);
    EXPECT_EQ(std::bit_cast<uint32_t>(ntohf(w)), patterns[i]);
  }
  close(peer);
}

// A text whose payload (text and NUL) would exceed 1008 bytes is not sent at all; one that
// just fits makes a 1024-byte message.
TEST_F(WireTest, TextLimit) {
  PluginInstance* This = NewInstance();
  int peer = AttachPair(This, 0);
  struct Case {
    size_t textLength;
    int messageBytes;  // 0: nothing sent
  } cases[] = {{1007, 1024}, {1008, 0}, {5000, 0}, {0, 17}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.textLength);
    std::string text(c.textLength, 'x');
    Remote_StringMsg(Wp(This), RC_URL, text.c_str());
    Bytes m = ReadBytes(peer, -1, 100);
    ASSERT_EQ(int(m.size()), c.messageBytes);
    if (c.messageBytes) {
      EXPECT_EQ(m[10] * 256 + m[11], int(c.textLength + 1));
      EXPECT_EQ(m.back(), 0);
    }
  }
  close(peer);
}

TEST(WireHelpers, DumpWritesEachByteInHex) {
  const uint8_t msg[] = {0x01, 0x20, 0xff, 0x00};
  testing::internal::CaptureStderr();
  Remote_DumpMsg(msg, 4);
  Remote_DumpMsg(nullptr, 4);
  Remote_DumpMsg(msg, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "01 20 ff 00 \n\n");
}

// The example of RFC 1071 section 3: bytes 00 01 f2 03 f4 f5 f6 f7 sum to ddf2, whose
// complement 220d reads as those bytes in memory whatever the host order.
TEST(WireHelpers, InternetChecksum) {
  struct Case {
    Bytes data;
    Bytes sum;
  } cases[] = {
      {{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, {0x22, 0x0d}},
      {{}, {0xff, 0xff}},
      {{0xff, 0xff, 0xff, 0xff}, {0x00, 0x00}},
  };
  for (auto& c : cases) {
    uint16_t words[8] = {};
    if (!c.data.empty()) memcpy(words, c.data.data(), c.data.size());
    uint16_t s = inChksum(words, int(c.data.size()));
    uint8_t b[2];
    memcpy(b, &s, 2);
    EXPECT_EQ(Bytes(b, b + 2), c.sum);
  }
  // An odd last byte is added as its own value: 0x00ff on its own gives ff00 complemented
  // in host order.
  uint8_t odd[2] = {0xff, 0xaa};
  EXPECT_EQ(inChksum(reinterpret_cast<const uint16_t*>(odd), 1), uint16_t(~0x00ffu));
}

}  // namespace
