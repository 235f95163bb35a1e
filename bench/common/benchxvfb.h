// A private X server for benchmarks that need one: started with tests/xvfb.sh into a fresh
// directory, its display put into DISPLAY, and stopped (the directory removed) at the end.
#ifndef QEL_BENCHXVFB_H
#define QEL_BENCHXVFB_H

#include <stdio.h>
#include <stdlib.h>

#include <string>

class BenchXvfb {
 public:
  // Starts the server unless a display is set and always is false; true when a display is
  // there afterwards. Benchmarks that synthesise input pass always = true, so that their
  // presses never reach the user's display.
  bool Start(bool always) {
    if (!always && getenv("DISPLAY")) return true;
    char dir[] = "/tmp/qelbench.XXXXXX";
    if (!mkdtemp(dir)) return false;
    dir_ = dir;
    std::string cmd = std::string(QEL_SOURCE_DIR "/tests/xvfb.sh start ") + dir_ + " >/dev/null";
    if (system(cmd.c_str()) != 0) return false;
    FILE* f = fopen((dir_ + "/display").c_str(), "r");
    char name[32] = {};
    bool ok = f && fscanf(f, "%31s", name) == 1;
    if (f) fclose(f);
    if (ok) setenv("DISPLAY", name, 1);
    return ok;
  }
  void Stop() {
    if (dir_.empty()) return;
    std::string cmd =
        std::string(QEL_SOURCE_DIR "/tests/xvfb.sh stop ") + dir_ + " && rm -rf " + dir_;
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not stop the private X server\n");
    dir_.clear();
  }

 private:
  std::string dir_;
};

#endif
