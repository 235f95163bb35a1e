// Fixtures of the geometry tests: payloads written as tokens over a small palette of
// vertices, normals, colours and texture coordinates; expected triangles in the same
// notation; and OpenGL feedback capture of what a reader draws.
//
// Payload tokens: V<k> vertex, N<k> normal, C<k> colour word, T<k> texture coordinate,
// #<n> an integer word (a fan's count), F<x> a float word.
// Expected triangles: vertices separated by blanks, triangles by "|"; a vertex is
// <k>[c<k>][t<k>][n<k>]: palette vertex k with colour, texture coordinate and normal k,
// the attributes left out being the defaults that Capture sets before drawing.
#ifndef QEL_GEOMTEST_H
#define QEL_GEOMTEST_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

constexpr int kFeedbackSize = 200;  // the viewport, in pixels

std::vector<uint32_t> Words(const std::string& tokens);

// One vertex as feedback reports it, in window coordinates; with lighting on, r, g and b
// hold the diffuse term N.L of the test light, which is the normal's z.
struct FbVertex {
  float x, y, z;
  float r, g, b, a;
  float s, t;
};
using Triangles = std::vector<FbVertex>;  // three per triangle

// The triangles an expectation names, unlit (colours) and lit (normals' z in r).
Triangles Expected(const std::string& expectation, bool lit);

struct Captured {
  Triangles triangles;
  int result = 0;             // what the draw call returned
  bool onlyTriangles = true;  // feedback held nothing but triangles
};
// Runs draw in feedback mode with identity matrices and the default attributes; lit turns
// on lighting with one directional light along +z (diffuse 1, no ambient) and a white
// material, so that each vertex reports its normal's z.
Captured Capture(const std::function<int()>& draw, bool lit);

// Describes the first difference of two feedbacks, "" when they match.
std::string Compare(const Triangles& got, const Triangles& want);

// Twice the signed area of the triangles in window coordinates, summed by absolute value.
double Area(const Triangles& t);

#endif
