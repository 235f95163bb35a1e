// Filling a 256 MiB scene buffer in 64 KiB chunks through MapRealloc growth, against one
// memcpy of the same bytes into a freshly mapped shared buffer of the final size. Both pay
// the same first-touch page faults, so a growth that copies or touches pages twice shows.
#include <string.h>
#include <sys/mman.h>

#include <vector>

#include "benchratio.h"
#include "tools.h"

namespace {
constexpr size_t kTotal = size_t(256) << 20;
constexpr size_t kChunk = size_t(64) << 10;

const std::vector<char>& Source() {
  static std::vector<char> src = [] {
    std::vector<char> v(kTotal);
    for (size_t i = 0; i < kTotal; i += 4096) v[i] = char(i >> 12);
    return v;
  }();
  return src;
}

void BM_GrowInChunks(benchmark::State& state) {
  const char* src = Source().data();
  for (auto _ : state) {
    size_t allocated = size_t(1) << 20;  // no announced length: start at one mebibyte
    char* buf = static_cast<char*>(MapAlloc(allocated, 0));
    for (size_t off = 0; off < kTotal; off += kChunk) {
      if (off + kChunk > allocated) {
        size_t next = allocated;
        while (next < off + kChunk) next *= 2;
        buf = static_cast<char*>(MapRealloc(buf, allocated, next, 0));
        allocated = next;
      }
      memcpy(buf + off, src + off, kChunk);
    }
    benchmark::DoNotOptimize(buf[kTotal - 1]);
    MapFree(buf, allocated, 0);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

void BM_OneCopyIntoFreshMapping(benchmark::State& state) {
  const char* src = Source().data();
  for (auto _ : state) {
    void* p = mmap(nullptr, kTotal, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    char* buf = static_cast<char*>(p);
    memcpy(buf, src, kTotal);
    benchmark::DoNotOptimize(buf[kTotal - 1]);
    munmap(p, kTotal);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

// Page faults make single runs noisy: the medians of several repetitions are compared.
BENCHMARK(BM_GrowInChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)
    ->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_OneCopyIntoFreshMapping)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)
    ->Repetitions(7)->ReportAggregatesOnly(true);
}  // namespace

int main(int argc, char** argv) {
  MapArenaInit();
  return RunBenchmarksWithRatios(
      argc, argv, {{"BM_GrowInChunks/iterations:2/repeats:7/real_time_median",
                    "BM_OneCopyIntoFreshMapping/iterations:2/repeats:7/real_time_median", 1.2}});
}
