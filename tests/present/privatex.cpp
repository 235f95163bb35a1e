/*
 * Starts one Xvfb for the process, learns its display number through a pipe and exports it as
 * DISPLAY once a client can connect. PrivateDisplay keeps the result in a local static, so a
 * failed start stays the empty string and is not tried again. An exit handler stops the server.
 */
#include "privatex.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include <X11/Xlib.h>

namespace {

pid_t gServer = 0;
pid_t gOwner = 0;

void StopServer() {
  // Forked children that exit normally leave the server to the process that started it.
  if (!gServer || getpid() != gOwner) return;
  kill(gServer, SIGTERM);
  waitpid(gServer, nullptr, 0);
  gServer = 0;
}

long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string Start() {
  int fds[2];
  if (pipe(fds) != 0) return "";
  // With -displayfd the server picks a free display and writes its number to this descriptor,
  // which stays open across exec.
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1])};
  for (int s = 0; s < kScreens; s++) {
    args.push_back("-screen");
    args.push_back(std::to_string(s));
    args.push_back(std::to_string(kScreenWidth[s]) + "x" + std::to_string(kScreenHeight[s]) +
                   "x24");
  }
  for (const char* a : {"-nolisten", "tcp", "-noreset", "+extension", "GLX"}) args.push_back(a);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // The server ends with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; the changed parent
    // id reveals that.
    if (getppid() != parent) _exit(1);
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // While the parent held a write end, read would never report end of file when the server fails
  // to start.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return "";
  }
  gServer = pid;
  gOwner = getpid();
  atexit(StopServer);
  std::string number;
  long deadline = NowMs() + 20000;
  for (char c; NowMs() < deadline;) {
    struct pollfd p = {fds[0], POLLIN, 0};
    // Waiting in slices of 200 ms lets the loop check the deadline even when the server stays
    // silent.
    if (poll(&p, 1, 200) != 1) continue;
    ssize_t n = read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return "";
  std::string name = ":" + number;
  // The server answers once the number is written; wait until a client gets in.
  while (NowMs() < deadline) {
    if (Display* d = XOpenDisplay(name.c_str())) {
      XCloseDisplay(d);
      setenv("DISPLAY", name.c_str(), 1);
      return name;
    }
    usleep(20000);
  }
  return "";
}

}  // namespace

const std::string& PrivateDisplay() {
  static const std::string name = Start();
  return name;
}

std::string PrivateScreen(int screen) { return PrivateDisplay() + "." + std::to_string(screen); }
