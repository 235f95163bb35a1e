// Rotation maths: the trackball, quaternion compositions and conversions, vectors and the
// 4x4 inverse, including the deliberate oddities callers rely on.
#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include "GLquat.h"

namespace {
// Trackball quaternions are float arrays in the order x, y, z, w, whereas GL_QUAT initialisers put
// w first.
void ExpectQuat(const float q[4], float x, float y, float z, float w, float tol = 1e-5f) {
  EXPECT_NEAR(q[0], x, tol);
  EXPECT_NEAR(q[1], y, tol);
  EXPECT_NEAR(q[2], z, tol);
  EXPECT_NEAR(q[3], w, tol);
}

// A tolerance of 0 demands equal elements, which MultiplyAndRotation uses.
void ExpectMatrixNear(const float a[16], const float b[16], float tol) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

// The textbook rotation matrix R (row-major, R[row][col]) of a unit quaternion.
void Textbook(float w, float x, float y, float z, float R[3][3]) {
  // Every term is a product of two components, so q and -q give the same matrix. For a turn by t
  // about z, R[0][1] is -2 sin(t/2) cos(t/2) = -sin(t).
  R[0][0] = 1 - 2 * (y * y + z * z);
  R[0][1] = 2 * (x * y - w * z);
  R[0][2] = 2 * (x * z + w * y);
  R[1][0] = 2 * (x * y + w * z);
  R[1][1] = 1 - 2 * (x * x + z * z);
  R[1][2] = 2 * (y * z - w * x);
  R[2][0] = 2 * (x * z - w * y);
  R[2][1] = 2 * (y * z + w * x);
  R[2][2] = 1 - 2 * (x * x + y * y);
}
}  // namespace

// The expected angle is 2 asin(d / 1.6), d being the distance between the two projected points on
// a ball of radius 0.8. From the centre (z 0.8) to x 0.5 (z 0.6245), d is sqrt(0.25 + 0.0308) =
// 0.52991, giving about 0.675 radians. In the last case d / 1.6 exceeds 1, where asin has no
// value, so a half turn is expected.
TEST(Trackball, DragTable) {
  struct Case {
    const char* what;
    float p1x, p1y, p2x, p2y;
    float ax, ay, az;  // expected unit axis (ignored when angle is 0)
    float angle;
  } cases[] = {
      {"no motion", 0.3f, -0.2f, 0.3f, -0.2f, 0, 0, 0, 0},
      {"centre to the right", 0, 0, 0.5f, 0, 0, -1, 0, 2 * asinf(0.52991f / 1.6f)},
      {"centre upwards", 0, 0, 0, 0.5f, 1, 0, 0, 2 * asinf(0.52991f / 1.6f)},
      {"longer than the ball: half turn", -1, 0, 3, 0, 0, -1, 0, float(M_PI)},
  };
  for (const Case& c : cases) {
    float q[4];
    trackball(q, c.p1x, c.p1y, c.p2x, c.p2y);
    // Without motion there is no axis to compare, so the quaternion must be exactly the identity.
    if (c.angle == 0) {
      EXPECT_EQ(q[0], 0.0f) << c.what;
      EXPECT_EQ(q[1], 0.0f) << c.what;
      EXPECT_EQ(q[2], 0.0f) << c.what;
      EXPECT_EQ(q[3], 1.0f) << c.what;
      continue;
    }
    double axis[3];
    double angle = quat_to_axis(q, axis);
    EXPECT_NEAR(angle, c.angle, 2e-3) << c.what;
    // Dividing by the length makes the check one of direction only, whatever length quat_to_axis
    // returns.
    double len = sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    EXPECT_NEAR(axis[0] / len, c.ax, 1e-4) << c.what;
    EXPECT_NEAR(axis[1] / len, c.ay, 1e-4) << c.what;
    EXPECT_NEAR(axis[2] / len, c.az, 1e-4) << c.what;
  }
}

TEST(Trackball, SphereAndSheetMeetAtTheEdge) {
  EXPECT_NEAR(tb_project_to_sphere(0.8f, 0, 0), 0.8f, 1e-6);
  EXPECT_NEAR(tb_project_to_sphere(0.8f, 0.5f, 0), sqrtf(0.64f - 0.25f), 1e-6);
  float edge = float(0.8 * 0.7071067811865476);
  // The nearest float below the edge tests the sphere side of the join. At d = 0.5657 the sphere
  // gives sqrt(0.64 - 0.32) and the sheet 0.32 / d, both 0.5657.
  float inside = nextafterf(edge, 0.0f);
  EXPECT_NEAR(tb_project_to_sphere(0.8f, edge, 0), 0.8f / sqrtf(2.0f), 1e-5);
  EXPECT_NEAR(tb_project_to_sphere(0.8f, inside, 0), 0.8f / sqrtf(2.0f), 1e-5);
  // Far out on the sheet the surface falls off as 1/d.
  EXPECT_NEAR(tb_project_to_sphere(0.8f, 10, 0), 0.32f / 10, 1e-6);
}

