// Writes the anchored sample scene: two squares that are hyperlinks, a green one to the
// first sample scene (opened in the page's own window) and a blue one to the sample picture
// (opened in a window named "picture"), on either side of a plain grey one.
//   qelexample_anchored FILE
#include <stdio.h>

#include "sample.h"

namespace {

// A square of side `size` around (x, y) in the plane z = 0, of one colour, facing the viewer.
void Square(qelwrite::SceneWriter& w, qelwrite::Colour c, float x, float y, float size) {
  float h = size / 2;
  qelwrite::Words q;
  q.c(c).n(0, 0, 1);
  q.v(x - h, y - h, 0).v(x + h, y - h, 0).v(x + h, y + h, 0).v(x - h, y + h, 0);
  w.FaceSet(4, 0x0A, q);
}

}  // namespace

int main(int argc, char** argv) {
  return sample::WriteScene(argc, argv, [](qelwrite::SceneWriter& w) {
    w.Anchor("scene.qel");
    Square(w, {40, 170, 60, 255}, -3.6f, 0.0f, 3.0f);
    w.AnchorEnd();
    Square(w, {150, 150, 150, 255}, 0.0f, 0.0f, 1.6f);
    w.Anchor("picture.tif", "picture");
    Square(w, {40, 80, 200, 255}, 3.6f, 0.0f, 3.0f);
    w.AnchorEnd();
  });
}
