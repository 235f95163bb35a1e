/*
 * These helpers report failure through their return values and not through test assertions, so the
 * calling test decides what a failure means. The descriptor helpers go in pairs: HoldPort hands an
 * open socket to its caller, who must close it, while InputLock keeps its own and gives the lock
 * up on destruction.
 */
#include "testutil.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <png.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
  return bool(out);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int CountOpenFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  // With three descriptors open the listing shows four, and 4 - 1 is 3. When the directory cannot
  // be opened the result is -1.
  return n - 1;  // the descriptor of the listing itself
}

std::vector<std::string> ProcMaps() {
  std::vector<std::string> lines;
  std::ifstream in("/proc/self/maps");
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> ListDir(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // An empty prefix matches every entry, "." and ".." included.
      if (n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

bool ReadPngRgb(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  *width = int(img.width);
  *height = int(img.height);
  // PNG_IMAGE_SIZE is worked out from the format, so the format has to be set before it.
  rgb->resize(PNG_IMAGE_SIZE(img));
  return png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr) != 0;
}

InputLock::InputLock() {
  const char* f = getenv("QEL_XVFB_FILE");
  std::string path = f ? std::string(f) + ".input.lock" : "/tmp/qel-input.lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Blocks until the present holder closes its descriptor, which drops the lock.
  if (fd_ >= 0) flock(fd_, LOCK_EX);
}

InputLock::~InputLock() {
  if (fd_ >= 0) close(fd_);
}

int HoldPort(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(*port));
  socklen_t len = sizeof a;
  // Binding port 0 makes the kernel choose one, so the real number has to be asked for afterwards.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

bool WaitAcceptQueueFull(int listenFd, int ms) {
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    // For a listening socket the kernel reports the waiting connections as tcpi_unacked
    // and the queue's length as tcpi_sacked.
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(listenFd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
    // With a queue length of 1 this needs two waiting connections.
    if (info.tcpi_unacked > info.tcpi_sacked) return true;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 > ms)
      return false;
    usleep(1000);
  }
}
