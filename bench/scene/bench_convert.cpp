// Converting a 256 MiB document to host byte order, record by record, against swapping every
// word of the same bytes: once with a vectorised byte swap (AVX2 or SSSE3 byte shuffles, the
// memory-bound limit) and once with a plain one-word-at-a-time loop. Goal against the
// vectorised swap: at most 1.25.
#include <string.h>

#include <string>
#include <vector>

#include "benchratio.h"
#include "benchscene.h"
#include "symqel.h"

namespace {

constexpr size_t kDocumentBytes = size_t(256) << 20;

// ---- Byte swaps ----------------------------------------------------------------------------

// Byte swap in 32-byte vectors: one byte shuffle per vector (vpshufb on processors with AVX2,
// two pshufb with SSSE3), the fastest way to swap words that stream through memory.
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

__attribute__((target_clones("avx2", "ssse3", "default"))) void SwapVectorised(uint32_t* p,
                                                                               size_t n) {
  const Bytes32 order = {3,  2,  1,  0,  7,  6,  5,  4,  11, 10, 9,  8,  15, 14, 13, 12,
                         19, 18, 17, 16, 23, 22, 21, 20, 27, 26, 25, 24, 31, 30, 29, 28};
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Bytes32 v;
    memcpy(&v, p + i, sizeof v);
    v = __builtin_shuffle(v, order);
    memcpy(p + i, &v, sizeof v);
  }
  for (; i < n; i++) p[i] = __builtin_bswap32(p[i]);
}

// One word per step, kept scalar so that it stays the plain loop whatever the compiler does.
__attribute__((optimize("no-tree-vectorize"))) void SwapPlain(uint32_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) p[i] = __builtin_bswap32(p[i]);
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  // The document for the conversion, and a copy of its bytes for the swaps (which also swap
  // the record headers, so they cannot share the buffer). Conversion is in place: every pass
  // swaps every payload word again, so each repetition does the same work.
  std::vector<char> document = TypicalDocument(kDocumentBytes), copy = document;
  auto* words = reinterpret_cast<uint32_t*>(copy.data());
  const size_t count = copy.size() / 4;
  const char* isa = __builtin_cpu_supports("avx2") ? "AVX2" : __builtin_cpu_supports("ssse3") ? "SSSE3" : "SSE2";
  auto convert = [&] {
    size_t end = ConvertRecords(document.data(), document.size(), 0);
    benchmark::DoNotOptimize(end);
  };
  bench.Pair({"ConvertRecords, 256 MiB document",
              std::string(isa) + " vectorised byte swap of the same words", 1.25},
             convert, [&] {
               SwapVectorised(words, count);
               benchmark::ClobberMemory();
             });
  bench.Pair({"ConvertRecords, 256 MiB document", "plain byte-swap loop over the same words"},
             convert, [&] {
               SwapPlain(words, count);
               benchmark::ClobberMemory();
             });
  return bench.Finish();
}