TEST(Trackball, CompositionStaysUnitLength) {
  float q[4] = {0, 0, 0, 1}, step[4];
  trackball(step, 0.0f, 0.0f, 0.013f, 0.007f);
  // q is input and destination at once, and rounding errors could build up over the 100000 steps.
  // The final length shows that they do not.
  for (int i = 0; i < 100000; i++) add_quats(step, q, q);
  float len = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  EXPECT_NEAR(len, 1.0f, 1e-5);
}

TEST(Trackball, AddQuatsComposesFirstThenSecond) {
  // 90 degrees about z, then 90 degrees about x.
  float a[4], b[4], r[4];
  float z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
  axis_to_quat(z, float(M_PI / 2), a);
  axis_to_quat(x, float(M_PI / 2), b);
  add_quats(a, b, r);
  // Hamilton product b * a.
  GL_QUAT ga = TrackballToGLQuat(a), gb = TrackballToGLQuat(b), gr;
  // The later rotation stands on the left of the product. Here b * a has y = -0.5, while a * b
  // would have +0.5, so a swapped order fails the comparison.
  gluQuatMul_EXT(&gb, &ga, &gr);
  ExpectQuat(r, gr.x, gr.y, gr.z, gr.w);
  // dest may be one of the inputs.
  add_quats(a, b, a);
  // a has been overwritten by now, so the expected values come from r, computed while a was still
  // intact.
  ExpectQuat(a, r[0], r[1], r[2], r[3]);
}

TEST(Trackball, AxisConversionsClampW) {
  // w lies just above 1, as rounding can leave it; an unclamped acos would return NaN.
  float over[4] = {0, 0, 1e-4f, 1.0000002f};
  double axis[3];
  double angle = quat_to_axis(over, axis);
  EXPECT_FALSE(std::isnan(angle));
  EXPECT_EQ(angle, 0.0);
  // The axis has length 5, so z comes out as sin(0.5) only if it is normalised before use.
  float a[3] = {0, 0, 5}, q[4];
  axis_to_quat(a, 1.0f, q);
  EXPECT_FLOAT_EQ(a[2], 1.0f) << "the axis is normalised in place";
  ExpectQuat(q, 0, 0, sinf(0.5f), cosf(0.5f));
}

TEST(Matrices, QuaternionBuildersAgreeAndAreTransposedTextbook) {
  float axis[3] = {1, 2, -3}, q[4];
  axis_to_quat(axis, 0.9f, q);
  float m1[4][4], m2[4][4];
  build_rotmatrix(m1, q);
  GL_QUAT g = TrackballToGLQuat(q);
  gluQuatToMat_EXT(&g, m2);
  ExpectMatrixNear(&m1[0][0], &m2[0][0], 1e-6f);
  float R[3][3];
  // Textbook takes w first, hence q[3] leads. The axis has three different components, so a
  // swapped index or sign shows up.
  Textbook(q[3], q[0], q[1], q[2], R);
  // m[i][j] is row j, column i in OpenGL's reading: the array holds R transposed.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(m1[i][j], R[i][j], 1e-6) << i << j;
  EXPECT_EQ(m1[3][3], 1.0f);
  EXPECT_EQ(m1[3][0], 0.0f);
}

TEST(Matrices, MatToQuatOfQuatToMatGivesTheConjugate) {
  struct Case {
    GL_QUAT q;
  } cases[] = {{{0.9f, 0.1f, 0.3f, -0.2f}}, {{0.1f, 0.7f, -0.5f, 0.3f}}, {{0.0f, 0.0f, 1.0f, 0.0f}}};
  // c is a copy, so normalising it leaves the table alone. The first case has a positive matrix
  // trace; the other two have a negative one, with x and then y as the largest component.
  for (Case c : cases) {
    gluQuatNormalize_EXT(&c.q);
    float m[4][4];
    gluQuatToMat_EXT(&c.q, m);
    GL_QUAT r;
    gluMatToQuat_EXT(m, &r);
    // The same rotation up to sign, inverted: (w, -x, -y, -z) or its negation.
    float sign = (r.w * c.q.w - r.x * c.q.x - r.y * c.q.y - r.z * c.q.z) < 0 ? -1.0f : 1.0f;
    // For the half turn about y the result may be y = 1 or y = -1. With y = 1 the dot product is
    // -1, so sign flips it to the expected -1.
    EXPECT_NEAR(sign * r.w, c.q.w, 1e-5);
    EXPECT_NEAR(sign * r.x, -c.q.x, 1e-5);
    EXPECT_NEAR(sign * r.y, -c.q.y, 1e-5);
    EXPECT_NEAR(sign * r.z, -c.q.z, 1e-5);
  }
}

