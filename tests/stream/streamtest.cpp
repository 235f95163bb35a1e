#include <gtest/gtest.h>  // before the X headers, which define None

#include "streamtest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "../core/coretest.h"
#include "connection.h"
#include "npdraw.h"
#include "testutil.h"

StreamInstance::StreamInstance() {
  static bool started = false;
  if (!started) {
    StartPlugin();
    started = true;
  }
  NewInstance(&npp_, "application/x-quelmars");
  This = Record(&npp_);
}

StreamInstance::~StreamInstance() {
  if (This) NPP_Destroy(&npp_, nullptr);
}

int StreamInstance::Parse(const std::string& text, std::string* message) {
  // An exactly sized copy: a parser that reads past the text is caught by ASan.
  std::vector<char> copy(text.begin(), text.end());
  char error[512];
  memset(error, 'Z', sizeof error);
  int r = GetConParameter(This, copy.data(), int(copy.size()), error);
  if (message) *message = std::string(error, strnlen(error, sizeof error));
  return r;
}

std::string BuiltProgram(const std::string& name) { return std::string(QEL_BUILD_DIR) + "/bin/" + name; }

namespace {
// Start of this test's address range, from its name, so parallel tests rarely meet.
int StartNumber() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "x";
  return int(std::hash<std::string>()(name) % 200) + 20;
}
}  // namespace

Server::Server(const std::vector<std::string>& args, int port) : port_(port) {
  static int serial = 0;
  transcript_ = TestDir() + "/transcript" + std::to_string(serial++) + ".txt";
  int start = StartNumber();
  for (int k = 0; k < 30 && pid_ < 0; k++) {
    std::string address = "127.0.0." + std::to_string(2 + (start + k) % 250);
    int out[2];
    if (pipe(out) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<std::string> argv = {BuiltProgram("qnpserver"), "--address", address,
                                       "--port", std::to_string(port), "--transcript",
                                       transcript_, "--lifetime", "300"};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    struct pollfd pfd = {out[0], POLLIN, 0};
    while (poll(&pfd, 1, 5000) > 0) {
      char c;
      if (read(out[0], &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    close(out[0]);
    if (line.find("listening") != std::string::npos) {
      pid_ = pid;
      address_ = address;
    } else {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

Server::~Server() { Kill(); }

void Server::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<std::string> Server::Transcript() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(transcript_));
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

std::string ScriptFor(const Server& server, int streams, const std::string& perStream) {
  std::string s = "SCENES=" + std::to_string(streams) + "\nMED=TCP\n";
  for (int i = 0; i < streams; i++)
    s += "ADR=rtsp://" + server.address() + "/run" + std::to_string(i) + "\n" + perStream +
         "SCENEEND\n";
  return s;
}
