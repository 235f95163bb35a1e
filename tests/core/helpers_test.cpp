// Shared helpers: times, byte order, vectors and orientations, the instance lock, the
// measurement log and tool scene copies.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "coretest.h"
#include "critsect.h"
#include "npdraw.h"
#include "testutil.h"
#include "tools.h"

namespace {
// Runs fn in a forked child and returns its exit status (or -1 when it did not exit).
template <typename F>
int InChild(F fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(Time, Differences) {
  struct Case {
    long s1, u1, s2, u2;
    double diff;
  } cases[] = {
      {5, 900000, 7, 100000, 1.2},  // borrows a second
      {5, 100000, 7, 900000, 2.8},
      {10, 0, 10, 0, 0.0},
      {7, 0, 5, 500000, -1.5},
  };
  for (const Case& c : cases) {
    struct timeval a = {c.s1, c.u1}, b = {c.s2, c.u2};
    EXPECT_NEAR(GetTimeDiff(a, b), c.diff, 1e-9);
  }
}

TEST(Time, CurrentTimeCountsFromTheFirstCall) {
  if (!FirstTestInProcess()) return;  // it ran alone in a fresh process
  struct timeval before, after;
  gettimeofday(&before, nullptr);
  EXPECT_EQ(GetCurrentTime(), 0);
  usleep(300000);
  long t = GetCurrentTime();
  gettimeofday(&after, nullptr);
  EXPECT_GE(t, 300);
  // No more than the time that passed since just before the first call.
  EXPECT_LE(t, long(GetTimeDiff(before, after) * 1000.0) + 1);
}

// The deadline clock reads the monotonic clock in whole milliseconds: every reading lies
// between two readings of the standard library's steady clock taken around it, and a
// wait shows as at least its length.
TEST(Time, MonotonicMsReadsTheSteadyClock) {
  auto steadyMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  for (int i = 0; i < 1000; i++) {
    int64_t before = steadyMs();
    int64_t t = MonotonicMs();
    int64_t after = steadyMs();
    ASSERT_LE(before, t) << i;
    ASSERT_LE(t, after) << i;
  }
  int64_t start = MonotonicMs();
  usleep(200000);
  int64_t waited = MonotonicMs() - start;
  EXPECT_GE(waited, 200);
  EXPECT_LT(waited, 5000);
}

// The connect with a deadline, against real loopback listeners: a listener is reached and
// the socket keeps the flags it came with; a port nobody listens on refuses; a listener
// whose queue is full drops the request, and the connect ends at its deadline.
TEST(Net, ConnectWithDeadline) {
  auto listener = [](int backlog, sockaddr_in* a) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    memset(a, 0, sizeof *a);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof *a;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(a), sizeof *a), 0);
    if (backlog >= 0) {
      EXPECT_EQ(listen(fd, backlog), 0);
    }
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(a), &len), 0);
    return fd;
  };
  struct Case {
    const char* name;
    int backlog;  // -1: bound, never listening
    bool nonBlocking;
    int err;
  } cases[] = {
      {"blocking socket reaches a listener", 8, false, 0},
      {"non-blocking socket reaches a listener", 8, true, 0},
      {"nobody listens", -1, false, ECONNREFUSED},
      {"full queue", 0, false, ETIMEDOUT},
  };
  constexpr int kTimeoutMs = 300;
  for (const Case& c : cases) {
    sockaddr_in a;
    int l = listener(c.backlog, &a);
    std::vector<int> fillers;
    if (c.err == ETIMEDOUT) {
      for (int i = 0; i < 4; i++) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(s);
      }
      usleep(200000);
    }
    int s = socket(AF_INET, SOCK_STREAM | (c.nonBlocking ? SOCK_NONBLOCK : 0), 0);
    int64_t start = MonotonicMs();
    int err = ConnectWithDeadline(s, a, kTimeoutMs);
    int64_t took = MonotonicMs() - start;
    int flags = fcntl(s, F_GETFL);
    close(s);
    for (int f : fillers) close(f);
    close(l);
    if (c.err == ETIMEDOUT && err == 0) GTEST_SKIP() << "this kernel accepted the connection";
    EXPECT_EQ(err, c.err) << c.name << ": " << strerror(err);
    if (c.err == 0) {
      EXPECT_EQ((flags & O_NONBLOCK) != 0, c.nonBlocking) << c.name;
    }
    if (c.err == ETIMEDOUT) {
      EXPECT_GE(took, kTimeoutMs) << c.name;
      EXPECT_LT(took, kTimeoutMs + 3000) << c.name;
    }
  }
}

