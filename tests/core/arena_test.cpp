// The shared arena behind MapAlloc: zero-filled blocks shared with children forked at any
// time, growth in place, moves that stay inside the arena, and failures that keep data.
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "coretest.h"
#include "npdraw.h"
#include "testutil.h"
#include "tools.h"

namespace {
bool AllZero(const char* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

// A record that parent and child both reach through a block made before the fork.
struct Shared {
  char* block;
  size_t size;
  int childSaw;
};

void WaitByte(int fd) {
  char c;
  ASSERT_EQ(read(fd, &c, 1), 1);
}
void SendByte(int fd) {
  char c = 1;
  ASSERT_EQ(write(fd, &c, 1), 1);
}

bool RunningUnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}
}  // namespace

TEST(Arena, BlocksAreZeroedAndDistinct) {
  char* a = static_cast<char*>(MapAlloc(1000, 0));
  char* b = static_cast<char*>(MapAlloc(3 << 20, 0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(AllZero(a, 1000));
  EXPECT_TRUE(AllZero(b, 3 << 20));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4096, 0u);
  EXPECT_TRUE(a + 1000 <= b || b + (3 << 20) <= a);
  memset(a, 0x55, 1000);
  MapFree(a, 1000, 0);
  // The range of a freed block reads as zero when it is handed out again.
  char* c = static_cast<char*>(MapAlloc(1000, 0));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(AllZero(c, 1000));
  MapFree(c, 1000, 0);
  MapFree(b, 3 << 20, 0);
  MapFree(nullptr, 10, 0);  // ignored
  int local;
  MapFree(&local, sizeof local, 0);  // not an arena block: ignored
}

TEST(Arena, GrowthInPlaceDoesNotMoveOrCopy) {
  size_t size = 1 << 20;
  char* p = static_cast<char*>(MapAlloc(size, 0));
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < size; i++) p[i] = char(i * 7);
  char* first = p;
  for (int step = 0; step < 8; step++) {  // 1 MiB up to 256 MiB
    size_t next = size * 2;
    char* q = static_cast<char*>(MapRealloc(p, size, next, 0));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q, first) << "moved at step " << step;
    EXPECT_GE(MapBlockCapacity(q), next);
    EXPECT_TRUE(AllZero(q + size, 4096)) << "new room is zero";
    p = q;
    size = next;
  }
  for (size_t i = 0; i < (1 << 20); i++) ASSERT_EQ(p[i], char(i * 7)) << i;
  MapFree(p, size, 0);
}

