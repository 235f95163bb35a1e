// The document of the snapshot tests: a grid of coloured triangles (a picture that LZW
// cannot make tiny) seen by `cameras` cameras, made by the scene writer.
#ifndef QEL_REPORTDOC_H
#define QEL_REPORTDOC_H

#include <string>

#include "qelwrite.h"

inline std::string GridDocument(int cameras = 0) {
  qelwrite::SceneWriter w;
  w.Header();
  for (int i = 0; i < cameras; i++) {
    qelwrite::Camera c;
    c.position = {0.1f * float(i), 0, 12};
    w.Camera(c);
  }
  for (int i = 0; i < 64; i++) {
    float x = float(i % 8) - 4.0f, y = float(i / 8) - 4.0f;
    qelwrite::Words t;
    t.c({uint8_t(30 * (i % 8)), uint8_t(30 * (i / 8)), uint8_t(255 - 3 * i), 255}).n(0, 0, 1);
    t.v(x, y, 0).v(x + 0.9f, y, 0).v(x, y + 0.7f, 0);
    w.FaceSet(2, 0x0A, t);
  }
  return w.str();
}

#endif