// a, a turn of 0.8 about y, is shared by the slerp and inverse checks below and must not be
// modified.
TEST(Quaternions, SlerpAndFriends) {
  GL_QUAT a;
  gluQuatSetValue_EXT(&a, 0, 1, 0, 0.8f);
  GL_QUAT r;
  gluQuatSlerp_EXT(&a, &a, 0.3f, &r);
  EXPECT_NEAR(r.w, a.w, 1e-6);
  EXPECT_NEAR(r.y, a.y, 1e-6);
  GL_QUAT neg = {-a.w, -a.x, -a.y, -a.z};
  gluQuatSlerp_EXT(&a, &neg, 0.6f, &r);  // the short way round: still a
  EXPECT_NEAR(r.w, a.w, 1e-5);
  EXPECT_NEAR(r.y, a.y, 1e-5);
  GL_QUAT b;
  gluQuatSetValue_EXT(&b, 0, 1, 0, 2.0f);
  gluQuatSlerp_EXT(&a, &b, 0.5f, &r);
  float x, y, z, angle;
  gluQuatGetValue_EXT(&r, &x, &y, &z, &angle);
  // Both ends turn about y, so halfway between 0.8 and 2.0 is 1.4 about the same axis.
  EXPECT_NEAR(angle, 1.4f, 1e-4);
  EXPECT_NEAR(y, 1.0f, 1e-5);

  GL_QUAT zero = {0, 0, 0, 0};
  // A zero quaternion has no direction, and dividing by its length would give NaN; it has to stay
  // zero.
  gluQuatNormalize_EXT(&zero);
  EXPECT_EQ(zero.w, 0.0f);
  GL_QUAT id = {1, 0, 0, 0};
  gluQuatGetValue_EXT(&id, &x, &y, &z, &angle);
  // The identity has no axis of its own, so z is reported with angle 0.
  EXPECT_EQ(z, 1.0f);
  EXPECT_EQ(angle, 0.0f);

  GL_QUAT half;
  gluQuatSetValue_EXT(&half, 0, 0, 3, 1.0f);
  gluQuatScaleAngle_EXT(&half, 2.0f);
  gluQuatGetValue_EXT(&half, &x, &y, &z, &angle);
  EXPECT_NEAR(angle, 2.0f, 1e-5);

  GL_QUAT inv = a;
  gluQuatInverse_EXT(&inv);
  GL_QUAT prod;
  gluQuatMul_EXT(&a, &inv, &prod);
  EXPECT_NEAR(prod.w, 1.0f, 1e-6);
  EXPECT_NEAR(prod.y, 0.0f, 1e-6);

  GL_QUAT turn;
  gluQuatSetFromAx_EXT(1, 0, 0, 0, 1, 0, &turn);  // x onto y: 90 degrees about z
  EXPECT_NEAR(turn.w, sqrtf(0.5f), 1e-6);
  EXPECT_NEAR(turn.z, sqrtf(0.5f), 1e-6);
  gluQuatSetFromAx_EXT(1, 0, 0, -1, 0, 0, &turn);  // opposite: a half turn
  // Opposite vectors have a zero cross product and no unique axis. The checks therefore ask for a
  // half turn about some unit axis, not a particular one.
  EXPECT_EQ(turn.w, 0.0f);
  EXPECT_NEAR(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z, 1.0f, 1e-6);

  GL_QUAT e;
  gluEulerToQuat_EXT(0, 0, float(M_PI / 2), &e);  // yaw about z
  EXPECT_NEAR(e.w, sqrtf(0.5f), 1e-6);
  EXPECT_NEAR(e.z, sqrtf(0.5f), 1e-6);

  // The specified oddities: log loses the quadrant, division divides by s.w.
  GL_QUAT q = {-0.5f, 0.5f, 0.5f, 0.5f}, lg;
  gluQuatLog_EXT(&q, &lg);
  EXPECT_EQ(lg.w, 0.0f);
  // The vector part has length 0.866 and w is -0.5, so atan gives -60 degrees where the true half
  // angle is 120. The expected x is about -0.524.
  EXPECT_NEAR(lg.x, 0.5f * atanf(sqrtf(0.75f) / -0.5f), 1e-6);
  GL_QUAT wz = {0, 1, 0, 0};
  gluQuatLog_EXT(&wz, &lg);
  // With w = 0 the quotient inside atan has no finite value; the limit, pi / 2, is expected.
  EXPECT_NEAR(lg.x, 1.5707964f, 1e-7);
  GL_QUAT ex;
  GL_QUAT pure = {0, 0, 0, float(M_PI / 2)};
  gluQuatExp_EXT(&pure, &ex);
  EXPECT_NEAR(ex.w, 0.0f, 1e-6);
  EXPECT_NEAR(ex.z, 1.0f, 1e-6);
}

