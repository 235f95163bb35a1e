// Counts the glBegin blocks this program opens, by kind, while it passes every call on to
// the OpenGL library unchanged: how many blocks a callback drew in is not visible in
// feedback, which reports primitives only.
#ifndef QEL_GLBLOCKS_H
#define QEL_GLBLOCKS_H

#include <GL/gl.h>

// Blocks of `mode` opened since the last ResetGlBlocks.
int GlBlocks(GLenum mode);
void ResetGlBlocks();

#endif
