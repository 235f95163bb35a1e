// The scene writer: builds scene documents record by record, as a producer writes them for a
// little-endian reader. It shares no code with the plug-in's reader, so a document written
// here and read back by the plug-in checks both sides.
//
// Every record is an 8-byte header (type, topology, bindings, flags, payload length as a
// big-endian 32-bit word) and a payload of big-endian 32-bit words. Colours are colour words
// (R + 256 G + 65536 B + 16777216 A); texts are packed so that a little-endian reader sees
// them in order after it has swapped every word; byte offsets in TimeSensor and Interpolator
// records count from the first byte of the last Header record written.
//
// Each record function returns the byte offset of the record's header in the document.
#ifndef QELWRITE_H
#define QELWRITE_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qelwrite {

struct Colour {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};
// The colour word of a colour.
uint32_t ColourWord(Colour c);

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using Matrix = std::array<float, 16>;  // column-major, as OpenGL takes it

// A payload under construction: 32-bit words in the order they are added.
class Words {
 public:
  Words& i(int32_t v);
  Words& u(uint32_t v);
  Words& f(float v);
  Words& c(Colour v);
  Words& v(float x, float y, float z);  // a vertex
  Words& n(float x, float y, float z);  // a normal
  Words& t(float s, float t);           // a texture coordinate
  Words& floats(std::span<const float> v);
  // Strings back to back, each ended by its NUL, then NULs up to a whole word.
  Words& text(std::initializer_list<std::string_view> strings);
  const std::vector<uint32_t>& words() const { return w_; }
  size_t size() const { return w_.size(); }

 private:
  std::vector<uint32_t> w_;
};

struct Material {
  Vec4 ambient{0.2f, 0.2f, 0.2f, 1.0f};
  Vec4 diffuse{0.8f, 0.8f, 0.8f, 1.0f};
  Vec4 specular{0.0f, 0.0f, 0.0f, 1.0f};
  Vec4 emission{0.0f, 0.0f, 0.0f, 1.0f};
  float shininess = 25.6f;
};

struct Camera {
  Vec3 position{0.0f, 0.0f, 10.0f};
  Vec3 axis{0.0f, 0.0f, 1.0f};
  float angle = 0.0f;  // radians
  float focalDistance = 10.0f;
  float height = 0.785398f;  // field of view (perspective) or view height (orthographic)
  bool perspective = true;
};

struct Light {
  uint8_t kind = 1;    // 1, 2 without spot, 3 spot light
  uint8_t number = 1;  // scene light number, from 1
  Vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  Vec4 specular{1.0f, 1.0f, 1.0f, 1.0f};
  Vec4 position{0.0f, 0.0f, 1.0f, 0.0f};
  Vec4 spotDirection{0.0f, 0.0f, -1.0f, 0.0f};
  float attenuation = 0.0f;
  float cutoff = 180.0f;
};

// The fields of a Transform start record; absent fields are left out of the payload.
struct Transform {
  std::optional<Vec3> translation;
  std::optional<Vec4> rotation;  // axis, angle in radians
  std::optional<Vec3> scale;
  std::optional<Vec4> scaleOrientation;
  std::optional<Vec3> centre;
};
// Where a Transform record's fields landed (byte offsets in the document, 0 when absent):
// the targets of interpolators.
struct TransformFields {
  size_t record = 0;
  size_t translation = 0, rotation = 0, scale = 0, scaleOrientation = 0, centre = 0;
};

struct Key {
  float time;                 // fraction of the cycle, 0 to 1
  std::vector<float> values;  // 3 or 4 values, as the interpolator's width
};

class SceneWriter {
 public:
  size_t Header();
  size_t Header(int32_t frameNumber);  // a streamed frame's first record
  size_t AsciiText(float spacing, int32_t justification, float size, int32_t family,
                   std::optional<int32_t> style = std::nullopt);
  size_t Cone(float bottomRadius, float height, uint8_t parts = 0);
  size_t Cube(float width, float height, float depth);
  size_t Cylinder(float radius, float height, uint8_t parts = 0);
  size_t FaceSet(uint8_t topology, uint8_t bindings, const Words& payload);
  size_t LineSet(uint8_t topology, uint8_t bindings, const Words& payload);
  size_t PointSet(uint8_t bindings, const Words& payload);
  size_t Sphere(float radius);
  // A sphere set: payload from word 0 (the first radius) on; flags as the bindings byte,
  // topology the polyline length used when flag 0x04 is clear.
  size_t SphereSet(uint8_t flags, uint8_t polylineLength, const Words& payload);
  size_t Info(uint8_t kind, uint8_t bindings, std::initializer_list<std::string_view> strings);
  size_t CameraName(std::string_view name);
  size_t TextLine(std::string_view text, bool append = false);
  size_t Anchor(std::string_view url, std::optional<std::string_view> target = std::nullopt);
  size_t AnchorEnd();
  size_t TextureName(std::string_view url);
  size_t Keyword(std::string_view key, std::string_view value);
  size_t Material(const qelwrite::Material& m);
  size_t ProjectionMatrix(const Matrix& m);
  size_t Texture2();
  size_t Texture2Matrix(const Matrix& m);
  size_t Camera(const qelwrite::Camera& c);
  size_t Light(const qelwrite::Light& l);
  size_t MaxLight(uint8_t highest);
  size_t End();
  size_t Billboard();  // switches billboarding off
  size_t Billboard(const Vec3& axis, const Matrix& m);
  TransformFields Transform(const qelwrite::Transform& t);
  size_t TransformEnd();
  // width3: 3 values per key (position or scale), else 4 (axis and angle). target: the
  // byte offset in the document of the words the interpolator writes.
  size_t Interpolator(bool width3, size_t target, std::span<const Key> keys);
  size_t TimeSensor(uint8_t number, bool loop, std::span<const size_t> interpolators,
                    float cycleInterval);
  size_t Steering(int32_t frames);
  // heights: x * z values, row by row; texCoords: empty or two per point.
  size_t ElevationGrid(int32_t x, int32_t z, float dx, float dz, std::span<const float> heights,
                       std::span<const float> texCoords = {});
  size_t TensorField();

  // Any record, as given.
  size_t Record(uint8_t type, uint8_t topology, uint8_t bindings, uint8_t flags,
                const Words& payload);
  // Bytes as they are: for documents that break the format on purpose.
  void RawBytes(std::span<const uint8_t> bytes);

  const std::vector<uint8_t>& data() const { return out_; }
  std::string str() const { return std::string(out_.begin(), out_.end()); }
  // Writes the document to a file; false on any error.
  bool Save(const std::string& path) const;

 private:
  int32_t HeaderRelative(size_t offset) const;
  std::vector<uint8_t> out_;
  std::optional<size_t> lastHeader_;
};

}  // namespace qelwrite

#endif
