// Operations on quaternions in the scalar-first layout. Square roots and trigonometry run
// in double precision and are stored back as floats.
#include "GLquat.h"

#include <math.h>

// Builds, combines, blends and converts rotation quaternions, with angles in radians and no state
// kept between calls. The product, sum and difference bring their result to unit length through
// the normalising function, while the linear blend and the square keep whatever length comes out.
// The conversions to a matrix and to axis and angle take unit length for granted, so a caller
// normalises before them where needed. Scaling an angle is done by a round trip through axis and
// angle.
GL_QUAT TrackballToGLQuat(const float q[4]) { return GL_QUAT{q[3], q[0], q[1], q[2]}; }

void GLQuatToTrackball(const GL_QUAT& g, float q[4]) {
  q[0] = g.x;
  q[1] = g.y;
  q[2] = g.z;
  q[3] = g.w;
}

// The doubled components x2, y2 and z2 put the factor 2 of the rotation formula into each product
// once, so xy below stands for 2*x*y. This form holds only for a unit quaternion. With w = 1 and x
// = y = z = 0 all products are 0 and the identity matrix results.
void gluQuatToMat_EXT(const GL_QUAT* quat, float m[4][4]) {
  float x2 = quat->x + quat->x, y2 = quat->y + quat->y, z2 = quat->z + quat->z;
  float xx = quat->x * x2, xy = quat->x * y2, xz = quat->x * z2;
  float yy = quat->y * y2, yz = quat->y * z2, zz = quat->z * z2;
  float wx = quat->w * x2, wy = quat->w * y2, wz = quat->w * z2;
  m[0][0] = 1.0f - (yy + zz);
  m[0][1] = xy - wz;
  m[0][2] = xz + wy;
  m[0][3] = 0.0f;
  m[1][0] = xy + wz;
  m[1][1] = 1.0f - (xx + zz);
  m[1][2] = yz - wx;
  m[1][3] = 0.0f;
  m[2][0] = xz - wy;
  m[2][1] = yz + wx;
  m[2][2] = 1.0f - (xx + yy);
  m[2][3] = 0.0f;
  m[3][0] = m[3][1] = m[3][2] = 0.0f;
  m[3][3] = 1.0f;
}

// Multiplies three single-axis rotations, roll about x, pitch about y and yaw about z, in closed
// form, which is why only half angles occur. A roll of pi with the others 0 gives cr = 0 and sr =
// 1, so the result is x = 1 and w = 0.
void gluEulerToQuat_EXT(float roll, float pitch, float yaw, GL_QUAT* quat) {
  double cr = cos(roll / 2.0), cp = cos(pitch / 2.0), cy = cos(yaw / 2.0);
  double sr = sin(roll / 2.0), sp = sin(pitch / 2.0), sy = sin(yaw / 2.0);
  quat->w = float(cr * cp * cy + sr * sp * sy);
  quat->x = float(sr * cp * cy - cr * sp * sy);
  quat->y = float(cr * sp * cy + sr * cp * sy);
  quat->z = float(cr * cp * sy - sr * sp * cy);
}

// Reads only the upper 3x3 part, which must be a pure rotation without scale. The trace plus 1
// equals 4*w*w, so a positive trace means w is large enough to divide by. For the identity tr = 3,
// s = 2 and w = 1.
void gluMatToQuat_EXT(float m[4][4], GL_QUAT* quat) {
  float tr = m[0][0] + m[1][1] + m[2][2];
  if (tr > 0.0f) {
    float s = float(sqrt(tr + 1.0));
    quat->w = s / 2.0f;
    s = 0.5f / s;
    quat->x = (m[1][2] - m[2][1]) * s;
    quat->y = (m[2][0] - m[0][2]) * s;
    quat->z = (m[0][1] - m[1][0]) * s;
    return;
  }
  // With a small or zero w the largest diagonal element picks the component to solve first, which
  // keeps the later divisor away from zero. The table gives the other two axes in cyclic order, so
  // one set of formulas serves all three cases.
  static const int next[3] = {1, 2, 0};
  int i = 0;
  if (m[1][1] > m[0][0]) i = 1;
  if (m[2][2] > m[i][i]) i = 2;
  int j = next[i], k = next[j];
  float q[3];
  // s is twice the size of component i. A half turn about x has the diagonal 1, -1, -1, so i = 0,
  // s = 2 and q[0] = 1, and s then becomes 0.25 for the rest.
  float s = float(sqrt((m[i][i] - (m[j][j] + m[k][k])) + 1.0));
  q[i] = s * 0.5f;
  if (s != 0.0f) s = 0.5f / s;
  quat->w = (m[j][k] - m[k][j]) * s;
  q[j] = (m[i][j] + m[j][i]) * s;
  q[k] = (m[i][k] + m[k][i]) * s;
  quat->x = q[0];
  quat->y = q[1];
  quat->z = q[2];
}

