// Converting a 256 MiB document to host byte order, record by record, against swapping every
// word of the same bytes: once with a vectorised byte swap (AVX2 or SSSE3 shuffles, the
// memory-bound limit) and once with a plain one-word-at-a-time loop. Goal against the
// vectorised swap: at most 1.25.
#include <immintrin.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchratio.h"
#include "benchscene.h"
#include "symqel.h"

namespace {

constexpr size_t kDocumentBytes = size_t(256) << 20;

// ---- Byte swaps ----------------------------------------------------------------------------

__attribute__((target("avx2"))) void SwapAvx2(uint32_t* p, size_t n) {
  const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                         2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    auto* a = reinterpret_cast<__m256i*>(p + i);
    __m256i x = _mm256_loadu_si256(a), y = _mm256_loadu_si256(a + 1);
    _mm256_storeu_si256(a, _mm256_shuffle_epi8(x, order));
    _mm256_storeu_si256(a + 1, _mm256_shuffle_epi8(y, order));
  }
  for (; i < n; i++) p[i] = __builtin_bswap32(p[i]);
}

__attribute__((target("ssse3"))) void SwapSsse3(uint32_t* p, size_t n) {
  const __m128i order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* a = reinterpret_cast<__m128i*>(p + i);
    __m128i x = _mm_loadu_si128(a), y = _mm_loadu_si128(a + 1);
    _mm_storeu_si128(a, _mm_shuffle_epi8(x, order));
    _mm_storeu_si128(a + 1, _mm_shuffle_epi8(y, order));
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
  const bool avx2 = __builtin_cpu_supports("avx2");
  auto convert = [&] {
    size_t end = ConvertRecords(document.data(), document.size(), 0);
    benchmark::DoNotOptimize(end);
  };
  bench.Pair({"ConvertRecords, 256 MiB document",
              std::string(avx2 ? "AVX2" : "SSSE3") + " byte swap of the same words", 1.25},
             convert, [&] {
               if (avx2) SwapAvx2(words, count);
               else SwapSsse3(words, count);
               benchmark::ClobberMemory();
             });
  bench.Pair({"ConvertRecords, 256 MiB document", "plain byte-swap loop over the same words"},
             convert, [&] {
               SwapPlain(words, count);
               benchmark::ClobberMemory();
             });
  return bench.Finish();
}
