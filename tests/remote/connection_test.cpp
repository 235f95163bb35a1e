// Connections over real loopback sockets: the server, the peer check, the slots, the
// upstream client with its deadline, the recent-server list, and forked children.
// clang-format off
#include "remotetest.h"  // GoogleTest before the X headers
// clang-format on

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "npdraw.h"
#include "remote.h"
#include "testutil.h"

namespace {

bool NonBlocking(int fd) { return fcntl(fd, F_GETFL) & O_NONBLOCK; }

// A failed getsockopt counts as "not set", so a closed or wrong descriptor makes the expectation
// fail instead of passing by accident.
bool NoDelay(int fd) {
  int v = 0;
  socklen_t len = sizeof v;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len) == 0 && v != 0;
}

// Gives the port of this end in host byte order. For a socket that connected out, this is the port
// the kernel picked, which is the number the accepting side sees as its peer's port.
int LocalPort(int fd) {
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// The monotonic clock is used because a change of the wall clock during the measurement would
// distort the elapsed time.
double Seconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Adds up the 0 or 1 flags in the server's slot records. It says what the records claim, not
// whether the sockets are alive, so tests pair it with checks on the peer's end.
int ConnectedCount(PluginInstance* This) {
  int n = 0;
  for (int c : This->Remote.Server.connected) n += c;
  return n;
}

class ConnectionTest : public RemoteTest {
 protected:
  // The base fixture is set up first and the allowed list is set afterwards. Tests that connect
  // over loopback rely on this entry; PeerCheck replaces the list for each of its cases.
  void SetUp() override {
    RemoteTest::SetUp();
    AllowHosts({"localhost"});
  }
};

TEST_F(ConnectionTest, FreshInstanceHoldsNoDescriptor) {
  PluginInstance* This = NewInstance();
  // Empty is marked by -1 because 0 is a valid descriptor number.
  EXPECT_EQ(This->Remote.Server.lsock, -1);
  for (int s : This->Remote.Server.sock) EXPECT_EQ(s, -1);
  EXPECT_EQ(This->Remote.Client.sock, -1);
  // Free slots themselves hold -1, so a plain search for -1 would find slot 0. The lookup has to
  // report "not found" for it.
  EXPECT_EQ(Remote_SocketIndex(Wp(This), -1), -1);
  EXPECT_EQ(Remote_SocketIndex(Wp(This), 0), -1);
}

TEST_F(ConnectionTest, ServerOpensOnceAndShutsDown) {
  PluginInstance* This = NewInstance();
  ASSERT_EQ(OpenServer(This), 0);
  int port = This->Remote.Server.port;
  RemoteServer& S = This->Remote.Server;
  EXPECT_EQ(S.active, 1);
  // Address 0 is INADDR_ANY: the server listens on all interfaces, which leaves the allowed-host
  // check to decide who gets in.
  EXPECT_EQ(S.l_addr, 0u);
  EXPECT_EQ(S.l_port, port);
  EXPECT_TRUE(NonBlocking(S.lsock));
  EXPECT_NE(S.acceptInput, 0u);
  // The status line says where the server listens.
  EXPECT_TRUE(HasStatus("Remote Server activated at port " + std::to_string(port) + "."));
  int lsock = S.lsock;
  // Opening an already open server reports success and keeps the same listening descriptor, so a
  // repeated call neither fails nor leaks a socket.
  EXPECT_EQ(Remote_OpenServerSocket(Wp(This)), 0);
  EXPECT_EQ(S.lsock, lsock);

  Remote_ShutdownServer(Wp(This));
  EXPECT_EQ(S.active, 0);
  EXPECT_EQ(S.lsock, -1);
  EXPECT_EQ(S.l_port, 0);
  EXPECT_EQ(S.acceptInput, 0u);
  EXPECT_TRUE(HasStatus("Remote Server stopped."));
  // Nothing is bound there any more: the port can be held again, and nobody answers.
  int held = HoldPort(&port);
  ASSERT_GE(held, 0) << "the server still holds its port";
  // The held port is bound but not listening, so a connect is refused unless some other socket
  // still listens there.
  EXPECT_EQ(ConnectTo(port), -1);
  close(held);
}

TEST_F(ConnectionTest, ServerFailures) {
  PluginInstance* This = NewInstance();
  int fds = CountOpenFds();
  // 70000 does not fit in 16 bits and would wrap to 70000 - 65536 = 4464, a usable port, so the
  // range has to be checked before the value is narrowed. Port 0 would make the kernel choose a
  // port instead of failing.
  struct Case {
    int port;
  } invalid[] = {{0}, {-1}, {70000}};
  for (auto& c : invalid) {
    This->Remote.Server.port = c.port;
    EXPECT_EQ(Remote_OpenServerSocket(Wp(This)), -1);
    EXPECT_EQ(This->Remote.Server.lsock, -1);
    EXPECT_EQ(This->Remote.Server.active, 0);
  }
  EXPECT_EQ(CountOpenFds(), fds);

  int busyPort = 0;
  int busy = ListenOn(&busyPort);
  This->Remote.Server.port = busyPort;
  EXPECT_EQ(Remote_OpenServerSocket(Wp(This)), -1);
  EXPECT_TRUE(HasStatus("Could not start Remote Server. Address already in use."));
  EXPECT_EQ(This->Remote.Server.lsock, -1);
  EXPECT_EQ(This->Remote.Server.active, 0);
  // The one extra descriptor is the test's own listener; the failed open must have closed whatever
  // socket it created.
  EXPECT_EQ(CountOpenFds(), fds + 1);
  close(busy);
}

TEST_F(ConnectionTest, AcceptedPeerGetsASlot) {
  PluginInstance* This = NewInstance();
  int peer = AddPeer(This);
  RemoteServer& S = This->Remote.Server;
  ASSERT_EQ(S.connected[0], 1);
  int s = S.sock[0];
  EXPECT_GT(s, 0);
  EXPECT_TRUE(NonBlocking(s));
  EXPECT_TRUE(NoDelay(s));
  EXPECT_NE(S.readInput[0], 0u);
  // Both sides are in host byte order, so the recorded port can be compared directly with the
  // peer's own.
  EXPECT_EQ(S.c_port[0], LocalPort(peer));
  ASSERT_NE(S.c_host[0], nullptr);
  // The name depends on the resolver of the machine, so the test only requires that there is one
  // and builds the expected status line from the recorded value.
  EXPECT_STRNE(S.c_host[0], "");
  std::string want = "Remote Connection from host " + std::string(S.c_host[0]) +
                     " (127.0.0.1), port " + std::to_string(LocalPort(peer));
  EXPECT_TRUE(HasStatus(want)) << want;
  EXPECT_EQ(Remote_SocketIndex(Wp(This), s), 0);
  EXPECT_EQ(Remote_ServerConnected(Wp(This)), 1);

  // The peer leaves: its slot is freed and can be taken again.
  close(peer);
  // The server learns of the close only while events are being handled, so the test pumps until
  // the flag drops before it looks at the other fields of the slot.
  ASSERT_TRUE(PumpUntil([&] { return S.connected[0] == 0; }));
  EXPECT_EQ(S.sock[0], -1);
  EXPECT_EQ(S.c_host[0], nullptr);
  EXPECT_EQ(S.c_port[0], 0);
  EXPECT_EQ(S.readInput[0], 0u);
  EXPECT_TRUE(HasStatus("Remote Server Socket closed."));
  EXPECT_EQ(Remote_ServerConnected(Wp(This)), 0);
  int again = AddPeer(This);
  EXPECT_EQ(S.connected[0], 1);
  close(again);
}

// Only peers whose address an allowed entry resolves to are accepted; the rest are closed
// at once and named on the status line.
TEST_F(ConnectionTest, PeerCheck) {
  struct Case {
    std::vector<const char*> allowed;
    bool accepted;
  } cases[] = {
      {{"localhost"}, true},
      {{"127.0.0.1"}, true},
      {{"no-such-host.invalid", "192.0.2.7", "127.0.0.1"}, true},
      {{"192.0.2.7"}, false},
      {{"127.0.0.2"}, false},
      {{}, false},
  };
  for (auto& c : cases) {
    // Calling back() on an empty vector is undefined, hence the separate label.
    SCOPED_TRACE(c.allowed.empty() ? "none" : c.allowed.back());
    AllowHosts(c.allowed);
    // Without this, a refusal logged by an earlier case would satisfy or break the status checks
    // of the next one.
    StatusLines().clear();
    PluginInstance* This = NewInstance();
    ASSERT_EQ(OpenServer(This), 0);
    int peer = ConnectTo(This->Remote.Server.port);
    // The connect succeeds even for a peer that will be refused, because the kernel completes the
    // handshake before the server accepts. The refusal shows up only later, as a close.
    ASSERT_GE(peer, 0);
    if (c.accepted) {
      EXPECT_TRUE(PumpUntil([&] { return This->Remote.Server.connected[0] == 1; }));
      EXPECT_FALSE(HasStatus("Remote peer 127.0.0.1 refused"));
    } else {
      EXPECT_TRUE(PumpUntil([&] { return HasStatus("Remote peer 127.0.0.1 refused"); }));
      EXPECT_TRUE(PeerClosed(peer, 1000));
      EXPECT_EQ(ConnectedCount(This), 0);
      EXPECT_EQ(This->Remote.Server.sock[0], -1);
    }
    close(peer);
    Remote_ShutdownServer(Wp(This));
  }
}

TEST_F(ConnectionTest, SixthPeerIsClosedAndTheOthersStay) {
  PluginInstance* This = NewInstance();
  std::vector<int> peers;
  for (int i = 0; i < REMOTE_PEERS; i++) peers.push_back(AddPeer(This));
  // Fixes the number of slots at five, valid indexes 0 to 4.
  ASSERT_EQ(ConnectedCount(This), 5);
  int sixth = ConnectTo(This->Remote.Server.port);
  // Server and peer run in the same thread, so the inner wait is kept very short: the loop must
  // keep turning for the server to accept and close the sixth connection.
  EXPECT_TRUE(PumpUntil([&] { return PeerClosed(sixth, 1); }, 5000));
  EXPECT_EQ(ConnectedCount(This), 5);
  // The five still carry messages.
  Remote_Msg(Wp(This), RC_NOP);
  for (int p : peers) EXPECT_EQ(ReadBytes(p, 16, 1000).size(), 16u);
  for (int p : peers) close(p);
  close(sixth);
}

TEST_F(ConnectionTest, ClosingAFreeOrInvalidSlotChangesNothing) {
  PluginInstance* This = NewInstance();
  int peer = AddPeer(This);
  RemoteState before = This->Remote;
  StatusLines().clear();
  // Slot 0 is in use. 1 and 4 are valid but free; -1, 5 and 99 lie outside 0 to 4 and must not be
  // used as an index.
  for (int i : {1, 4, -1, 5, 99}) Remote_CloseServerSocket(Wp(This), i);
  // Comparing the whole record also catches a stray write to a field that the test does not name.
  EXPECT_EQ(memcmp(&before, &This->Remote, sizeof before), 0);
  EXPECT_TRUE(StatusLines().empty());
  close(peer);
}

TEST_F(ConnectionTest, ShutdownClosesEveryPeer) {
  PluginInstance* This = NewInstance();
  int a = AddPeer(This), b = AddPeer(This);
  Remote_ShutdownServer(Wp(This));
  EXPECT_EQ(ConnectedCount(This), 0);
  for (int s : This->Remote.Server.sock) EXPECT_EQ(s, -1);
  EXPECT_TRUE(PeerClosed(a, 1000));
  EXPECT_TRUE(PeerClosed(b, 1000));
  close(a);
  close(b);
}

TEST_F(ConnectionTest, ClientConnectsOnceAndCloses) {
  PluginInstance* This = NewInstance();
  int server = -1;
  int up = AddUpstream(This, &server);
  RemoteClient& C = This->Remote.Client;
  EXPECT_EQ(C.connected, 1);
  EXPECT_GT(C.sock, 0);
  EXPECT_TRUE(NonBlocking(C.sock));
  EXPECT_TRUE(NoDelay(C.sock));
  EXPECT_NE(C.readInput, 0u);
  struct sockaddr_in peerOfServer;
  socklen_t len = sizeof peerOfServer;
  // Seen from the accepted end, the peer is the client, so this yields the client's own local
  // address and port. These are what l_addr and l_port hold, in host byte order.
  getpeername(up, reinterpret_cast<struct sockaddr*>(&peerOfServer), &len);
  EXPECT_EQ(C.l_addr, ntohl(peerOfServer.sin_addr.s_addr));
  EXPECT_EQ(C.l_port, ntohs(peerOfServer.sin_port));
  EXPECT_TRUE(HasStatus("Remote Client connected."));
  // The upstream connection has an index of its own, which keeps it apart from the peer slots in
  // the same lookup.
  EXPECT_EQ(Remote_SocketIndex(Wp(This), C.sock), REMOTE_UPSTREAM);

  // A second open while connected changes nothing.
  RemoteState before = This->Remote;
  EXPECT_EQ(Remote_OpenClientSocket(Wp(This)), 0);
  EXPECT_EQ(memcmp(&before, &This->Remote, sizeof before), 0);

  // The server closes: the client notices and disconnects.
  close(up);
  ASSERT_TRUE(PumpUntil([&] { return C.connected == 0; }));
  EXPECT_EQ(C.sock, -1);
  EXPECT_EQ(C.l_addr, 0u);
  EXPECT_EQ(C.l_port, 0);
  EXPECT_EQ(C.readInput, 0u);
  EXPECT_TRUE(HasStatus("Disconnected from Remote Server"));
  close(server);
}

TEST_F(ConnectionTest, ClientFailures) {
  PluginInstance* This = NewInstance();
  RemoteClient& C = This->Remote.Client;
  int fds = CountOpenFds();
  int closedPort = 0;
  int held = HoldPort(&closedPort);  // bound, not listening: connects are refused
  ASSERT_GE(held, 0);
  // The count was taken before the port was held, so the held socket is added here and every
  // failed connect must return to this number.
  fds++;
  // Names under .invalid are reserved and never resolve. 65536 would wrap to 0 in 16 bits, yet the
  // status line must show the port as it was configured.
  struct Case {
    const char* host;
    int port;
    std::string status;
  } cases[] = {
      {"no-such-host.invalid", 4000, "Remote Server no-such-host.invalid unknown."},
      {"127.0.0.1", closedPort,
       "Remote Server 127.0.0.1 refused connection at port " + std::to_string(closedPort) + "."},
      {"127.0.0.1", 0, "Remote Server 127.0.0.1 refused connection at port 0."},
      {"127.0.0.1", 65536, "Remote Server 127.0.0.1 refused connection at port 65536."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.status);
    snprintf(C.host, sizeof C.host, "%s", c.host);
    C.port = c.port;
    StatusLines().clear();
    EXPECT_EQ(Remote_OpenClientSocket(Wp(This)), -1);
    EXPECT_TRUE(HasStatus(c.status));
    EXPECT_EQ(C.sock, -1);
    EXPECT_EQ(C.connected, 0);
    EXPECT_EQ(CountOpenFds(), fds);
  }
  close(held);
}

// A server that never completes the handshake (its accept queue is full, so the SYN is
// dropped) makes the connect fail after the 3 s deadline, not after minutes.
TEST_F(ConnectionTest, ClientConnectHasADeadline) {
  PluginInstance* This = NewInstance();
  int port = 0;
  // The smallest backlog is asked for, so that a few connections are enough to fill the queue.
  int server = ListenOn(&port, 0);
  std::vector<int> fillers;
  bool full = false;
  for (int i = 0; i < 8 && !full; i++) {
    // The fillers are non-blocking because the connect that meets a full queue would otherwise
    // hang the test itself. Their results are ignored; only the state of the queue matters.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    fillers.push_back(s);
    // Handshakes finish asynchronously, so the queue is checked after each filler and the loop
    // stops as soon as it is full.
    full = WaitAcceptQueueFull(server, 5000);
  }
  ASSERT_TRUE(full) << "the listener's accept queue did not fill";
  snprintf(This->Remote.Client.host, sizeof This->Remote.Client.host, "localhost");
  This->Remote.Client.port = port;
  double t0 = Seconds();
  int rc = Remote_OpenClientSocket(Wp(This));
  double elapsed = Seconds() - t0;
  EXPECT_EQ(rc, -1);
  // The lower bound proves that the client really waited for the deadline and was not refused at
  // once; the upper one leaves slack for a slow machine.
  EXPECT_GT(elapsed, 2.5);
  EXPECT_LT(elapsed, 7.0);  // the kernel alone would retry for minutes
  EXPECT_TRUE(HasStatus("Remote Server localhost refused connection at port " +
                        std::to_string(port) + "."));
  for (int s : fillers) close(s);
  close(server);
}

// The recent-server list: a server already listed moves to the front, a new one pushes
// the last entry out.
TEST_F(ConnectionTest, RecentServerList) {
  int port = 0;
  int server = ListenOn(&port);
  // With a hit at entry 3, h0 to h2 move down one place and fill the gap, while h4 to h9 stay. A
  // hit at entry 9 and a new server end in the same list, but in the second case h9 is lost.
  struct Case {
    const char* name;
    int hitIndex;  // entry that names the server before connecting, -1 none
    std::vector<std::string> after;
  } cases[] = {
      {"entry 3", 3, {"127.0.0.1", "h0", "h1", "h2", "h4", "h5", "h6", "h7", "h8", "h9"}},
      {"entry 0", 0, {"127.0.0.1", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9"}},
      {"entry 9", 9, {"127.0.0.1", "h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"}},
      {"new", -1, {"127.0.0.1", "h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginInstance* This = NewInstance();
    // The list is global and was changed by the previous case, so each case writes all entries
    // again.
    for (int i = 0; i < QEL_REMOTE_HOSTS; i++) {
      snprintf(qelGlobal.RemoteDestinationHost[i], QEL_REMOTE_HOST_LEN, "h%d", i);
      qelGlobal.RemoteDestinationPort[i] = uint16_t(1000 + i);
    }
    if (c.hitIndex >= 0) {
      snprintf(qelGlobal.RemoteDestinationHost[c.hitIndex], QEL_REMOTE_HOST_LEN, "127.0.0.1");
      qelGlobal.RemoteDestinationPort[c.hitIndex] = uint16_t(port);
    }
    snprintf(This->Remote.Client.host, sizeof This->Remote.Client.host, "127.0.0.1");
    This->Remote.Client.port = port;
    ASSERT_EQ(Remote_OpenClientSocket(Wp(This)), 0);
    for (int i = 0; i < QEL_REMOTE_HOSTS; i++) {
      EXPECT_EQ(qelGlobal.RemoteDestinationHost[i], c.after[i]) << i;
      // Ports must travel with their hosts: "h4" gives 1000 + 4 = 1004 wherever it ends up, while
      // the front entry has the real port.
      int wantPort = i == 0 ? port : 1000 + (c.after[i][1] - '0');
      EXPECT_EQ(qelGlobal.RemoteDestinationPort[i], wantPort) << i;
    }
    Remote_CloseClientSocket(Wp(This));
    // The client connected without waiting for an accept, so its finished connection is still
    // queued and is taken out before the next case.
    close(accept(server, nullptr, nullptr));
  }
  close(server);
}

// A forked child starts without any cooperation descriptor; the parent's connections and
// records are untouched by it.
TEST_F(ConnectionTest, ForkedChildClosesCooperationDescriptors) {
  PluginInstance* This = NewInstance();
  int peer = AddPeer(This);
  int server = -1;
  int up = AddUpstream(This, &server);
  // The numbers are copied before the fork, so the child tests the descriptors as the parent knew
  // them, whatever its own records say by then.
  std::vector<int> coop = {This->Remote.Server.lsock, This->Remote.Server.sock[0],
                           This->Remote.Client.sock};
  RemoteState before = This->Remote;
  // The child calls no cooperation function before its checks, so the descriptors must already be
  // closed when fork() returns there.
  pid_t pid = fork();
  if (pid == 0) {
    int open = 0;
    for (int fd : coop)
      if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) open++;
    // The test's own sockets are no cooperation descriptors and stay.
    if (fcntl(peer, F_GETFD) == -1) open += 100;
    // The exit code carries the result: 0 is success, 1 to 3 count the descriptors left open, and
    // 100 is added if the test's own socket was closed, so 102 means both. _exit keeps the child
    // from running the exit handlers and flushing the output buffers it inherited.
    _exit(open);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(memcmp(&before, &This->Remote, sizeof before), 0);
  // Both connections still carry messages.
  Remote_Msg(Wp(This), RC_NOP);
  // A close in the child drops only its own reference to the socket. A shutdown there would have
  // ended the connection for the parent too, and these reads would come up short.
  EXPECT_EQ(ReadBytes(peer, 16, 1000).size(), 16u);
  EXPECT_EQ(ReadBytes(up, 16, 1000).size(), 16u);
  close(peer);
  close(up);
  close(server);
}

}  // namespace
