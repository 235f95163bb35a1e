// The sphere-set reader and cbSphere over arbitrary payloads: the first four bytes pick the
// flags, the polyline length, the substitute and the line options (illuminated, sorted,
// haloed, the meta filter); the rest are the payload's words in host order, in a buffer of
// exactly their size. Every sphere the cursor returns, and every segment cut from it, must
// lie inside the payload.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzzutil.h"
#include "npdrawcb.h"
#include "npspheres.h"
#include "symqel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  const uint8_t flags = data[0], topology = data[1], rendering = data[2], options = data[3];
  size_t words = (size - 4) / 4;
  unsigned char* payload = static_cast<unsigned char*>(malloc(words ? 4 * words : 1));
  if (!payload) return 0;
  memcpy(payload, data + 4, 4 * words);
  PayloadView v(payload, int(words));

  SphereCursor c(v, flags, topology);
  SphereEntry s;
  size_t previous = 0;
  while (c.Next(&s)) {
    Require(s.end <= words && s.end > previous && s.centre + 3 <= s.end);
    previous = s.end;
    SphereVisible(v, s, c.metaCount(), options & 1, (options >> 1) & 3, 0.5f);
    std::vector<_SegmentList> list(size_t(s.count));
    CutPolyline(c, v, s, list.data());
    const unsigned char* end = payload + 4 * s.end;
    for (const _SegmentList& e : list) {
      Require(e.coord >= payload && e.coord + 4 * (e.offset + 3) <= end);
      for (ptrdiff_t colour : {e.color1, e.color2})
        Require(colour == 0 || (e.coord + 4 * colour >= payload && e.coord + 4 * (colour + 1) <= end));
    }
    SortSegments(list.data(), list.size(), options % 3);
  }

  PluginInstance* p = FuzzRecord();
  if (p) {
    WNDPROP* t = &p->Inline;
    t->This = p;
    p->RenderingActive = 1;
    p->Sphere.Rendering = rendering % 9 - 1;
    p->IlluminateLines = options & 0x10;
    p->SortTransparency = options & 0x20;
    p->HaloedLines = options & 0x40;
    p->MetaNumber = (options & 0x80) ? 1 : -1;
    p->IlluminateLinesTransp = options & 3;
    for (RotationRecord& r : p->Rotation.Object) r.quat.current[3] = 1;
    RecordHeader head{QEL_SPHERE, topology, flags, QEL_FLAG_CONVERTED,
                      __builtin_bswap32(uint32_t(4 * words))};
    cbSphere(t, &head, reinterpret_cast<int32_t*>(payload), int(words));
    Require(t->IlluminateLines.nr >= 0 && t->IlluminateLines.nr <= t->IlluminateLines.allocated);
  }
  free(payload);
  return 0;
}
