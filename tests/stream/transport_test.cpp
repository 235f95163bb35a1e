// The stream transport over real loopback sockets: connects (options, retries, deadline,
// reuse of a slot, descriptor 0), complete writes, interrupted reads, closing, and the ATM
// family that does nothing.
#include <gtest/gtest.h>  // before the X headers, which define None

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "connection.h"
#include "testutil.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Listener {
  int fd = -1;
  sockaddr_in addr{};
  explicit Listener(int backlog = 8) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, backlog);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  // The returned descriptor belongs to the caller; the destructor closes only the listening
  // socket.
  int Accept() { return accept(fd, nullptr, nullptr); }
};

// The record is zeroed so that its fd slots start at 0, the value these tests treat as an empty
// slot. The address goes in for both values of the first slot index. Mind the order of the
// indexes: addr is [3][c], while fd is [c][3].
std::unique_ptr<Connection> NewConnection(const sockaddr_in& a, int sockbufsize = 0) {
  auto con = std::make_unique<Connection>();
  memset(con.get(), 0, sizeof *con);
  for (int c = 0; c < 2; c++) con->addr[3][c] = a;
  con->sockbufsize[3] = sockbufsize;
  return con;
}

int IntOption(int fd, int level, int name) {
  // The -1 stays in place if getsockopt fails.
  int v = -1;
  socklen_t len = sizeof v;
  getsockopt(fd, level, name, &v, &len);
  return v;
}

TEST(Transport, ConnectSetsOptionsOnlyWithASocketBufferSize) {
  // With size 0 only TCP_NODELAY is checked, and it must be off. With 65536 it must be on, and
  // both buffers must hold at least that much. At least, not exactly: Linux reports twice the size
  // that was asked for.
  struct Case {
    int sockbufsize;
    int nodelay;
    int minRcvBuf;
  } cases[] = {{0, 0, 0}, {65536, 1, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sockbufsize);
    Listener l;
    auto con = NewConnection(l.addr, c.sockbufsize);
    ASSERT_EQ(qn_connect_tcp(con.get(), 1, 3), 1);
    int fd = con->fd[1][3];
    EXPECT_GE(fd, 3);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY) != 0, c.nodelay != 0);
    if (c.minRcvBuf) {
      EXPECT_GE(IntOption(fd, SOL_SOCKET, SO_RCVBUF), c.minRcvBuf);
      EXPECT_GE(IntOption(fd, SOL_SOCKET, SO_SNDBUF), c.minRcvBuf);
    }
    // Blocking again after the connect.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    // The kernel completes a loopback handshake while the connection sits in the listen queue, so
    // one thread can connect first and accept afterwards.
    int peer = l.Accept();
    EXPECT_GE(peer, 0);
    close(peer);
    EXPECT_EQ(qn_close_tcp(con.get(), 1, 3), 0);
    EXPECT_EQ(con->fd[1][3], 0);
  }
}

TEST(Transport, ReconnectClosesTheSocketLeftInTheSlot) {
  Listener l;
  auto con = NewConnection(l.addr);
  ASSERT_EQ(qn_connect_tcp(con.get(), 0, 3), 1);
  int first = l.Accept();
  // Counted with the first client socket and its accepted peer open. After the second connect the
  // accepted second peer adds one, while the new client socket replaces the old. A leaked first
  // socket would make it before + 2.
  int before = CountOpenFds();
  ASSERT_EQ(qn_connect_tcp(con.get(), 0, 3), 1);
  int second = l.Accept();
  // One new socket at the client's side, the old one gone: the peer sees its end.
  EXPECT_EQ(CountOpenFds(), before + 1);
  char c;
  // A return of 0 is the end of the stream. If the old client socket were still open, this read
  // would block.
  EXPECT_EQ(read(first, &c, 1), 0);
  close(first);
  close(second);
  qn_close_tcp(con.get(), 0, 3);
}

