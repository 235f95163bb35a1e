// The scene writer.
#include "qelwrite.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>

namespace qelwrite {

namespace {

// Record type numbers of the format.
enum : uint8_t {
  kHeader = 0,
  kAsciiText = 1,
  kCone = 2,
  kCube = 3,
  kCylinder = 4,
  kFaceSet = 5,
  kLineSet = 6,
  kPointSet = 7,
  kSphere = 8,
  kInfo = 9,
  kMaterial = 10,
  kProjectionMatrix = 11,
  kTexture2 = 12,
  kTexture2Matrix = 13,
  kCamera = 14,
  kLight = 15,
  kMaxLight = 16,
  kEnd = 17,
  kBillboard = 18,
  kTransform = 19,
  kInterpolator = 20,
  kTimeSensor = 21,
  kSteering = 22,
  kElevationGrid = 23,
  kTensorField = 24
};

constexpr uint8_t kTransformEndFlag = 0x01;
// Transform adds this to a record's offset to find its payload, so it must match what Record
// writes ahead of the payload: four single bytes and the length word.
constexpr size_t kHeaderBytes = 8;

// Shifts rather than copies memory, so the result is the same on any host: 0x01020304 is appended
// as 01 02 03 04.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t w) {
  out.push_back(uint8_t(w >> 24));
  out.push_back(uint8_t(w >> 16));
  out.push_back(uint8_t(w >> 8));
  out.push_back(uint8_t(w));
}

}  // namespace

uint32_t ColourWord(Colour c) {
  // Each channel is widened before its shift, because an alpha of 128 or more shifted by 24 would
  // not fit an int. Opaque red gives 0xFF0000FF.
  return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}

Words& Words::i(int32_t v) { return u(uint32_t(v)); }
Words& Words::u(uint32_t v) {
  w_.push_back(v);
  return *this;
}
// Stores the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000.
Words& Words::f(float v) { return u(std::bit_cast<uint32_t>(v)); }
Words& Words::c(Colour v) { return u(ColourWord(v)); }
Words& Words::v(float x, float y, float z) { return f(x).f(y).f(z); }
Words& Words::n(float x, float y, float z) { return v(x, y, z); }
Words& Words::t(float s, float t) { return f(s).f(t); }
Words& Words::floats(std::span<const float> v) {
  for (float x : v) f(x);
  return *this;
}

Words& Words::text(std::initializer_list<std::string_view> strings) {
  std::string bytes;
  for (std::string_view s : strings) {
    // The reader takes a NUL as the end of a string, so one inside would cut the string short and
    // make its rest look like the next one. The throw comes before any word is added, which leaves
    // the payload as it was.
    if (s.find('\0') != std::string_view::npos)
      throw std::invalid_argument("a record string cannot hold a NUL");
    bytes.append(s);
    bytes.push_back('\0');
  }
  while (bytes.size() % 4) bytes.push_back('\0');
  // A little-endian reader swaps each word and then reads its bytes in memory order, so
  // the first character of a group of four goes into the word's least significant byte.
  for (size_t k = 0; k < bytes.size(); k += 4) {
    // "abcde" with its NUL is 6 bytes, padded to 8, and gives the words 0x64636261 and 0x00000065.
    // The uint8_t cast below stops a negative char from setting the bits of its neighbours.
    uint32_t w = 0;
    for (size_t j = 0; j < 4; j++) w |= uint32_t(uint8_t(bytes[k + j])) << (8 * j);
    u(w);
  }
  return *this;
}

// The other record functions all end here. The length is computed in 64 bits and checked before
// the first byte is appended, so a payload that is too long throws and leaves the document
// unchanged. The stored length counts payload bytes only: three words give 12, and the record
// takes 20 bytes.
size_t SceneWriter::Record(uint8_t type, uint8_t topology, uint8_t bindings, uint8_t flags,
                           const Words& payload) {
  size_t at = out_.size();
  uint64_t length = uint64_t(payload.size()) * 4;
  if (length > std::numeric_limits<uint32_t>::max())
    throw std::length_error("record payload too long");
  out_.push_back(type);
  out_.push_back(topology);
  out_.push_back(bindings);
  out_.push_back(flags);
  PutBigEndian(out_, uint32_t(length));
  for (uint32_t w : payload.words()) PutBigEndian(out_, w);
  return at;
}

