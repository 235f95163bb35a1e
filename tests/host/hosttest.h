// Helpers of the nphost end-to-end tests: running nphost with the test plug-in, reading
// what the plug-in recorded, a small HTTP server on the loopback, and finding nphost's
// windows on the X server.
#ifndef NPHOST_HOSTTEST_H
#define NPHOST_HOSTTEST_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One recorded call: its fields as the test plug-in wrote them (the name first).
using Call = std::vector<std::string>;

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
  long ms = 0;  // how long it ran
};

// The path of nphost and of the test plug-ins.
std::string NphostPath();
std::string LogPath();

// Starts nphost in the test directory with the test plug-in (unless args name another
// with --plugin); its output goes to files that Finish reads.
pid_t StartNphost(const std::vector<std::string>& args);
RunResult FinishNphost(pid_t pid, int timeoutMs = 60000);
RunResult RunNphost(const std::vector<std::string>& args, int timeoutMs = 60000);

// The calls recorded so far, and those of one kind.
std::vector<Call> Calls();
std::vector<Call> CallsNamed(const std::string& name, const std::string& instance = "");
// Index of the first call matching all given leading fields, from start; -1 when none.
int FindCall(const std::vector<Call>& calls, const std::vector<std::string>& fields, int start = 0);
// Polls the record until pred holds or timeoutMs passed.
bool WaitForCalls(const std::function<bool(const std::vector<Call>&)>& pred, int timeoutMs = 20000);
// Polls a file (a status log, an output) until pred holds for its text or timeoutMs passed.
bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& pred,
                 int timeoutMs = 20000);

// A loopback HTTP server answering from a table of paths.
class HttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string contentType;  // "" sends no Content-Type
    std::string body;
    long stallAfter = -1;  // >= 0: send that many body bytes, then nothing more
    bool cut = false;      // with stallAfter: close the connection there
  };
  HttpServer();
  ~HttpServer();
  void Route(const std::string& path, Reply reply);
  int port() const { return port_; }
  std::string Url(const std::string& path) const;

 private:
  void Serve(int fd);
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::map<std::string, Reply> routes_;
  std::vector<std::thread> threads_;
  std::vector<int> open_;
  std::thread acceptor_;
};

// The private X server's display, opened for the test.
Display* TestDisplay();
// Viewable top-level windows whose WM_CLASS instance name is name, or, with
// byTitle, whose title is that text. Tests run side by side on one server: names and
// titles they look for are their own.
std::vector<Window> TopLevels(Display* d, const std::string& name, bool byTitle = false);
std::string WindowTitle(Display* d, Window w);
// Waits until such a top-level exists; 0 when none came.
Window WaitForTopLevel(Display* d, const std::string& name, bool byTitle = false,
                       int timeoutMs = 20000);
// Waits until a shown top-level window whose title begins with prefix exists; 0 when none
// came in time.
Window WaitForTitle(Display* d, const std::string& prefix, int timeoutMs = 20000);
// Asks a top-level window to close, as the window manager's close button does.
void CloseByWindowManager(Display* d, Window w);

#endif
