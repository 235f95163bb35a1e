// The command protocol of the graphics-pipe children without X: real children started by
// StartPipeChild over their socket pairs, each serving its commands with ServePipeCommands
// and a stub paint that counts; the browser side is CommandPipes and AwaitPipes as the
// frame loop calls them. What a child saw is counted in a block of the shared arena.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "coretest.h"
#include "npdraw.h"
#include "npxpresent.h"
#include "tools.h"

extern char** environ;

namespace {

// What the children report, one row per slot.
struct ChildReport {
  int paints;           // paint commands served
  int leaveAfter;       // the child ends after this many (0: never on its own)
  int endedNormally;    // its command loop returned and it ended itself
  int fds[16];          // its open descriptors at its start, -1 after the last
};

ChildReport* gReports = nullptr;

void Count(int& field) { std::atomic_ref<int>(field).fetch_add(1); }

void StubPaint(WNDPROP* slot) {
  ChildReport& r = gReports[slot->pipe];
  Count(r.paints);
  AnswerPipeCommand(slot);
  if (r.leaveAfter > 0 && std::atomic_ref<int>(r.paints).load() >= r.leaveAfter) _exit(0);
}

// The descriptors the child has open, listed before it does anything else.
void RecordDescriptors(ChildReport& r) {
  int n = 0;
  for (int fd = 0; fd < 1024 && n < 15; fd++)
    if (fcntl(fd, F_GETFD) != -1) r.fds[n++] = fd;
  r.fds[n] = -1;
}

void StubBody(WNDPROP* slot, char*) {
  ChildReport& r = gReports[slot->pipe];
  RecordDescriptors(r);
  ServePipeCommands(slot, StubPaint);
  std::atomic_ref<int>(r.endedNormally).store(1);
}

long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool Reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Bytes waiting on the browser's end of a channel right now.
int Waiting(int fd) {
  int n = 0;
  char c;
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 50) == 1 && recv(fd, &c, 1, MSG_DONTWAIT) == 1) n++;
  return n;
}

class PipeProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A write into a channel whose child is gone must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    StartPlugin();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    rec = Record(&npp);
    gReports = static_cast<ChildReport*>(MapAlloc(sizeof(ChildReport) * QEL_PIPE_SLOTS, 0));
    ASSERT_NE(gReports, nullptr);
  }
  void TearDown() override {
    if (rec) {
      EndPipes(rec, QEL_MAX_PIPES);
      NPP_Destroy(&npp, nullptr);
    }
    if (gReports) MapFree(gReports, sizeof(ChildReport) * QEL_PIPE_SLOTS, 0);
    gReports = nullptr;
  }

  // Fills slot k as a start does and starts a stub child in it.
  pid_t Start(int k, int leaveAfter = 0) {
    WNDPROP& slot = rec->multiPipe[k];
    slot = WNDPROP{};
    slot.This = rec;
    slot.forked = 1;
    slot.pipe = k;
    slot.wall = k - 1;
    slot.ipc[0] = slot.ipc[1] = -1;
    gReports[k] = ChildReport{};
    gReports[k].leaveAfter = leaveAfter;
    char name[] = ":0.0";
    pid_t pid = StartPipeChild(&slot, name, StubBody);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(slot.pid, pid);
    EXPECT_GE(slot.ipc[1], 0);
    return pid;
  }

  void Frame() {
    CommandPipes(rec);
    AwaitPipes(rec);
  }

  int Paints(int k) const { return std::atomic_ref<int>(gReports[k].paints).load(); }
  bool EndedNormally(int k) const {
    return std::atomic_ref<int>(gReports[k].endedNormally).load() != 0;
  }

  NPP_t npp{};
  PluginInstance* rec = nullptr;
};

}  // namespace

