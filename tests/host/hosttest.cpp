/*
 * Runs nphost as a child process and lets a test watch it from outside. The child's output goes to
 * files in the test directory and the plug-in calls to a log there, which the waiting functions
 * read again and again until a condition holds or time runs out. StartNphost must be followed by
 * FinishNphost, which reaps the child and collects its output. A small HTTP server on the loopback
 * address supplies documents, complete or broken off, and the X functions find the child's windows
 * and close them.
 */
#include "hosttest.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "testutil.h"

namespace {

// The monotonic clock keeps deadlines right when the system time is changed.
long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Start time of each child, from which FinishNphost works out the running time.
std::map<pid_t, long> gStarted;

}  // namespace

std::string NphostPath() { return QEL_BUILD_DIR "/bin/nphost"; }
std::string LogPath() { return TestDir() + "/calls.log"; }

// Adds the test plug-in unless the arguments name one, either as "--plugin" with a separate value
// or as "--plugin=".
pid_t StartNphost(const std::vector<std::string>& args) {
  std::vector<std::string> all = {NphostPath()};
  bool hasPlugin = false;
  for (const std::string& a : args) hasPlugin |= a == "--plugin" || a.rfind("--plugin=", 0) == 0;
  if (!hasPlugin) {
    all.push_back("--plugin");
    all.push_back(NPHOST_TESTPLUGIN);
  }
  all.insert(all.end(), args.begin(), args.end());
  std::string out = TestDir() + "/nphost.out", err = TestDir() + "/nphost.err";
  pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the test's own environment stays as it is.
    setenv("NPHOST_TEST_LOG", LogPath().c_str(), 1);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit leaves without running the exit handlers copied from the
    // test process.
    _exit(127);
  }
  gStarted[pid] = NowMs();
  return pid;
}

// The timeout counts from this call, but the reported time from the start of the child.
RunResult FinishNphost(pid_t pid, int timeoutMs) {
  RunResult r;
  long start = gStarted.count(pid) ? gStarted[pid] : NowMs();
  long deadline = NowMs() + timeoutMs;
  int status = 0;
  while (true) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (NowMs() > deadline) {
      // The second waitpid blocks until the killed child is reaped. Its status then becomes 128 +
      // 9 = 137.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  r.ms = NowMs() - start;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(TestDir() + "/nphost.out");
  r.err = ReadFile(TestDir() + "/nphost.err");
  return r;
}

RunResult RunNphost(const std::vector<std::string>& args, int timeoutMs) {
  return FinishNphost(StartNphost(args), timeoutMs);
}

// Reads the whole log anew on each call: one line per plug-in call, fields separated by tabs.
// Empty fields are kept, and every entry has at least one field, so c[0] can be read without a
// check.
std::vector<Call> Calls() {
  std::vector<Call> calls;
  std::istringstream in(ReadFile(LogPath()));
  for (std::string line; std::getline(in, line);) {
    Call c;
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      c.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    calls.push_back(c);
  }
  return calls;
}

std::vector<Call> CallsNamed(const std::string& name, const std::string& instance) {
  std::vector<Call> out;
  for (Call& c : Calls())
    if (c[0] == name && (instance.empty() || (c.size() > 1 && c[1] == instance))) out.push_back(c);
  return out;
}

// Compares just the leading fields, so extra ones in the log do not matter. Passing the previous
// result plus one as start checks the order of calls.
int FindCall(const std::vector<Call>& calls, const std::vector<std::string>& fields, int start) {
  for (int i = start; i < int(calls.size()); i++) {
    bool match = calls[i].size() >= fields.size();
    for (size_t k = 0; match && k < fields.size(); k++) match = calls[i][k] == fields[k];
    if (match) return i;
  }
  return -1;
}

bool WaitForCalls(const std::function<bool(const std::vector<Call>&)>& pred, int timeoutMs) {
  long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    if (pred(Calls())) return true;
    usleep(20000);
  }
  // One last look, for a call logged during the final sleep.
  return pred(Calls());
}

bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& pred,
                 int timeoutMs) {
  long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    if (pred(ReadFile(path))) return true;
    usleep(20000);
  }
  return pred(ReadFile(path));
}

// ---- HTTP ----