TEST(ByteOrder, SwapLongsSwapsEveryWord) {
  for (int n : {0, 1, 7, 8, 9, 17}) {
    std::vector<uint32_t> w(n + 1);
    for (int i = 0; i <= n; i++) w[i] = 0x01020304u + uint32_t(i) * 0x10101010u;
    std::vector<uint32_t> orig = w;
    SwapLongs(w.data(), n);
    for (int i = 0; i < n; i++) EXPECT_EQ(w[i], __builtin_bswap32(orig[i])) << n << " " << i;
    EXPECT_EQ(w[n], orig[n]) << "the word after the last is left alone";
  }
}

TEST(Vectors, NormalizeAndProducts) {
  float z[3] = {0, 0, 0};
  EXPECT_EQ(Normalize(z), 0);
  EXPECT_EQ(z[0], 0.0f);
  float v[3] = {3, 0, 4};
  EXPECT_EQ(Normalize(v), 1);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[1], 0.0f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);

  float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, n[3];
  GetCrossproduct(x, y, n);
  EXPECT_EQ(n[2], 1.0f);
  GetCrossproduct(x, x, x);  // the result may alias an argument
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_FLOAT_EQ(GetScalarproduct(v, v), 1.0f);

  // Three points of the plane z = 1, counter-clockwise seen from +z.
  float tri[9] = {0, 0, 1, 2, 0, 1, 0, 5, 1};
  GetNormal(tri, n);
  EXPECT_FLOAT_EQ(n[0], 0.0f);
  EXPECT_FLOAT_EQ(n[1], 0.0f);
  EXPECT_FLOAT_EQ(n[2], 1.0f);
}

TEST(Orientation, QuaternionConversions) {
  float o[4] = {0, 0, 2, float(M_PI)};
  GL_QUAT q;
  Orient2Quat(o, &q);
  EXPECT_NEAR(q.w, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(q.z, 1.0f);
  EXPECT_EQ(q.x, 0.0f);

  GL_QUAT id = {1, 0, 0, 0};
  float r[4] = {9, 9, 9, 9};
  Quat2Orient(&id, r);
  EXPECT_EQ(r[3], 0.0f);
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[1], 0.0f);
  EXPECT_EQ(r[2], 0.0f);

  float zero[4] = {0, 0, 0, 1.0f};
  Orient2Quat(zero, &q);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_FLOAT_EQ(q.w, cosf(0.5f));

  // A w just above 1 (an unnormalised slerp result) must not give a NaN angle.
  GL_QUAT over = {1.0000002f, 0.0f, 0.0f, 1e-4f};
  Quat2Orient(&over, r);
  EXPECT_FALSE(std::isnan(r[3]));
  EXPECT_EQ(r[3], 0.0f);

  // Round trip of a general orientation.
  float a[4] = {1, 2, 3, 0.7f};
  Orient2Quat(a, &q);
  Quat2Orient(&q, r);
  float len = sqrtf(14.0f);
  EXPECT_NEAR(r[0], 1 / len, 1e-5);
  EXPECT_NEAR(r[1], 2 / len, 1e-5);
  EXPECT_NEAR(r[2], 3 / len, 1e-5);
  EXPECT_NEAR(r[3], 0.7f, 1e-5);
}

