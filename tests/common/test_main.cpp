// Main of every test program. Each test starts as if in a fresh process, whether CTest runs
// it alone or the whole program runs in one process: in a fresh empty working directory that
// is also HOME, with HOSTNAME and MOZILLA_HOME unset and the configuration record at its
// defaults, because the plug-in reads and writes its configuration there. The configuration
// search's system directory is one inside the test's directory, so nothing outside it is
// read. Tests on the private X server find its display in the file named by QEL_XVFB_FILE.
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "npqelconf.h"
#include "testutil.h"

namespace {
std::string gRoot;        // the program's directory; every test's directory lies inside
std::string gDir;         // the current test's directory
std::string gSystemDir;   // the configuration's system directory for the current test
pid_t gMainPid;
int gTests = 0;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void RemoveDir() {
  // Forked children that exit normally must not remove the directory of their parent.
  if (getpid() != gMainPid || gRoot.empty()) return;
  if (getenv("QEL_KEEP_TEST_DIR")) return;
  nftw(gRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Makes and enters the directory of the next test and gives it the state of a fresh process.
// The directory is named by the test's number only: paths inside it go into fields of
// limited length (a monitor-switch command holds 79 characters).
bool EnterFreshDirectory() {
  std::string dir = gRoot + "/" + std::to_string(++gTests);
  if (mkdir(dir.c_str(), 0700) != 0 || chdir(dir.c_str()) != 0) {
    perror(dir.c_str());
    return false;
  }
  gDir = dir;
  gSystemDir = dir + "/system";
  setenv("HOME", gDir.c_str(), 1);
  unsetenv("HOSTNAME");
  unsetenv("MOZILLA_HOME");
  SetQelConfigSystemDir(gSystemDir.c_str());
  SetQelConfigDefaults();
  return true;
}

class FreshDirectory : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (!EnterFreshDirectory()) abort();
  }
};
}  // namespace

const std::string& TestDir() { return gDir; }

bool FirstTestInProcess() {
  // Directory 1 is the one of the program's start, 2 that of its first test.
  if (gTests <= 2) return true;
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
  std::string out = gDir + "/alone.out";
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    FILE* f = freopen(out.c_str(), "w", stdout);
    if (f) dup2(fileno(f), 2);
    execl("/proc/self/exe", "alone", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run alone:\n" << text;
  EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << "run alone:\n" << text;
  return false;
}
const std::string& TestConfigSystemDir() { return gSystemDir; }

int main(int argc, char** argv) {
  gMainPid = getpid();
  char tmpl[] = "/tmp/qeltest.XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("mkdtemp");
    return 1;
  }
  gRoot = tmpl;
  atexit(RemoveDir);
  // Code that runs before the first test (static set-up) has a directory too.
  if (!EnterFreshDirectory()) return 1;
  if (const char* f = getenv("QEL_XVFB_FILE")) {
    std::ifstream in(f);
    std::string display;
    if (in >> display) setenv("DISPLAY", display.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDirectory);
  return RUN_ALL_TESTS();
}
