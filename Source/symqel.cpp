// The scene record format: the type table, decoding of the bindings byte, colour words and
// strings, the short-record rule and the one-time byte-order conversion.
// A buffer is converted up to its `converted` offset and never twice; kLayoutWords holds
// one row per record type.
#include "symqel.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "npdraw.h"
#include "npdrawcb.h"

const CallProc qelxCb[QEL_RECORD_TYPES] = {
    {cbHeader, QEL_CLASS_HEADER, "Header"},
    {cbAsciiText, QEL_CLASS_GEOMETRY, "AsciiText"},
    {cbCone, QEL_CLASS_GEOMETRY, "Cone"},
    {cbCube, QEL_CLASS_GEOMETRY, "Cube"},
    {cbCylinder, QEL_CLASS_GEOMETRY, "Cylinder"},
    {cbFaceSet, QEL_CLASS_GEOMETRY, "FaceSet"},
    {cbLineSet, QEL_CLASS_GEOMETRY, "LineSet"},
    {cbPointSet, QEL_CLASS_GEOMETRY, "PointSet"},
    {cbSphere, QEL_CLASS_GEOMETRY, "Sphere"},
    {cbInfo, QEL_CLASS_STATE, "Info"},
    {cbMaterial, QEL_CLASS_STATE, "Material"},
    {cbProjectionMatrix, QEL_CLASS_STATE, "ProjectionMatrix"},
    {cbTexture2, QEL_CLASS_STATE, "Texture2"},
    {cbTexture2Matrix, QEL_CLASS_STATE, "Texture2Matrix"},
    {cbCamera, QEL_CLASS_STATE, "Camera"},
    {cbLight, QEL_CLASS_STATE, "Light"},
    {cbMaxLight, QEL_CLASS_STATE, "MaxLight"},
    {cbEnd, QEL_CLASS_STATE, "End"},
    {cbBillboard, QEL_CLASS_STATE, "Billboard"},
    {cbTransform, QEL_CLASS_STATE, "Transform"},
    {cbInterpolator, QEL_CLASS_STATE, "Interpolator"},
    {cbTimeSensor, QEL_CLASS_STATE, "TimeSensor"},
    {cbSteering, QEL_CLASS_STATE, "Steering"},
    {cbElevationGrid, QEL_CLASS_STATE, "ElevationGrid"},
    {cbTensorField, QEL_CLASS_TENSOR, "TensorField"},
};

namespace {
// Words of the fixed part of each type's layout. Sets, strings and Transform fields (which
// keep their defaults when missing) have no fixed part; a Sphere needs its radius, an
// Interpolator its key count and target, an ElevationGrid its dimensions and spacings.
constexpr int kLayoutWords[QEL_RECORD_TYPES] = {
    0,   // Header
    5,   // AsciiText: spacing, justification, (unused), size, family
    2,   // Cone
    3,   // Cube
    2,   // Cylinder
    0,   // FaceSet
    0,   // LineSet
    0,   // PointSet
    1,   // Sphere
    0,   // Info
    17,  // Material
    16,  // ProjectionMatrix
    0,   // Texture2
    16,  // Texture2Matrix
    9,   // Camera
    18,  // Light
    0,   // MaxLight
    0,   // End
    0,   // Billboard: empty, or axis and matrix (see RecordFitsLayout)
    0,   // Transform
    2,   // Interpolator
    0,   // TimeSensor: empty, or k, k offsets, one unused word, the interval
    0,   // Steering
    4,   // ElevationGrid
    0,   // TensorField
};
constexpr size_t kBillboardWords = 19;
}  // namespace

const char* RecordTypeName(unsigned type) {
  return type < unsigned(QEL_RECORD_TYPES) ? qelxCb[type].name : nullptr;
}

int RecordLayoutWords(unsigned type) {
  return type < unsigned(QEL_RECORD_TYPES) ? kLayoutWords[type] : 0;
}

bool RecordFitsLayout(const RecordHeader* h, const PayloadView& v) {
  unsigned type = h->record_type;
  if (type >= unsigned(QEL_RECORD_TYPES)) return false;
  size_t n = v.words();
  switch (type) {
    case QEL_BILLBOARD:
      return n == 0 || n >= kBillboardWords;
    case QEL_TIMESENSOR: {
      if (n == 0) return true;  // an empty sensor is ignored by its callback
      int64_t k = v.i(0);
      return k >= 0 && v.has(0, uint64_t(k) + 3);
    }
    default:
      return n >= size_t(kLayoutWords[type]);
  }
}

Bindings DecodeBindings(uint8_t b) {
  return Bindings{BindingType(b & 3), BindingType((b >> 2) & 3), BindingType((b >> 4) & 3),
                  (b >> 6) & 3};
}

QelColour DecodeColour(uint32_t w) {
  return QelColour{uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}

bool PayloadView::floats(size_t first, size_t count, float* out) const {
  if (!has(first, count)) return false;
  if (count) memcpy(out, p_ + 4 * first, 4 * count);
  return true;
}

const char* PayloadView::text(size_t offset, size_t* next) const {
  size_t total = bytes();
  if (offset >= total) return nullptr;
  const void* nul = memchr(p_ + offset, '\0', total - offset);
  if (!nul) return nullptr;
  if (next) *next = size_t(static_cast<const unsigned char*>(nul) - p_) + 1;
  return reinterpret_cast<const char*>(p_ + offset);
}

namespace {
// Reverses the bytes of each of n words at p; p need not be aligned.
void SwapWords(unsigned char* p, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    size_t k = 0;
#if defined(__SSE2__)
    // Four words at a time: swap the bytes of each 16-bit half, then the halves.
    for (; k + 4 <= n; k += 4, p += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
#endif
    for (; k < n; k++, p += 4) {
      uint32_t w;
      memcpy(&w, p, 4);
      w = __builtin_bswap32(w);
      memcpy(p, &w, 4);
    }
  } else {
    (void)p;
    (void)n;
  }
}
}  // namespace

size_t ConvertRecords(char* data, size_t size, size_t from) {
  uint64_t off = from;
  uint32_t len;
  while (RecordComplete(data, size, off, &len)) {
    auto* h = reinterpret_cast<RecordHeader*>(data + off);
    SwapWords(reinterpret_cast<unsigned char*>(h + 1), len / 4);
    h->flags |= QEL_FLAG_CONVERTED;
    off += QEL_HEADER_BYTES + len;
  }
  return size_t(off);
}

void ConvertSceneBuffer(SceneBuffer* b) {
  if (!b || !b->start || b->size <= 0) return;
  // An offset beyond the data means the buffer was replaced without the offset being reset;
  // converting from anywhere then could swap a record twice, so nothing is touched.
  if (b->converted < 0 || b->converted > b->size) return;
  b->converted = int(ConvertRecords(b->start, size_t(b->size), size_t(b->converted)));
}
