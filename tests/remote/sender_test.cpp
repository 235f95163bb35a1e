// The senders and the state push: the message each sender makes, when it makes none, the
// order and reach of the push on every accept, and labels from one instance to another.
// clang-format off
#include "remotetest.h"  // GoogleTest before the X headers
// clang-format on

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "npdraw.h"
#include "npdrawanno.h"
#include "npdrawcb.h"
#include "remote.h"
#include "sendercases.h"
#include "tools.h"

namespace {

class SenderTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    AllowHosts({"localhost"});
  }
};

Bytes Payload(const Bytes& m) { return Bytes(m.begin() + 16, m.end()); }

// Each sender makes its one message, with its code and payload, for a connected peer; while
// only the upstream connection is open every sender but FrameNumberRemote sends.
TEST_F(SenderTest, EachSendersMessage) {
  PluginInstance* This = NewInstance();
  SetPoses(This);
  int peer = AddPeer(This);
  for (auto& c : SenderCases()) {
    SCOPED_TRACE(c.name);
    c.send(Wp(This));
    std::vector<Bytes> got = SplitMessages(ReadUntilQuiet(peer, 30));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][1], c.code);
    EXPECT_EQ(got[0][2], REMOTE_HOPCOUNT);
    EXPECT_EQ(Payload(got[0]), c.payload);
  }
  Remote_ShutdownServer(Wp(This));
  close(peer);

  int server = -1;
  int up = AddUpstream(This, &server);
  for (auto& c : SenderCases()) {
    SCOPED_TRACE(std::string(c.name) + " upstream alone");
    c.send(Wp(This));
    std::vector<Bytes> got = SplitMessages(ReadUntilQuiet(up, 30));
    EXPECT_EQ(got.size(), c.upstreamAlone ? 1u : 0u);
  }
  close(up);
  close(server);
}

// Without any connection no sender builds a message.
TEST_F(SenderTest, NoConnectionNoMessage) {
  PluginInstance* This = NewInstance();
  uint32_t before = Remote_Counter;
  for (auto& c : SenderCases()) c.send(Wp(This));
  EXPECT_EQ(Remote_Counter, before);
}

// A label message is refused whole when its text would make the payload longer than 1008
// bytes; the longest that fits arrives intact.
TEST_F(SenderTest, LabelTextLimit) {
  PluginInstance* This = NewInstance();
  int peer = AddPeer(This);
  const std::string numbers = "3 10 1 80 9 6 0.50000000 0.25000000 1.00000000 ";
  const size_t longest = size_t(REMOTE_MAX_PAYLOAD) - numbers.size() - 1;
  for (size_t length : {longest, longest + 1, size_t(5000)}) {
    SCOPED_TRACE(length);
    uint32_t before = Remote_Counter;
    std::string text(length, 'z');
    AnnotateWithTextRemote(Wp(This), 3, text.c_str(), kFeatures, kColor);
    std::vector<Bytes> got = SplitMessages(ReadUntilQuiet(peer, 30));
    if (length == longest) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].size(), size_t(REMOTE_MAX_MSG));
      EXPECT_EQ(Payload(got[0]), Text(numbers + text));
    } else {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(Remote_Counter, before) << "nothing is built";
    }
  }
  close(peer);
}

