// qeldump FILE: prints the records of a scene document, one line each: byte offset, type
// name, topology, bindings, flags (as stored in the file), payload length and, for the
// simple types, the decoded payload. A document that breaks the format gets a message with
// the offset where it went wrong on standard error and exit status 1.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "symqel.h"
#include "toolcli.h"
#include "tools.h"

namespace {

// A string of the document, quoted, with bytes that are not printable escaped.
std::string Quoted(const char* s) {
  std::string out = "\"";
  // Taking the bytes as unsigned sends 0x80 and above to the \x branch with two digits: 0xE9
  // prints as \xe9, where a negative char would pass the < 0x20 test and print as ffffffe9.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; p++) {
    if (*p == '"' || *p == '\\') out += StringPrintf("\\%c", *p);
    else if (*p < 0x20 || *p >= 0x7f) out += StringPrintf("\\x%02x", *p);
    else out += char(*p);
  }
  return out + "\"";
}

// Checks no length itself, so callers must know that words first to first + count - 1 exist:
// Describe runs only after RecordFitsLayout, and TransformText asks v.has beforehand.
std::string FloatList(const PayloadView& v, size_t first, size_t count) {
  std::string out = "(";
  for (size_t k = 0; k < count; k++) out += StringPrintf(k ? " %g" : "%g", v.f(first + k));
  return out + ")";
}

// Bit k selects names[k], and bits from n up are ignored. With the cylinder names, mask 5 gives
// "side+bottom"; a mask with no bit below n gives an empty string.
std::string Parts(unsigned mask, const char* const names[], int n) {
  std::string out;
  for (int k = 0; k < n; k++)
    if (mask & (1u << k)) out += (out.empty() ? "" : "+") + std::string(names[k]);
  return out;
}

std::string BindingsText(uint8_t b) {
  Bindings d = DecodeBindings(b);
  return StringPrintf("n=%d m=%d t=%d e=%d", d.n, d.m, d.t, d.e);
}

const char* FaceTopology(unsigned t) {
  static const char* const names[] = {nullptr,  "polygon",   "triangles",   "triangle strip",
                                      "quads",  "quad strip", "triangle fan"};
  // The range test comes first, so a topology byte such as 200 never indexes past the table. Entry
  // 0 is null and gets the same fallback text.
  return t < 7 && names[t] ? names[t] : "ignored topology";
}

const char* LineTopology(unsigned t) {
  return t == 6 ? "lines" : t == 7 ? "line strip" : t == 8 ? "line loop" : "ignored topology";
}

// Strings of an Info record; an empty result with *bad set when one does not end inside
// the payload.
std::string InfoText(const RecordHeader* h, const PayloadView& v, bool* bad) {
  // Filled in by the read of the first string and used as the start of the second, so the first
  // read has to happen before second() is called.
  size_t next = 0;
  const char* first = v.text(0, &next);
  // Called only where the bindings byte announces a second string, so a record without one is not
  // reported as bad.
  auto second = [&]() -> std::string {
    const char* s = v.text(next);
    if (!s) *bad = true;
    return s ? Quoted(s) : "";
  };
  // An anchor with no payload is the closing one. It has to be recognised before the null test
  // below, which would treat a missing string as an error.
  if (h->topology == INFO_ANCHOR && v.bytes() == 0) return "anchor end";
  if (!first) {
    *bad = true;
    return "";
  }
  switch (h->topology) {
    case INFO_CAMERA_NAME:
      return "camera name " + Quoted(first);
    case INFO_TEXT:
      return std::string(h->bindings ? "appended text " : "text ") + Quoted(first);
    case INFO_ANCHOR:
      return "anchor " + Quoted(first) + (h->bindings ? " target " + second() : "");
    case INFO_TEXTURE:
      return "texture " + Quoted(first);
    default:
      return h->bindings ? "keyword " + Quoted(first) + " value " + second()
                         : "ignored " + Quoted(first);
  }
}

