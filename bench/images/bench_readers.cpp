// The image readers on 2048 x 2048 pictures, each against the libraries' own decode of the
// same file:
//   JPEG     libjpeg's decode to memory (its memory source and a jpeg_read_scanlines loop
//            into a fresh buffer); goal at most 1.1
//   TIFF     libtiff's TIFFReadRGBAImage into a fresh raster (what the reader asks of it);
//            goal 1.1; and libtiff's plain strip decode (TIFFReadEncodedStrip of every strip
//            into a fresh buffer), the cost of the decompression alone
//   SGI      verbatim file against allocating the result and one memcpy of the file's
//            samples; goal 1.5. Run-length file against ImageMagick's decode of it
//            ("convert FILE rgb:-", one thread, its process start included); goal 1.0, since
//            the reader is meant to be the faster one
// The files are made by ImageMagick from one synthetic picture (gradients and noise).
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "benchratio.h"
#include "npmimage.h"

extern char** environ;

namespace {

constexpr int kSize = 2048;
const char* const kConvert = "/usr/bin/convert";

struct Files {
  std::string dir;
  std::string jpeg, tiff, sgiVerbatim, sgiRle;  // contents
  std::string sgiRlePath;
};
Files gFiles;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts argv (no shell) with its standard output on `out` (or ours when -1) and our
// environment plus `extraEnv`; -1 when it could not be started.
pid_t Spawn(std::vector<std::string> argv, int out = -1, const char* extraEnv = nullptr) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; e++) env.push_back(*e);
  if (extraEnv) env.push_back(const_cast<char*>(extraEnv));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// True when the process exits with 0.