// The label text reads back as it was written; malformed texts are refused.
TEST(LabelText, RoundTripAndRefusals) {
  struct Case {
    const char* text;
    bool ok;
    int slot = 0;
    int32_t features[5] = {};
    float color[3] = {};
    const char* label = "";
  } cases[] = {
      {"3 10 1 80 9 6 0.50000000 0.25000000 1.00000000 two words", true, 3, {10, 1, 80, 9, 6},
       {0.5f, 0.25f, 1}, "two words"},
      {"0 0 0 0 0 0 0 0 0 ", true, 0, {0, 0, 0, 0, 0}, {0, 0, 0}, ""},
      {"0 0 0 0 0 0 0 0 0", true, 0, {0, 0, 0, 0, 0}, {0, 0, 0}, ""},
      {"1 -5 2 3 4 5 1e-1 2 3   lead", true, 1, {-5, 2, 3, 4, 5}, {0.1f, 2, 3}, "  lead"},
      {"1 2 3 4 5 6 7 8", false},
      {"1 2 3 x 5 6 7 8 9 t", false},
      {"1 2 3 4 5 2147483648 7 8 9 t", false},
      {"", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    int slot = -7;
    int32_t f[5] = {-7, -7, -7, -7, -7};
    float rgb[3] = {-7, -7, -7};
    const char* label = nullptr;
    EXPECT_EQ(ParseLabelText(c.text, &slot, f, rgb, &label), c.ok);
    if (!c.ok) {
      EXPECT_EQ(slot, -7);
      EXPECT_EQ(f[0], -7);
      continue;
    }
    EXPECT_EQ(slot, c.slot);
    for (int k = 0; k < 5; k++) EXPECT_EQ(f[k], c.features[k]);
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(rgb[k], c.color[k]);
    EXPECT_STREQ(label, c.label);
  }
  float odd[3] = {1.0f / 3, 0.123456789f, 1e-9f};
  std::string text = FormatLabelText(6, "x y", kFeatures, odd);
  int slot = 0;
  int32_t f[5];
  float rgb[3];
  const char* label = nullptr;
  ASSERT_TRUE(ParseLabelText(text.c_str(), &slot, f, rgb, &label));
  EXPECT_EQ(slot, 6);
  EXPECT_STREQ(label, "x y");
  for (int k = 0; k < 3; k++) EXPECT_NEAR(rgb[k], odd[k], 1e-8);
}

// A label sent by one instance is shown by the instance connected to it.
TEST_F(SenderTest, LabelReachesTheConnectedInstance) {
  PluginInstance* a = NewInstance();
  PluginInstance* b = NewInstance();
  ASSERT_EQ(OpenServer(a), 0);
  snprintf(b->Remote.Client.host, sizeof b->Remote.Client.host, "localhost");
  b->Remote.Client.port = a->Remote.Server.port;
  ASSERT_EQ(Remote_OpenClientSocket(Wp(b)), 0);
  ASSERT_TRUE(PumpUntil([&] { return a->Remote.Server.connected[0] == 1; }));
  Pump(50);
  AnnotateWithTextRemote(Wp(a), 2, "from a", kFeatures, kColor);
  ASSERT_TRUE(PumpUntil([] { return strcmp(qelxTheOverlayInfo.label[2], "from a") == 0; }));
  EXPECT_EQ(qelxTheOverlayInfo.size[2], 80);
  EXPECT_EQ(qelxTheOverlayInfo.options[2], 6);
  EXPECT_EQ(qelxTheOverlayInfo.color[2][1], 0.25f);
}

// The codes of the push, in order, for an instance with `tools` tool poses.
std::vector<int> PushCodes(int tools, bool withUrl) {
  std::vector<int> codes;
  if (withUrl) codes.push_back(20);
  for (int c : {18, 19, 10, 11, 12, 13, 14, 15, 16, 17, 29, 30, 21, 22}) codes.push_back(c);
  for (int t = 0; t < tools; t++)
    for (int c : {1, 4, 5, 2, 3}) codes.push_back(c);
  codes.push_back(26);
  codes.push_back(28);
  return codes;
}

// Every accept pushes the whole state, in its order, to every connection: the new peer, the
// peers before it and, without the document URL, the upstream server.
TEST_F(SenderTest, PushOnAcceptInOrderToEveryConnection) {
  struct Case {
    const char* name;
    int maxTool;
    int tools;  // poses pushed
  } cases[] = {{"MaxTool 3", 3, 3}, {"MaxTool 0 still pushes the scene's pose", 0, 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginInstance* This = NewInstance();
    This->MaxTool = c.maxTool;
    This->URL = MapStrdup("http://host/scene.qel");
    This->HeadLightIntensity = 37;
    This->Camera = 2;
    This->con.force_speed = 1;
    This->Rotation.Object[1].quat.current[3] = 0.5f;
    This->Translation.Object[2].y = -4;
    int server = -1;
    int up = AddUpstream(This, &server);
    int first = AddPeer(This, true);
    std::vector<Bytes> atFirst = SplitMessages(ReadUntilQuiet(first, 50));
    std::vector<Bytes> atUp = SplitMessages(ReadUntilQuiet(up, 50));
    EXPECT_EQ(Codes(atFirst), PushCodes(c.tools, true));
    EXPECT_EQ(Codes(atUp), PushCodes(c.tools, false));
    if (c.tools == 3) {
      EXPECT_EQ(atFirst.size(), 32u);
    }

    // The values are the instance's.
    ASSERT_GE(atFirst.size(), 22u);
    EXPECT_EQ(Payload(atFirst[0]), Text("http://host/scene.qel"));
    EXPECT_EQ(Payload(atFirst[3]), IntWords({2}));
    EXPECT_EQ(Payload(atFirst[6]), IntWords({37}));
    EXPECT_EQ(Payload(atFirst.back()), IntWords({1}));
    for (int t = 0; t < c.tools; t++) {
      const Bytes& rot = atFirst[size_t(15 + 5 * t)];
      const Bytes& move = atFirst[size_t(16 + 5 * t)];
      const float* q = This->Rotation.Object[t].quat.current;
      const TranslationRecord& tr = This->Translation.Object[t];
      EXPECT_EQ(Payload(rot), FloatWords({q[0], q[1], q[2], q[3], float(t)}));
      EXPECT_EQ(Payload(move), FloatWords({tr.x, tr.y, tr.z, float(t)}));
    }

    int second = AddPeer(This, true);
    EXPECT_EQ(Codes(SplitMessages(ReadUntilQuiet(second, 50))), PushCodes(c.tools, true));
    EXPECT_EQ(Codes(SplitMessages(ReadUntilQuiet(first, 50))), PushCodes(c.tools, true));
    EXPECT_EQ(Codes(SplitMessages(ReadUntilQuiet(up, 50))), PushCodes(c.tools, false));
    for (int fd : {up, server, first, second}) close(fd);
    DestroyInstances();
  }
}

}  // namespace