TEST(Vectors, CrossMayAliasAndScaleMultiplies) {
  float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  // Writing straight into a would set a[0] to 0 before a[2] = a[0] * b[1] - a[1] * b[0] is formed,
  // and the result would lose its 1.
  vcross(a, b, a);
  EXPECT_EQ(a[0], 0.0f);
  EXPECT_EQ(a[2], 1.0f);
  float v[3] = {1, 2, 3};
  vscale(v, 2.0f);
  EXPECT_EQ(v[2], 6.0f);
  vnormal(v);
  EXPECT_NEAR(vlength(v), 1.0f, 1e-6);
}

// Matrices are column-major, so the translation sits in elements 12 to 14. A zero first element
// with ok = 1 requires a row exchange or an equivalent, not a plain division by that element.
TEST(Matrices, InvertTable) {
  struct Case {
    const char* what;
    float m[16];
    int ok;
  } cases[] = {
      {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1},
      {"translation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -4, 5, 1}, 1},
      {"first element zero, regular", {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, 1},
      {"general", {2, 1, 0, 0, -1, 3, 1, 0, 0.5f, 0, 4, 0, 1, 2, 3, 1}, 1},
      {"zero column", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0},
      {"singular rows", {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    float out[16];
    // 42 is a marker: if inversion fails, each element must still hold it.
    for (float& f : out) f = 42.0f;
    int ok = invert_matrix(c.m, out);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!ok) {
      for (float f : out) EXPECT_EQ(f, 42.0f) << c.what << ": out must stay untouched";
      continue;
    }
    // m * out = identity (column-major product).
    for (int r = 0; r < 4; r++)
      for (int col = 0; col < 4; col++) {
        float s = 0;
        for (int k = 0; k < 4; k++) s += c.m[k * 4 + r] * out[col * 4 + k];
        EXPECT_NEAR(s, r == col ? 1.0f : 0.0f, 1e-5) << c.what << " " << r << col;
      }
  }
  float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -4, 5, 1}, out[16];
  ASSERT_EQ(invert_matrix(t, out), 1);
  EXPECT_FLOAT_EQ(out[12], -3.0f);
  EXPECT_FLOAT_EQ(out[13], 4.0f);
  EXPECT_FLOAT_EQ(out[14], -5.0f);
}

TEST(Matrices, MultiplyAndRotation) {
  float m[4][4];
  gl_rotation_matrix(90.0f, 0, 0, 2, m);
  float m1[4][4];
  gl_rotation_matrix(90.0f, 0, 0, 1, m1);
  // An axis of length 2 must give exactly the matrix of the unit axis.
  ExpectMatrixNear(&m[0][0], &m1[0][0], 0.0f);
  float v[3] = {1, 0, 0}, r[3];
  multiply_matrix(m, v, r);  // x turns into y
  EXPECT_NEAR(r[0], 0.0f, 1e-6);
  EXPECT_NEAR(r[1], 1.0f, 1e-6);
  m[3][0] = 10;  // translation is applied, no division by w
  m[3][3] = 2;
  multiply_matrix(m, v, r);
  // x is 0 from the rotation plus 10 from the translation; dividing by the w of 2 would give 5.
  EXPECT_NEAR(r[0], 10.0f, 1e-6);
  float id[4][4];
  // A zero axis cannot be normalised, so the result is the exact identity despite the angle of 33.
  gl_rotation_matrix(33.0f, 0, 0, 0, id);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_EQ(id[i][j], i == j ? 1.0f : 0.0f);
}
