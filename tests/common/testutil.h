// Small helpers shared by the test programs.
#ifndef QEL_TESTUTIL_H
#define QEL_TESTUTIL_H

#include <string>
#include <vector>

// The test's own working directory (also HOME).
const std::string& TestDir();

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

// Reads a PNG file as 8-bit RGB rows from the top; false when it cannot be read.
bool ReadPngRgb(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb);

#endif
