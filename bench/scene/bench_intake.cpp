// A 255 MiB scene document arriving as a browser delivers it: NPP_NewStream, NPP_Write in
// 64 KiB chunks (each appended to the stream's block and its completed records converted to
// host order), NPP_DestroyStream; once with the length announced and once without (the block
// then grows from one mebibyte). Against the limit: one memcpy of the same bytes into a
// freshly mapped shared buffer of the final size. Both pay the first-touch page faults and
// one unmapping of the previous buffer, so a growth that copies or touches pages twice, or a
// conversion that is not done while the chunk is in the cache, shows. Goal: at most 1.2.
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <vector>

#include "benchplugin.h"
#include "benchratio.h"
#include "benchscene.h"
#include "npdraw.h"
#include "npapi.h"
#include "npupp.h"

namespace {

constexpr size_t kTotal = size_t(255) << 20;  // the largest a stream buffer takes is just under 256 MiB
constexpr size_t kChunk = size_t(64) << 10;

// One whole document through the intake of `npp`; the next stream releases its buffer.
void Deliver(NPP npp, const std::vector<char>& doc, bool announce) {
  NPStream s{};
  s.url = "http://bench.invalid/scene.qel";
  s.end = announce ? uint32(doc.size()) : 0;
  uint16 type = NP_NORMAL;
  char mime[] = "application/x-quelmar";
  if (NPP_NewStream(npp, mime, &s, 0, &type) != NPERR_NO_ERROR) throw BenchError("no stream");
  for (size_t off = 0; off < doc.size(); off += kChunk) {
    int32 len = int32(std::min(kChunk, doc.size() - off));
    if (NPP_WriteReady(npp, &s) < len ||
        NPP_Write(npp, &s, int32(off), len, const_cast<char*>(doc.data() + off)) != len)
      throw BenchError("a chunk was not taken");
  }
  NPP_DestroyStream(npp, &s, NPRES_DONE);
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  BenchWorkDir dir;
  StartPluginForBench();
  NPP_t npp{};
  char type[] = "application/x-quelmar";
  if (!dir.ok() || NPP_New(type, &npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) {
    bench.Fail({"NPP_Write intake", "one copy into a fresh shared mapping"}, "no instance");
    return bench.Finish();
  }
  const std::vector<char> doc = TypicalDocument(kTotal);
  auto* This = static_cast<PluginInstance*>(npp.pdata);
  auto oneCopy = [&] {
    void* p = mmap(nullptr, doc.size(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw BenchError("no mapping");
    memcpy(p, doc.data(), doc.size());
    benchmark::DoNotOptimize(static_cast<char*>(p)[doc.size() - 1]);
    munmap(p, doc.size());
  };
  for (bool announce : {true, false}) {
    BenchResult r = bench.Measure(
        {std::string("NPP_Write intake of 255 MiB in 64 KiB chunks, ") +
             (announce ? "length announced" : "no length announced"),
         "one copy into a fresh shared mapping of the final size", 1.2},
        [&] { Deliver(&npp, doc, announce); }, oneCopy);
    if (r.measured && This->list[0].converted != This->list[0].size) {
      r.measured = false;
      r.error = "the document was not converted whole";
    }
    bench.Report(r);
  }
  NPP_Destroy(&npp, nullptr);
  return bench.Finish();
}
