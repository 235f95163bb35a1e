// Walking 10^6 small records with empty callbacks, against a bare loop that only steps over
// the record headers (no goal: it shows what the walk's dispatch costs per record).
#include <string.h>

#include <vector>

#include "benchratio.h"
#include "npdraw.h"
#include "qelwrite.h"
#include "symqel.h"

namespace {

constexpr int kRecords = 1000000;

std::vector<char>& Document() {
  static std::vector<char> doc = [] {
    qelwrite::SceneWriter w;
    w.Header();
    for (int k = 1; k < kRecords; k++) {
      switch (k % 4) {
        case 0: w.Cube(1, 2, 3); break;
        case 1: w.Cone(1, 2); break;
        case 2: w.End(); break;
        default: w.Sphere(0.5f); break;
      }
    }
    std::vector<char> d(w.data().begin(), w.data().end());
    ConvertRecords(d.data(), d.size(), 0);
    return d;
  }();
  return doc;
}

void Empty(WNDPROP*, RecordHeader*, int32_t*, int) {}

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  std::vector<char>& d = Document();
  CallProc table[QEL_RECORD_TYPES];
  for (int t = 0; t < QEL_RECORD_TYPES; t++) table[t] = {Empty, qelxCb[t].type, qelxCb[t].name};
  static WNDPROP target;  // the statistics are counted as in a real walk
  bench.Pair({"WalkRecords, 10^6 records, empty callbacks", "a loop stepping over the headers"},
             [&] {
               size_t end = WalkRecords(&target, d.data(), d.size(), 0, 0, table);
               benchmark::DoNotOptimize(end);
             },
             [&] {
               size_t off = 0, n = 0;
               while (d.size() - off >= 8) {
                 uint32_t len;
                 memcpy(&len, d.data() + off + 4, 4);
                 len = __builtin_bswap32(len);
                 if (d.size() - off - 8 < len) break;
                 off += 8 + size_t(len);
                 n++;
               }
               benchmark::DoNotOptimize(n);
             });
  return bench.Finish();
}
