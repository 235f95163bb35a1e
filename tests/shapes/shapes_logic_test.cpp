// The pure parts of the shapes and state records: the polyhedron tables, the expansion of
// line sets into vertex pairs, and the fields and product of Transform records.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "mat4test.h"
#include "npdrawcb.h"
#include "nppolyhedra.h"
#include "qelwrite.h"
#include "symqel.h"

namespace {

struct V3 {
  double x, y, z;
};
V3 Of(const float* p) { return {p[0], p[1], p[2]}; }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(V3 a) { return sqrt(Dot(a, a)); }

// What a polyhedron must be: the face count, unit vertices, unit outward normals, faces
// that are flat, convex and counter-clockwise from outside, and a closed surface in which
// every edge is met once in each direction (so the windings agree across every edge).
template <int K, size_t F>
void ExpectPolyhedron(const char* name, const std::array<PolyFace<K>, F>& faces, size_t count,
                      size_t vertices) {
  SCOPED_TRACE(name);
  EXPECT_EQ(faces.size(), count);
  std::map<std::pair<std::string, std::string>, int> edges;
  std::map<std::string, int> corners;
  auto key = [](const float* p) {
    char k[64];
    snprintf(k, sizeof k, "%.5f %.5f %.5f", p[0] + 0.0, p[1] + 0.0, p[2] + 0.0);
    return std::string(k);
  };
  for (size_t f = 0; f < faces.size(); f++) {
    const PolyFace<K>& face = faces[f];
    V3 n = Of(face.n), centre{0, 0, 0};
    EXPECT_NEAR(Length(n), 1.0, 1e-6) << "face " << f;
    for (int k = 0; k < K; k++) {
      V3 p = Of(face.v[k]);
      EXPECT_NEAR(Length(p), 1.0, 2e-7) << "face " << f << " vertex " << k;
      centre = {centre.x + p.x / K, centre.y + p.y / K, centre.z + p.z / K};
      V3 next = Of(face.v[(k + 1) % K]), after = Of(face.v[(k + 2) % K]);
      V3 turn = Cross(Sub(next, p), Sub(after, next));
      EXPECT_GT(Dot(turn, n), 1e-3) << "face " << f << ": counter-clockwise at " << k;
      EXPECT_NEAR(Dot(Sub(p, Of(face.v[0])), n), 0.0, 1e-6) << "face " << f << " is flat";
      edges[{key(face.v[k]), key(face.v[(k + 1) % K])}]++;
      corners[key(face.v[k])]++;
    }
    V3 direction = {centre.x / Length(centre), centre.y / Length(centre), centre.z / Length(centre)};
    EXPECT_NEAR(Dot(n, direction), 1.0, 1e-5) << "face " << f << " faces outward";
  }
  EXPECT_EQ(corners.size(), vertices);
  for (const auto& [edge, n] : edges) {
    EXPECT_EQ(n, 1) << edge.first << " -> " << edge.second;
    EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << "the edge back, in the face beside";
  }
}

}  // namespace

TEST(Polyhedra, TablesAreClosedUnitSolidsWoundOutward) {
  ExpectPolyhedron("tetrahedron", kTetrahedron, 4, 4);
  ExpectPolyhedron("octahedron", kOctahedron, 8, 6);
  ExpectPolyhedron("hexahedron", kHexahedron, 6, 8);
  ExpectPolyhedron("icosahedron", kIcosahedron, 20, 12);
  ExpectPolyhedron("dodecahedron", kDodecahedron, 12, 20);
}

// The strip P1, P2, P0, P3, P4 covers the pentagon with three triangles that all turn the
// way the pentagon does; together they have the pentagon's area.
TEST(Polyhedra, DodecahedronStripCoversEachPentagon) {
  for (const PolyFace<5>& face : kDodecahedron) {
    V3 n = Of(face.n);
    double pentagon = 0;
    for (int k = 1; k + 1 < 5; k++)
      pentagon += Dot(Cross(Sub(Of(face.v[k]), Of(face.v[0])), Sub(Of(face.v[k + 1]), Of(face.v[0]))), n);
    double strip = 0;
    for (int t = 0; t < 3; t++) {
      V3 a = Of(face.v[kDodecahedronStrip[t]]), b = Of(face.v[kDodecahedronStrip[t + 1]]),
         c = Of(face.v[kDodecahedronStrip[t + 2]]);
      if (t % 2) std::swap(a, b);  // OpenGL turns every second triangle of a strip
      double area = Dot(Cross(Sub(b, a), Sub(c, a)), n);
      EXPECT_GT(area, 0) << "triangle " << t;
      strip += area;
    }
    EXPECT_NEAR(strip, pentagon, 1e-6);
  }
}

TEST(Polyhedra, RenderSphereOutsideItsKindsDrawsNothing) {
  for (int rendering : {7, -1, 100}) EXPECT_EQ(RenderSphere(rendering, 0, 5, 4), 0) << rendering;
  EXPECT_EQ(RenderSphere(0, 1, 0, 4), 0) << "no high-quality list";
  EXPECT_EQ(RenderSphere(0, 0, 5, 0), 0) << "no low-quality list";
}

