// The record format, the scene writer and the record walker, without X.
#include <string.h>

#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "npdrawanno.h"
#include "npdrawcb.h"
#include "npmeasure.h"
#include "qelwrite.h"
#include "scenetest.h"
#include "symqel.h"
#include "tools.h"

using qelwrite::SceneWriter;
using qelwrite::Words;

namespace {

// Converts a copy of `doc` and walks it with the recording table.
std::vector<SeenRecord> WalkCopy(std::string& data, WNDPROP* wp = nullptr, int mode = 0) {
  // The bytes are converted in place in the caller's string, so a test that still needs them as
  // the file holds them must keep its own copy or build the document again.
  ConvertRecords(data.data(), data.size(), 0);
  WalkRecords(wp, data.data(), data.size(), 0, mode, RecordingTable(data.data()));
  return Seen();
}

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// A Header and one Cube of 2 x 4 x 6, as written for a little-endian reader.
std::string CubeDocument() {
  // 28 bytes: the empty Header takes 0 to 7, the Cube's header starts at 8 and its three words at
  // 16. Tests below use these offsets.
  SceneWriter w;
  w.Header();
  w.Cube(2, 4, 6);
  return w.str();
}

// ---- Iteration ----------------------------------------------------------------------

struct IterationCase {
  const char* name;
  std::string bytes;
  std::string append;                           // arrives after the first walk
  std::vector<std::pair<int, size_t>> before;   // (type, offset) executed by the first walk
  // The offset that the first walk returns: the start of the first record that is not whole, or
  // the end of the data. The second walk continues from it.
  size_t stopBefore;
  std::vector<std::pair<int, size_t>> after;    // by the walk after the append
  size_t stopAfter;
};

TEST(RecordIteration, CompleteRecordsOnlyAndAlwaysStepsByLength) {
  // The offsets follow from 8 header bytes plus the stated length. With length 5 the next record
  // starts at 13 and the walk ends at 21; rounding the length up to whole words would miss that
  // record. The unknown type 25 takes 12 bytes and the empty 255 takes 8, which puts the End at
  // 20. For length 0xFFFFFFFF a 32-bit sum with the header size would wrap to 7 and seem to fit,
  // so the walk has to stop in front of that record.
  const std::vector<IterationCase> cases = {
      {"length 0", HeaderBytes(QEL_END, 0) + HeaderBytes(QEL_MAXLIGHT, 0), "",
       {{QEL_END, 0}, {QEL_MAXLIGHT, 8}}, 16, {}, 16},
      // A length of 5 or 6 carries one word; the next record starts misaligned.
      {"length 5", HeaderBytes(QEL_STEERING, 5) + Zeros(5) + HeaderBytes(QEL_END, 0), "",
       {{QEL_STEERING, 0}, {QEL_END, 13}}, 21, {}, 21},
      {"length 6", HeaderBytes(QEL_STEERING, 6) + Zeros(6) + HeaderBytes(QEL_END, 0), "",
       {{QEL_STEERING, 0}, {QEL_END, 14}}, 22, {}, 22},
      {"truncated header", HeaderBytes(QEL_END, 0).substr(0, 7), std::string(1, '\0'), {}, 0,
       {{QEL_END, 0}}, 8},
      {"truncated payload", HeaderBytes(QEL_STEERING, 8) + Zeros(4), Zeros(4), {}, 0,
       {{QEL_STEERING, 0}}, 16},
      {"types 25 and 255", HeaderBytes(25, 4) + Zeros(4) + HeaderBytes(255, 0) +
                               HeaderBytes(QEL_END, 0),
       "", {{QEL_END, 20}}, 28, {}, 28},
      {"length 0xFFFFFFFF", HeaderBytes(QEL_END, 0) + HeaderBytes(QEL_STEERING, 0xFFFFFFFFu) +
                                Zeros(16),
       "", {{QEL_END, 0}}, 8, {}, 8},
  };
  for (const IterationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The late bytes already lie in the buffer and only the limit hides them, so a walk that reads
    // past its limit shows up as an extra record.
    std::string data = c.bytes + c.append;
    size_t have = c.bytes.size();
    auto walk = [&](size_t limit, size_t from, size_t* stop) {
      // Conversion starts where the last walk stopped. Starting at 0 again would swap the earlier
      // records back to the file's byte order.
      ConvertRecords(data.data(), limit, from);
      *stop = WalkRecords(nullptr, data.data(), limit, from, 0, RecordingTable(data.data()));
      std::vector<std::pair<int, size_t>> got;
      for (const SeenRecord& r : Seen()) got.push_back({r.type, r.offset});
      return got;
    };
    size_t stop = 0;
    EXPECT_EQ(walk(have, 0, &stop), c.before);
    EXPECT_EQ(stop, c.stopBefore);
    // Cases with nothing to append have no second walk, and their last two fields are not looked
    // at.
    if (!c.append.empty()) {
      size_t stop2 = 0;
      EXPECT_EQ(walk(data.size(), stop, &stop2), c.after);
      EXPECT_EQ(stop2, c.stopAfter);
    }
  }
}

// Start and size describe the buffer and are stored even when no whole record is found; only the
// returned pointer tells whether there is one. For the Cube 8 + 12 = 20 bytes are needed, so 19
// give null.
TEST(RecordIteration, NextQelRecordNeedsAWholeRecord) {
  struct Case {
    const char* name;
    std::string bytes;
    bool found;
  } cases[] = {
      {"whole record", HeaderBytes(QEL_CUBE, 12) + Zeros(12), true},
      {"seven header bytes", HeaderBytes(QEL_CUBE, 12).substr(0, 7), false},
      {"payload one byte short", HeaderBytes(QEL_CUBE, 12) + Zeros(11), false},
      {"length 0xFFFFFFFF", HeaderBytes(QEL_CUBE, 0xFFFFFFFFu) + Zeros(64), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstance inst;
    inst.SetScene(0, c.bytes);
    char* start = nullptr;
    int size = -1;
    char* r = NextQelRecord(inst.get(), &start, &size, 0);
    EXPECT_EQ(start, inst->list[0].start);
    EXPECT_EQ(size, int(c.bytes.size()));
    EXPECT_EQ(r, c.found ? inst->list[0].start : nullptr);
  }
}

TEST(RecordIteration, NextQelRecordWithoutData) {
  EXPECT_EQ(NextQelRecord(nullptr, nullptr, nullptr, 0), nullptr);
  TestInstance inst;
  // Values that the call could not produce itself, so that a stored result can be told from an
  // untouched variable: start is overwritten with null, size is left alone.
  char* start = reinterpret_cast<char*>(1);
  int size = 77;
  EXPECT_EQ(NextQelRecord(inst.get(), &start, &size, 0), nullptr);
  EXPECT_EQ(start, nullptr);
  EXPECT_EQ(size, 77);  // nothing is stored for a buffer without data
  // An empty document differs from no document: here the size is stored as 0. An index below zero
  // or at QEL_SCENES also gives null.
  inst.SetScene(1, "");
  EXPECT_EQ(NextQelRecord(inst.get(), &start, &size, 1), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(NextQelRecord(inst.get(), &start, &size, QEL_SCENES), nullptr);
  EXPECT_EQ(NextQelRecord(inst.get(), &start, &size, -1), nullptr);
}

// ---- Decoding -----------------------------------------------------------------------

// Payload bytes as a file holds them, converted as the walker does.
std::string Converted(const std::string& payload, uint8_t type = QEL_INFO) {
  // Conversion works on whole records, so the payload gets a header for the call, which is cut off
  // again afterwards. The result has the payload's length, including bytes after the last whole
  // word.
  std::string data = HeaderBytes(type, uint32_t(payload.size())) + payload;
  ConvertRecords(data.data(), data.size(), 0);
  return data.substr(8);
}

TEST(RecordDecoding, ColourWordTextsAndBounds) {
  // In the file a colour word has alpha first and red last: 0x80 is read as alpha 128 and 0xff as
  // red 255.
  std::string colour = Converted(std::string("\x80\x00\x00\xff", 4));
  PayloadView cv(colour.data(), 1);
  QelColour c = cv.c(0);
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(c.b, 0);
  EXPECT_EQ(c.a, 128);

  // "Lamp 1" stored for a little-endian reader: each group of four reversed.
  std::string lamp = Converted(std::string("pmaL\0\0" "1 ", 8));
  PayloadView lv(lamp.data(), 2);
  ASSERT_NE(lv.text(0), nullptr);
  EXPECT_STREQ(lv.text(0), "Lamp 1");

  // An anchor "a.qel" with the target "_top", which starts at byte 6, inside word 1.
  std::string anchor = Converted(std::string("eq.at_\0l\0\0po", 12));
  // Reversing each group of four gives "a.qe", then "l", a zero and "_t", then "op" and two zeros.
  // The first string therefore ends at byte 5, and next is 6. A string need not start on a word
  // boundary.
  PayloadView av(anchor.data(), 3);
  size_t next = 0;
  ASSERT_NE(av.text(0, &next), nullptr);
  EXPECT_STREQ(av.text(0), "a.qel");
  EXPECT_EQ(next, 6u);
  ASSERT_NE(av.text(next), nullptr);
  EXPECT_STREQ(av.text(next), "_top");

  // A string that does not end inside its payload is not handed out.
  std::string open = Converted("abcdefgh");
  PayloadView ov(open.data(), 2);
  EXPECT_EQ(ov.text(0), nullptr);
  // Offset 8 is the end of the two-word payload, where no string can start.
  EXPECT_EQ(ov.text(8), nullptr);
  // The 1 to 3 bytes beyond the last whole word do not count as payload.
  std::string tail = HeaderBytes(QEL_INFO, 6) + std::string("dcba\0\0", 6);
  ConvertRecords(tail.data(), tail.size(), 0);
  // The two zero bytes after "abcd" would end the string if they counted. The length of 6 holds
  // only one whole word, so the string is open and null is returned.
  EXPECT_EQ(PayloadView::Of(reinterpret_cast<RecordHeader*>(tail.data())).text(0), nullptr);
}

TEST(RecordDecoding, ViewReadsNothingOutsideThePayload) {
  uint32_t words[3] = {1, 2, 3};
  // The view covers two of the three words. Word 2 exists in memory with the value 3, so reading 0
  // there shows that the view's own count is the bound.
  PayloadView v(words, 2);
  EXPECT_EQ(v.u(1), 2u);
  EXPECT_EQ(v.u(2), 0u);
  EXPECT_TRUE(v.has(0, 2));
  EXPECT_FALSE(v.has(1, 2));
  // A start beyond the end is refused even for a count of zero. In the next check 1 + UINT64_MAX
  // would wrap to 0, so the test for room must not add the two.
  EXPECT_FALSE(v.has(3, 0));
  EXPECT_FALSE(v.has(1, UINT64_MAX));
  float out[3] = {7, 7, 7};
  EXPECT_FALSE(v.floats(1, 2, out));
  // A read that does not fit copies nothing, not even the part that would: word 1 is inside the
  // view, yet out[0] keeps its 7.
  EXPECT_EQ(out[0], 7.0f);
  // A negative count or a null pointer makes an empty view, so a caller can pass on a bad record
  // and read zeros.
  EXPECT_EQ(PayloadView(words, -4).words(), 0u);
  EXPECT_EQ(PayloadView(nullptr, 4).words(), 0u);
}

TEST(RecordDecoding, BindingsByte) {
  // Each binding takes two bits, with n in the lowest pair and e in the highest: 0xE7 is 11 10 01
  // 11.
  Bindings b = DecodeBindings(0xE7);  // e=3 t=2 m=1 n=3
  EXPECT_EQ(b.n, BT_PART);
  EXPECT_EQ(b.m, BT_VERTEX);
  EXPECT_EQ(b.t, BT_FACE);
  EXPECT_EQ(b.e, 3);
}

// ---- The writer ---------------------------------------------------------------------

TEST(SceneWriter, WritesTheBytesOfTheFormat) {
  SceneWriter w;
  w.Cube(2.0f, 4.0f, 6.0f);
  w.TextLine("Lamp 1");
  w.PointSet(0x08, Words().c({255, 0, 0, 128}).v(1.0f, 0.0f, 0.0f));
  // Four single bytes come first in a record, then the payload length with its most significant
  // byte first, 12 for the Cube's three floats. Floats have the same order: 4.0 is 40 80 00 00.
  // Text is reversed inside each word and filled up with zeros, so "Lamp 1" with 6 characters
  // takes 8 bytes.
  const unsigned char expected[] = {
      3, 0, 0, 0, 0, 0, 0, 12, 0x40, 0, 0, 0, 0x40, 0x80, 0, 0, 0x40, 0xC0, 0, 0,
      9, 2, 0, 0, 0, 0, 0, 8, 'p', 'm', 'a', 'L', 0, 0, '1', ' ',
      7, 0, 8, 0, 0, 0, 0, 16, 0x80, 0, 0, 0xFF, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(w.data(), std::vector<uint8_t>(expected, expected + sizeof expected));
}

TEST(SceneWriter, RefusesWhatTheFormatCannotHold) {
  SceneWriter w;
  qelwrite::Key key{0.0f, {1.0f, 2.0f, 3.0f}};
  // Targets are counted from the Header, so without one there is nothing to measure from. This is
  // an error in the order of calls, hence logic_error, while bad values give invalid_argument.
  EXPECT_THROW(w.Interpolator(true, 0, {&key, 1}), std::logic_error);  // no Header yet
  w.Header();
  size_t at = w.data().size();
  EXPECT_THROW(w.Interpolator(false, at, {&key, 1}), std::invalid_argument);  // 3 of 4 values
  // A zero inside a text would end it early for the reader, which finds the end of a string by its
  // first zero.
  EXPECT_THROW(w.TextLine(std::string_view("a\0b", 3)), std::invalid_argument);
  EXPECT_THROW(w.SphereSet(0, 0, Words().f(1).f(2)), std::invalid_argument);
  // A refused call must not leave part of a word behind, or each record written after it would be
  // misaligned.
  EXPECT_EQ(w.data().size() % 4, 0u);
}

// The first 25 records are written in the order of their type numbers, so a type is also an index
// into seen, and view(QEL_CUBE) finds the Cube. A new record has to keep this order or go after
// TransformEnd. The last three records, at 25 to 27, are further forms of types that came before.
TEST(SceneWriter, RoundTripOverAllRecordTypes) {
  SceneWriter w;
  size_t header = w.Header();
  w.AsciiText(1.5f, 1, 0.5f, 2, 8);
  w.Cone(1.0f, 2.0f, 2);
  w.Cube(2.0f, 4.0f, 6.0f);
  w.Cylinder(0.5f, 3.0f, 5);
  w.FaceSet(2, 0x01, Words().n(0, 0, 1).v(0, 0, 0).n(0, 0, 1).v(1, 0, 0).n(0, 0, 1).v(0, 1, 0));
  w.LineSet(7, 0x04, Words().c({255, 0, 0, 128}).v(0, 0, 0).c({0, 255, 0, 255}).v(1, 1, 1));
  w.PointSet(0x08, Words().c({0, 0, 255, 255}).v(1, 2, 3));
  w.Sphere(0.25f);
  w.Anchor("a.qel", "_top");
  qelwrite::Material m;
  m.diffuse = {0.1f, 0.2f, 0.3f, 0.5f};
  w.Material(m);
  // Scales by 2 and holds 1, 2, 3 at 12 to 14, so that the elements read back at 0 and 13 also
  // show that the order of the sixteen was kept.
  qelwrite::Matrix twice{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  w.ProjectionMatrix(twice);
  w.Texture2();
  w.Texture2Matrix(twice);
  qelwrite::Camera cam;
  cam.position = {1, 2, 3};
  cam.perspective = false;
  cam.height = 4.0f;
  w.Camera(cam);
  qelwrite::Light light;
  light.kind = 3;
  light.number = 2;
  light.cutoff = 30.0f;
  w.Light(light);
  w.MaxLight(2);
  w.End();
  w.Billboard({0, 1, 0}, twice);
  qelwrite::Transform t;
  t.translation = qelwrite::Vec3{4, 5, 6};
  t.rotation = qelwrite::Vec4{0, 0, 1, 0.5f};
  qelwrite::TransformFields fields = w.Transform(t);
  std::vector<qelwrite::Key> keys = {{0.0f, {0, 0, 0}}, {1.0f, {10, 0, 0}}};
  size_t interpolator = w.Interpolator(true, fields.translation, keys);
  w.TimeSensor(3, true, {&interpolator, 1}, 4.0f);
  w.Steering(120);
  std::vector<float> heights = {0, 1, 2, 3, 4, 5}, tex(12, 0.5f);
  w.ElevationGrid(3, 2, 0.5f, 0.25f, heights, tex);
  w.TensorField();
  w.TransformEnd();
  w.Header(7);
  w.Billboard();
  ASSERT_EQ(w.data().size() % 4, 0u);

  std::string data = w.str();
  std::vector<SeenRecord> seen = WalkCopy(data);
  ASSERT_EQ(seen.size(), 28u);
  for (int k = 0; k < QEL_RECORD_TYPES; k++) {
    EXPECT_EQ(seen[size_t(k)].type, k) << "record " << k;
    EXPECT_TRUE(seen[size_t(k)].flags & QEL_FLAG_CONVERTED);
  }
  // Views point into the recorded words, so they are valid only as long as seen is.
  auto view = [&](int k) { return PayloadView(seen[size_t(k)].words.data(), seen[size_t(k)].nwords); };

  EXPECT_EQ(seen[0].nwords, 0);
  PayloadView text = view(QEL_ASCIITEXT);
  EXPECT_EQ(text.f(0), 1.5f);
  EXPECT_EQ(text.i(1), 1);
  EXPECT_EQ(text.f(3), 0.5f);
  EXPECT_EQ(text.i(4), 2);
  EXPECT_EQ(text.i(5), 8);
  EXPECT_EQ(seen[QEL_CONE].topology, 2);
  EXPECT_EQ(view(QEL_CONE).f(1), 2.0f);
  EXPECT_EQ(view(QEL_CUBE).f(2), 6.0f);
  EXPECT_EQ(seen[QEL_CYLINDER].topology, 5);
  EXPECT_EQ(seen[QEL_FACESET].topology, 2);
  EXPECT_EQ(seen[QEL_FACESET].bindings, 0x01);
  // Three vertices, each with a normal and a position of three words, give 18. The second vertex
  // starts at word 6 with its normal, which puts its x at 9.
  EXPECT_EQ(seen[QEL_FACESET].nwords, 18);
  EXPECT_EQ(view(QEL_FACESET).f(9), 1.0f);  // second vertex's x
  QelColour red = view(QEL_LINESET).c(0);
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.a, 128);
  // With a colour per vertex a line's vertex takes 1 + 3 words, so the second colour is at word 4.
  EXPECT_EQ(view(QEL_LINESET).c(4).g, 255);
  EXPECT_EQ(view(QEL_POINTSET).c(0).b, 255);
  EXPECT_EQ(view(QEL_POINTSET).f(2), 2.0f);
  EXPECT_EQ(view(QEL_SPHERE).f(0), 0.25f);
  PayloadView anchor = view(QEL_INFO);
  size_t next = 0;
  EXPECT_EQ(seen[QEL_INFO].topology, INFO_ANCHOR);
  EXPECT_STREQ(anchor.text(0, &next), "a.qel");
  EXPECT_STREQ(anchor.text(next), "_top");
  EXPECT_EQ(view(QEL_MATERIAL).f(7), 0.5f);
  // Never set above: the value comes from the defaults of the writer's Material. It is the last of
  // the 17 words that a Material record needs.
  EXPECT_EQ(view(QEL_MATERIAL).f(16), 25.6f);
  EXPECT_EQ(view(QEL_PROJECTIONMATRIX).f(13), 2.0f);
  EXPECT_EQ(seen[QEL_TEXTURE2].nwords, 0);
  EXPECT_EQ(view(QEL_TEXTURE2MATRIX).f(0), 2.0f);
  EXPECT_EQ(seen[QEL_CAMERA].bindings, 0);
  EXPECT_EQ(view(QEL_CAMERA).f(1), 2.0f);
  EXPECT_EQ(view(QEL_CAMERA).f(8), 4.0f);
  EXPECT_EQ(seen[QEL_LIGHT].topology, 3);
  EXPECT_EQ(seen[QEL_LIGHT].bindings, 2);
  EXPECT_EQ(view(QEL_LIGHT).f(17), 30.0f);
  EXPECT_EQ(seen[QEL_MAXLIGHT].topology, 2);
  EXPECT_EQ(seen[QEL_END].nwords, 0);
  // Three words for the axis and sixteen for the matrix.
  EXPECT_EQ(seen[QEL_BILLBOARD].nwords, 19);
  EXPECT_EQ(view(QEL_BILLBOARD).f(1), 1.0f);
  // The topology byte marks which parts are stored, here translation and rotation. The parts
  // follow each other without gaps: the translation in words 0 to 2, the rotation in 3 to 6.
  EXPECT_EQ(seen[QEL_TRANSFORM].topology, 0x03);
  EXPECT_EQ(view(QEL_TRANSFORM).f(6), 0.5f);  // the rotation angle after the translation

  // Offsets count from the Header's first byte and land on what the writer named.
  PayloadView interp = view(QEL_INTERPOLATOR);
  EXPECT_EQ(seen[QEL_INTERPOLATOR].topology, 0);
  EXPECT_EQ(header + size_t(interp.i(1)), fields.translation);
  // WalkCopy converted data in place, so the target can be read straight from the document: it is
  // the x of the translation, 4.
  EXPECT_EQ(PayloadView(data.data() + fields.translation, 3).f(0), 4.0f);
  int g = 3;
  // A key is a time and g values, so four words here. The two keys take 8 words, and the fields in
  // front of them bring the total to between 12 and 15; dividing by 4 and taking 1 away gives 2 in
  // each case. The words in front must stay in that range for the count to come out right.
  EXPECT_EQ(int(interp.words()) / (g + 1) - 1, 2);  // the reader's key count
  size_t firstKey = size_t(interp.i(0) + g + 2);
  // The second key lies four words after the first: its time is 1, and its x of 10 follows.
  EXPECT_EQ(interp.f(firstKey + 4), 1.0f);
  EXPECT_EQ(interp.f(firstKey + 5), 10.0f);
  PayloadView sensor = view(QEL_TIMESENSOR);
  EXPECT_EQ(seen[QEL_TIMESENSOR].topology, 3);
  EXPECT_EQ(seen[QEL_TIMESENSOR].bindings, 1);
  ASSERT_EQ(sensor.i(0), 1);
  EXPECT_EQ(header + size_t(sensor.i(1)), interpolator);
  EXPECT_EQ(uint8_t(data[interpolator]), QEL_INTERPOLATOR);
  // The interval stands two words after the last offset's count: with one interpolator it is word
  // 1 + 2 = 3.
  EXPECT_EQ(sensor.f(3), 4.0f);
  EXPECT_EQ(seen[QEL_STEERING].nwords, 1);
  EXPECT_EQ(view(QEL_STEERING).i(0), 120);
  EXPECT_EQ(seen[QEL_ELEVATIONGRID].bindings, 0x10);
  // Four words of fields, then for each of the 3 x 2 points its height followed by two texture
  // coordinates. The last point, number 5, therefore has its height at 4 + 3 * 5 = 19.
  EXPECT_EQ(seen[QEL_ELEVATIONGRID].nwords, 4 + 6 * 3);
  EXPECT_EQ(view(QEL_ELEVATIONGRID).f(4 + 3 * 5), 5.0f);
  EXPECT_EQ(seen[QEL_TENSORFIELD].nwords, 0);

  EXPECT_EQ(seen[25].type, QEL_TRANSFORM);
  // The end of a transform has no type of its own: it is a Transform record with a flag, so code
  // that handles the type has to look at the flags first.
  EXPECT_EQ(seen[25].flags, QEL_FLAG_CONVERTED | QEL_FLAG_TRANSFORM_END);
  EXPECT_EQ(seen[26].type, QEL_HEADER);
  EXPECT_EQ(PayloadView(seen[26].words.data(), seen[26].nwords).i(2), 7);
  EXPECT_EQ(seen[27].nwords, 0);
}

// ---- Conversion ---------------------------------------------------------------------

TEST(Conversion, HappensOnceAndIgnoresTheFileFlag) {
  SceneWriter w;
  w.Header();
  // The bytes are still in the file's order although the flag says otherwise. Trusting it would
  // leave the width unswapped, so progress is kept in the buffer's converted offset instead.
  w.Record(QEL_CUBE, 0, 0, QEL_FLAG_CONVERTED, Words().f(2).f(4).f(6));  // flag set by the file
  w.Cube(1, 1, 1);
  std::string doc = w.str();
  TestInstance inst;
  // The document has 8 + 20 + 20 = 48 bytes, and 44 of them are here. The second Cube starts at
  // 28, so conversion must stop there and leave its header alone until the rest has come.
  inst.SetScene(0, doc.substr(0, doc.size() - 4));  // the last Cube is not complete yet
  SceneBuffer& b = inst->list[0];
  auto cubeWidth = [&](size_t at) {
    // The address is worked out from b.start at each call, so it stays right if appending moves
    // the data.
    return PayloadView::Of(reinterpret_cast<RecordHeader*>(b.start + at)).f(0);
  };
  ConvertSceneBuffer(&b);
  EXPECT_EQ(b.converted, 8 + 20);
  EXPECT_EQ(cubeWidth(8), 2.0f);
  ConvertSceneBuffer(&b);
  RenderQEL(inst.target(), 0, 0);
  EXPECT_EQ(cubeWidth(8), 2.0f);  // not swapped back
  inst.Append(0, doc.substr(doc.size() - 4));
  RenderQEL(inst.target(), 0, 0);
  EXPECT_EQ(b.converted, b.size);
  EXPECT_EQ(cubeWidth(28), 1.0f);
  EXPECT_EQ(cubeWidth(8), 2.0f);
  // Each Cube was executed once: the second walk continued behind the first one and took only the
  // Cube that had become whole.
  EXPECT_EQ(inst.target()->Primitives.Records[QEL_CUBE].count, 2);
}

TEST(Conversion, AStaleOffsetConvertsNothing) {
  SceneWriter w;
  w.Cube(2, 4, 6);
  TestInstance inst;
  inst.SetScene(0, w.str());
  SceneBuffer& b = inst->list[0];
  // An offset beyond the data cannot be a record boundary. Neither conversion nor walk may use it:
  // the bytes stay as they are and no record is executed.
  b.converted = b.size + 4;
  ConvertSceneBuffer(&b);
  EXPECT_EQ(memcmp(b.start, w.data().data(), w.data().size()), 0);
  RenderQEL(inst.target(), 0, 0);  // and nothing unconverted is walked
  EXPECT_EQ(inst.target()->Primitives.Records[QEL_CUBE].count, 0);
}

TEST(Conversion, APipeChildWalksOnlyWhatTheBrowserConverted) {
  std::string doc = CubeDocument();
  TestInstance inst;
  inst.SetScene(0, doc);
  WNDPROP& child = inst->multiPipe[1];
  child.This = inst.get();
  // Marks the target as one in a forked process. Such a target does not convert: it leaves the
  // bytes alone and walks only up to the converted offset, which is still 0 here.
  child.forked = 1;
  child.pipe = 1;
  RenderQEL(&child, 0, 0);
  EXPECT_EQ(memcmp(inst->list[0].start, doc.data(), doc.size()), 0);
  EXPECT_EQ(child.Primitives.Records[QEL_CUBE].count, 0);
  EXPECT_EQ(inst->list[0].converted, 0);
  // The browser target's walk converts the scene, and only then does the child find the Cube.
  RenderQEL(inst.target(), 0, 0);
  inst->transferedAndExposed = 1;
  RenderQEL(&child, 0, 0);
  EXPECT_EQ(child.Primitives.Records[QEL_CUBE].count, 1);
}

TEST(Conversion, ToolScenesAreConvertedBeforeTheirWalk) {
  TestInstance inst;
  inst.SetTool(5, CubeDocument());
  RenderQEL(inst.target(), 0, 5);
  // Tools are numbered from 1, so tool 5 has its scene in tool[4].
  EXPECT_EQ(inst->tool[4].converted, inst->tool[4].size);
  EXPECT_EQ(PayloadView::Of(reinterpret_cast<RecordHeader*>(inst->tool[4].start + 8)).f(1), 4.0f);
}

// ---- The walk -----------------------------------------------------------------------

TEST(RecordWalk, ResumesWhileArrivingAndStartsOverOnceComplete) {
  SceneWriter w;
  w.Header();
  w.Cube(1, 1, 1);
  size_t cut = w.data().size();
  w.Cone(1, 1);
  w.Cube(2, 2, 2);
  std::string doc = w.str();
  TestInstance inst;
  WNDPROP* wp = inst.target();
  auto& rec = wp->Primitives.Records;
  // Three bytes of the Cone's header have arrived. The walk has to stop at cut, which is 28, and
  // not behind those bytes, or the Cone would never be read from its start.
  inst.SetScene(0, doc.substr(0, cut + 3));

  RenderQEL(wp, 0, 0);
  EXPECT_EQ(rec[QEL_HEADER].count, 1);
  EXPECT_EQ(rec[QEL_CUBE].count, 1);
  EXPECT_EQ(ResumePoint(inst.get(), 0), inst->list[0].start + cut);
  EXPECT_EQ(inst.Measured(MD_POLYGON_RESET), 1);

  RenderQEL(wp, 0, 0);  // nothing new: no record executes again
  EXPECT_EQ(rec[QEL_CUBE].count, 1);
  EXPECT_EQ(inst.Measured(MD_POLYGON_RESET), 1);

  inst.Append(0, doc.substr(cut + 3));
  RenderQEL(wp, 0, 0);  // only what arrived, statistics kept
  EXPECT_EQ(rec[QEL_HEADER].count, 1);
  EXPECT_EQ(rec[QEL_CONE].count, 1);
  EXPECT_EQ(rec[QEL_CUBE].count, 2);
  // The size counts the headers too: 8 + 12 bytes for each Cube.
  EXPECT_EQ(rec[QEL_CUBE].size, 2 * 20);

  inst->transferedAndExposed = 1;
  RenderQEL(wp, 0, 0);  // complete: from the first record, statistics start again
  EXPECT_EQ(rec[QEL_HEADER].count, 1);
  // Still 2 and not 4, because the walk from the start clears the statistics before it counts both
  // Cubes again.
  EXPECT_EQ(rec[QEL_CUBE].count, 2);
  EXPECT_EQ(inst.Measured(MD_POLYGON_RESET), 2);
}

TEST(RecordWalk, RedrawStartsSceneZeroOverInEveryTarget) {
  TestInstance inst;
  inst->SceneCount = 2;
  inst.SetScene(0, CubeDocument());
  inst.SetScene(1, CubeDocument());
  WNDPROP& pipe = inst->multiPipe[3];
  pipe.This = inst.get();
  RenderQEL(inst.target(), 0, 0);
  RenderQEL(&inst->fullScreen, 0, 0);
  RenderQEL(&pipe, 0, 0);
  Redraw(inst.target());
  for (WNDPROP* t : {inst.target(), &inst->fullScreen, &pipe}) {
    // Only scene 0 starts over. Scene 1 keeps its resume point at its end in all three targets, so
    // its records do not run a second time.
    EXPECT_EQ(t->resume[0], nullptr);
    EXPECT_EQ(t->resume[1], inst->list[1].start + inst->list[1].size);
  }
  EXPECT_EQ(inst->DelayedRedrawTimer, XtIntervalId(0));  // no application context yet
  RenderQEL(inst.target(), 0, 0);
  // The first walk counted both Cubes. This one clears the statistics with scene 0, counts that
  // scene's Cube and finds nothing new in scene 1, which leaves 1.
  EXPECT_EQ(inst.target()->Primitives.Records[QEL_CUBE].count, 1);  // scene 0 again, 1 not
}

TEST(RecordWalk, EachTargetKeepsItsOwnResumePoint) {
  SceneWriter w;
  w.Header();
  w.Cube(1, 1, 1);
  size_t cut = w.data().size();
  w.Cone(1, 1);
  std::string doc = w.str();
  TestInstance inst;
  inst.SetScene(0, doc.substr(0, cut));
  WNDPROP& pipe = inst->multiPipe[1];
  pipe.This = inst.get();
  pipe.pipe = 1;
  RenderQEL(inst.target(), 0, 0);
  inst.Append(0, doc.substr(cut));
  RenderQEL(&pipe, 0, 0);  // the pipe target walks everything from the start ...
  EXPECT_EQ(pipe.Primitives.Records[QEL_CUBE].count, 1);
  // ... and leaves the browser target's resume point where its own walk stopped.
  EXPECT_EQ(inst.target()->resume[0], inst->list[0].start + cut);
  char* start;
  int size;
  // NextQelRecord goes by the browser target's resume point and so returns the Cone, although the
  // pipe target has already walked past it.
  char* next = NextQelRecord(inst.get(), &start, &size, 0);
  EXPECT_EQ(next, start + cut);
  RenderQEL(inst.target(), 0, 0);
  EXPECT_EQ(inst.target()->Primitives.Records[QEL_CONE].count, 1);
  // The count of 1 shows that the browser target went on from its own point and did not run the
  // Cube again.
  EXPECT_EQ(inst.target()->Primitives.Records[QEL_CUBE].count, 1);
}

TEST(RecordWalk, ShortRecordsAreSkipped) {
  auto floats = [](int n) {
    Words p;
    for (int k = 0; k < n; k++) p.f(1.0f);
    return p;
  };
  // Each record is the only one in its document, so the walk yields one record or none. Most
  // minimums are the fixed layout's size. A Billboard may be empty or have all 19 words, but
  // nothing between. A TimeSensor may be empty too; otherwise it needs its count plus three words,
  // 5 for two offsets. With a count of 0x7FFFFFFF that sum would overflow a 32-bit int, so such a
  // count has to be refused before it is used.
  struct Case {
    uint8_t type;
    const char* name;
    Words payload;
    bool runs;
  } cases[] = {
      {QEL_ASCIITEXT, "4 words", floats(4), false}, {QEL_ASCIITEXT, "5 words", floats(5), true},
      {QEL_CONE, "1 word", floats(1), false},       {QEL_CONE, "2 words", floats(2), true},
      {QEL_CUBE, "2 words", floats(2), false},      {QEL_CUBE, "3 words", floats(3), true},
      {QEL_SPHERE, "empty", floats(0), false},      {QEL_SPHERE, "1 word", floats(1), true},
      {QEL_MATERIAL, "16 words", floats(16), false}, {QEL_MATERIAL, "17 words", floats(17), true},
      {QEL_PROJECTIONMATRIX, "15 words", floats(15), false},
      {QEL_TEXTURE2MATRIX, "15 words", floats(15), false},
      {QEL_CAMERA, "8 words", floats(8), false},    {QEL_CAMERA, "9 words", floats(9), true},
      {QEL_LIGHT, "17 words", floats(17), false},   {QEL_LIGHT, "18 words", floats(18), true},
      {QEL_BILLBOARD, "empty", floats(0), true},    {QEL_BILLBOARD, "1 word", floats(1), false},
      {QEL_BILLBOARD, "18 words", floats(18), false}, {QEL_BILLBOARD, "19 words", floats(19), true},
      {QEL_INTERPOLATOR, "1 word", floats(1), false},
      {QEL_ELEVATIONGRID, "3 words", floats(3), false},
      {QEL_ELEVATIONGRID, "4 words", floats(4), true},
      {QEL_TRANSFORM, "empty", floats(0), true},    {QEL_INFO, "empty", floats(0), true},
      {QEL_FACESET, "empty", floats(0), true},
      {QEL_TIMESENSOR, "empty", Words(), true},
      {QEL_TIMESENSOR, "two offsets and interval", Words().i(2).i(8).i(16).i(0).f(4), true},
      {QEL_TIMESENSOR, "interval missing", Words().i(2).i(8).i(16).i(0), false},
      {QEL_TIMESENSOR, "negative count", Words().i(-1).i(0).f(4), false},
      {QEL_TIMESENSOR, "huge count", Words().i(0x7FFFFFFF).i(0).f(4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << RecordTypeName(c.type) << ", " << c.name);
    SceneWriter w;
    w.Record(c.type, 0, 0, 0, c.payload);
    std::string data = w.str();
    EXPECT_EQ(WalkCopy(data).size(), c.runs ? 1u : 0u);
  }
}

// Mode 0 draws the face set at the alphas tried, mode 1 needs an alpha of exactly 1 and mode 2 one
// below 1. A value of 1.5 therefore falls through both separate passes.
TEST(RecordWalk, TransparencyPassesFilterGeometryByDiffuseAlpha) {
  struct Case {
    float alpha;
    int mode;
    bool drawn;
  } cases[] = {
      {1.0f, 0, true},  {1.0f, 1, true},  {1.0f, 2, false}, {0.5f, 0, true}, {0.5f, 1, false},
      {0.5f, 2, true},  {1.5f, 1, false}, {1.5f, 2, false},
  };
  SceneWriter w;
  w.FaceSet(2, 0, Words().n(0, 0, 1).v(0, 0, 0).v(1, 0, 0).v(0, 1, 0));
  w.Material(qelwrite::Material());
  w.ElevationGrid(1, 1, 1, 1, std::vector<float>{0.0f});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " mode " << c.mode);
    TestInstance inst;
    float material[17] = {};
    // Word 7 is the alpha of the diffuse colour. The other words stay zero, so nothing else in the
    // material can decide the outcome.
    material[7] = c.alpha;
    inst.target()->CurrentMaterial = material;
    // Built anew for each case, because WalkCopy converts the string in place and a second
    // conversion would swap it back.
    std::string data = w.str();
    std::vector<int> types;
    for (const SeenRecord& r : WalkCopy(data, inst.target(), c.mode)) types.push_back(r.type);
    std::vector<int> expected;
    if (c.drawn) expected.push_back(QEL_FACESET);
    expected.push_back(QEL_MATERIAL);  // state records and the grid run in every pass
    expected.push_back(QEL_ELEVATIONGRID);
    EXPECT_EQ(types, expected);
  }
}

TEST(RecordWalk, StreamingInstanceSkipsStreamsWithoutAFrame) {
  TestInstance inst("application/x-quelmars");
  inst->SceneCount = 4;
  // Each stream has a type of its own, so the count of a type tells whether its stream was walked.
  const uint8_t types[4] = {QEL_CUBE, QEL_CONE, QEL_CYLINDER, QEL_SPHERE};
  for (int s = 0; s < 4; s++) {
    SceneWriter w;
    w.Header();
    w.Record(types[s], 0, 0, 0, Words().f(1).f(1).f(1));
    inst.SetScene(s, w.str());
  }
  // Stream 2 has no frame to show. It is passed over as a whole, its Header included, and its
  // resume point stays null, so a later walk can still begin at its first record.
  inst->con.rendered[2] = 0;
  RenderQEL(inst.target(), 0, 0);
  auto& rec = inst.target()->Primitives.Records;
  EXPECT_EQ(rec[QEL_CUBE].count, 1);
  EXPECT_EQ(rec[QEL_CONE].count, 1);
  EXPECT_EQ(rec[QEL_CYLINDER].count, 0);
  EXPECT_EQ(rec[QEL_SPHERE].count, 1);
  EXPECT_EQ(rec[QEL_HEADER].count, 3);
  EXPECT_EQ(inst.target()->resume[2], nullptr);
}

TEST(RecordWalk, StatisticsResetOnlyForAFullOpaqueWalkOfSceneZero) {
  struct Case {
    int mode;
    bool reset;
  } cases[] = {{0, true}, {1, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TestInstance inst;
    inst->transferedAndExposed = 1;
    inst.SetScene(0, CubeDocument());
    // A value that one Cube cannot give: 12 afterwards means cleared and counted, 99 means not
    // touched, and 111 would mean counted without clearing.
    inst.target()->Primitives.sum = 99;
    inst.target()->Eye = 1;
    RenderQEL(inst.target(), c.mode, 0);
    // The cube adds its 12 after the reset; the transparent pass leaves the opaque cube.
    EXPECT_EQ(inst.target()->Primitives.sum, c.reset ? 12 : 99);
    EXPECT_EQ(inst.Measured(MD_POLYGON_RESET), c.reset ? 1 : 0);
    if (c.reset) {
      // The reset is reported with the eye of the target, set to 1 above.
      EXPECT_EQ(inst->measureList[0].prop, 1);
    }
  }
}

TEST(RecordWalk, ToolWalksAndTheLabelLink) {
  TestInstance inst;
  for (int t : {5, 17}) inst.SetTool(t, CubeDocument());
  // The options of the overlay tools start at tool 16, so tool 17 uses entry 1. With the value 2
  // its walk sets the label link to the tool's number; a walk with the value 1, or of tool 5,
  // leaves the link at 0.
  qelxTheOverlayInfo.options[17 - 16] = 2;
  RenderQEL(inst.target(), 0, 5);
  EXPECT_EQ(qelxLinkToPrimary, 0);
  RenderQEL(inst.target(), 0, 5);  // a tool walk always starts at its first record
  EXPECT_EQ(inst.target()->Primitives.Records[QEL_CUBE].count, 2);
  RenderQEL(inst.target(), 0, 17);
  EXPECT_EQ(qelxLinkToPrimary, 17);
  qelxTheOverlayInfo.options[1] = 1;
  RenderQEL(inst.target(), 0, 17);
  EXPECT_EQ(qelxLinkToPrimary, 0);
  // Tool walks store no resume point, so they cannot disturb the points of the scenes.
  for (char* r : inst.target()->resume) EXPECT_EQ(r, nullptr);
  RenderQEL(inst.target(), 0, 39);
  RenderQEL(inst.target(), 0, -1);
  // Two walks each of tools 5 and 17. The numbers 39 and -1 add nothing, and tool walks do not
  // clear the statistics.
  EXPECT_EQ(inst.target()->Primitives.Records[QEL_CUBE].count, 4);
  // The options belong to the process and not to the instance, so they are put back for the tests
  // that follow.
  qelxTheOverlayInfo = {};
}

// ---- The release hook ---------------------------------------------------------------

TEST(ReleaseHook, DropsEveryReferenceIntoTheBufferAndNothingElse) {
  // Two buffers, one released and one kept. Nearly every kind of reference is set into a, and many
  // into b as well, so that both a forgotten pointer and one dropped too many are noticed.
  static char a[256], b[256];
  TestInstance inst;
  PluginInstance* This = inst.get();
  This->MaxCamera = 2;
  This->Cameras[1].name = a + 10;
  This->Cameras[1].Position = reinterpret_cast<float*>(a + 20);
  This->Cameras[2].name = b;
  This->Cameras[2].Position = reinterpret_cast<float*>(b + 20);
  This->Anchors[0] = {a + 40, nullptr};
  // The two pointers of this anchor lie in different buffers. One of them in the released buffer
  // is enough to drop the anchor, so its url into b must go as well.
  This->Anchors[1] = {b + 40, a + 50};
  This->Anchors[2] = {b + 60, nullptr};
  // Texture names are copies in their entries: the hook has nothing of them to drop.
  TextureMap maps[3] = {};
  CopyString(maps[0].name, sizeof maps[0].name, "isl0:");
  CopyString(maps[1].name, sizeof maps[1].name, "images/a.rgb");
  CopyString(maps[2].name, sizeof maps[2].name, "b.rgb");
  This->textureMaps = maps;
  This->textureCount = 3;
  This->textureAllocated = 100;
  This->TimeSensor[0] = {b, 0, 1, 0, 0, 0, 0, reinterpret_cast<int32_t*>(b + 80)};
  This->TimeSensor[3] = {a, 0, 1, 0, 0, 0, 0, reinterpret_cast<int32_t*>(a + 80)};
  This->MaxTimeSensor = 4;
  WNDPROP& t = This->multiPipe[2];
  t.asciiText = a + 90;
  t.appendText[7] = a + 91;
  t.appendText[8] = b + 91;
  t.cameraName = a + 92;
  // Billboard and texture matrices are copies: they stay.
  t.Billboard.active = 1;
  t.Billboard.matrix[12] = 4.0f;
  t.TextureMatrix[13] = 5.0f;
  t.CurrentMaterial = reinterpret_cast<float*>(b + 128);
  t.CurrentMatrix = reinterpret_cast<float*>(a + 192);
  t.Head = a;
  // A resume point may stand one past the last byte once all was walked, so the release has to
  // include the end in its range.
  t.resume[0] = a + sizeof a;  // the end of the data counts
  t.resume[1] = b;
  This->Inline.cameraName = a;

  ReleaseSceneReferences(This, a, sizeof a);

  EXPECT_EQ(This->Cameras[1].name, nullptr);
  EXPECT_EQ(This->Cameras[1].Position, nullptr);
  EXPECT_EQ(This->Cameras[2].name, b);
  EXPECT_EQ(This->Anchors[0].url, nullptr);
  EXPECT_EQ(This->Anchors[1].url, nullptr);
  EXPECT_EQ(This->Anchors[2].url, b + 60);
  EXPECT_STREQ(maps[0].name, "isl0:");
  EXPECT_STREQ(maps[1].name, "images/a.rgb");
  EXPECT_STREQ(maps[2].name, "b.rgb");
  EXPECT_EQ(This->TimeSensor[3].head, nullptr);
  EXPECT_EQ(This->TimeSensor[3].forwards, nullptr);
  EXPECT_EQ(This->TimeSensor[0].head, b);
  // The maximum shrinks to one past the last sensor still in use: slot 3 is dropped and slot 0
  // remains, which gives 1.
  EXPECT_EQ(This->MaxTimeSensor, 1);
  EXPECT_EQ(t.asciiText, nullptr);
  EXPECT_EQ(t.appendText[7], nullptr);
  EXPECT_EQ(t.appendText[8], b + 91);
  EXPECT_EQ(t.cameraName, nullptr);
  EXPECT_EQ(t.Billboard.active, 1);
  EXPECT_EQ(t.Billboard.matrix[12], 4.0f);
  EXPECT_EQ(t.TextureMatrix[13], 5.0f);
  EXPECT_EQ(t.CurrentMaterial, reinterpret_cast<float*>(b + 128));
  EXPECT_EQ(t.CurrentMatrix, nullptr);
  EXPECT_EQ(t.Head, nullptr);
  EXPECT_EQ(t.resume[0], nullptr);
  EXPECT_EQ(t.resume[1], b);
  EXPECT_EQ(This->Inline.cameraName, nullptr);
  // The array is a local of this test, so it is unhooked before the instance ends and could still
  // reach it.
  This->textureMaps = nullptr;
}

// ---- Timers without an application context ------------------------------------------

TEST(Timers, RedrawHandlerSendsOnlyTheCurrentToolsMarksAndPaintsNothingWithoutAWindow) {
  TestInstance inst;
  PluginInstance* This = inst.get();
  // The current tool selects the slot in each pose table. Sending a mark clears it, so slot 0 must
  // be cleared here while the mark in slot 2 stays for later.
  This->Object = 0;
  This->Rotation.Object[0].update = 1;
  This->Rotation.Camera[0].update = 1;
  This->Translation.Object[0].update = 1;
  This->Scale.Object[0].update = 1;
  This->Rotation.Object[2].update = 1;
  This->DelayedRedrawTimer = XtIntervalId(5);
  XtIntervalId id = 5;
  DelayedRedraw(This, &id);
  EXPECT_EQ(This->Rotation.Object[0].update, 0);
  EXPECT_EQ(This->Rotation.Camera[0].update, 0);
  EXPECT_EQ(This->Translation.Object[0].update, 0);
  EXPECT_EQ(This->Scale.Object[0].update, 0);
  EXPECT_EQ(This->Rotation.Object[2].update, 1);
  EXPECT_EQ(This->DelayedRedrawTimer, XtIntervalId(0));
  EXPECT_EQ(inst.Measured(MD_UPDATE), 0);  // no window: no paint

  This->Object = 2;
  This->DelayedRedrawTimer = XtIntervalId(6);
  XtIntervalId zero = 0;
  DelayedRedraw(This, &zero);  // a callback without an id does nothing
  DelayedRedraw(nullptr, &id);
  EXPECT_EQ(This->Rotation.Object[2].update, 1);
  // The timer's number is still there, which shows that both calls returned before changing
  // anything.
  EXPECT_EQ(This->DelayedRedrawTimer, XtIntervalId(6));
  // The index has to be checked before the tables are used, since 40 would read beyond their end.
  This->Object = 40;  // outside the pose tables: nothing is sent
  DelayedRedraw(This, &id);
  EXPECT_EQ(This->Rotation.Object[2].update, 1);
}

TEST(Timers, WalkStepMovesAlongTheCameraDepthAxis) {
  struct Case {
    float moveY, renderTime;
    float dz;
  } cases[] = {{0.5f, 0.4f, 2.5f}, {0.0f, 0.4f, 0.0f}, {-1.0f, 0.0f, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moveY);
    TestInstance inst;
    PluginInstance* This = inst.get();
    This->Object = 3;
    RotationRecord& w = This->Rotation.Camera[3];
    w.quat.last[3] = w.quat.current[3] = 1.0f;  // identity: the depth axis is z
    This->Mouse.Move.y = c.moveY;
    This->Inline.RenderTime = c.renderTime;
    // Three different coordinates, so that a step along a wrong axis would be seen. With the
    // identity rotation only z may change.
    This->Translation.Object[3] = {1.0f, 2.0f, 3.0f, 0};
    This->AnimateWalkTimer = XtIntervalId(9);
    XtIntervalId id = 9;
    AnimateWalk(This, &id);
    EXPECT_EQ(This->AnimateWalkTimer, XtIntervalId(0));
    EXPECT_FLOAT_EQ(This->Translation.Object[3].x, 1.0f);
    EXPECT_FLOAT_EQ(This->Translation.Object[3].y, 2.0f);
    EXPECT_FLOAT_EQ(This->Translation.Object[3].z, 3.0f + c.dz);
    EXPECT_EQ(This->Translation.Object[3].update, 1);
    EXPECT_EQ(w.update, 1);
    // The saved copy is taken after the mark was set, so the two records agree in every byte, the
    // update field included.
    EXPECT_EQ(memcmp(&This->Rotation.SaveCamera, &w, sizeof w), 0);
    EXPECT_EQ(This->Translation.Object[0].update, 0);
  }
}

TEST(Timers, SpinStepsMarkTheirRotationAndClearTheirTimer) {
  TestInstance inst;
  PluginInstance* This = inst.get();
  This->Object = 1;
  // An identity rotation needs its last component to be 1. Both the last and the current
  // quaternion are set, so that the step starts from valid rotations and not from all zeros.
  for (RotationRecord* r : {&This->Rotation.Object[1], &This->Rotation.Camera[1],
                            &This->Rotation.Focal[1]})
    r->quat.last[3] = r->quat.current[3] = 1.0f;
  XtIntervalId id = 3;
  This->AnimateObjectTimer = This->AnimateCameraTimer = This->AnimateFocalTimer = 3;
  AnimateObject(This, &id);
  AnimateCamera(This, &id);
  AnimateFocal(This, &id);
  // Each handler clears its own timer field, as the timer that called it has run out and its
  // number may no longer be used to remove it.
  EXPECT_EQ(This->AnimateObjectTimer, XtIntervalId(0));
  EXPECT_EQ(This->AnimateCameraTimer, XtIntervalId(0));
  EXPECT_EQ(This->AnimateFocalTimer, XtIntervalId(0));
  EXPECT_EQ(This->Rotation.Object[1].update, 1);
  EXPECT_EQ(This->Rotation.Camera[1].update, 1);
  EXPECT_EQ(This->Rotation.Focal[1].update, 1);
  EXPECT_EQ(This->Rotation.Object[0].update, 0);
}

}  // namespace
