// Helpers of the image reader tests: source pictures, files made by independent tools
// (ImageMagick, libjpeg's and libtiff's programs), ImageMagick's decode as the reference, and
// a decoded result that frees itself.
#ifndef QEL_IMAGETEST_H
#define QEL_IMAGETEST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "npapi.h"
#include "npmimage.h"

// A picture in file order: rows from the top, `channels` bytes a pixel.
struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> px;
  uint8_t at(int x, int y, int c) const { return px[(size_t(y) * width + x) * channels + c]; }
};

// Flat areas, gradients and noise, so that run-length coders meet both kinds of run.
Picture TestPicture(int width, int height, int channels, unsigned seed = 1);

// Writes a picture as PGM (1 channel), PPM (3) or raw RGBA (4, for ImageMagick's "rgba:").
void WritePicture(const std::string& path, const Picture& p);
// ImageMagick's input arguments for a picture written by WritePicture.
std::vector<std::string> ImageMagickInput(const std::string& path, const Picture& p);

// Runs a program with arguments (no shell); stdout goes to `out` when given. Exit status.
int RunTool(const std::vector<std::string>& argv, const std::string& out = "");
// RunTool that fails the test when the program fails.
void MakeWith(const std::vector<std::string>& argv, const std::string& out = "");

// ImageMagick's decode of a file: RGBA, rows from the top, `depth` 8 or 16 bits a sample
// (16-bit samples are returned as their high byte).
Picture ReferenceDecode(const std::string& path, int depth = 8);

// A reader's result.
struct Decoded {
  unsigned char* p = nullptr;
  int components = -1, width = -1, height = -1;
  char type[128] = {};
  char profile[128] = {};
  Decoded() = default;
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  ~Decoded();
  // Sample c of pixel (x, y), y counted from the top of the picture.
  uint8_t at(int x, int y, int c) const;
};

// Calls a reader on a read-only copy of data (a write into the input faults).
void Decode(Decoded& d, ImageReader reader, const std::string& data,
            PluginInstance* This = nullptr);

// Expects the result to equal the reference sample by sample: reference channel map[c] for
// result channel c, within `tolerance`. Reports the first few differences.
void ExpectPixels(const Decoded& d, const Picture& ref, const std::vector<int>& map,
                  int tolerance = 0);

// An instance record whose status lines the test collects (StatusLines() of coretest.h).
class StatusInstance {
 public:
  explicit StatusInstance(int cms = 0);
  ~StatusInstance();
  StatusInstance(const StatusInstance&) = delete;
  StatusInstance& operator=(const StatusInstance&) = delete;
  PluginInstance* get() const { return This_; }

 private:
  NPP_t npp_{};
  PluginInstance* This_;
};

// Peak resident memory of the process in bytes.
uint64_t PeakRss();

#endif