TEST(Orientation, CorrectPositionAppliesTheRows) {
  const float m[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  double x, y, z;
  correctPosition(1, 10, 100, m, &x, &y, &z);
  EXPECT_DOUBLE_EQ(x, 1 + 20 + 300 + 4);
  EXPECT_DOUBLE_EQ(y, 5 + 60 + 700 + 8);
  EXPECT_DOUBLE_EQ(z, 9 + 100 + 1100 + 12);
}

TEST(Lock, ExcludesAForkedChildAndIsReentrant) {
  CritSection cs{-1, ""};
  ASSERT_EQ(InitCritSection(&cs), 0);
  ASSERT_TRUE(FileExists(cs.LockFileName));
  EnterCritSection(&cs);
  EnterCritSection(&cs);  // again in the same process: does not block
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    EnterCritSection(&cs);  // waits for the parent
    char c = 'x';
    ssize_t n = write(ready[1], &c, 1);
    LeaveCritSection(&cs);
    _exit(n == 1 ? 0 : 1);
  }
  struct pollfd p = {ready[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0) << "the child took the lock the parent holds";
  LeaveCritSection(&cs);
  EXPECT_EQ(poll(&p, 1, 5000), 1) << "the child never got the lock";
  int status;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string name = cs.LockFileName;
  DeleteCritSection(&cs);
  EXPECT_FALSE(FileExists(name));
  EXPECT_EQ(cs.LockFileFD, -1);
  // Operations on a deleted lock do nothing.
  EnterCritSection(&cs);
  LeaveCritSection(&cs);
  close(ready[0]);
  close(ready[1]);
}

TEST(Lock, InstanceIsRefusedWithoutALock) {
  StartPlugin();
  int status = InChild([] {
    // With no descriptor left, the lock file cannot be created.
    struct rlimit rl = {0, 0};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = 0;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 9;
    size_t blocks = MapBlockCount();
    NPP_t npp;
    NPError e = NewInstance(&npp, "application/x-quelmar");
    if (e != NPERR_GENERIC_ERROR) return 2;
    if (npp.pdata != nullptr) return 3;
    if (qelGlobal.instances != 0) return 4;
    if (MapBlockCount() != blocks) return 5;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(Measure, ConcurrentAppendsLoseAndDuplicateNothing) {
  auto* r = static_cast<PluginInstance*>(MapAlloc(sizeof(PluginInstance), -1));
  ASSERT_NE(r, nullptr);
  const int kChildren = 4, kEach = 1500;
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; c++) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kEach; i++) AddMeasure(r, MD_DATA_INPUT, c * 100000 + i);
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (int i = 0; i < kEach; i++) AddMeasure(r, MD_REDRAW, 900000 + i);
  for (pid_t p : pids) waitpid(p, nullptr, 0);
  const int total = (kChildren + 1) * kEach;
  ASSERT_EQ(r->measureSamples, total);
  std::set<int> seen;
  for (int i = 0; i < total; i++) {
    EXPECT_TRUE(seen.insert(r->measureList[i].prop).second) << "duplicate " << i;
    EXPECT_NE(r->measureList[i].t.tv_sec, 0);
  }
  EXPECT_EQ(int(seen.size()), total);

  // The log holds 10,000 entries; the 10,001st is dropped.
  for (int i = total; i < MD_MAX_SAMPLES + 5; i++) AddMeasure(r, MD_PAINT_END, i);
  EXPECT_EQ(r->measureSamples, MD_MAX_SAMPLES);
  EXPECT_EQ(r->measureList[MD_MAX_SAMPLES - 1].prop, MD_MAX_SAMPLES - 1);
  // After a reset the next event is entry 0.
  r->measureSamples = 0;
  AddMeasure(r, MD_UPDATE, 42);
  EXPECT_EQ(r->measureSamples, 1);
  EXPECT_EQ(r->measureList[0].event, MD_UPDATE);
  EXPECT_EQ(r->measureList[0].prop, 42);
  MapFree(r, sizeof *r, -1);
}

TEST(Measure, EventNames) {
  EXPECT_STREQ(MeasureEventName(MD_NEW), "New");
  EXPECT_STREQ(MeasureEventName(MD_CHECKFRAMEEND), "CheckFrameEnd");
  EXPECT_STREQ(MeasureEventName(MD_SV_PLAY), "Play");
  EXPECT_STREQ(MeasureEventName(MD_LAST), "");
  EXPECT_STREQ(MeasureEventName(-3), "");
  EXPECT_STREQ(MeasureEventName(1000), "");
}

TEST(Tools, CloneToolCopiesOneFileIntoSeveralSlots) {
  WriteConfig("maxTool: 20\n");
  WriteFile(TestDir() + "/qeltool15.qel", "label geometry");
  StartPlugin();
  NPP_t npp;
  ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
  PluginInstance* r = Record(&npp);
  ASSERT_NE(r->tool[15].start, nullptr);
  CloneTool(&r->Inline, 8, 16);
  for (int i = 16; i < 20; i++) {
    ASSERT_NE(r->tool[i].start, nullptr) << i;
    EXPECT_EQ(std::string(r->tool[i].start, r->tool[i].size), "label geometry");
    EXPECT_NE(r->tool[i].start, r->tool[15].start);
  }
  EXPECT_EQ(r->tool[20].start, nullptr);  // beyond maxTool
  // A repeated call replaces the earlier copies instead of leaking them.
  size_t blocks = MapBlockCount();
  CloneTool(&r->Inline, 8, 16);
  EXPECT_EQ(MapBlockCount(), blocks);
  NPP_Destroy(&npp, nullptr);
}

// Texts around the size of the formatter's first buffer, and far beyond it, come out whole;
// appending keeps what was there.
TEST(Text, StringPrintfTakesWhateverLengthTheTextHas) {
  for (size_t n : {size_t(0), size_t(1), size_t(510), size_t(511), size_t(512), size_t(513),
                   size_t(100000)}) {
    SCOPED_TRACE(n);
    const std::string body(n, 'x');
    EXPECT_EQ(StringPrintf("<%s>%d", body.c_str(), 42), "<" + body + ">42");
    std::string out = "head:";
    StringAppendf(out, "%s|%s", body.c_str(), "tail");
    EXPECT_EQ(out, "head:" + body + "|tail");
  }
}
