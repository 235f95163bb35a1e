// The image readers on 2048 x 2048 pictures, each against a baseline measured in the same run:
//   JPEG    libjpeg's own decode of the same file to memory (its memory source and a
//           jpeg_read_scanlines loop into a fresh buffer); goal at most 1.1
//   TIFF    libtiff's TIFFReadRGBAImage of the same file into a fresh raster; goal 1.1
//   SGI     verbatim file against allocating the result and a memcpy of the file's samples;
//           goal 1.5; the run-length file in megapixels per second
// The files are made by ImageMagick from one synthetic picture (gradients and noise).
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct Files {
  std::string jpeg, tiff, sgiVerbatim, sgiRle;
};
Files gFiles;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

bool MakeFiles() {
  char dir[] = "/tmp/qelbench.XXXXXX";
  if (!mkdtemp(dir)) return false;
  const std::string d = dir;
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
  const std::string cv = "/usr/bin/convert", in = d + "/in.ppm";
  bool ok = Run({cv, in, "-quality", "90", d + "/a.jpg"}) &&
            Run({cv, in, "-compress", "LZW", d + "/a.tif"}) &&
            Run({cv, in, "-compress", "None", d + "/v.sgi"}) &&
            Run({cv, in, "-compress", "RLE", d + "/r.sgi"});
  if (ok) {
    gFiles.jpeg = Slurp(d + "/a.jpg");
    gFiles.tiff = Slurp(d + "/a.tif");
    gFiles.sgiVerbatim = Slurp(d + "/v.sgi");
    gFiles.sgiRle = Slurp(d + "/r.sgi");
  }
  nftw(dir, RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  return ok;
}

void Read(benchmark::State& state, ImageReader reader, const std::string& file) {
  char type[128], profile[128];
  int c, w, h;
  for (auto _ : state) {
    unsigned char* p = reader(nullptr, file.data(), file.size(), type, profile, &c, &w, &h);
    if (!p) {
      state.SkipWithError("the reader gave no image");
      return;
    }
    benchmark::DoNotOptimize(p[0]);
    free(p);
  }
  state.counters["MP/s"] =
      benchmark::Counter(double(kSize) * kSize / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_JpegReader(benchmark::State& state) { Read(state, getMappedJPEG, gFiles.jpeg); }

void BM_JpegLibraryDecode(benchmark::State& state) {
  for (auto _ : state) {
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
}

void BM_TiffReader(benchmark::State& state) { Read(state, getMappedTIFF, gFiles.tiff); }

void BM_TiffLibraryDecode(benchmark::State& state) {
  for (auto _ : state) {
    TIFF* tif = TIFFOpenMemory(gFiles.tiff.data(), gFiles.tiff.size());
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    uint32_t* raster = static_cast<uint32_t*>(malloc(size_t(w) * h * 4));
    if (!TIFFReadRGBAImage(tif, w, h, raster, 1)) state.SkipWithError("libtiff failed");
    benchmark::DoNotOptimize(raster[0]);
    free(raster);
    TIFFClose(tif);
  }
}

void BM_SgiVerbatimReader(benchmark::State& state) {
  Read(state, getMappedSGIRGB, gFiles.sgiVerbatim);
}

void BM_SgiVerbatimMemcpy(benchmark::State& state) {
  const size_t bytes = size_t(kSize) * kSize * 3;
  if (gFiles.sgiVerbatim.size() < 512 + bytes) {
    state.SkipWithError("verbatim file too short");
    return;
  }
  for (auto _ : state) {
    unsigned char* p = static_cast<unsigned char*>(malloc(bytes));
    memcpy(p, gFiles.sgiVerbatim.data() + 512, bytes);
    benchmark::DoNotOptimize(p[bytes - 1]);
    free(p);
  }
}

void BM_SgiRleReader(benchmark::State& state) { Read(state, getMappedSGIRGB, gFiles.sgiRle); }

}  // namespace

int main(int argc, char** argv) {
  if (!MakeFiles()) {
    fprintf(stderr, "bench_images_readers: could not make the image files with ImageMagick\n");
    return 1;
  }
  const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
      {"BM_JpegReader", BM_JpegReader},           {"BM_JpegLibraryDecode", BM_JpegLibraryDecode},
      {"BM_TiffReader", BM_TiffReader},           {"BM_TiffLibraryDecode", BM_TiffLibraryDecode},
      {"BM_SgiVerbatimReader", BM_SgiVerbatimReader},
      {"BM_SgiVerbatimMemcpy", BM_SgiVerbatimMemcpy},
      {"BM_SgiRleReader", BM_SgiRleReader}};
  for (auto [name, fn] : benchmarks)
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  return RunBenchmarksWithRatios(
      argc, argv,
      {{"BM_JpegReader/repeats:5/real_time_median", "BM_JpegLibraryDecode/repeats:5/real_time_median", 1.1},
       {"BM_TiffReader/repeats:5/real_time_median", "BM_TiffLibraryDecode/repeats:5/real_time_median", 1.1},
       {"BM_SgiVerbatimReader/repeats:5/real_time_median", "BM_SgiVerbatimMemcpy/repeats:5/real_time_median", 1.5}});
}