// Does not touch lastHeader_, and neither does a direct call of Record: a Header added in either
// way is not the base for later relative offsets. Only the Header methods set that.
void SceneWriter::RawBytes(std::span<const uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

int32_t SceneWriter::HeaderRelative(size_t offset) const {
  if (!lastHeader_) throw std::logic_error("an offset needs a Header record before it");
  // The first comparison guards the unsigned subtraction, which would wrap for an offset before
  // the header; the second keeps the result within int32_t. With the last Header at 100, offset
  // 120 gives 20.
  if (offset < *lastHeader_ || offset - *lastHeader_ > size_t(std::numeric_limits<int32_t>::max()))
    throw std::out_of_range("offset does not lie after the last Header record");
  return int32_t(offset - *lastHeader_);
}

size_t SceneWriter::Header() {
  // Has to be taken before Record appends anything, while the document's size is still the offset
  // this header will get.
  lastHeader_ = out_.size();
  return Record(kHeader, 0, 0, 0, Words());
}

size_t SceneWriter::Header(int32_t frameNumber) {
  lastHeader_ = out_.size();
  // The frame number belongs in word 2, so two zero words fill the places before it.
  return Record(kHeader, 0, 0, 0, Words().i(0).i(0).i(frameNumber));
}

size_t SceneWriter::AsciiText(float spacing, int32_t justification, float size, int32_t family,
                              std::optional<int32_t> style) {
  Words w;
  // Word 2 is written as 0 and keeps the size at word 3. The style, when given, is the sixth word,
  // so its presence shows in the payload length alone.
  w.f(spacing).i(justification).i(0).f(size).i(family);
  if (style) w.i(*style);
  return Record(kAsciiText, 0, 0, 0, w);
}

size_t SceneWriter::Cone(float bottomRadius, float height, uint8_t parts) {
  return Record(kCone, parts, 0, 0, Words().f(bottomRadius).f(height));
}

size_t SceneWriter::Cube(float width, float height, float depth) {
  return Record(kCube, 0, 0, 0, Words().f(width).f(height).f(depth));
}

size_t SceneWriter::Cylinder(float radius, float height, uint8_t parts) {
  return Record(kCylinder, parts, 0, 0, Words().f(radius).f(height));
}

size_t SceneWriter::FaceSet(uint8_t topology, uint8_t bindings, const Words& payload) {
  return Record(kFaceSet, topology, bindings, 0, payload);
}

size_t SceneWriter::LineSet(uint8_t topology, uint8_t bindings, const Words& payload) {
  return Record(kLineSet, topology, bindings, 0, payload);
}

size_t SceneWriter::PointSet(uint8_t bindings, const Words& payload) {
  return Record(kPointSet, 0, bindings, 0, payload);
}

size_t SceneWriter::Sphere(float radius) { return Record(kSphere, 0, 0, 0, Words().f(radius)); }

size_t SceneWriter::SphereSet(uint8_t flags, uint8_t polylineLength, const Words& payload) {
  // A payload of at most three words would read as one sphere at the origin.
  if (payload.size() <= 3) throw std::invalid_argument("a sphere set needs more than 3 words");
  return Record(kSphere, polylineLength, flags, 0, payload);
}

size_t SceneWriter::Info(uint8_t kind, uint8_t bindings,
                         std::initializer_list<std::string_view> strings) {
  Words w;
  // An empty list must give an empty payload, as that is what marks the end of an anchor. A list
  // holding one empty string is different: its NUL is padded to a full word.
  if (strings.size()) w.text(strings);
  return Record(kInfo, kind, bindings, 0, w);
}

size_t SceneWriter::CameraName(std::string_view name) { return Info(1, 0, {name}); }
size_t SceneWriter::TextLine(std::string_view text, bool append) {
  return Info(2, append ? 1 : 0, {text});
}
size_t SceneWriter::Anchor(std::string_view url, std::optional<std::string_view> target) {
  // The bindings byte says whether a second string follows the first, so it has to change together
  // with the list.
  return target ? Info(3, 1, {url, *target}) : Info(3, 0, {url});
}
size_t SceneWriter::AnchorEnd() { return Info(3, 0, {}); }
size_t SceneWriter::TextureName(std::string_view url) { return Info(4, 0, {url}); }
size_t SceneWriter::Keyword(std::string_view key, std::string_view value) {
  return Info(0, 1, {key, value});
}

// Within the class, Material names this method, so the struct needs its namespace in front. The
// same goes for Camera, Light and Transform.
size_t SceneWriter::Material(const qelwrite::Material& m) {
  Words w;
  w.floats(m.ambient).floats(m.diffuse).floats(m.specular).floats(m.emission).f(m.shininess);
  return Record(kMaterial, 0, 0, 0, w);
}

size_t SceneWriter::ProjectionMatrix(const Matrix& m) {
  return Record(kProjectionMatrix, 0, 0, 0, Words().floats(m));
}

size_t SceneWriter::Texture2() { return Record(kTexture2, 0, 0, 0, Words()); }

size_t SceneWriter::Texture2Matrix(const Matrix& m) {
  return Record(kTexture2Matrix, 0, 0, 0, Words().floats(m));
}

size_t SceneWriter::Camera(const qelwrite::Camera& c) {
  Words w;
  // Nine words: position in 0 to 2, axis and angle together in 3 to 6, then focal distance and
  // height. The projection kind travels in the bindings byte instead.
  w.floats(c.position).floats(c.axis).f(c.angle).f(c.focalDistance).f(c.height);
  return Record(kCamera, 0, c.perspective ? 1 : 0, 0, w);
}

size_t SceneWriter::Light(const qelwrite::Light& l) {
  Words w;
  w.floats(l.colour).floats(l.specular).floats(l.position).floats(l.spotDirection);
  w.f(l.attenuation).f(l.cutoff);
  return Record(kLight, l.kind, l.number, 0, w);
}

size_t SceneWriter::MaxLight(uint8_t highest) { return Record(kMaxLight, highest, 0, 0, Words()); }

size_t SceneWriter::End() { return Record(kEnd, 0, 0, 0, Words()); }

size_t SceneWriter::Billboard() { return Record(kBillboard, 0, 0, 0, Words()); }

size_t SceneWriter::Billboard(const Vec3& axis, const Matrix& m) {
  return Record(kBillboard, 0, 0, 0, Words().floats(axis).floats(m));
}

TransformFields SceneWriter::Transform(const qelwrite::Transform& t) {
  TransformFields at;
  at.record = out_.size();
  Words w;
  uint8_t mask = 0;
  // Appends a field that is present, sets its mask bit and notes where its first word will land,
  // so the offset must be taken before the words are added. For a record at 20 with translation
  // and scale, the mask is 0x05, the translation lies at 28 and the scale at 28 + 12 = 40.
  auto field = [&](const auto& value, int bit, size_t& offset) {
    if (!value) return;
    mask |= uint8_t(1 << bit);
    offset = at.record + kHeaderBytes + 4 * w.size();
    w.floats(*value);
  };
  // The calls must stay in bit order, because a reader finds each field by adding up the widths of
  // the lower bits that are set.
  field(t.translation, 0, at.translation);
  field(t.rotation, 1, at.rotation);
  field(t.scale, 2, at.scale);
  field(t.scaleOrientation, 3, at.scaleOrientation);
  field(t.centre, 4, at.centre);
  Record(kTransform, mask, 0, 0, w);
  return at;
}

size_t SceneWriter::TransformEnd() {
  return Record(kTransform, 0, 0, kTransformEndFlag, Words());
}

// Needs a Header before it and a target at or after that Header, otherwise HeaderRelative throws.
// The payload is built apart from the document, so any throw here leaves the document unchanged.
size_t SceneWriter::Interpolator(bool width3, size_t target, std::span<const Key> keys) {
  size_t g = width3 ? 3 : 4;
  // Word 0 (n) stays below the width, so that the reader's key count, taken from the
  // payload length, is the number of keys stored.
  Words w;
  w.i(0).i(HeaderRelative(target));
  // These g zeros stand between the target and the first key. Width 4 with one key makes 2 + 4 + 5
  // = 11 words, from which a reader gets 11 / 5 - 1 = 1 key.
  for (size_t k = 0; k < g; k++) w.f(0.0f);
  for (const Key& key : keys) {
    // Keys carry no length of their own, so a single key of another size would shift all those
    // behind it.
    if (key.values.size() != g)
      throw std::invalid_argument("every key needs as many values as the interpolator's width");
    w.f(key.time).floats(key.values);
  }
  return Record(kInterpolator, width3 ? 0 : 1, 0, 0, w);
}

size_t SceneWriter::TimeSensor(uint8_t number, bool loop, std::span<const size_t> interpolators,
                               float cycleInterval) {
  Words w;
  w.i(int32_t(interpolators.size()));
  // Takes document offsets as Interpolator returns them. They are made relative to the last Header
  // at this moment, so the interpolators must come after that same Header; one written before it
  // throws.
  for (size_t at : interpolators) w.i(HeaderRelative(at));
  w.i(0).f(cycleInterval);
  return Record(kTimeSensor, number, loop ? 1 : 0, 0, w);
}

size_t SceneWriter::Steering(int32_t frames) {
  return Record(kSteering, 0, 0, 0, Words().i(frames));
}

size_t SceneWriter::ElevationGrid(int32_t x, int32_t z, float dx, float dz,
                                  std::span<const float> heights,
                                  std::span<const float> texCoords) {
  // A negative dimension counts as zero points; cast directly to size_t, it would become a huge
  // number.
  size_t points = size_t(std::max(x, 0)) * size_t(std::max(z, 0));
  if (heights.size() != points) throw std::invalid_argument("one height per grid point");
  bool textured = !texCoords.empty();
  if (textured && texCoords.size() != 2 * points)
    throw std::invalid_argument("two texture coordinates per grid point");
  Words w;
  w.i(x).i(z).f(dx).f(dz);
  // The values are interleaved by point: a height, then its two texture coordinates if there are
  // any. A textured 3 x 2 grid has 4 + 6 * 3 = 22 words, an untextured one 4 + 6 = 10.
  for (size_t p = 0; p < points; p++) {
    w.f(heights[p]);
    if (textured) w.f(texCoords[2 * p]).f(texCoords[2 * p + 1]);
  }
  return Record(kElevationGrid, 0, textured ? 0x10 : 0, 0, w);
}

size_t SceneWriter::TensorField() { return Record(kTensorField, 0, 0, 0, Words()); }

bool SceneWriter::Save(const std::string& path) const {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty document skips the write and still counts as success, leaving an empty file.
  bool ok = out_.empty() || fwrite(out_.data(), 1, out_.size(), f) == out_.size();
  // fclose comes first in the condition so that the file is closed even after a failed write. Its
  // result matters too, since buffered bytes may reach the disk, or fail to, only on closing.
  return fclose(f) == 0 && ok;
}

}  // namespace qelwrite
