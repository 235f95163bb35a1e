// Rotation maths: quaternions (scalar first, GL_QUAT), the virtual trackball with its own
// quaternion layout (four floats x, y, z, w, scalar last), 3-vectors, and 4x4 matrices in
// OpenGL storage order (m[i] is column i; m[3][0..2] hold the translation).
#ifndef QEL_GLQUAT_H
#define QEL_GLQUAT_H

struct GL_QUAT {
  float w, x, y, z;
};

// The two quaternion layouts are converted explicitly, never by reinterpreting memory.
GL_QUAT TrackballToGLQuat(const float q[4]);
void GLQuatToTrackball(const GL_QUAT& g, float q[4]);

// Quaternion family.
void gluQuatToMat_EXT(const GL_QUAT* quat, float m[4][4]);
void gluEulerToQuat_EXT(float roll, float pitch, float yaw, GL_QUAT* quat);
void gluMatToQuat_EXT(float m[4][4], GL_QUAT* quat);
void gluQuatSlerp_EXT(const GL_QUAT* from, const GL_QUAT* to, float t, GL_QUAT* res);
void gluQuatLerp_EXT(const GL_QUAT* from, const GL_QUAT* to, float t, GL_QUAT* res);
void gluQuatNormalize_EXT(GL_QUAT* quat);
void gluQuatGetValue_EXT(const GL_QUAT* quat, float* x, float* y, float* z, float* radians);
void gluQuatSetValue_EXT(GL_QUAT* quat, float x, float y, float z, float angle);
void gluQuatScaleAngle_EXT(GL_QUAT* quat, float scale);
void gluQuatInverse_EXT(GL_QUAT* quat);
void gluQuatSetFromAx_EXT(float x1, float y1, float z1, float x2, float y2, float z2,
                          GL_QUAT* quat);
void gluQuatMul_EXT(const GL_QUAT* q1, const GL_QUAT* q2, GL_QUAT* res);
void gluQuatAdd_EXT(const GL_QUAT* q1, const GL_QUAT* q2, GL_QUAT* res);
void gluQuatSub_EXT(const GL_QUAT* q1, const GL_QUAT* q2, GL_QUAT* res);
void gluQuatDiv_EXT(const GL_QUAT* q1, const GL_QUAT* q2, GL_QUAT* res);
void gluQuatCopy_EXT(const GL_QUAT* q1, GL_QUAT* q2);
void gluQuatSquare_EXT(const GL_QUAT* q1, GL_QUAT* res);
void gluQuatSqrt_EXT(const GL_QUAT* q1, GL_QUAT* res);
float gluQuatDot_EXT(const GL_QUAT* q1, const GL_QUAT* q2);
float gluQuatLength_EXT(const GL_QUAT* q1);
void gluQuatNegate_EXT(const GL_QUAT* q1, GL_QUAT* q2);
void gluQuatExp_EXT(const GL_QUAT* q1, GL_QUAT* q2);
void gluQuatLog_EXT(const GL_QUAT* q1, GL_QUAT* q2);

// Trackball, on quaternions of four floats x, y, z, w.
void trackball(float q[4], float p1x, float p1y, float p2x, float p2y);
void axis_to_quat(float a[3], float phi, float q[4]);
double quat_to_axis(const float q[4], double a[3]);
void add_quats(const float q1[4], const float q2[4], float dest[4]);
void build_rotmatrix(float m[4][4], const float q[4]);
// The height of the trackball surface of radius r over (x, y).
float tb_project_to_sphere(float r, float x, float y);

// 3-vectors.
void vzero(float* v);
void vset(float* v, float x, float y, float z);
void vsub(const float* src1, const float* src2, float* dst);
void vadd(const float* src1, const float* src2, float* dst);
void vcopy(const float* v1, float* v2);
void vcross(const float* v1, const float* v2, float* cross);
float vlength(const float* v);
void vscale(float* v, float div);
void vnormal(float* v);
float vdot(const float* v1, const float* v2);

// 4x4 matrices.
int invert_matrix(const float* m, float* out);
void multiply_matrix(float m[4][4], const float* v, float* result);
void gl_rotation_matrix(float angle, float x, float y, float z, float m[4][4]);

#endif