TEST(Transport, RefusedConnectFailsAfterItsAttemptsAndLeavesNoSocket) {
  int port = 0;
  // The descriptor is held until all checks are done. Nothing may listen on this port meanwhile,
  // since the test needs the connect to be refused.
  int held = HoldPort(&port);
  ASSERT_GE(held, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  auto con = NewConnection(a);
  int before = CountOpenFds();
  testing::internal::CaptureStderr();
  EXPECT_EQ(qn_connect_tcp(con.get(), 0, 3), -1);
  std::string err = testing::internal::GetCapturedStderr();
  // The whole captured text is compared, so one line may be printed for the call, not one for each
  // attempt.
  EXPECT_EQ(err, "Quelmar: qn_connect_tcp: Connection refused\n");
  EXPECT_EQ(con->fd[0][3], 0);
  EXPECT_EQ(CountOpenFds(), before);
  close(held);
}

TEST(Transport, ConnectThatHangsEndsAtItsDeadline) {
  // A listener whose queue is full drops further connection requests: the connect would
  // wait for the kernel's retries. Each attempt ends after its own deadline instead.
  Listener l(0);
  std::vector<int> fillers;
  bool full = false;
  // Even with a backlog of 0, Linux queues a connection, so the loop adds fillers until the queue
  // is reported full, four at most. They are non-blocking because the connect of a filler that no
  // longer fits would hang here.
  for (int i = 0; i < 4 && !full; i++) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(s, reinterpret_cast<sockaddr*>(&l.addr), sizeof l.addr);
    fillers.push_back(s);
    full = WaitAcceptQueueFull(l.fd, 5000);
  }
  ASSERT_TRUE(full) << "the listener's accept queue did not fill";
  auto con = NewConnection(l.addr);
  auto t0 = Clock::now();
  testing::internal::CaptureStderr();
  int r = qn_connect_tcp(con.get(), 0, 3);
  std::string err = testing::internal::GetCapturedStderr();
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  for (int f : fillers) close(f);
  EXPECT_EQ(r, -1);
  // The lower bound shows that each attempt waited for its deadline, the upper one that none
  // waited for the kernel. If there were 3 attempts of 2000 ms, the window would run from 5.5 to 9
  // seconds.
  EXPECT_GE(s, QN_CONNECT_ATTEMPTS * QN_CONNECT_TIMEOUT_MS / 1000.0 - 0.5);
  EXPECT_LT(s, QN_CONNECT_ATTEMPTS * QN_CONNECT_TIMEOUT_MS / 1000.0 + 3.0);
  EXPECT_EQ(err, "Quelmar: qn_connect_tcp: Connection timed out\n");
}

TEST(Transport, SocketNeverTakesDescriptorZero) {
  Listener l;
  auto con = NewConnection(l.addr);
  // With descriptor 0 closed, 0 is the lowest free number and the one a plain socket() call would
  // return. In the record that value would look like an empty slot.
  int savedStdin = dup(0);
  close(0);
  int r = qn_connect_tcp(con.get(), 0, 3);
  int fd = con->fd[0][3];
  // Standard input is put back before the ASSERT, which leaves the test at once when it fails.
  dup2(savedStdin, 0);
  close(savedStdin);
  ASSERT_EQ(r, 1);
  EXPECT_GE(fd, 3);
  qn_close_tcp(con.get(), 0, 3);
}

TEST(Transport, WriteCompletesAgainstASlowReader) {
  Listener l;
  auto con = NewConnection(l.addr);
  ASSERT_EQ(qn_connect_tcp(con.get(), 0, 3), 1);
  int peer = l.Accept();
  std::vector<char> data(4 << 20);
  // The i / 4096 term makes blocks differ: byte 0 is 0 and byte 4096 is 1. With i * 7 alone the
  // pattern would repeat every 256 bytes, and a lost or doubled block could go unnoticed.
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7 + i / 4096);
  std::vector<char> got;
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  EXPECT_EQ(qn_write_tcp(con.get(), data.data(), int(data.size()), 0, 3), int(data.size()));
  // The close must come before the join: it ends the stream, so the reader's read returns 0 and
  // its loop stops. The join in turn must come before got is compared, as the reader thread fills
  // it.
  qn_close_tcp(con.get(), 0, 3);
  reader.join();
  close(peer);
  EXPECT_TRUE(got == data);
}

TEST(Transport, WriteToAClosedPeerFailsWithoutASignal) {
  Listener l;
  auto con = NewConnection(l.addr);
  ASSERT_EQ(qn_connect_tcp(con.get(), 0, 3), 1);
  signal(SIGPIPE, SIG_DFL);  // a write that raised SIGPIPE would end this test program
  close(l.Accept());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  char buf[1024] = {};
  int r = 0;
  // The first write after the peer's close can still succeed, because the kernel accepts the bytes
  // before the peer answers with a reset. A later one then fails, hence the repeated tries.
  for (int i = 0; i < 100 && r >= 0; i++) r = qn_write_tcp(con.get(), buf, sizeof buf, 0, 3);
  EXPECT_EQ(r, -1);
  qn_close_tcp(con.get(), 0, 3);
}

// Atomic because the handler raises it in the reading thread while the writer thread polls it.
std::atomic<int> gAlarms{0};
void OnAlarm(int) { gAlarms++; }

