// Fixtures of the streaming tests: a streaming-script instance made through the plug-in's
// entry points, and qnpserver child processes, each on a loopback address of its own.
#ifndef QEL_STREAMTEST_H
#define QEL_STREAMTEST_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "npapi.h"

struct PluginInstance;

// A live "application/x-quelmars" instance; destroyed (with its session) at scope end.
class StreamInstance {
 public:
  StreamInstance();
  ~StreamInstance();
  StreamInstance(const StreamInstance&) = delete;
  StreamInstance& operator=(const StreamInstance&) = delete;
  PluginInstance* operator->() const { return This; }
  PluginInstance* get() const { return This; }
  // Runs the script parser over exactly the bytes of text; returns its result and puts
  // its message into *message.
  int Parse(const std::string& text, std::string* message = nullptr);

 private:
  NPP_t npp_;
  PluginInstance* This = nullptr;
};

// A qnpserver process listening on a loopback address of its own (see LoopbackAddress).
class Server {
 public:
  // Starts the server with the given extra arguments; the address is free for this test.
  explicit Server(const std::vector<std::string>& args, int port = 1876);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  bool ok() const { return pid_ > 0; }
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  // The request lines the server received (--transcript), one element per line.
  std::vector<std::string> Transcript() const;
  // Ends the server now (SIGKILL) and reaps it.
  void Kill();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::string transcript_;
  int port_;
};

// A loopback address whose control port is held bound but not listening: a session that
// connects there is refused, and no server can start there meanwhile.
class HeldAddress {
 public:
  explicit HeldAddress(int port = 1876);
  ~HeldAddress();
  HeldAddress(const HeldAddress&) = delete;
  HeldAddress& operator=(const HeldAddress&) = delete;
  bool ok() const { return fd_ >= 0; }
  const std::string& address() const { return address_; }

 private:
  int fd_ = -1;
  std::string address_;
};

// A script of n streams at the server's address, with per-stream extra lines.
std::string ScriptFor(const Server& server, int streams, const std::string& perStream = "");
std::string ScriptFor(const std::string& address, int streams, const std::string& perStream = "");

// Path of a built program.
std::string BuiltProgram(const std::string& name);

#endif
