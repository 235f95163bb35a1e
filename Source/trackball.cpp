// The virtual trackball: a mouse drag over a sphere (with a hyperbolic sheet outside it)
// becomes a rotation; rotations are composed and turned into matrices. Quaternions here are
// four floats x, y, z, w.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "GLquat.h"

namespace {
// Radius of the sphere, in the same units as the mouse coordinates given to trackball().
constexpr float kTrackballSize = 0.8f;
// Every composition is renormalised: the counter runs past this count on each call.
constexpr int kRenormCount = 0;
int gRenormCounter = 0;

// q must not be all zero, since its length is the divisor.
void normalize_quat(float q[4]) {
  float mag = float(sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] +
                         double(q[3]) * q[3]));
  for (int i = 0; i < 4; i++) q[i] /= mag;
}
}  // namespace

void vzero(float* v) { v[0] = v[1] = v[2] = 0.0f; }

void vset(float* v, float x, float y, float z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void vsub(const float* src1, const float* src2, float* dst) {
  dst[0] = src1[0] - src2[0];
  dst[1] = src1[1] - src2[1];
  dst[2] = src1[2] - src2[2];
}

void vadd(const float* src1, const float* src2, float* dst) {
  dst[0] = src1[0] + src2[0];
  dst[1] = src1[1] + src2[1];
  dst[2] = src1[2] + src2[2];
}

void vcopy(const float* v1, float* v2) {
  for (int i = 0; i < 3; i++) v2[i] = v1[i];
}

// The result is built in t first, so cross may be the same array as v1 or v2.
void vcross(const float* v1, const float* v2, float* cross) {
  float t[3] = {v1[1] * v2[2] - v1[2] * v2[1], v1[2] * v2[0] - v1[0] * v2[2],
                v1[0] * v2[1] - v1[1] * v2[0]};
  vcopy(t, cross);
}

float vlength(const float* v) {
  return float(sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]));
}

// div is a factor, not a divisor: vnormal passes 1/length.
void vscale(float* v, float div) {
  v[0] *= div;
  v[1] *= div;
  v[2] *= div;
}

void vnormal(float* v) { vscale(v, 1.0f / vlength(v)); }

float vdot(const float* v1, const float* v2) {
  return v1[0] * v2[0] + v1[1] * v2[1] + v1[2] * v2[2];
}

// Returns the height z over (x, y). Sphere and sheet meet at d = r/sqrt(2), so z has no jump
// there: with r = 0.8 both give about 0.566, and at d = 1 the sheet gives 0.32 / 1 = 0.32.
float tb_project_to_sphere(float r, float x, float y) {
  float d = float(sqrt(double(x) * x + double(y) * y));
  if (double(d) < double(r) * 0.7071067811865476) return float(sqrt(double(r) * r - double(d) * d));
  float t = float(r / 1.4142135623730951);
  return t * t / d;
}

// Normalises the caller's a in place, so a must have a non-zero length.
void axis_to_quat(float a[3], float phi, float q[4]) {
  vnormal(a);
  vcopy(a, q);
  vscale(q, float(sin(phi / 2.0)));
  q[3] = float(cos(phi / 2.0));
}

double quat_to_axis(const float q[4], double a[3]) {
  // Composed rotations can leave w a rounding step outside [-1, 1].
  double w = std::clamp(double(q[3]), -1.0, 1.0);
  double angle = 2.0 * acos(w);
  double s = sqrt(1.0 - w * w);
  // Near a zero or full turn the axis is undefined; dividing by 1 leaves a tiny vector instead of
  // blowing up rounding noise.
  if (fabs(s) < 0.001) s = 1.0;
  for (int i = 0; i < 3; i++) a[i] = q[i] / s;
  return angle;
}

void trackball(float q[4], float p1x, float p1y, float p2x, float p2y) {
  // Equal points have a zero cross product, which axis_to_quat could not normalise, so the
  // identity is returned here.
  if (p1x == p2x && p1y == p2y) {
    vzero(q);
    q[3] = 1.0f;
    return;
  }
  float p1[3], p2[3], a[3], d[3];
  vset(p1, p1x, p1y, tb_project_to_sphere(kTrackballSize, p1x, p1y));
  vset(p2, p2x, p2y, tb_project_to_sphere(kTrackballSize, p2x, p2y));
  // Swapping the operands would reverse the rotation.
  vcross(p2, p1, a);
  vsub(p1, p2, d);
  float t = vlength(d) / (2.0f * kTrackballSize);
  // Points on the sheet can lie further apart than the diameter: x = -1 to x = 1 gives 2 / 1.6 =
  // 1.25, cut to 1 for a half turn, where asin would return NaN.
  t = std::clamp(t, -1.0f, 1.0f);
  float phi = float(2.0 * asin(t));
  axis_to_quat(a, phi, q);
}

// Computes the product q2 * q1, so the order of the arguments matters.
void add_quats(const float q1[4], const float q2[4], float dest[4]) {
  float t1[3], t2[3], t3[3], tf[4];
  vcopy(q1, t1);
  vscale(t1, q2[3]);
  vcopy(q2, t2);
  vscale(t2, q1[3]);
  vcross(q2, q1, t3);
  vadd(t1, t2, tf);
  vadd(t3, tf, tf);
  tf[3] = q1[3] * q2[3] - vdot(q1, q2);
  // Copied only now, so dest may be q1 or q2.
  memcpy(dest, tf, sizeof tf);
  if (++gRenormCounter > kRenormCount) {
    gRenormCounter = 0;
    normalize_quat(dest);
  }
}

// Expects a unit q. For q = (0, 0, 0.707, 0.707), m[0][1] is -1 and m[1][0] is 1, a quarter turn
// taking x to y when m[row][column] multiplies column vectors; read column by column, as OpenGL
// does, it is the inverse turn.
void build_rotmatrix(float m[4][4], const float q[4]) {
  m[0][0] = 1.0f - 2.0f * (q[1] * q[1] + q[2] * q[2]);
  m[0][1] = 2.0f * (q[0] * q[1] - q[2] * q[3]);
  m[0][2] = 2.0f * (q[2] * q[0] + q[1] * q[3]);
  m[0][3] = 0.0f;
  m[1][0] = 2.0f * (q[0] * q[1] + q[2] * q[3]);
  m[1][1] = 1.0f - 2.0f * (q[2] * q[2] + q[0] * q[0]);
  m[1][2] = 2.0f * (q[1] * q[2] - q[0] * q[3]);
  m[1][3] = 0.0f;
  m[2][0] = 2.0f * (q[2] * q[0] - q[1] * q[3]);
  m[2][1] = 2.0f * (q[1] * q[2] + q[0] * q[3]);
  m[2][2] = 1.0f - 2.0f * (q[1] * q[1] + q[0] * q[0]);
  m[2][3] = 0.0f;
  m[3][0] = m[3][1] = m[3][2] = 0.0f;
  m[3][3] = 1.0f;
}
