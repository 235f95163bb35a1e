// Converting a 256 MiB document to host byte order, record by record, against a plain
// byte-swap loop over every word of the same bytes (the cost of the swapping alone).
// Goal: ratio at most 1.25.
#include <string.h>

#include <string>
#include <vector>

#include "benchratio.h"
#include "qelwrite.h"
#include "symqel.h"
#include "tools.h"

namespace {

constexpr size_t kDocumentBytes = size_t(256) << 20;

// Records of the sizes a scene holds: face sets of a few to a few hundred triangles, normals
// and vertices per vertex, with the small state records between them.
std::vector<char> MakeDocument() {
  qelwrite::SceneWriter w;
  for (int triangles : {2, 16, 64, 200, 500}) {
    qelwrite::Words p;
    for (int v = 0; v < 3 * triangles; v++) p.n(0, 0, 1).v(float(v), 1, 2);
    w.Material(qelwrite::Material());
    w.FaceSet(2, 0x01, p);
    w.Cube(1, 2, 3);
    w.TextLine("label");
  }
  const std::vector<uint8_t>& chunk = w.data();
  std::vector<char> d;
  d.reserve(kDocumentBytes + chunk.size());
  while (d.size() + chunk.size() <= kDocumentBytes) d.insert(d.end(), chunk.begin(), chunk.end());
  return d;
}

// The document for the conversion, and a copy of its bytes for the plain loop (which also
// swaps the record headers, so it cannot share the buffer).
std::vector<char> gDocument, gCopy;

void BM_ConvertRecords(benchmark::State& state) {
  for (auto _ : state) {
    // Conversion is in place; every pass swaps every payload word again.
    size_t end = ConvertRecords(gDocument.data(), gDocument.size(), 0);
    benchmark::DoNotOptimize(end);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gDocument.size()));
}

void BM_PlainByteSwap(benchmark::State& state) {
  for (auto _ : state) {
    SwapLongs(reinterpret_cast<uint32_t*>(gCopy.data()), int(gCopy.size() / 4));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gCopy.size()));
}

}  // namespace

BENCHMARK(BM_ConvertRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainByteSwap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
  gDocument = MakeDocument();
  gCopy = gDocument;
  // One untimed pass over each buffer first, so that neither measurement pays for memory
  // the other has already brought in.
  ConvertRecords(gDocument.data(), gDocument.size(), 0);
  SwapLongs(reinterpret_cast<uint32_t*>(gCopy.data()), int(gCopy.size() / 4));
  return RunBenchmarksWithRatios(
      argc, argv,
      {{"BM_ConvertRecords/min_time:2.000/real_time", "BM_PlainByteSwap/min_time:2.000/real_time",
        1.25}});
}