// Moves along the arc between two unit quaternions at constant angular speed. Each component of
// res is computed from the same component of from and the local to1, so res may be the same object
// as from or to.
void gluQuatSlerp_EXT(const GL_QUAT* from, const GL_QUAT* to, float t, GL_QUAT* res) {
  double cosom = double(from->x) * to->x + double(from->y) * to->y +
                 double(from->z) * to->z + double(from->w) * to->w;
  GL_QUAT to1 = *to;
  // A quaternion and its negative are the same rotation. Flipping the target when the dot product
  // is negative takes the shorter way round.
  if (cosom < 0.0) {
    cosom = -cosom;
    to1 = {-to->w, -to->x, -to->y, -to->z};
  }
  double scale0, scale1;
  // Close to cosom = 1 the sine of omega goes to 0 and could not be divided by, so the weights
  // become linear. The same test catches a cosom that rounding has pushed above 1, which acos
  // would turn into NaN.
  if (1.0 - cosom > 1e-6) {
    double omega = acos(cosom), sinom = sin(omega);
    scale0 = sin((1.0 - t) * omega) / sinom;
    scale1 = sin(t * omega) / sinom;
  } else {
    scale0 = 1.0 - t;
    scale1 = t;
  }
  res->x = float(scale0 * from->x + scale1 * to1.x);
  res->y = float(scale0 * from->y + scale1 * to1.y);
  res->z = float(scale0 * from->z + scale1 * to1.z);
  res->w = float(scale0 * from->w + scale1 * to1.w);
}

// Blends component by component, with the same flip to the shorter way as the slerp. The result is
// not normalised: halfway between two perpendicular unit quaternions its length is about 0.707.
void gluQuatLerp_EXT(const GL_QUAT* from, const GL_QUAT* to, float t, GL_QUAT* res) {
  GL_QUAT to1 = *to;
  if (gluQuatDot_EXT(from, to) < 0.0f) to1 = {-to->w, -to->x, -to->y, -to->z};
  float s0 = 1.0f - t;
  res->x = s0 * from->x + t * to1.x;
  res->y = s0 * from->y + t * to1.y;
  res->z = s0 * from->z + t * to1.z;
  res->w = s0 * from->w + t * to1.w;
}

void gluQuatNormalize_EXT(GL_QUAT* quat) {
  float d = quat->w * quat->w + quat->x * quat->x + quat->y * quat->y + quat->z * quat->z;
  // A zero quaternion has no direction and is left as it is, so a sum or difference that cancels
  // out stays zero.
  if (d <= 0.0f) return;
  float f = float(1.0 / sqrt(d));
  quat->w *= f;
  quat->x *= f;
  quat->y *= f;
  quat->z *= f;
}

// The angle comes from acos(w), so w must lie in -1 to 1; w = 0 gives pi.
void gluQuatGetValue_EXT(const GL_QUAT* quat, float* x, float* y, float* z, float* radians) {
  float len = quat->x * quat->x + quat->y * quat->y + quat->z * quat->z;
  // len is the squared length of the vector part, so the limit 1e-6 stands for a length of 0.001.
  // Below it the axis is too uncertain, and a zero turn about z is returned.
  if (len > 1e-6f) {
    float inv = float(1.0 / sqrt(len));
    *x = quat->x * inv;
    *y = quat->y * inv;
    *z = quat->z * inv;
    *radians = float(2.0 * acos(quat->w));
  } else {
    *x = 0.0f;
    *y = 0.0f;
    *z = 1.0f;
    *radians = 0.0f;
  }
}

