// Small helpers shared by the test programs.
#ifndef QEL_TESTUTIL_H
#define QEL_TESTUTIL_H

#include <string>
#include <vector>

// The test's own working directory (also HOME): a fresh one for every test, also when the
// whole program runs in one process.
const std::string& TestDir();
// The directory the configuration search tries last, inside the test's directory; it does
// not exist until a test makes it.
const std::string& TestConfigSystemDir();
// True when the current test is the first one this process runs. Otherwise the test runs
// again alone in a new process, its result is recorded for this one, and false is returned:
// a test of what a fresh process starts with returns then.
bool FirstTestInProcess();

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);
// Number of open file descriptors of this process.
int CountOpenFds();
// Lines of /proc/self/maps.
std::vector<std::string> ProcMaps();
// Files in a directory whose names begin with prefix.
std::vector<std::string> ListDir(const std::string& dir, const std::string& prefix);

// The pointer and the keyboard focus of the test X server are shared by every test that
// runs on it at the same time: a test that synthesises input holds this lock (a file beside
// the server's display file) while it runs.
class InputLock {
 public:
  InputLock();
  ~InputLock();
  InputLock(const InputLock&) = delete;
  InputLock& operator=(const InputLock&) = delete;

 private:
  int fd_ = -1;
};

// A loopback TCP port held bound but not listening, without SO_REUSEADDR: connects to it
// are refused, and no other socket can bind it while the descriptor stays open. *port 0
// takes any free port; the port is stored back. Returns the descriptor, -1 when the port
// cannot be bound (something else has it).
int HoldPort(int* port);
// Waits up to ms milliseconds until the accept queue of a listening socket is full (holds
// more connections than its length, so the kernel drops further handshakes).
bool WaitAcceptQueueFull(int listenFd, int ms);

// Reads a PNG file as 8-bit RGB rows from the top; false when it cannot be read.
bool ReadPngRgb(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb);

#endif
