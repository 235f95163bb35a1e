// Peers that send part of a message and then nothing: after 10 s their connections close and
// their slots take new peers; a peer that is idle between whole messages stays.
// clang-format off
#include "remotetest.h"  // GoogleTest before the X headers
// clang-format on

#include <unistd.h>

#include <vector>

#include "npdraw.h"
#include "remote.h"

namespace {

int ConnectedCount(PluginInstance* This) {
  int n = 0;
  for (int c : This->Remote.Server.connected) n += c;
  return n;
}

class IdleTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    AllowHosts({"localhost"});
  }
};

TEST_F(IdleTest, IncompleteMessagesCloseTheirConnectionsAfterTenSeconds) {
  PluginInstance* This = NewInstance();
  std::vector<int> peers;
  for (int i = 0; i < REMOTE_PEERS; i++) peers.push_back(AddPeer(This));
  ASSERT_EQ(ConnectedCount(This), REMOTE_PEERS);
  // Slots 0 to 3: half a header, a whole header without its payload, a whole message
  // followed by one byte of the next, and one byte a second for a while. Slot 4: whole
  // messages only.
  const Bytes nop = RawMsg(RC_NOP);
  const Bytes withPayload = RawMsg(RC_VIEW_CAM, IntWords({1}));
  WriteAll(peers[0], Bytes(nop.begin(), nop.begin() + 8));
  WriteAll(peers[1], Bytes(withPayload.begin(), withPayload.begin() + 16));
  Bytes oneMore = nop;
  oneMore.push_back(1);
  WriteAll(peers[2], oneMore);
  WriteAll(peers[3], Bytes(nop.begin(), nop.begin() + 1));
  WriteAll(peers[4], nop);
  const RemoteLink* links = This->Remote.Link;
  ASSERT_TRUE(PumpUntil([&] {
    return links[0].fill == 8 && links[1].fill == 16 && links[2].fill == 1 && links[3].fill == 1 &&
           links[4].fill == 0;
  }));
  // Meanwhile every slot is taken: a sixth peer is closed at once.
  int sixth = ConnectTo(This->Remote.Server.port);
  Pump(200);
  EXPECT_TRUE(PeerClosed(sixth, 1000));
  close(sixth);
  // Trickling bytes do not extend the time.
  for (int k = 1; k < 4; k++) {
    Pump(1000);
    WriteAll(peers[3], Bytes(nop.begin() + k, nop.begin() + k + 1));
  }
  EXPECT_EQ(ConnectedCount(This), REMOTE_PEERS) << "closed before its time";

  EXPECT_TRUE(PumpUntil([&] { return ConnectedCount(This) == 1; }, REMOTE_PARTIAL_TIMEOUT_MS + 5000));
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(This->Remote.Server.connected[i], 0) << i;
    EXPECT_TRUE(PeerClosed(peers[i], 1000)) << i;
    EXPECT_EQ(links[i].partialTimer, 0u) << i;
  }
  EXPECT_EQ(This->Remote.Server.connected[4], 1);
  EXPECT_EQ(links[4].partialTimer, 0u);
  // The freed slots take new peers, and the idle peer still gets messages.
  int next = AddPeer(This);
  EXPECT_EQ(ConnectedCount(This), 2);
  Remote_Msg(Wp(This), RC_NOP);
  EXPECT_EQ(ReadBytes(peers[4], 16, 1000).size(), 16u);
  EXPECT_EQ(ReadBytes(next, 16, 1000).size(), 16u);
  for (int p : peers) close(p);
  close(next);
}

// The timer goes with the connection: closing it, or the instance, leaves none pending.
TEST_F(IdleTest, ClosingAConnectionRemovesItsTimer) {
  PluginInstance* This = NewInstance();
  int peer = AddPeer(This);
  const Bytes nop = RawMsg(RC_NOP);
  WriteAll(peer, Bytes(nop.begin(), nop.begin() + 5));
  ASSERT_TRUE(PumpUntil([&] { return This->Remote.Link[0].fill == 5; }));
  EXPECT_NE(This->Remote.Link[0].partialTimer, 0u);
  Remote_CloseServerSocket(Wp(This), 0);
  EXPECT_EQ(This->Remote.Link[0].partialTimer, 0u);
  int second = AddPeer(This);
  WriteAll(second, Bytes(nop.begin(), nop.begin() + 5));
  ASSERT_TRUE(PumpUntil([&] { return This->Remote.Link[0].fill == 5; }));
  EXPECT_NE(This->Remote.Link[0].partialTimer, 0u);
  WriteAll(second, Bytes(nop.begin() + 5, nop.end()));
  ASSERT_TRUE(PumpUntil([&] { return This->Remote.Link[0].fill == 0; }));
  EXPECT_EQ(This->Remote.Link[0].partialTimer, 0u) << "a whole message disarms it";
  close(peer);
  close(second);
}

}  // namespace
