// OpenGL feedback of what a callback draws: points, lines and triangles with their window
// positions, colours and texture coordinates, taken in a real Mesa context.
#ifndef QEL_SHAPES_FEEDBACK_H
#define QEL_SHAPES_FEEDBACK_H

#include <GL/gl.h>

#include <functional>
#include <vector>

constexpr int kView = 200;  // the feedback viewport, in pixels

struct FbVertex {
  float x, y, z;           // window coordinates; depth from 0 to 1
  float r, g, b, a;        // the colour after lighting
  float s, t, p, q;        // the texture coordinate after the texture matrix
  // The point in the object space of the identity matrices: x and y from -1 to 1.
  float ox() const { return x / (kView / 2.0f) - 1; }
  float oy() const { return y / (kView / 2.0f) - 1; }
  float oz() const { return 2 * z - 1; }
};
struct FbPrimitive {
  int vertices;  // 1 a point, 2 a line, 3 a triangle
  std::vector<FbVertex> v;
};
struct Feedback {
  std::vector<FbPrimitive> primitives;
  bool overflow = false;
  int Count(int vertices) const;
};

// Draws with identity projection, model-view and texture matrices in a kView square
// viewport, lighting and culling off, and returns what OpenGL fed back. `setup` runs after
// the defaults, before feedback starts.
Feedback Capture(const std::function<void()>& draw, const std::function<void()>& setup = {});

#endif
