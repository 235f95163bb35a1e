// Comparing pictures (ImageMagick's decode, a window read back, a snapshot): colours of
// pixels, uniform areas, and an image shown at a place.
#ifndef QEL_FRAME_PICTURES_H
#define QEL_FRAME_PICTURES_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "../images/imagetest.h"

// Pixel (x, y) of p, counted from the top, has colour r, g, b within tol.
inline bool Near(const Picture& p, int x, int y, int r, int g, int b, int tol) {
  return abs(p.at(x, y, 0) - r) <= tol && abs(p.at(x, y, 1) - g) <= tol &&
         abs(p.at(x, y, 2) - b) <= tol;
}

inline std::string Rgb(const Picture& p, int x, int y) {
  return std::to_string(p.at(x, y, 0)) + "," + std::to_string(p.at(x, y, 1)) + "," +
         std::to_string(p.at(x, y, 2));
}

inline int CountNear(const Picture& p, int r, int g, int b, int tol) {
  int n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) n += Near(p, x, y, r, g, b, tol);
  return n;
}

// Every pixel has this colour.
inline void ExpectUniform(const Picture& p, int r, int g, int b, int tol) {
  ASSERT_GT(p.width, 0);
  int n = CountNear(p, r, g, b, tol);
  EXPECT_EQ(n, p.width * p.height) << "expected " << r << "," << g << "," << b << "; corner "
                                   << Rgb(p, 0, 0) << ", centre "
                                   << Rgb(p, p.width / 2, p.height / 2);
}

// The picture shows image `ref` unscaled with its top left corner at (x0, y0): a grid of
// points is compared.
inline void ExpectShowsImage(const Picture& shown, int x0, int y0, const Picture& ref,
                             int tolerance) {
  int wrong = 0;
  for (int y = 0; y < ref.height; y += 7) {
    for (int x = 0; x < ref.width; x += 9) {
      if (Near(shown, x0 + x, y0 + y, ref.at(x, y, 0), ref.at(x, y, 1), ref.at(x, y, 2),
               tolerance) ||
          wrong++ >= 5)
        continue;
      ADD_FAILURE() << "image pixel " << x << "," << y << ": shown " << Rgb(shown, x0 + x, y0 + y)
                    << ", ImageMagick " << Rgb(ref, x, y);
    }
  }
}

#endif