// A Transform record: its end, or the fields its mask names, each with its value.
std::string TransformText(const RecordHeader* h, const PayloadView& v) {
  if (h->flags & QEL_FLAG_TRANSFORM_END) return "end";
  static const char* const names[] = {"translation", "rotation", "scale",
                                      "scale orientation", "centre"};
  static const size_t widths[] = {3, 4, 3, 4, 3};
  // Both bytes contribute to the mask. Bit k belongs to names[k] and widths[k], and the fields lie
  // in the payload in bit order: mask 0x05 reads the translation from words 0 to 2 and the scale
  // from words 3 to 5.
  unsigned mask = (h->topology | h->bindings) & 0x1F;
  std::string out = "start";
  size_t at = 0;
  for (int k = 0; k < 5; k++) {
    if (!(mask & (1u << k))) continue;
    out += std::string(" ") + names[k] + " ";
    // The mask may name more fields than the payload holds. With mask 0x03 and three words, the
    // translation is printed and the rotation, which would need words 3 to 6, shows as
    // "(default)".
    out += v.has(at, widths[k]) ? FloatList(v, at, widths[k]) : "(default)";
    at += widths[k];
  }
  return out;
}

// A TimeSensor record: its number, loop flag, interpolators and interval.
std::string TimeSensorText(const RecordHeader* h, const PayloadView& v) {
  if (v.words() == 0) return "empty (ignored)";
  int32_t k = v.i(0);
  std::string out = StringPrintf("sensor %u%s interpolators", h->topology, h->bindings & 1 ? " loop" : "");
  // The count comes from the document, so the payload's end limits the loop as well; a zero or
  // negative count prints no offsets.
  for (int32_t j = 1; j <= k && v.has(size_t(j), 1); j++) out += StringPrintf(" +%d", v.i(size_t(j)));
  // The interval follows the offsets and one further word. For k = 2 the offsets are words 1 and
  // 2, word 3 is passed over and the interval is word 4, which takes a payload of five words. The
  // sum is done in 64 bits because k + 3 could overflow an int32_t.
  if (k >= 0 && v.has(0, uint64_t(k) + 3)) out += StringPrintf(" interval %g", v.f(size_t(k) + 2));
  return out;
}

