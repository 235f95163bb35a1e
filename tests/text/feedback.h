// What a drawing sends to OpenGL, caught in feedback mode on the test's X server: each
// primitive with its vertices in eye coordinates (the projection is a known box, so window
// coordinates map back) and their colours after lighting.
#ifndef QEL_FEEDBACK_H
#define QEL_FEEDBACK_H

#include <GL/gl.h>

#include <array>
#include <functional>
#include <vector>

struct FbVertex {
  float x, y, z;     // eye coordinates
  float r, g, b, a;  // colour after lighting
};

struct FbPrimitive {
  enum Kind { Polygon, Line, Point } kind;
  std::vector<FbVertex> v;
  // Twice the signed area in the x-y plane (counter-clockwise positive).
  double Area2() const;
};

// The projection the catch uses: an orthographic box of +-kBox in x, y and z, on a window of
// kWindow pixels square.
constexpr float kBox = 10.0f;
constexpr int kWindow = 100;

// Sets the projection, an identity model matrix and the viewport for the catch.
void SetUpCatch();
// Runs draw in feedback mode and returns what it sent.
std::vector<FbPrimitive> Catch(const std::function<void()>& draw);
std::vector<FbPrimitive> OfKind(const std::vector<FbPrimitive>& p, FbPrimitive::Kind kind);

#endif
