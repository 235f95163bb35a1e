#include <gtest/gtest.h>  // before the X headers, which define None

#include "streamtest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "../core/coretest.h"
#include "connection.h"
#include "npdraw.h"
#include "qnpserverproc.h"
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
// Start of this test's address range, from its name and process, so that tests running at
// the same time (also those of other build directories) rarely meet.
int StartNumber() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "x";
  return int((std::hash<std::string>()(name) + size_t(getpid()) * 7919) % 200) + 20;
}
}  // namespace

Server::Server(const std::vector<std::string>& args, int port) : port_(port) {
  static int serial = 0;
  transcript_ = TestDir() + "/transcript" + std::to_string(serial++) + ".txt";
  std::vector<std::string> all = {"--transcript", transcript_, "--lifetime", "300"};
  all.insert(all.end(), args.begin(), args.end());
  QnpserverProcess p = StartQnpserver(BuiltProgram("qnpserver"), StartNumber(), port, all);
  pid_ = p.pid;
  address_ = p.address;
}

Server::~Server() { Kill(); }

void Server::Kill() {
  QnpserverProcess p{pid_, address_};
  StopQnpserver(p);
  pid_ = -1;
}

std::vector<std::string> Server::Transcript() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(transcript_));
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

HeldAddress::HeldAddress(int port) {
  // Without SO_REUSEADDR: the bind fails where anything, even a closed connection's
  // TIME_WAIT, still uses the address and port, and blocks every other bind there.
  for (int k = 0; k < 50 && fd_ < 0; k++) {
    std::string address = LoopbackAddress(StartNumber() + 100 + k);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1 &&
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      fd_ = fd;
      address_ = address;
    } else {
      close(fd);
    }
  }
}

HeldAddress::~HeldAddress() {
  if (fd_ >= 0) close(fd_);
}

std::string ScriptFor(const std::string& address, int streams, const std::string& perStream) {
  std::string s = "SCENES=" + std::to_string(streams) + "\nMED=TCP\n";
  for (int i = 0; i < streams; i++)
    s += "ADR=rtsp://" + address + "/run" + std::to_string(i) + "\n" + perStream + "SCENEEND\n";
  return s;
}

std::string ScriptFor(const Server& server, int streams, const std::string& perStream) {
  return ScriptFor(server.address(), streams, perStream);
}
