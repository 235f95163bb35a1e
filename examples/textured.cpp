// Writes the textured sample scene: one quad for each texture file beside it (an SGI RGB, a
// TIFF and a JPEG image, and a TIFF image whose sides are no powers of two), and one quad
// named with the placeholder "raru:", which is never fetched and stays untextured.
//   qelexample_textured FILE
#include <stdio.h>

#include "sample.h"

namespace {

// A quad of w x h around (x, y) in the plane z = 0, the whole texture on it, facing the
// viewer: per vertex a texture coordinate, a normal and the vertex.
void Quad(qelwrite::SceneWriter& s, const char* texture, float x, float y, float w, float h) {
  s.TextureName(texture);
  qelwrite::Words v;
  v.t(0, 0).n(0, 0, 1).v(x - w / 2, y - h / 2, 0);
  v.t(1, 0).n(0, 0, 1).v(x + w / 2, y - h / 2, 0);
  v.t(1, 1).n(0, 0, 1).v(x + w / 2, y + h / 2, 0);
  v.t(0, 1).n(0, 0, 1).v(x - w / 2, y + h / 2, 0);
  s.FaceSet(4, 0x11, v);
}

}  // namespace

int main(int argc, char** argv) {
  return sample::WriteScene(argc, argv, [](qelwrite::SceneWriter& w) {
    qelwrite::Material white;  // the texture's own colours under the head light
    white.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    white.ambient = {0.3f, 0.3f, 0.3f, 1.0f};
    w.Material(white);
    Quad(w, "texture-sgi.rgb", -2.4f, 1.3f, 2.0f, 2.0f);
    Quad(w, "texture-tiff.tif", 0.0f, 1.3f, 2.0f, 2.0f);
    Quad(w, "texture-jpeg.jpg", 2.4f, 1.3f, 2.0f, 2.0f);
    Quad(w, "texture-odd.tif", -1.2f, -1.3f, 3.3f, 2.0f);
    qelwrite::Material red;  // the placeholder's quad shows its own material
    red.diffuse = {0.9f, 0.3f, 0.3f, 1.0f};
    w.Material(red);
    Quad(w, "raru:", 2.4f, -1.3f, 2.0f, 2.0f);
  });
}