// The scheduler state of a thread of this process ('S': waiting, as in a blocking read).
char ThreadState(pid_t tid) {
  std::string stat = ReadFile("/proc/self/task/" + std::to_string(tid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or parentheses, so the
  // search is for the last one. In "12 (a) b) S 1" the state is two characters after it. An empty
  // or cut text gives '?'.
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

TEST(Transport, ReadInterruptedByASignalIsRepeated) {
  Listener l;
  auto con = NewConnection(l.addr);
  ASSERT_EQ(qn_connect_tcp(con.get(), 1, 3), 1);
  int peer = l.Accept();
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnAlarm;  // no SA_RESTART: the read returns EINTR
  sigaction(SIGALRM, &sa, nullptr);
  const pid_t reader = pid_t(syscall(SYS_gettid));
  gAlarms = 0;
  int alarmsWhileWaiting = 0;
  std::thread writer([&] {
    // The alarms go to the reading thread only.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    // The timer's signal is sent to the process and may be taken by any thread that does not block
    // it. Taken by the writer, it would be counted without interrupting the read.
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    // Sends once the reader has been interrupted in its wait a few times.
    int seen = -1;
    // The count is noted when the reader is first seen waiting: if seen is 2, the loop ends at 5
    // alarms. After 5 seconds it gives up and the data is sent anyway, so the read cannot hang;
    // the check on alarmsWhileWaiting then fails.
    for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;) {
      if (ThreadState(reader) == 'S') {
        if (seen < 0) seen = gAlarms;
        if (gAlarms - seen >= 3) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    alarmsWhileWaiting = seen < 0 ? 0 : gAlarms - seen;
    ssize_t n = write(peer, "hello", 5);
    (void)n;
  });
  // First alarm after 20 ms and one every 20 ms from then on, so three interruptions take about 60
  // ms.
  struct itimerval it = {{0, 20000}, {0, 20000}};
  setitimer(ITIMER_REAL, &it, nullptr);
  char buf[16];
  int r = qn_read_tcp(con.get(), buf, sizeof buf, 1, 3);
  struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  writer.join();
  EXPECT_GE(alarmsWhileWaiting, 3) << "the read was interrupted while it waited";
  // The buffer has room for 16 bytes, but the read returns with the 5 that came and does not wait
  // to fill it.
  EXPECT_EQ(r, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  close(peer);
  qn_close_tcp(con.get(), 1, 3);
}

TEST(Transport, EmptySlotsAndDoubleClose) {
  Listener l;
  auto con = NewConnection(l.addr);
  char buf[4];
  // The zeroed slot must be taken as empty, not as descriptor 0, or this would read from standard
  // input.
  EXPECT_EQ(qn_read_tcp(con.get(), buf, 4, 0, 3), -1);
  EXPECT_EQ(qn_write_tcp(con.get(), buf, 4, 1, 3), -1);
  EXPECT_EQ(qn_close_tcp(con.get(), 0, 3), 0);
  ASSERT_EQ(qn_connect_tcp(con.get(), 0, 3), 1);
  int fd = con->fd[0][3];
  EXPECT_EQ(qn_close_tcp(con.get(), 0, 3), 0);
  // fcntl fails on a closed descriptor, which shows that the close reached the kernel and did not
  // merely clear the slot. The second close finds the slot at 0 and still reports 0.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(qn_close_tcp(con.get(), 0, 3), 0);
  // Slot indexes outside the record are refused.
  EXPECT_EQ(qn_connect_tcp(con.get(), 2, 3), -1);
  EXPECT_EQ(qn_connect_tcp(con.get(), 0, 10), -1);
  EXPECT_EQ(qn_read_tcp(con.get(), buf, 4, 0, -1), -1);
}

TEST(Transport, AtmFamilyDoesNothing) {
  Listener l;
  auto con = NewConnection(l.addr);
  int before = CountOpenFds();
  char buf[4] = {};
  // Unlike the TCP connect, which returns 1, this returns 0 and leaves the slot and the number of
  // open descriptors as they were.
  EXPECT_EQ(qn_connect_atm(con.get(), 0, 3), 0);
  EXPECT_EQ(qn_write_atm(con.get(), buf, 4, 0, 3), 0);
  EXPECT_EQ(qn_read_atm(con.get(), buf, 4, 0, 3), 0);
  EXPECT_EQ(qn_close_atm(con.get(), 0, 3), 0);
  EXPECT_EQ(con->fd[0][3], 0);
  EXPECT_EQ(CountOpenFds(), before);
}

}  // namespace
