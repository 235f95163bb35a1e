// The virtual trackball.
#include "npqel.h"

#include <string.h>

// Minimal bodies until the trackball is built: no motion gives the identity rotation.
void trackball(float q[4], float, float, float, float) {
  q[0] = q[1] = q[2] = 0.0f;
  q[3] = 1.0f;
}

void build_rotmatrix(float m[4][4], const float q[4]) {
  (void)q;
  memset(m, 0, sizeof(float) * 16);
  for (int i = 0; i < 4; i++) m[i][i] = 1.0f;
}
