// 4x4 matrices in OpenGL storage order: inverse, point transform, rotation matrix.
#include <math.h>
#include <string.h>

#include <utility>

#include "GLquat.h"

namespace {
const float Identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
}

// Gauss-Jordan elimination with partial pivoting on an augmented 4x8 array, in floats.
// Rows are handled through pointers, so a pivot swap swaps pointers.
int invert_matrix(const float* m, float* out) {
  float wtmp[4][8];
  float* r[4] = {wtmp[0], wtmp[1], wtmp[2], wtmp[3]};
  for (int row = 0; row < 4; row++) {
    for (int c = 0; c < 4; c++) {
      r[row][c] = m[c * 4 + row];
      r[row][4 + c] = row == c ? 1.0f : 0.0f;
    }
  }
  auto pivot = [&](int col, int first) {
    for (int row = 3; row > first; row--)
      if (fabsf(r[row][col]) > fabsf(r[row - 1][col])) std::swap(r[row], r[row - 1]);
    return r[first][col] != 0.0f;
  };
  // Subtracts factor x pivot row from the rows below it, from column `from` on; the right
  // half only where the pivot row has a non-zero entry.
  auto eliminate = [&](int col) {
    float* p = r[col];
    for (int row = col + 1; row < 4; row++) {
      float f = r[row][col] / p[col];
      for (int c = col + 1; c < 4; c++) r[row][c] -= f * p[c];
      for (int c = 4; c < 8; c++)
        if (col == 2 || p[c] != 0.0f) r[row][c] -= f * p[c];
    }
  };
  if (!pivot(0, 0)) return 0;
  eliminate(0);
  if (!pivot(1, 1)) return 0;
  eliminate(1);
  if (!pivot(2, 2)) return 0;
  eliminate(2);
  if (r[3][3] == 0.0f) return 0;

  float* r0 = r[0];
  float* r1 = r[1];
  float* r2 = r[2];
  float* r3 = r[3];
  float s = 1.0f / r3[3];
  for (int c = 4; c < 8; c++) r3[c] *= s;
  float m2 = r2[3];
  s = 1.0f / r2[2];
  for (int c = 4; c < 8; c++) r2[c] = s * (r2[c] - r3[c] * m2);
  float m1 = r1[3];
  for (int c = 4; c < 8; c++) r1[c] -= r3[c] * m1;
  float m0 = r0[3];
  for (int c = 4; c < 8; c++) r0[c] -= r3[c] * m0;
  m1 = r1[2];
  s = 1.0f / r1[1];
  for (int c = 4; c < 8; c++) r1[c] = s * (r1[c] - r2[c] * m1);
  m0 = r0[2];
  for (int c = 4; c < 8; c++) r0[c] -= r2[c] * m0;
  m0 = r0[1];
  s = 1.0f / r0[0];
  for (int c = 4; c < 8; c++) r0[c] = s * (r0[c] - r1[c] * m0);

  for (int row = 0; row < 4; row++)
    for (int c = 0; c < 4; c++) out[4 * c + row] = r[row][4 + c];
  return 1;
}

void multiply_matrix(float m[4][4], const float* v, float* result) {
  float x = m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2] + m[3][0];
  float y = m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2] + m[3][1];
  float z = m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2] + m[3][2];
  result[0] = x;
  result[1] = y;
  result[2] = z;
}

void gl_rotation_matrix(float angle, float x, float y, float z, float m[4][4]) {
  double a = angle * 0.017453292519943295;
  float s = float(sin(a)), c = float(cos(a));
  float n = float(sqrt(double(x) * x + double(y) * y + double(z) * z));
  if (n == 0.0f) {
    memcpy(m, Identity, sizeof Identity);
    return;
  }
  x /= n;
  y /= n;
  z /= n;
  float k = 1.0f - c;
  m[0][0] = c + k * x * x;
  m[1][0] = k * x * y - z * s;
  m[2][0] = k * x * z + y * s;
  m[0][1] = k * x * y + z * s;
  m[1][1] = c + k * y * y;
  m[2][1] = k * y * z - x * s;
  m[0][2] = k * x * z - y * s;
  m[1][2] = k * y * z + x * s;
  m[2][2] = c + k * z * z;
  m[0][3] = m[1][3] = m[2][3] = 0.0f;
  m[3][0] = m[3][1] = m[3][2] = 0.0f;
  m[3][3] = 1.0f;
}