void gluQuatSetValue_EXT(GL_QUAT* quat, float x, float y, float z, float angle) {
  float len = float(sqrt(double(x) * x + double(y) * y + double(z) * z));
  // The axis may have any length; it is scaled to 1 here so that the sine and cosine below give a
  // unit quaternion.
  if (len > 0.0f) {
    x /= len;
    y /= len;
    z /= len;
  }
  float s = float(sin(angle / 2.0));
  quat->x = s * x;
  quat->y = s * y;
  quat->z = s * z;
  quat->w = float(cos(angle / 2.0));
}

// A quarter turn with scale 0.5 becomes an eighth of a turn about the same axis. The identity
// comes back as angle 0 and so stays the identity.
void gluQuatScaleAngle_EXT(GL_QUAT* quat, float scale) {
  float x, y, z, a;
  gluQuatGetValue_EXT(quat, &x, &y, &z, &a);
  gluQuatSetValue_EXT(quat, x, y, z, a * scale);
}

// Conjugate divided by the squared length. n2 is taken before the fields change and must not be 0;
// for unit length it is 1.
void gluQuatInverse_EXT(GL_QUAT* quat) {
  float n2 = quat->x * quat->x + quat->y * quat->y + quat->z * quat->z + quat->w * quat->w;
  quat->x = -quat->x / n2;
  quat->y = -quat->y / n2;
  quat->z = -quat->z / n2;
  quat->w = quat->w / n2;
}

// Builds the rotation that turns the first vector into the second. Both must have unit length,
// because tr is used as the cosine of the angle between them.
void gluQuatSetFromAx_EXT(float x1, float y1, float z1, float x2, float y2, float z2,
                          GL_QUAT* quat) {
  float tr = x1 * x2 + y1 * y2 + z1 * z2;
  if (tr > 0.99999f) {
    *quat = {1.0f, 0.0f, 0.0f, 0.0f};
    return;
  }
  if (tr < -0.99999f) {
    float ax = 0.0f, ay = x1, az = -y1;
    if (sqrt(double(x1) * x1 + double(y1) * y1) < 1e-6) {
      ax = -z1;
      ay = 0.0f;
      az = x1;
    }
    float len = float(sqrt(double(ax) * ax + double(ay) * ay + double(az) * az));
    if (len > 0.0f) {
      ax /= len;
      ay /= len;
      az /= len;
    }
    *quat = {0.0f, ax, ay, az};
    return;
  }
  // The cross product is the axis and its length the sine of the angle. The near-parallel cases
  // have returned above, so unit vectors give a len that can be divided by.
  float ax = y1 * z2 - y2 * z1, ay = x2 * z1 - x1 * z2, az = x1 * y2 - x2 * y1;
  float len = float(sqrt(double(ax) * ax + double(ay) * ay + double(az) * az));
  ax /= len;
  ay /= len;
  az /= len;
  // Half-angle formulas give the sine and cosine without calling acos. At a right angle tr = 0 and
  // both are about 0.707.
  float s = float(sqrt((1.0 - tr) * 0.5));
  quat->x = s * ax;
  quat->y = s * ay;
  quat->z = s * az;
  quat->w = float(sqrt((tr + 1.0) * 0.5));
}

// Factor order matters, as quaternion products do not commute. The result is collected in r, so
// res may be q1 or q2.
void gluQuatMul_EXT(const GL_QUAT* q1, const GL_QUAT* q2, GL_QUAT* res) {
  GL_QUAT r;
  r.x = q1->w * q2->x + q1->x * q2->w + q1->y * q2->z - q1->z * q2->y;
  r.y = q1->w * q2->y + q1->y * q2->w + q1->z * q2->x - q1->x * q2->z;
  r.z = q1->w * q2->z + q1->z * q2->w + q1->x * q2->y - q1->y * q2->x;
  r.w = q1->w * q2->w - q1->x * q2->x - q1->y * q2->y - q1->z * q2->z;
  gluQuatNormalize_EXT(&r);
  *res = r;
}

void gluQuatAdd_EXT(const GL_QUAT* q1, const GL_QUAT* q2, GL_QUAT* res) {
  GL_QUAT r = {q1->w + q2->w, q1->x + q2->x, q1->y + q2->y, q1->z + q2->z};
  gluQuatNormalize_EXT(&r);
  *res = r;
}