TEST_F(PipeProtocolTest, EveryPaintCommandGetsOneAnswerAndAChildThatLeavesIsFreed) {
  pid_t a = Start(1), b = Start(2), c = Start(3, 1);
  rec->pipeSlots = 3;
  for (int frame = 1; frame <= 3; frame++) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    long t0 = NowMs();
    Frame();
    EXPECT_LT(NowMs() - t0, 4000) << "nobody waits for an answer that does not come";
    EXPECT_EQ(Paints(1), frame);
    EXPECT_EQ(Paints(2), frame);
    EXPECT_EQ(rec->multiPipe[1].pid, a);
    EXPECT_EQ(rec->multiPipe[2].pid, b);
    // None left over: every answer was read, and no child waits for a command.
    EXPECT_EQ(Waiting(rec->multiPipe[1].ipc[1]), 0);
    EXPECT_EQ(Waiting(rec->multiPipe[2].ipc[1]), 0);
  }
  EXPECT_EQ(Paints(3), 1) << "the child that left was not commanded again";
  EXPECT_EQ(rec->multiPipe[3].pid, 0);
  EXPECT_EQ(rec->multiPipe[3].ipc[1], -1);
  EXPECT_EQ(rec->multiPipe[3].ipc[0], -1);
  EXPECT_TRUE(Reaped(c));

  EndPipes(rec, 3);
  for (int k : {1, 2}) {
    EXPECT_TRUE(EndedNormally(k)) << "slot " << k << " ended by its command, not killed";
    EXPECT_EQ(rec->multiPipe[k].pid, 0);
    EXPECT_EQ(rec->multiPipe[k].ipc[1], -1);
  }
  EXPECT_TRUE(Reaped(a));
  EXPECT_TRUE(Reaped(b));
}

TEST_F(PipeProtocolTest, OnlyTheSlotsOfTheLastStartAreCommanded) {
  Start(1);
  Start(2);
  pid_t beyond = Start(3);
  rec->pipeSlots = 2;  // the last start filled two slots
  Frame();
  Frame();
  EXPECT_EQ(Paints(1), 2);
  EXPECT_EQ(Paints(2), 2);
  EXPECT_EQ(Paints(3), 0);
  EXPECT_EQ(rec->multiPipe[3].pid, beyond);
}

TEST_F(PipeProtocolTest, AKilledChildRaisesNoSignalAndIsReapedWithinTheDeadline) {
  pid_t a = Start(1), b = Start(2);
  rec->pipeSlots = 2;
  Frame();
  ASSERT_EQ(kill(b, SIGKILL), 0);
  // Until the child is dead, without reaping it: the slot still names it.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, id_t(b), &info, WEXITED | WNOWAIT), 0);
  ASSERT_EQ(rec->multiPipe[2].pid, b);

  long t0 = NowMs();
  Frame();
  EXPECT_LT(NowMs() - t0, 4000) << "the end of its channel is seen at once";
  EXPECT_EQ(rec->multiPipe[2].pid, 0);
  EXPECT_EQ(rec->multiPipe[2].ipc[1], -1);
  EXPECT_TRUE(Reaped(b)) << "no zombie is left";
  EXPECT_EQ(Paints(1), 2);
  EXPECT_EQ(rec->multiPipe[1].pid, a);
  Frame();
  EXPECT_EQ(Paints(1), 3);
}

TEST_F(PipeProtocolTest, AChildKeepsOnlyItsOwnChannelAndEndsWhileLaterProcessesLive) {
  pid_t a = Start(1);
  pid_t b = Start(2);
  // A program the browser runs afterwards (a monitor switch) inherits no channel either.
  pid_t later = 0;
  char sleepArg0[] = "sleep", sleepArg1[] = "30";
  char* argv[] = {sleepArg0, sleepArg1, nullptr};
  ASSERT_EQ(posix_spawnp(&later, "sleep", nullptr, nullptr, argv, environ), 0);
  rec->pipeSlots = 2;
  Frame();
  ASSERT_EQ(Paints(1), 1);
  ASSERT_EQ(Paints(2), 1);

  for (int k : {1, 2}) {
    SCOPED_TRACE("slot " + std::to_string(k));
    std::vector<int> open;
    for (int i = 0; gReports[k].fds[i] >= 0; i++) open.push_back(gReports[k].fds[i]);
    EXPECT_EQ(open, (std::vector<int>{0, 1, 2, rec->multiPipe[k].ipc[0]}));
  }

  // Child b and the program hold nothing of a's channel: closing it ends a.
  EndPipeChild(rec->multiPipe[1]);
  EXPECT_TRUE(EndedNormally(1));
  EXPECT_TRUE(Reaped(a));
  EXPECT_EQ(rec->multiPipe[1].pid, 0);
  EXPECT_EQ(rec->multiPipe[2].pid, b);
  EXPECT_FALSE(EndedNormally(2));
  kill(later, SIGKILL);
  waitpid(later, nullptr, 0);
}
