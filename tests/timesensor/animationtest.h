// The animated scene of the time-sensor tests that draw: a cube that one sensor moves, and
// where a picture shows it.
#ifndef QEL_ANIMATIONTEST_H
#define QEL_ANIMATIONTEST_H

#include <stddef.h>

#include <string>

#include "../images/imagetest.h"

struct Animation {
  std::string doc;
  size_t translation;  // byte offset of the Transform's translation in doc
};

// A cube inside a Transform whose translation sensor 0 moves from x = -2 to x = 2 over
// `interval` seconds, looping or once.
Animation MovingCube(float interval, bool loop);

// The mean column of the pixels that differ from the top left corner (the background);
// -1 when there are none.
double MeanColumn(const Picture& p);

#endif
