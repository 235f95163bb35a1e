// The scene record format: the 8-byte record header, the record-type table qelxCb, the
// bindings byte, the colour word, strings read in place, the bounded view of a payload, the
// byte-order conversion and the entry points of the record walker.
//
// A document is a run of records with no global header: each record is a RecordHeader
// followed by record_length payload bytes. Payload words are big-endian in a file and are
// converted to host order in place, exactly once, by ConvertRecords; the buffer's
// `converted` offset (SceneBuffer) remembers how far that has happened. Every reader of a
// payload goes through PayloadView, which reads words with memcpy (a record_length that is
// not a multiple of 4 leaves every later record misaligned) and never past the payload.
#ifndef QEL_SYMQEL_H
#define QEL_SYMQEL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <bit>

struct WNDPROP;
struct PluginInstance;
struct SceneBuffer;

constexpr int QEL_RECORD_TYPES = 25;
constexpr size_t QEL_HEADER_BYTES = 8;

// Record types, the index into qelxCb.
enum RecordType : uint8_t {
  QEL_HEADER = 0,
  QEL_ASCIITEXT,
  QEL_CONE,
  QEL_CUBE,
  QEL_CYLINDER,
  QEL_FACESET,
  QEL_LINESET,
  QEL_POINTSET,
  QEL_SPHERE,
  QEL_INFO,
  QEL_MATERIAL,
  QEL_PROJECTIONMATRIX,
  QEL_TEXTURE2,
  QEL_TEXTURE2MATRIX,
  QEL_CAMERA,
  QEL_LIGHT,
  QEL_MAXLIGHT,
  QEL_END,
  QEL_BILLBOARD,
  QEL_TRANSFORM,
  QEL_INTERPOLATOR,
  QEL_TIMESENSOR,
  QEL_STEERING,
  QEL_ELEVATIONGRID,
  QEL_TENSORFIELD
};

// Record classes (column `type` of qelxCb): the walker's transparency passes filter class 1.
enum RecordClass { QEL_CLASS_HEADER = 0, QEL_CLASS_GEOMETRY = 1, QEL_CLASS_STATE = 2,
                   QEL_CLASS_TENSOR = 3 };

// Header flags.
constexpr uint8_t QEL_FLAG_TRANSFORM_END = 0x01;  // a Transform record that ends a Transform
constexpr uint8_t QEL_FLAG_CONVERTED = 0x80;      // set by the conversion; never trusted

// Kinds of Info records (their topology).
enum InfoKind { INFO_CAMERA_NAME = 1, INFO_TEXT = 2, INFO_ANCHOR = 3, INFO_TEXTURE = 4 };

// The header of every record. record_length stays big-endian in memory for the life of the
// buffer; read it with RecordLength. Packed, so a header at any address can be read.
struct __attribute__((packed)) RecordHeader {
  uint8_t record_type;
  uint8_t topology;
  uint8_t bindings;
  uint8_t flags;
  uint32_t record_length;
};
static_assert(sizeof(RecordHeader) == QEL_HEADER_BYTES);