void gluQuatSub_EXT(const GL_QUAT* q1, const GL_QUAT* q2, GL_QUAT* res) {
  GL_QUAT r = {q1->w - q2->w, q1->x - q2->x, q1->y - q2->y, q1->z - q2->z};
  gluQuatNormalize_EXT(&r);
  *res = r;
}

void gluQuatDiv_EXT(const GL_QUAT* q1, const GL_QUAT* q2, GL_QUAT* res) {
  GL_QUAT c = {q2->w, -q2->x, -q2->y, -q2->z};
  GL_QUAT p, s;
  gluQuatMul_EXT(q1, &c, &p);
  gluQuatMul_EXT(&c, &c, &s);
  res->x = p.x / s.w;
  res->y = p.y / s.w;
  res->z = p.z / s.w;
  res->w = p.w / s.w;
}

void gluQuatCopy_EXT(const GL_QUAT* q1, GL_QUAT* q2) { *q2 = *q1; }

// The product of q1 with itself, without normalising. With w = x = 0.7071 it gives w = 0 and x =
// 1: a quarter turn becomes a half turn.
void gluQuatSquare_EXT(const GL_QUAT* q1, GL_QUAT* res) {
  float tt = 2.0f * q1->w;
  GL_QUAT r = {q1->w * q1->w - q1->x * q1->x - q1->y * q1->y - q1->z * q1->z, tt * q1->x,
               tt * q1->y, tt * q1->z};
  *res = r;
}

void gluQuatSqrt_EXT(const GL_QUAT* q1, GL_QUAT* res) {
  float len = float(sqrt(double(q1->w) * q1->w + double(q1->x) * q1->x + double(q1->y) * q1->y));
  len = len != 0.0f ? 1.0f / len : 1.0f;
  float rx = q1->x * len, ry = q1->z * len, rw = q1->w * len;
  float m = float(1.0 / sqrt(double(rw) * rw + double(rx) * rx));
  float a = float(sqrt((1.0 + ry) * 0.5));
  float b = float(sqrt((1.0 - ry) * 0.5));
  float sl = float(sqrt(len));
  GL_QUAT r;
  r.x = sl * b * rx * m;
  r.y = sl * a;
  r.z = q1->z;
  r.w = sl * a * rw * m;
  *res = r;
}

float gluQuatDot_EXT(const GL_QUAT* q1, const GL_QUAT* q2) {
  return q1->w * q2->w + q1->x * q2->x + q1->y * q2->y + q1->z * q2->z;
}

float gluQuatLength_EXT(const GL_QUAT* q1) {
  return float(sqrt(double(q1->w) * q1->w + double(q1->x) * q1->x + double(q1->y) * q1->y +
                    double(q1->z) * q1->z));
}

// Inverts the rotation by flipping the vector part of a normalised copy; w keeps its sign.
void gluQuatNegate_EXT(const GL_QUAT* q1, GL_QUAT* q2) {
  GL_QUAT r = *q1;
  gluQuatNormalize_EXT(&r);
  r.x = -r.x;
  r.y = -r.y;
  r.z = -r.z;
  *q2 = r;
}

// Treats q1 as a pure vector and ignores its w. The factor sin(theta)/theta tends to 1 at theta =
// 0, the value used there to avoid dividing by 0.
void gluQuatExp_EXT(const GL_QUAT* q1, GL_QUAT* q2) {
  double theta = sqrt(double(q1->x) * q1->x + double(q1->y) * q1->y + double(q1->z) * q1->z);
  double f = theta > 0.0 ? sin(theta) / theta : 1.0;
  GL_QUAT r = {float(cos(theta)), float(f * q1->x), float(f * q1->y), float(f * q1->z)};
  *q2 = r;
}

void gluQuatLog_EXT(const GL_QUAT* q1, GL_QUAT* q2) {
  double a = sqrt(double(q1->x) * q1->x + double(q1->y) * q1->y + double(q1->z) * q1->z);
  float theta = q1->w != 0.0f ? float(atan(a / q1->w)) : 1.5707964f;
  GL_QUAT r = {0.0f, theta * q1->x, theta * q1->y, theta * q1->z};
  *q2 = r;
}
