// The sphere substitutes: one sphere of a sphere set drawn as a quadric list, a point or one
// of the five regular polyhedra, and the polyhedron tables behind them.
// The tables are built at compile time: every vertex lies on the unit sphere, every face
// carries its flat outward normal and lists its vertices counter-clockwise seen from
// outside. Nothing writes them, so every process (graphics-pipe children included) shares
// one read-only copy.
#ifndef QEL_NPPOLYHEDRA_H
#define QEL_NPPOLYHEDRA_H

#include <stddef.h>
#include <stdint.h>

#include <array>

// Draws one sphere substitute of radius 1 at the origin and returns its primitive count:
// rendering 0 the quadric list (hq when quality is set, else lq; nothing and 0 for list 0),
// 1 one point, 2 tetrahedron, 3 octahedron, 4 hexahedron, 5 icosahedron, 6 dodecahedron;
// any other value draws nothing and returns 0.
int RenderSphere(int rendering, int quality, int hq, int lq);
// The configured slices of a quadric of that quality (HQ when quality is set): the
// primitive count of one cone, cylinder or disk list.
int QuadricSlices(int quality);

// The polyhedra of circumradius 1 with flat face normals.
void Tetrahedron();
void Octahedron();
void Hexahedron();
void Icosahedron();
void Dodecahedron();

// ---- Tables ----------------------------------------------------------------------------

// One face: its outward unit normal and its K vertices, counter-clockwise from outside.
template <int K>
struct PolyFace {
  float n[3];
  float v[K][3];
};

namespace polyhedra {

constexpr double Sqrt(double x) {
  if (x <= 0) return 0;
  double r = x < 1 ? 1 : x;
  for (int i = 0; i < 64; i++) r = 0.5 * (r + x / r);
  return r;
}

// The normalised cross product of the face's first two edges.
template <int K>
constexpr PolyFace<K> WithNormal(PolyFace<K> f) {
  double a[3], b[3];
  for (int i = 0; i < 3; i++) {
    a[i] = double(f.v[1][i]) - f.v[0][i];
    b[i] = double(f.v[2][i]) - f.v[0][i];
  }
  double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  double len = Sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int i = 0; i < 3; i++) f.n[i] = float(n[i] / len);
  return f;
}

// Faces from a vertex list and, per face, the vertex numbers in their order around it.
template <int K, int F, int N>
constexpr std::array<PolyFace<K>, F> Faces(const float (&vertices)[N][3],
                                           const int (&faces)[F][K]) {
  std::array<PolyFace<K>, F> out{};
  for (int f = 0; f < F; f++) {
    PolyFace<K> face{};
    for (int k = 0; k < K; k++)
      for (int i = 0; i < 3; i++) face.v[k][i] = vertices[faces[f][k]][i];
    out[f] = WithNormal(face);
  }
  return out;
}

constexpr float kCube = 0.57735026f;    // 1 / sqrt(3): a cube corner on the unit sphere
constexpr float kSquare = 0.70710677f;  // 1 / sqrt(2)
constexpr double kIcoScale = Sqrt(0.34549150788510374);
constexpr float kIcoA = float(0.5 / kIcoScale);       // 0.8506508
constexpr float kIcoB = float(0.309017 / kIcoScale);  // 0.5257311
constexpr float kDodC = 0.3568221f;
constexpr float kDodD = 0.93417233f;

constexpr float kTetrahedronVertices[4][3] = {{kCube, kCube, kCube},
                                              {kCube, -kCube, -kCube},
                                              {-kCube, kCube, -kCube},
                                              {-kCube, -kCube, kCube}};
constexpr int kTetrahedronFaces[4][3] = {{2, 0, 1}, {1, 0, 3}, {3, 0, 2}, {2, 1, 3}};

// The square in the plane y = 0 and the two apices.
constexpr float kOctahedronVertices[6][3] = {{kSquare, 0, kSquare}, {-kSquare, 0, kSquare},
                                             {-kSquare, 0, -kSquare}, {kSquare, 0, -kSquare},
                                             {0, 1, 0}, {0, -1, 0}};
constexpr int kOctahedronFaces[8][3] = {{1, 0, 4}, {5, 0, 1}, {4, 0, 3}, {3, 0, 5},
                                        {2, 1, 4}, {5, 1, 2}, {3, 2, 4}, {5, 2, 3}};

