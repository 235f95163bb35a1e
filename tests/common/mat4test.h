// 4x4 matrices in double precision and OpenGL's column order, for tests that build the
// expected model view or transform by hand.
#ifndef QEL_MAT4TEST_H
#define QEL_MAT4TEST_H

#include <math.h>

#include <array>

using M4 = std::array<double, 16>;  // column-major: element 4 * column + row

inline M4 Mul(const M4& a, const M4& b) {
  M4 r{};
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++)
      for (int k = 0; k < 4; k++) r[size_t(4 * c + row)] += a[size_t(4 * k + row)] * b[size_t(4 * c + k)];
  return r;
}
inline M4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
inline M4 Translation(double x, double y, double z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}
inline M4 Scaling(double x, double y, double z) {
  return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
}
// The turn by angle a (radians) about the axis (x, y, z), by Rodrigues' formula.
inline M4 Rotation(double x, double y, double z, double a) {
  double l = sqrt(x * x + y * y + z * z);
  x /= l, y /= l, z /= l;
  double c = cos(a), s = sin(a), k = 1 - c;
  return {c + k * x * x,     k * x * y + s * z, k * x * z - s * y, 0,
          k * x * y - s * z, c + k * y * y,     k * y * z + s * x, 0,
          k * x * z + s * y, k * y * z - s * x, c + k * z * z,     0,
          0,                 0,                 0,                 1};
}

#endif