inline uint32_t RecordLength(const RecordHeader* h) {
  uint32_t v = h->record_length;
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

// True when a whole record (header and payload) starts at data + off and ends within the
// first `limit` bytes; its payload length goes to *length. 64-bit arithmetic: a
// record_length of 0xFFFFFFFF makes the record incomplete, never wraps.
inline bool RecordComplete(const char* data, uint64_t limit, uint64_t off, uint32_t* length) {
  if (!data || off > limit || limit - off < QEL_HEADER_BYTES) return false;
  uint32_t len = RecordLength(reinterpret_cast<const RecordHeader*>(data + off));
  if (limit - off - QEL_HEADER_BYTES < len) return false;
  if (length) *length = len;
  return true;
}

// The bindings byte of face, line and point sets.
enum BindingType { BT_DEFAULT = 0, BT_VERTEX = 1, BT_FACE = 2, BT_PART = 3 };
struct Bindings {
  BindingType n;  // normals, bits 0-1
  BindingType m;  // colours, bits 2-3
  BindingType t;  // texture coordinates, bits 4-5
  int e;          // bits 6-7: colour words drive the emission
};
Bindings DecodeBindings(uint8_t bindings);

// A colour word after conversion: R + 256 G + 65536 B + 16777216 A.
struct QelColour {
  uint8_t r, g, b, a;
};
QelColour DecodeColour(uint32_t word);

// A bounded, read-only view of one payload in host order. Reads outside the payload give 0;
// callers that need a field check it with has() first.
class PayloadView {
 public:
  PayloadView(const void* payload, int nwords)
      : p_(static_cast<const unsigned char*>(payload)),
        n_(payload && nwords > 0 ? size_t(nwords) : 0) {}
  // The payload of the record whose header is at h.
  static PayloadView Of(const RecordHeader* h) {
    return PayloadView(h + 1, int(RecordLength(h) / 4));
  }

  size_t words() const { return n_; }
  size_t bytes() const { return n_ * 4; }
  const unsigned char* data() const { return p_; }
  // True when words first .. first + count - 1 all lie inside the payload.
  bool has(uint64_t first, uint64_t count) const { return first <= n_ && count <= n_ - first; }

  uint32_t u(size_t k) const {
    uint32_t w = 0;
    if (k < n_) memcpy(&w, p_ + 4 * k, 4);
    return w;
  }
  int32_t i(size_t k) const { return int32_t(u(k)); }
  float f(size_t k) const { return std::bit_cast<float>(u(k)); }
  QelColour c(size_t k) const { return DecodeColour(u(k)); }
  // Copies count floats from word first; false (and nothing copied) unless all are inside.
  bool floats(size_t first, size_t count, float* out) const;

  // The NUL-terminated string that starts at byte `offset` of the payload, or null when it
  // does not end inside the payload's words. *next gets the byte after its NUL, where a
  // second string of the record starts.
  const char* text(size_t offset, size_t* next = nullptr) const;

 private:
  const unsigned char* p_;
  size_t n_;
};

// One row of the record-type table.
typedef void (*QelRecordProc)(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n);
struct CallProc {
  QelRecordProc func;
  int type;  // RecordClass
  const char* name;
};
extern const CallProc qelxCb[QEL_RECORD_TYPES];

// The name of a record type, or null above 24.
const char* RecordTypeName(unsigned type);
// The fewest payload words the fixed part of a type's layout needs.
int RecordLayoutWords(unsigned type);
// The short-record rule: false for a record whose payload is shorter than its layout (such
// a record is skipped). Types whose layout varies are checked as far as their fixed part
// reaches; their callbacks clamp counts to the words present.
bool RecordFitsLayout(const RecordHeader* h, const PayloadView& v);

// Byte-order conversion, once per record. ConvertRecords converts the payload of every
// complete record of data[0, size) that starts at or after `from` (a record boundary) and
// sets its flag bit 7; it returns the offset after the last complete record, where the next
// call starts. ConvertSceneBuffer does that from the buffer's `converted` offset and stores
// the new one. A flag bit 7 set in the data before is ignored: only the offset counts.
size_t ConvertRecords(char* data, size_t size, size_t from);
void ConvertSceneBuffer(SceneBuffer* b);

// The record walker.
// Walks the records of data[from, limit) and executes those of types 0 to 24 through `table`
// (filtered by the transparency pass, skipped when shorter than their layout), counting
// them in the target's statistics. Returns the offset of the first record not walked.
size_t WalkRecords(WNDPROP* WndProp, char* data, size_t limit, size_t from,
                   int TransparencyMode, const CallProc* table);
// The coalesced redraw request: the next paint walks scene 0 from its first record.
void Redraw(WNDPROP* WndProp);
// The first complete record from which a walk of `scene` by the active target would start.
char* NextQelRecord(PluginInstance* This, char** start, int* size, int scene);
// Walks and executes the instance's scenes (Tool 0) or one tool scene (Tool 1 to 38).
void RenderQEL(WNDPROP* WndProp, int TransparencyMode, int Tool);
// The walk of a picking pass: every scene from its first record, as RenderQEL walks them,
// without a measurement entry or a change of the information dialog. The walk's state
// (resume points, statistics, current material ...) is the target's as in any walk, so Pick
// walks with a copy of its target.
void RenderForPick(WNDPROP* WndProp);
void QELXCRender(void* p);
// A self-contained test picture drawn into the current context.
void drawdebuggy();

#endif
