// Main of every test program. Each test runs in its own process (CTest starts one per test),
// in a fresh empty working directory that is also HOME, with HOSTNAME and MOZILLA_HOME
// unset, because the plug-in reads and writes its configuration there. Tests on the private
// X server find its display in the file named by QEL_XVFB_FILE.
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testutil.h"

namespace {
std::string gDir;
pid_t gMainPid;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void RemoveDir() {
  // Forked children that exit normally must not remove the directory of their parent.
  if (getpid() != gMainPid || gDir.empty()) return;
  if (getenv("QEL_KEEP_TEST_DIR")) return;
  nftw(gDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}
}  // namespace

const std::string& TestDir() { return gDir; }

int main(int argc, char** argv) {
  gMainPid = getpid();
  char tmpl[] = "/tmp/qeltest.XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("mkdtemp");
    return 1;
  }
  gDir = tmpl;
  atexit(RemoveDir);
  if (chdir(gDir.c_str()) != 0) return 1;
  setenv("HOME", gDir.c_str(), 1);
  unsetenv("HOSTNAME");
  unsetenv("MOZILLA_HOME");
  if (const char* f = getenv("QEL_XVFB_FILE")) {
    std::ifstream in(f);
    std::string display;
    if (in >> display) setenv("DISPLAY", display.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