TEST(Arena, MoveKeepsDataInsideTheArena) {
  // Two small blocks packed next to each other: the first cannot grow in place.
  char* a = static_cast<char*>(MapAlloc(4096, 0));
  char* b = static_cast<char*>(MapAlloc(4096, 0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b, a + 4096) << "small blocks are packed";
  strcpy(a, "keep me");
  char* c = static_cast<char*>(MapRealloc(a, 4096, 64 << 20, 0));
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_STREQ(c, "keep me");
  EXPECT_GT(MapBlockCapacity(c), 0u);
  EXPECT_EQ(MapBlockCapacity(a), 0u) << "the old block was released";
  MapFree(b, 4096, 0);
  MapFree(c, 64 << 20, 0);
}

TEST(Arena, FailuresKeepTheOldBlockAndSayWhy) {
  char* a = static_cast<char*>(MapAlloc(8192, 0));
  ASSERT_NE(a, nullptr);
  strcpy(a, "still here");
  testing::internal::CaptureStderr();
  void* q = MapRealloc(a, 8192, MapArenaSize() * 2, 0);
  void* big = MapAlloc(MapArenaSize(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(big, nullptr);
  EXPECT_STREQ(a, "still here");
  EXPECT_EQ(err, "Quelmar: mmap error (DoubleBuffer)\nQuelmar: mmap error (PluginInstance)\n");
  MapFree(a, 8192, 0);
}

TEST(Arena, ChildSeesBlocksMadeAndGrownAfterTheFork) {
  auto* rec = static_cast<Shared*>(MapAlloc(sizeof(Shared), -1));
  ASSERT_NE(rec, nullptr);
  char* grown = static_cast<char*>(MapAlloc(4096, 0));
  char* neighbour = static_cast<char*>(MapAlloc(4096, 0));  // forces the growth to move
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    char c;
    if (read(go[0], &c, 1) != 1) _exit(2);
    // The child reads what the parent made after the fork, through the shared record.
    rec->childSaw = rec->block && strcmp(rec->block, "made after fork") == 0 &&
                    rec->block[rec->size - 1] == 'Z';
    // The child grows a block too (as the stream reader does); the parent must see it.
    char* moved = static_cast<char*>(MapRealloc(rec->block, rec->size, rec->size * 8, 0));
    if (!moved) _exit(3);
    strcpy(moved + rec->size, "grown by child");
    rec->block = moved;
    rec->size *= 8;
    if (write(done[1], &c, 1) != 1) _exit(4);
    _exit(0);
  }
  char* block = static_cast<char*>(MapAlloc(1 << 20, 0));
  ASSERT_NE(block, nullptr);
  strcpy(block, "made after fork");
  block[(1 << 20) - 1] = 'Z';
  grown = static_cast<char*>(MapRealloc(grown, 4096, 1 << 20, 0));
  ASSERT_NE(grown, nullptr);
  rec->block = block;
  rec->size = 1 << 20;
  SendByte(go[1]);
  WaitByte(done[0]);
  int status;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(rec->childSaw, 1);
  EXPECT_STREQ(rec->block, "made after fork");
  EXPECT_STREQ(rec->block + (1 << 20), "grown by child");
  EXPECT_GT(MapBlockCapacity(rec->block), 0u) << "the parent's table knows the child's block";
  MapFree(rec->block, rec->size, 0);
  MapFree(grown, 1 << 20, 0);
  MapFree(neighbour, 4096, 0);
  MapFree(rec, sizeof *rec, -1);
}

namespace {

// The child that ThreeGiBLimit starts under the limit: instances and buffers of a few
// megabytes. It is registered only in that child, so a normal run neither lists nor skips
// it; its last step leaves a marker that the parent checks.
void AddressSpaceChildBody() {
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &rl), 0);
  ASSERT_LE(rl.rlim_cur, 3ull << 30);
  StartPlugin();
  EXPECT_GT(MapArenaSize(), 0u);
  EXPECT_LE(MapArenaSize(), rl.rlim_cur / 4);
  NPP_t npp[8];
  for (NPP_t& n : npp) {
    ASSERT_EQ(NewInstance(&n, "application/x-quelmar"), NPERR_NO_ERROR);
    SceneBuffer& b = Record(&n)->list[0];
    size_t size = 1 << 20;
    b.start = static_cast<char*>(MapAlloc(size, 0));
    ASSERT_NE(b.start, nullptr);
    for (int i = 0; i < 3; i++) {  // grow to 8 MiB
      b.start = static_cast<char*>(MapRealloc(b.start, size, size * 2, 0));
      ASSERT_NE(b.start, nullptr);
      size *= 2;
    }
    memset(b.start, 1, size);
    b.allocated = int(size);
  }
  for (NPP_t& n : npp) EXPECT_EQ(NPP_Destroy(&n, nullptr), NPERR_NO_ERROR);
  if (!::testing::Test::HasFailure()) {
    ASSERT_TRUE(WriteFile(getenv("QEL_AS_CHILD"), "done"));
  }
}

class AddressSpaceChild : public ::testing::Test {
 public:
  void TestBody() override { AddressSpaceChildBody(); }
};

const bool kChildRegistered = getenv("QEL_AS_CHILD") != nullptr &&
                              (::testing::RegisterTest("AddressSpaceChild", "Works", nullptr,
                                                       nullptr, __FILE__, __LINE__,
                                                       []() -> ::testing::Test* {
                                                         return new AddressSpaceChild;
                                                       }),
                               true);

}  // namespace

TEST(AddressSpace, ThreeGiBLimit) {
  if (RunningUnderAddressSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs more";
  const std::string marker = TestDir() + "/child-done", out = TestDir() + "/child.out";
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit rl = {3ull << 30, 3ull << 30};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(90);
    setenv("QEL_AS_CHILD", marker.c_str(), 1);
    if (!freopen(out.c_str(), "w", stdout)) _exit(92);
    execl("/proc/self/exe", "arena_child", "--gtest_filter=AddressSpaceChild.Works",
          static_cast<char*>(nullptr));
    _exit(91);
  }
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::string text = ReadFile(out);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  // The child ran its one test to the end.
  EXPECT_NE(text.find("[==========] 1 test from 1 test suite ran."), std::string::npos) << text;
  EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
  EXPECT_EQ(ReadFile(marker), "done") << text;
}
