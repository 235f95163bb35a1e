/*
 * Each start attempt forks a child whose standard output is a pipe, and the parent reads one line
 * from that pipe to learn whether the address worked. A child that fails is killed and reaped
 * before the next address is tried, up to 30 of them. The caller then holds the running process
 * until it hands it to StopQnpserver.
 */
#include "qnpserverproc.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

std::string LoopbackAddress(int n) {
  // Process id 4660 (0x1234) with n = 0 gives 127.19.52.2.
  unsigned pid = unsigned(getpid());
  return "127." + std::to_string(1 + (pid >> 8) % 254) + "." + std::to_string(pid & 0xFF) + "." +
         std::to_string(2 + unsigned(n) % 250);
}

QnpserverProcess StartQnpserver(const std::string& program, int start, int port,
                                const std::vector<std::string>& args) {
  QnpserverProcess result;
  for (int k = 0; k < 30; k++) {
    std::string address = LoopbackAddress(start + k);
    int out[2];
    if (pipe(out) != 0) break;
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<std::string> argv = {program, "--address", address, "--port", std::to_string(port)};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> a;
      for (std::string& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
    // With the parent's write end still open, a child that dies would bring no end of file, just
    // the 5 second timeout.
    close(out[1]);
    std::string line;
    struct pollfd pfd = {out[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.find("listening") != std::string::npos) {
      result.pid = pid;
      result.address = address;
      break;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return result;
}

void StopQnpserver(QnpserverProcess& p) {
  if (p.pid <= 0) return;
  kill(p.pid, SIGKILL);
  waitpid(p.pid, nullptr, 0);
  p.pid = -1;
}
