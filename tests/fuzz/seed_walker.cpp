// Seeds for fuzz_walker: documents made by the scene writer, each preceded by the byte that
// picks where the first walk cuts it.
#include <stdio.h>

#include <string>
#include <vector>

#include "fuzzutil.h"

#include "qelwrite.h"

using qelwrite::SceneWriter;
using qelwrite::Words;

namespace {

// Assembles whole scene documents as byte strings and passes them to WriteSeeds. AllTypes chains
// many kinds of record into one document, which main emits three times with different leading
// bytes. A second, hand-damaged document tests what follows a record of odd length.
SceneWriter AllTypes() {
  SceneWriter w;
  w.Header();
  w.AsciiText(1.2f, 1, 0.5f, 7, 9);
  w.Cone(1, 2);
  w.Cube(2, 4, 6);
  w.Cylinder(1, 2, 3);
  w.FaceSet(3, 0x01, Words().n(0, 0, 1).v(0, 0, 0).n(0, 0, 1).v(1, 0, 0).n(0, 0, 1).v(0, 1, 0));
  w.FaceSet(6, 0x15, Words().i(9).t(0, 0).c({255, 0, 0, 255}).n(0, 0, 1).v(0, 0, 0));
  w.FaceSet(1, 0x08, Words().c({0, 255, 0, 128}).n(0, 0, 1).v(0, 0, 0).v(1, 0, 0).v(0, 1, 0));
  w.LineSet(8, 0x04, Words().c({1, 2, 3, 4}).v(0, 0, 0).c({5, 6, 7, 8}).v(1, 1, 1));
  w.PointSet(0x01, Words().n(0, 1, 0).v(1, 2, 3));
  w.Sphere(0.5f);
  w.SphereSet(0x1F, 2, Words().f(1).u(0x200).f(0.5f).f(0.7f).c({9, 9, 9, 9}).i(1).v(0, 0, 0)
                           .c({1, 1, 1, 1}).v(1, 1, 1).f(2).f(0.1f).f(0.2f).c({2, 2, 2, 2}).i(0)
                           .v(3, 3, 3));
  w.CameraName("Front");
  w.TextLine("Lamp 1");
  w.TextLine("second", true);
  w.Anchor("a.qel", "_top");
  w.AnchorEnd();
  w.TextureName("raru:");
  w.Keyword("BackgroundColor", "0.1 0.2 0.3");
  w.Material(qelwrite::Material());
  w.ProjectionMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  w.Texture2();
  w.Texture2Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  w.Camera(qelwrite::Camera());
  w.Light(qelwrite::Light());
  w.MaxLight(1);
  w.End();
  w.Billboard({0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  w.Billboard();
  qelwrite::Transform t;
  t.translation = qelwrite::Vec3{1, 2, 3};
  t.rotation = qelwrite::Vec4{0, 1, 0, 1};
  t.scale = qelwrite::Vec3{2, 2, 2};
  // The order matters from here: Transform returns the fields that the interpolator targets, and
  // the interpolator's return value is what the time sensor is given.
  qelwrite::TransformFields f = w.Transform(t);
  std::vector<qelwrite::Key> keys = {{0, {0, 0, 0}}, {0.5f, {1, 1, 1}}, {1, {2, 2, 2}}};
  size_t interp = w.Interpolator(true, f.translation, keys);
  w.TimeSensor(0, true, {&interp, 1}, 2.0f);
  w.TransformEnd();
  w.Steering(10);
  // A 3 by 2 grid takes 3 * 2 = 6 heights.
  std::vector<float> heights = {0, 1, 2, 3, 4, 5};
  w.ElevationGrid(3, 2, 1, 1, heights);
  w.TensorField();
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> seeds;
  std::string all = AllTypes().str();
  // The three seeds differ only in their first byte; the document behind it is the same.
  for (unsigned char cut : {255, 128, 7}) seeds.push_back(std::string(1, char(cut)) + all);
  SceneWriter odd;
  odd.Header();
  odd.Record(22, 0, 0, 0, Words().i(1));
  std::string misaligned = odd.str();
  // A record starts with 8 bytes whose last four are a big-endian length. This record begins at
  // offset 8, so its length fills bytes 12 to 15 and byte 15 is the lowest one.
  misaligned[15] = 5;  // a record_length of 5: every later record starts misaligned
  // Supplies the fifth payload byte that the new length claims, so the next record starts at 16 +
  // 5 = 21; without it the reader would take the first byte of that record as payload.
  misaligned.push_back('\0');
  // Gets no Header of its own because its records continue the document above.
  SceneWriter after;
  after.Cube(1, 1, 1);
  after.TextLine("x");
  seeds.push_back(std::string(1, char(255)) + misaligned + after.str());
  return WriteSeeds(argc, argv, "seed_walker", seeds);
}