// Relies on the caller having checked the record with RecordFitsLayout, so the fixed word indexes
// are read without a test; only optional words are tested here. Only Info records can set *bad.
// Types without a simple payload return an empty string, which main prints as nothing.
std::string Describe(const RecordHeader* h, const PayloadView& v, bool* bad) {
  static const char* const coneParts[] = {"side", "bottom"};
  static const char* const cylinderParts[] = {"side", "top", "bottom"};
  switch (h->record_type) {
    case QEL_HEADER:
      // The frame number is optional: a Header with fewer than three words is valid and simply has
      // nothing to show.
      return v.words() >= 3 ? StringPrintf("frame %d", v.i(2)) : "";
    case QEL_ASCIITEXT:
      return StringPrintf("spacing %g justification %d size %g family %d", v.f(0), v.i(1), v.f(3),
                 v.i(4)) +
             (v.words() >= 6 ? StringPrintf(" style %d", v.i(5)) : "");
    case QEL_CONE:
      // A parts mask of 0 stands for the whole shape, so it is replaced by all the bits: 3 for the
      // cone's two parts, 7 for the cylinder's three.
      return StringPrintf("radius %g height %g ", v.f(0), v.f(1)) +
             Parts(h->topology ? h->topology : 3, coneParts, 2);
    case QEL_CUBE:
      return StringPrintf("width %g height %g depth %g", v.f(0), v.f(1), v.f(2));
    case QEL_CYLINDER:
      return StringPrintf("radius %g height %g ", v.f(0), v.f(1)) +
             Parts(h->topology ? h->topology : 7, cylinderParts, 3);
    case QEL_FACESET:
      return StringPrintf("%s %s, %zu words", FaceTopology(h->topology), BindingsText(h->bindings).c_str(),
                 v.words());
    case QEL_LINESET:
      return StringPrintf("%s %s, %zu words", LineTopology(h->topology), BindingsText(h->bindings).c_str(),
                 v.words());
    case QEL_POINTSET:
      return StringPrintf("points %s, %zu words", BindingsText(h->bindings).c_str(), v.words());
    case QEL_SPHERE:
      // The payload length tells the two forms apart: up to three words is a single sphere,
      // anything longer a set whose word 0 is the first radius.
      return v.words() <= 3 ? StringPrintf("radius %g", v.f(0))
                            : StringPrintf("sphere set, first radius %g, flags 0x%02x, %zu words",
                                  v.f(0), h->bindings, v.words());
    case QEL_INFO:
      return InfoText(h, v, bad);
    case QEL_MATERIAL:
      return "ambient " + FloatList(v, 0, 4) + " diffuse " + FloatList(v, 4, 4) + " specular " +
             FloatList(v, 8, 4) + " emission " + FloatList(v, 12, 4) +
             StringPrintf(" shininess %g", v.f(16));
    case QEL_PROJECTIONMATRIX:
    case QEL_TEXTURE2MATRIX:
      return "matrix " + FloatList(v, 0, 16);
    case QEL_CAMERA:
      return std::string(h->bindings ? "perspective" : "orthographic") + " position " +
             FloatList(v, 0, 3) + " orientation " + FloatList(v, 3, 4) +
             StringPrintf(" focal distance %g height %g", v.f(7), v.f(8));
    case QEL_LIGHT:
      return StringPrintf("kind %u number %u colour ", h->topology, h->bindings) + FloatList(v, 0, 4) +
             " specular " + FloatList(v, 4, 4) + " position " + FloatList(v, 8, 4) +
             " spot direction " + FloatList(v, 12, 4) +
             StringPrintf(" attenuation %g cut-off %g", v.f(16), v.f(17));
    case QEL_MAXLIGHT:
      return StringPrintf("highest light %u", h->topology);
    case QEL_BILLBOARD:
      return v.words() == 0 ? "off" : "axis " + FloatList(v, 0, 3) + " matrix " + FloatList(v, 3, 16);
    case QEL_TRANSFORM:
      return TransformText(h, v);
    case QEL_INTERPOLATOR: {
      if (h->topology > 1) return "inert (unknown width)";
      int64_t g = h->topology ? 4 : 3;
      // Two leading words and g values come before the keys, and each key takes g + 1 words. That
      // prefix is one key's size plus one word, hence the - 1, while the division drops the odd
      // word. Width 3 with two keys has 2 + 3 + 8 = 13 words, and 13 / 4 - 1 = 2.
      int64_t keys = int64_t(v.words()) / (g + 1) - 1;
      return StringPrintf("width %lld target +%d keys %lld", (long long)g, v.i(1), (long long)keys);
    }
    case QEL_TIMESENSOR:
      return TimeSensorText(h, v);
    case QEL_STEERING:
      return h->topology == 0 && v.words() == 1 ? StringPrintf("frames %d", v.i(0)) : "";
    case QEL_ELEVATIONGRID:
      return StringPrintf("grid %d x %d spacing %g %g%s", v.i(0), v.i(1), v.f(2), v.f(3),
                 h->bindings & 0x10 ? " textured" : "");
    default:
      return "";
  }
}

