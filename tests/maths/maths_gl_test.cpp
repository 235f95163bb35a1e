// The rotation matrices against what OpenGL itself builds (Mesa on the private X server).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include "GLquat.h"
#include "gltestutil.h"

namespace {
class GLContext : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gl.ok()); }
  GLTestWindow gl{16, 16};
};
}  // namespace

TEST_F(GLContext, RotationMatrixEqualsGlRotate) {
  struct Case {
    float angle, x, y, z;
  } cases[] = {{90, 0, 0, 1}, {33, 1, 2, 3}, {-120, 0, 5, 0}, {400, -1, 0.5f, 0.25f}};
  for (const Case& c : cases) {
    float m[4][4], gl[16];
    gl_rotation_matrix(c.angle, c.x, c.y, c.z, m);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(c.angle, c.x, c.y, c.z);
    glGetFloatv(GL_MODELVIEW_MATRIX, gl);
    for (int i = 0; i < 16; i++) EXPECT_NEAR((&m[0][0])[i], gl[i], 1e-5) << c.angle << " " << i;
  }
}

TEST_F(GLContext, QuaternionMatrixIsTheInverseRotationInOpenGL) {
  // Handed to OpenGL unchanged, the builders' array is the transpose of the rotation, that
  // is the rotation by the opposite angle.
  float axis[3] = {0, 0, 1}, q[4], m[4][4], gl[16];
  axis_to_quat(axis, 0.5f, q);
  build_rotmatrix(m, q);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(-0.5f * 57.29577951308232f, 0, 0, 1);
  glGetFloatv(GL_MODELVIEW_MATRIX, gl);
  for (int i = 0; i < 16; i++) EXPECT_NEAR((&m[0][0])[i], gl[i], 1e-5) << i;
}