bool Wait(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Run(std::vector<std::string> argv) { return Wait(Spawn(std::move(argv))); }

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void RemoveFiles() {
  if (!gFiles.dir.empty()) nftw(gFiles.dir.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

bool MakeFiles() {
  char dir[] = "/tmp/qelbench.XXXXXX";
  if (!mkdtemp(dir)) return false;
  const std::string d = gFiles.dir = dir;
  std::string ppm = "P6\n" + std::to_string(kSize) + " " + std::to_string(kSize) + "\n255\n";
  std::mt19937 rng(5);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int noise = int(rng() % 9) - 4;
      ppm.push_back(char(std::clamp(x / 8 + noise, 0, 255)));
      ppm.push_back(char(std::clamp(y / 8 + noise, 0, 255)));
      ppm.push_back(char(((x / 64 + y / 64) % 2) ? 200 : 60));
    }
  std::ofstream(d + "/in.ppm", std::ios::binary) << ppm;
  const std::string in = d + "/in.ppm";
  gFiles.sgiRlePath = d + "/r.sgi";
  bool ok = Run({kConvert, in, "-quality", "90", d + "/a.jpg"}) &&
            Run({kConvert, in, "-compress", "LZW", d + "/a.tif"}) &&
            Run({kConvert, in, "-compress", "None", d + "/v.sgi"}) &&
            Run({kConvert, in, "-compress", "RLE", gFiles.sgiRlePath});
  if (ok) {
    gFiles.jpeg = Slurp(d + "/a.jpg");
    gFiles.tiff = Slurp(d + "/a.tif");
    gFiles.sgiVerbatim = Slurp(d + "/v.sgi");
    gFiles.sgiRle = Slurp(gFiles.sgiRlePath);
  }
  return ok;
}

// ---- The project's readers -------------------------------------------------------------

void Read(ImageReader reader, const std::string& file) {
  char type[128], profile[128];
  int c, w, h;
  unsigned char* p = reader(nullptr, file.data(), file.size(), type, profile, &c, &w, &h);
  if (!p || w != kSize || h != kSize) throw BenchError("the reader gave no image");
  benchmark::DoNotOptimize(p[0]);
  free(p);
}

// ---- The libraries ---------------------------------------------------------------------

void JpegLibraryDecode() {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(gFiles.jpeg.data()),
               gFiles.jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
  unsigned char* p = static_cast<unsigned char*>(malloc(stride * cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = p + size_t(cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  benchmark::DoNotOptimize(p[0]);
  free(p);
}

// The TIFF file opened from memory by the same client procedures the reader uses.
struct OpenTiff {
  TIFF* tif = TIFFOpenMemory(gFiles.tiff.data(), gFiles.tiff.size());
  OpenTiff() {
    if (!tif) throw BenchError("libtiff could not open the file");
  }
  ~OpenTiff() { TIFFClose(tif); }
};

void TiffReadRgba() {
  OpenTiff t;
  uint32_t w = 0, h = 0;
  TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &h);
  uint32_t* raster = static_cast<uint32_t*>(malloc(size_t(w) * h * 4));
  bool ok = raster && TIFFReadRGBAImage(t.tif, w, h, raster, 1);
  if (raster) benchmark::DoNotOptimize(raster[0]);
  free(raster);
  if (!ok) throw BenchError("TIFFReadRGBAImage failed");
}

void TiffStripDecode() {
  OpenTiff t;
  const tmsize_t strip = TIFFStripSize(t.tif);
  const uint32_t strips = TIFFNumberOfStrips(t.tif);
  auto* p = static_cast<unsigned char*>(malloc(size_t(strip) * strips));
  bool ok = p != nullptr;
  for (uint32_t s = 0; ok && s < strips; s++)
    ok = TIFFReadEncodedStrip(t.tif, s, p + size_t(strip) * s, strip) > 0;
  if (p) benchmark::DoNotOptimize(p[0]);
  free(p);
  if (!ok) throw BenchError("TIFFReadEncodedStrip failed");
}

void SgiVerbatimMemcpy() {
  const size_t bytes = size_t(kSize) * kSize * 3;
  if (gFiles.sgiVerbatim.size() < 512 + bytes) throw BenchError("verbatim file too short");
  unsigned char* p = static_cast<unsigned char*>(malloc(bytes));
  memcpy(p, gFiles.sgiVerbatim.data() + 512, bytes);
  benchmark::DoNotOptimize(p[bytes - 1]);
  free(p);
}

// ImageMagick decodes the run-length file to 8-bit RGB on a pipe, read whole into memory.
void MagickDecode() {
  int fds[2];
  if (pipe(fds) != 0) throw BenchError("no pipe");
  pid_t pid = Spawn({kConvert, gFiles.sgiRlePath, "rgb:-"}, fds[1], "MAGICK_THREAD_LIMIT=1");
  close(fds[1]);
  const size_t want = size_t(kSize) * kSize * 3;
  std::vector<unsigned char> pixels(want);
  size_t got = 0;
  ssize_t n;
  while (got < want && (n = read(fds[0], pixels.data() + got, want - got)) > 0) got += size_t(n);
  char more;
  bool exact = got == want && read(fds[0], &more, 1) == 0;
  close(fds[0]);
  if (!Wait(pid) || !exact) throw BenchError("ImageMagick did not decode the file");
  benchmark::DoNotOptimize(pixels[0]);
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  const BenchLine lines[] = {
      {"JPEG reader, 2048x2048", "libjpeg decode to memory", 1.1},
      {"TIFF reader, 2048x2048 LZW", "libtiff TIFFReadRGBAImage", 1.1},
      {"TIFF reader, 2048x2048 LZW", "libtiff strip decode (TIFFReadEncodedStrip)"},
      {"SGI reader, 2048x2048 verbatim", "malloc and one memcpy of the samples", 1.5},
      {"SGI reader, 2048x2048 run-length", "ImageMagick decode (convert FILE rgb:-, 1 thread)", 1.0},
  };
  if (!MakeFiles()) {
    for (const BenchLine& l : lines) bench.Fail(l, "could not make the image files with ImageMagick");
    RemoveFiles();
    return bench.Finish();
  }
  bench.Pair(lines[0], [] { Read(getMappedJPEG, gFiles.jpeg); }, JpegLibraryDecode);
  bench.Pair(lines[1], [] { Read(getMappedTIFF, gFiles.tiff); }, TiffReadRgba);
  bench.Pair(lines[2], [] { Read(getMappedTIFF, gFiles.tiff); }, TiffStripDecode);
  bench.Pair(lines[3], [] { Read(getMappedSGIRGB, gFiles.sgiVerbatim); }, SgiVerbatimMemcpy);
  bench.Pair(lines[4], [] { Read(getMappedSGIRGB, gFiles.sgiRle); }, MagickDecode);
  RemoveFiles();
  return bench.Finish();
}