// Vertex k's part in the block of pairs, written as "r" (repeated as the end of the segment
// before it), "s>n" (sent, its segment runs to n), "s" (sent as the end of a pair), "l"
// (the loop's first vertex follows); "-" sends nothing.
TEST(LineSets, ExpansionIntoVertexPairs) {
  struct Case {
    const char* what;
    int topology;
    size_t count;
    const char* steps;
  } cases[] = {
      {"separate lines of 4", 6, 4, "s>1 s s>3 s"},
      {"separate lines of an odd count: the last starts nothing", 6, 5, "s>1 s s>3 s -"},
      {"separate lines of one vertex", 6, 1, "-"},
      {"strip of 3", 7, 3, "s>1 rs>2 r"},
      {"strip of 2", 7, 2, "s>1 r"},
      {"strip of one vertex", 7, 1, "-"},
      {"loop of 3", 8, 3, "s>1 rs>2 rs>0l"},
      {"loop of 2", 8, 2, "s>1 rs>0l"},
      {"loop of one vertex draws nothing", 8, 1, "-"},
      {"other topologies", 5, 3, "- - -"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (size_t k = 0; k < c.count; k++) {
      LineStep s = LineStepOf(c.topology, c.count, k);
      if (k) got += ' ';
      std::string step;
      if (s.repeat) step += 'r';
      if (s.send) step += 's';
      if (s.next >= 0) step += '>' + std::to_string(s.next);
      if (s.closesLoop) step += 'l';
      got += step.empty() ? "-" : step;
    }
    EXPECT_EQ(got, c.steps) << c.what;
    // The vertices sent make whole pairs.
    int sent = 0;
    for (size_t k = 0; k < c.count; k++) {
      LineStep s = LineStepOf(c.topology, c.count, k);
      sent += s.repeat + s.send + s.closesLoop;
    }
    EXPECT_EQ(sent % 2, 0) << c.what;
  }
}

namespace {

std::vector<uint32_t> FloatWords(std::initializer_list<float> fs) {
  qelwrite::Words w;
  for (float f : fs) w.f(f);
  return w.words();  // in host order, as the walker leaves a payload
}

}  // namespace

// Which words each field takes, for masks from both bytes and for payloads that stop short.
TEST(Transforms, FieldsFromMasksAndDefaults) {
  struct Case {
    const char* what;
    int mask;
    std::vector<uint32_t> words;
    TransformFields want;
  } cases[] = {
      {"nothing present", 0, {}, {{0, 0, 0}, {0, 0, 1, 0}, {1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0}}},
      {"translation then rotation", 0x03, FloatWords({1, 2, 3, 0, 1, 0, 0.5f}),
       {{1, 2, 3}, {0, 1, 0, 0.5f}, {1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0}}},
      {"translation, and a rotation cut short keeps its default", 0x03,
       FloatWords({1, 2, 3, 0, 1}),
       {{1, 2, 3}, {0, 0, 1, 0}, {1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0}}},
      {"scale and centre only", 0x14, FloatWords({2, 3, 4, 5, 6, 7}),
       {{0, 0, 0}, {0, 0, 1, 0}, {2, 3, 4}, {0, 0, 1, 0}, {5, 6, 7}}},
      {"every field", 0x1F, FloatWords({1, 2, 3, 1, 0, 0, 0.1f, 2, 2, 2, 0, 1, 0, 0.2f, 4, 5, 6}),
       {{1, 2, 3}, {1, 0, 0, 0.1f}, {2, 2, 2}, {0, 1, 0, 0.2f}, {4, 5, 6}}},
      {"a short field ahead keeps the later ones at their places", 0x05,
       FloatWords({1, 2, 3, 9, 8}),
       {{1, 2, 3}, {0, 0, 1, 0}, {1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PayloadView v(c.words.data(), int(c.words.size()));
    TransformFields f = ReadTransform(v, c.mask);
    EXPECT_EQ(memcmp(&f, &c.want, sizeof f), 0);
  }
}

// The product applied to the geometry, against a reference built by hand; the values do
// not commute, so any other order differs.
TEST(Transforms, ProductInTheOrderOfTheFields) {
  TransformFields f = {{1, -2, 3}, {0, 0, 1, 0.7f}, {2, 0.5f, 3}, {1, 1, 0, 0.4f}, {0.5f, 1, -1}};
  M4 want = Identity();
  want = Mul(want, Translation(1, -2, 3));
  want = Mul(want, Translation(0.5, 1, -1));
  want = Mul(want, Rotation(0, 0, 1, 0.7));
  want = Mul(want, Rotation(1, 1, 0, 0.4));
  want = Mul(want, Scaling(2, 0.5, 3));
  want = Mul(want, Rotation(1, 1, 0, -0.4));
  want = Mul(want, Translation(-0.5, -1, 1));
  float got[16];
  TransformMatrix(f, got);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], 2e-6) << "element " << i;
  // Scale orientation and rotation swapped give another matrix.
  M4 swapped = Mul(Mul(Translation(1, -2, 3), Translation(0.5, 1, -1)), Rotation(1, 1, 0, 0.4));
  swapped = Mul(Mul(swapped, Rotation(0, 0, 1, 0.7)), Scaling(2, 0.5, 3));
  double diff = 0;
  for (int i = 0; i < 16; i++) diff += fabs(swapped[i] - got[i]);
  EXPECT_GT(diff, 0.1);
}
