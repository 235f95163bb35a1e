// Quaternions in the form used by the quaternion operations: w first, then x, y, z.
// The trackball keeps its rotations as four floats x, y, z, w instead (TrackballQuat);
// the two forms are converted explicitly, never by reinterpreting the memory.
#ifndef QEL_GLQUAT_H
#define QEL_GLQUAT_H

struct GL_QUAT {
  float w, x, y, z;
};

#endif
