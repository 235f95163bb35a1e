// Scenes of flat squares and what their pictures show: the presentation and picking tests
// place squares of distinct colours and find them again by colour.
#ifndef QEL_SQUARES_H
#define QEL_SQUARES_H

#include <stdint.h>
#include <stdlib.h>

#include "../images/imagetest.h"
#include "qelwrite.h"

// A square of side `size` around (x, y) at depth z, of one colour, facing the viewer.
inline void Square(qelwrite::SceneWriter& w, uint8_t r, uint8_t g, uint8_t b, float x, float y,
                   float z, float size) {
  float h = size / 2;
  qelwrite::Words q;
  q.c({r, g, b, 255}).n(0, 0, 1);
  q.v(x - h, y - h, z).v(x + h, y - h, z).v(x + h, y + h, z).v(x - h, y + h, z);
  w.FaceSet(4, 0x0A, q);
}

// The colour of a pixel as a letter: 'w' white, '-' a middle grey, 'r', 'g', 'b' where one
// channel stands out, 'y', 'm', 'c' where two do, '?' for anything else (edges, black).
inline char Hue(const Picture& p, int x, int y) {
  int r = p.at(x, y, 0), g = p.at(x, y, 1), b = p.at(x, y, 2);
  if (r > 200 && g > 200 && b > 200) return 'w';
  if (abs(r - g) < 16 && abs(g - b) < 16 && r > 60) return '-';
  // A channel stands out above 100 and near the brightest; it is low below half of it.
  int m = r > g ? (r > b ? r : b) : (g > b ? g : b);
  auto stands = [m](int c) { return c > 100 && c * 10 > m * 7; };
  auto low = [m](int c) { return c * 2 < m; };
  bool R = stands(r), G = stands(g), B = stands(b), r0 = low(r), g0 = low(g), b0 = low(b);
  if (R && g0 && b0) return 'r';
  if (G && r0 && b0) return 'g';
  if (B && r0 && g0) return 'b';
  if (R && G && b0) return 'y';
  if (R && B && g0) return 'm';
  if (G && B && r0) return 'c';
  return '?';
}

inline char CentreHue(const Picture& p) { return p.width ? Hue(p, p.width / 2, p.height / 2) : '-'; }

struct Point {
  int x = -1, y = -1;
};
// The middle of the pixels of a hue, or (-1, -1) when fewer than four show it.
inline Point Find(const Picture& p, char hue) {
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      if (Hue(p, x, y) == hue) sx += x, sy += y, n++;
  if (n < 4) return {};
  return {int(sx / n), int(sy / n)};
}

#endif