HttpServer::HttpServer() {
  // Applies to the whole process: a client that hangs up must not end the test.
  signal(SIGPIPE, SIG_IGN);
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, so the system picks a free one, and getsockname reads it
  // back for Url.
  bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listen_, 16);
  socklen_t len = sizeof a;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      // The short poll lets the thread notice stop_ within about 50 ms.
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> l(mu_);
      open_.push_back(fd);
      threads_.emplace_back([this, fd] { Serve(fd); });
    }
  });
}

// The order matters: once the acceptor is joined no thread is added to the list, and the sockets
// are closed when no thread uses them any more.
HttpServer::~HttpServer() {
  stop_ = true;
  acceptor_.join();
  for (std::thread& t : threads_) t.join();
  for (int fd : open_) close(fd);
  close(listen_);
}

void HttpServer::Route(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> l(mu_);
  routes_[path] = std::move(reply);
}

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::Serve(int fd) {
  std::string request;
  char buf[4096];
  long deadline = NowMs() + 10000;
  while (request.find("\r\n\r\n") == std::string::npos && NowMs() < deadline && !stop_) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    request.append(buf, size_t(n));
  }
  std::string path;
  {
    std::istringstream in(request);
    std::string method;
    in >> method >> path;
  }
  Reply r;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = routes_.find(path);
    if (it == routes_.end()) {
      r.status = 404;
      r.contentType = "text/html";
      r.body = "<html><body>no such path</body></html>";
    } else {
      // Copied under the lock, so a long or stalled reply does not hold up Route or other
      // requests.
      r = it->second;
    }
  }
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
  if (!r.contentType.empty()) head += "Content-Type: " + r.contentType + "\r\n";
  // Always the full length, even when less is sent: with a body of 1000 bytes and stallAfter 100
  // the client is told 1000 and gets 100.
  head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
  std::string out = head + (r.stallAfter >= 0 ? r.body.substr(0, size_t(r.stallAfter)) : r.body);
  send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  if (r.stallAfter >= 0 && !r.cut) {
    while (!stop_) usleep(20000);  // keeps the connection open without sending more
  } else {
    // Ends the stream for the client, early if cut is set. The destructor closes the socket.
    shutdown(fd, SHUT_WR);
  }
}

// ---- X ----

Display* TestDisplay() {
  // One connection is shared by all callers. The handler replaces Xlib's default one, which would
  // exit the test when a window vanishes between two requests.
  static Display* d = [] {
    // Windows of other clients come and go while they are looked at.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(nullptr);
  }();
  return d;
}

// Matches the title or the resource name, and leaves out windows that are not yet, or no longer,
// viewable.
std::vector<Window> TopLevels(Display* d, const std::string& name, bool byTitle) {
  std::vector<Window> out;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
  for (unsigned i = 0; i < n; i++) {
    XClassHint hint{};
    if (XGetClassHint(d, children[i], &hint)) {
      XWindowAttributes wa;
      bool named =
          byTitle ? WindowTitle(d, children[i]) == name : hint.res_name && name == hint.res_name;
      if (named && XGetWindowAttributes(d, children[i], &wa) && wa.map_state == IsViewable)
        out.push_back(children[i]);
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  XFree(children);
  return out;
}

std::string WindowTitle(Display* d, Window w) {
  char* name = nullptr;
  std::string s;
  if (XFetchName(d, w, &name) && name) s = name;
  XFree(name);
  return s;
}

Window WaitForTopLevel(Display* d, const std::string& name, bool byTitle, int timeoutMs) {
  long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    std::vector<Window> w = TopLevels(d, name, byTitle);
    if (!w.empty()) return w[0];
    usleep(20000);
  }
  return 0;
}

// Sends what a window manager sends for its close button, so the program can shut down by itself.
// With an empty event mask the message goes to the client that created the window.
void CloseByWindowManager(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  // XSendEvent just queues the request; without the flush it could stay in the buffer.
  XFlush(d);
}

// Like WaitForTopLevel, but matches the beginning of the title, for titles whose end varies.
Window WaitForTitle(Display* d, const std::string& prefix, int timeoutMs) {
  for (int i = 0; i < timeoutMs / 20; i++) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
      for (unsigned k = 0; k < n && !found; k++) {
        XWindowAttributes wa;
        if (WindowTitle(d, kids[k]).rfind(prefix, 0) == 0 &&
            XGetWindowAttributes(d, kids[k], &wa) && wa.map_state == IsViewable)
          found = kids[k];
      }
      if (kids) XFree(kids);
    }
    if (found) return found;
    usleep(20000);
  }
  return 0;
}