// The corners (±1, ±1, ±1) / sqrt(3), x varying slowest.
constexpr float kCubeVertices[8][3] = {
    {kCube, kCube, kCube},   {kCube, kCube, -kCube},   {kCube, -kCube, kCube},
    {kCube, -kCube, -kCube}, {-kCube, kCube, kCube},   {-kCube, kCube, -kCube},
    {-kCube, -kCube, kCube}, {-kCube, -kCube, -kCube}};
constexpr int kHexahedronFaces[6][4] = {{1, 0, 2, 3}, {4, 0, 1, 5}, {2, 0, 4, 6},
                                        {5, 1, 3, 7}, {3, 2, 6, 7}, {6, 4, 5, 7}};

// (0, ±b, ±a), (±b, ±a, 0), (±a, 0, ±b).
constexpr float kIcosahedronVertices[12][3] = {
    {0, kIcoB, kIcoA},   {0, kIcoB, -kIcoA},   {0, -kIcoB, kIcoA},   {0, -kIcoB, -kIcoA},
    {kIcoB, kIcoA, 0},   {kIcoB, -kIcoA, 0},   {-kIcoB, kIcoA, 0},   {-kIcoB, -kIcoA, 0},
    {kIcoA, 0, kIcoB},   {kIcoA, 0, -kIcoB},   {-kIcoA, 0, kIcoB},   {-kIcoA, 0, -kIcoB}};
constexpr int kIcosahedronFaces[20][3] = {
    {8, 0, 2},  {2, 0, 10}, {6, 0, 4},  {4, 0, 8},  {10, 0, 6}, {3, 1, 9},  {11, 1, 3},
    {4, 1, 6},  {9, 1, 4},  {6, 1, 11}, {5, 2, 7},  {8, 2, 5},  {7, 2, 10}, {7, 3, 5},
    {5, 3, 9},  {11, 3, 7}, {9, 4, 8},  {8, 5, 9},  {10, 6, 11}, {11, 7, 10}};

// The cube's corners, then (0, ±c, ±d), (±d, 0, ±c), (±c, ±d, 0).
constexpr float kDodecahedronVertices[20][3] = {
    {kCube, kCube, kCube},   {kCube, kCube, -kCube},   {kCube, -kCube, kCube},
    {kCube, -kCube, -kCube}, {-kCube, kCube, kCube},   {-kCube, kCube, -kCube},
    {-kCube, -kCube, kCube}, {-kCube, -kCube, -kCube}, {0, kDodC, kDodD},
    {0, kDodC, -kDodD},      {0, -kDodC, kDodD},       {0, -kDodC, -kDodD},
    {kDodD, 0, kDodC},       {kDodD, 0, -kDodC},       {-kDodD, 0, kDodC},
    {-kDodD, 0, -kDodC},     {kDodC, kDodD, 0},        {kDodC, -kDodD, 0},
    {-kDodC, kDodD, 0},      {-kDodC, -kDodD, 0}};
constexpr int kDodecahedronFaces[12][5] = {
    {1, 16, 0, 12, 13}, {2, 12, 0, 8, 10},   {4, 8, 0, 16, 18},  {11, 9, 1, 13, 3},
    {18, 16, 1, 9, 5},  {13, 12, 2, 17, 3},  {19, 17, 2, 10, 6}, {7, 11, 3, 17, 19},
    {15, 14, 4, 18, 5}, {10, 8, 4, 14, 6},   {7, 15, 5, 9, 11},  {7, 19, 6, 14, 15}};

}  // namespace polyhedra

constexpr auto kTetrahedron =
    polyhedra::Faces(polyhedra::kTetrahedronVertices, polyhedra::kTetrahedronFaces);
constexpr auto kOctahedron =
    polyhedra::Faces(polyhedra::kOctahedronVertices, polyhedra::kOctahedronFaces);
constexpr auto kHexahedron = polyhedra::Faces(polyhedra::kCubeVertices, polyhedra::kHexahedronFaces);
constexpr auto kIcosahedron =
    polyhedra::Faces(polyhedra::kIcosahedronVertices, polyhedra::kIcosahedronFaces);
// Each pentagon P0..P4 is drawn as the strip P1, P2, P0, P3, P4: three triangles.
constexpr auto kDodecahedron =
    polyhedra::Faces(polyhedra::kDodecahedronVertices, polyhedra::kDodecahedronFaces);
constexpr int kDodecahedronStrip[5] = {1, 2, 0, 3, 4};

#endif
