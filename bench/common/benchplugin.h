// Starts the plug-in through its exported entry point, as a browser does, for benchmarks
// that create instances (once per process), and gives such a benchmark the empty working
// directory the plug-in reads and writes its configuration in.
#ifndef QEL_BENCHPLUGIN_H
#define QEL_BENCHPLUGIN_H

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "npupp.h"

inline void StartPluginForBench() {
  static bool started = false;
  if (started) return;
  started = true;
  static NPNetscapeFuncs browser;
  memset(&browser, 0, sizeof browser);
  browser.size = sizeof browser;
  browser.version = 19;
  browser.status = [](NPP, const char*) {};
  browser.uagent = [](NPP) -> const char* { return "bench"; };
  static NPPluginFuncs funcs;
  memset(&funcs, 0, sizeof funcs);
  funcs.size = sizeof funcs;
  NP_Initialize(&browser, &funcs);
}

// A fresh empty directory made the working directory and HOME for the lifetime of the
// object, with HOSTNAME and MOZILLA_HOME unset, so that no user's configuration is read
// or written; it is removed afterwards.
class BenchWorkDir {
 public:
  BenchWorkDir() {
    char dir[] = "/tmp/qelbench.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return;
    dir_ = dir;
    setenv("HOME", dir, 1);
    unsetenv("HOSTNAME");
    unsetenv("MOZILLA_HOME");
  }
  ~BenchWorkDir() {
    if (dir_.empty()) return;
    if (chdir("/") != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BenchWorkDir(const BenchWorkDir&) = delete;
  BenchWorkDir& operator=(const BenchWorkDir&) = delete;
  bool ok() const { return !dir_.empty(); }

 private:
  std::string dir_;
};

#endif