bool ReadFile(const char* path, std::vector<char>* data) {
  // Binary mode keeps line-end translation from altering the bytes, which would corrupt payloads
  // and shift the offsets printed.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

const char kUsage[] =
    "usage: qeldump [--] FILE\n"
    "Prints the records of a scene document, one line each: byte offset, type name,\n"
    "topology, bindings, flags as stored, payload length and, for the simple types, the\n"
    "decoded payload. A document that breaks the format gets a message with the offset\n"
    "where it went wrong on standard error and exit status 1.\n"
    "  --help     this text\n"
    "  --version  the version\n";

int main(int argc, char** argv) {
  std::vector<const char*> files;
  // A result of 0 or more is the exit status and ends the program here; a negative one means that
  // files holds the operand to read.
  if (int rc = toolcli::Operands(argc, argv, "qeldump", "FILE", kUsage, 1, 1, &files); rc >= 0)
    return rc;
  const char* path = files[0];
  std::vector<char> data;
  if (!ReadFile(path, &data)) {
    fprintf(stderr, "qeldump: %s: cannot read: %s\n", path, strerror(errno));
    return 1;
  }
  // Without this test an empty file would pass with status 0, since the loop and the check of the
  // leftover bytes would both find nothing to report.
  if (data.empty()) {
    fprintf(stderr, "qeldump: %s: empty document\n", path);
    return 1;
  }
  int problems = 0;
  // Reports and counts but does not stop the dump, so one run can show several problems. Flushing
  // standard output first keeps a message behind the lines already printed when both streams go to
  // the same place.
  auto problem = [&](size_t off, const std::string& what) {
    fflush(stdout);
    fprintf(stderr, "qeldump: %s: offset %zu: %s\n", path, off, what.c_str());
    problems++;
  };

  uint64_t off = 0;
  uint32_t len;
  char* bytes = data.data();
  // Fills in len and ends the loop at the first offset without a complete record, whether that is
  // the end of the file or a cut-off record.
  while (RecordComplete(bytes, data.size(), off, &len)) {
    auto* h = reinterpret_cast<RecordHeader*>(bytes + off);
    // Saved before ConvertRecords works on the buffer in place, so that the printed column shows
    // the byte as the file has it.
    uint8_t fileFlags = h->flags;
    // The range covers this record alone, from off to its own end, so the records behind it are
    // still in file form when RecordComplete reaches them.
    ConvertRecords(bytes, size_t(off) + QEL_HEADER_BYTES + len, size_t(off));
    PayloadView v = PayloadView::Of(h);
    const char* name = RecordTypeName(h->record_type);
    std::string typeName = name ? name : StringPrintf("type %u", h->record_type);
    bool bad = false;
    std::string payload;
    // An unknown type is passed over by its length and is not in itself a problem; a known type
    // too short for its layout is left undecoded and reported below.
    if (!name) payload = "unknown type: skipped";
    else if (RecordFitsLayout(h, v)) payload = Describe(h, v, &bad);
    printf("%10llu  %-16s topology %3u  bindings 0x%02x  flags 0x%02x  length %u%s%s\n",
           (unsigned long long)off, typeName.c_str(), h->topology, h->bindings, fileFlags, len,
           payload.empty() ? "" : "  ", payload.c_str());
    if (off == 0 && h->record_type != QEL_HEADER)
      problem(0, "the document does not begin with a Header record");
    if (name && !RecordFitsLayout(h, v))
      problem(size_t(off), StringPrintf("%s record of %u bytes is shorter than its layout", name, len));
    if (bad) problem(size_t(off), StringPrintf("%s record: a string does not end inside the record", name));
    off += QEL_HEADER_BYTES + len;
  }
  // Bytes left over mean the last record is incomplete. Fewer than 8 cannot hold a header, so only
  // their number is reported: 5 bytes give "5 of 8 bytes". With a whole header present, its type
  // and length can be read and compared with what remains.
  if (off < data.size()) {
    uint64_t left = data.size() - off;
    if (left < QEL_HEADER_BYTES) {
      problem(size_t(off), StringPrintf("record header cut off: %llu of 8 bytes", (unsigned long long)left));
    } else {
      const auto* h = reinterpret_cast<const RecordHeader*>(bytes + off);
      const char* name = RecordTypeName(h->record_type);
      problem(size_t(off),
              StringPrintf("%s record truncated: its payload needs %u bytes, the file has %llu",
                  name ? name : "unknown", RecordLength(h),
                  (unsigned long long)(left - QEL_HEADER_BYTES)));
    }
  }
  return problems ? 1 : 0;
}
