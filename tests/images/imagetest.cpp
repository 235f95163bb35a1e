/*
 * Makes test pictures, has outside programs encode them, and compares what an ImageReader returns
 * with ImageMagick's decode. The usual path is TestPicture, WritePicture and MakeWith to get a
 * file, then Decode on its bytes and ReferenceDecode on its name, and ExpectPixels on the two
 * results. Picture rows run from the top, whereas a reader's buffer begins with the bottom row;
 * Decoded::at does the conversion. Creating a StatusInstance empties the shared status lines, so
 * read the messages of one before making the next.
 */
#include <gtest/gtest.h>

#include "imagetest.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "../core/coretest.h"
#include "npdraw.h"
#include "testutil.h"

extern char** environ;

Picture TestPicture(int width, int height, int channels, unsigned seed) {
  Picture p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  p.px.resize(size_t(width) * height * channels);
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same noise
  // everywhere. It is drawn from in the noise third alone; another call would shift the samples
  // after it.
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        uint8_t v;
        // The cast wraps at 256: channel 2 in row 48 gives 40 + 120 + 96 = 256, stored as 0.
        if (x < width / 3) v = uint8_t(40 + 60 * c + (y / 4) * 8);             // flat bands
        else if (x < 2 * width / 3) v = uint8_t((x * 255 / width + y * 3 + c * 50));  // ramps
        else v = uint8_t(rng());                                                // noise
        // Replaces the value just computed, after any noise was drawn for it.
        if (channels == 4 && c == 3) v = ((x / 3 + y / 2) % 3) ? 255 : 0;       // alpha 0 / 255
        p.px[(size_t(y) * width + x) * channels + c] = v;
      }
  return p;
}

void WritePicture(const std::string& path, const Picture& p) {
  // Four channels get no header, so the file does not tell its size; ImageMagickInput has to pass
  // size and depth along.
  std::string head;
  if (p.channels == 1) head = "P5\n";
  else if (p.channels == 3) head = "P6\n";
  if (!head.empty())
    head += std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  ASSERT_TRUE(WriteFile(path, head + std::string(p.px.begin(), p.px.end()))) << path;
}

std::vector<std::string> ImageMagickInput(const std::string& path, const Picture& p) {
  if (p.channels != 4) return {path};
  return {"-size", std::to_string(p.width) + "x" + std::to_string(p.height), "-depth", "8",
          "rgba:" + path};
}

int RunTool(const std::vector<std::string>& argv, const std::string& out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!out.empty())
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  // posix_spawn searches no PATH and returns its error instead of setting errno. A program that
  // did not start and one killed by a signal both end as -1.
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeWith(const std::vector<std::string>& argv, const std::string& out) {
  std::string line;
  for (const std::string& a : argv) line += a + " ";
  // ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(RunTool(argv, out), 0) << line;
}

Picture ReferenceDecode(const std::string& path, int depth) {
  Picture p;
  const std::string raw = path + ".reference.rgba";
  MakeWith({"/usr/bin/convert", path, "-endian", "MSB", "-depth", std::to_string(depth),
            "rgba:" + raw});
  std::string size;
  const std::string sizeFile = path + ".reference.size";
  MakeWith({"/usr/bin/identify", "-format", "%w %h", path}, sizeFile);
  size = ReadFile(sizeFile);
  // Raw RGBA carries no dimensions, so they come from identify.
  if (sscanf(size.c_str(), "%d %d", &p.width, &p.height) != 2) ADD_FAILURE() << size;
  p.channels = 4;
  std::string data = ReadFile(raw);
  const size_t bytes = size_t(p.width) * p.height * 4;
  if (depth == 16) {
    // Big-endian 16-bit samples: keep the high byte.
    for (size_t i = 0; i < data.size() / 2; ++i) p.px.push_back(uint8_t(data[2 * i]));
  } else {
    p.px.assign(data.begin(), data.end());
  }
  EXPECT_EQ(p.px.size(), bytes) << path;
  // After a size mismatch has been reported, this keeps later calls of at() inside the vector.
  p.px.resize(bytes);
  return p;
}

// Readers must allocate their result with malloc or its relatives. After a refusal p is null,
// which free accepts.
Decoded::~Decoded() { free(p); }

// In a result 37 rows high, y = 0 is read from row 36 of the buffer.
uint8_t Decoded::at(int x, int y, int c) const {
  return p[(size_t(height - 1 - y) * width + x) * components + c];
}

void Decode(Decoded& d, ImageReader reader, const std::string& data, PluginInstance* This) {
  // The data end right before a page without access, on pages that are read only.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // One page more than the data need, as the guard. With 4096-byte pages, 5000 bytes take 2 + 1
  // pages and start at 8192 - 5000 = 3192, so the byte after the last is on the guard page. Empty
  // data leave the guard page alone.
  const size_t pages = (data.size() + page - 1) / page + 1;
  char* base = static_cast<char*>(
      mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  char* start = base + (pages - 1) * page - data.size();
  memcpy(start, data.data(), data.size());
  ASSERT_EQ(mprotect(base, (pages - 1) * page, PROT_READ), 0);
  ASSERT_EQ(mprotect(base + (pages - 1) * page, page, PROT_NONE), 0);
  // The result must not point into the input, which is unmapped right afterwards.
  d.p = reader(This, start, data.size(), d.type, d.profile, &d.components, &d.width,
               &d.height);
  munmap(base, pages * page);
}

void ExpectPixels(const Decoded& d, const Picture& ref, const std::vector<int>& map,
                  int tolerance) {
  ASSERT_NE(d.p, nullptr);
  ASSERT_EQ(d.width, ref.width);
  ASSERT_EQ(d.height, ref.height);
  ASSERT_EQ(size_t(d.components), map.size());
  int reported = 0, worst = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x)
      for (int c = 0; c < d.components; ++c) {
        // A negative map entry leaves that channel unchecked.
        if (map[c] < 0) continue;
        const int diff = abs(int(d.at(x, y, c)) - int(ref.at(x, y, map[c])));
        worst = std::max(worst, diff);
        // reported counts on after the fifth message, so the output stays short while worst still
        // covers the whole picture.
        if (diff > tolerance && reported++ < 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": "
                        << int(d.at(x, y, c)) << ", reference " << int(ref.at(x, y, map[c]));
      }
  EXPECT_EQ(reported, 0) << "largest difference " << worst;
}

StatusInstance::StatusInstance(int cms) {
  // The plug-in is started once per process, by the first instance, and before the lines are
  // cleared, so its start-up messages are not counted.
  static bool started = false;
  if (!started) {
    StartPlugin();
    started = true;
  }
  StatusLines().clear();
  // calloc leaves the fields not set here zero or null. The record points at npp_, a member, which
  // is one reason why copying is deleted.
  This_ = static_cast<PluginInstance*>(calloc(1, sizeof(PluginInstance)));
  This_->instance = &npp_;
  This_->CMS = cms;
}

StatusInstance::~StatusInstance() { free(This_); }

uint64_t PeakRss() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in kilobytes. It is a high-water mark and does not fall when memory is
  // freed.
  return uint64_t(ru.ru_maxrss) * 1024;
}
