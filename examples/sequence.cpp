// Writes the sequence sample: a scene seen by three named cameras, a plate with a post at
// each corner, and the two frames of its sequence, a red cube on the plate and a blue cone,
// each a document of its own beside the scene.
//   qelexample_sequence DIR   writes DIR/sequence.qel, DIR/frame1.qel and DIR/frame2.qel
#include <math.h>
#include <stdio.h>

#include <string>

#include "sample.h"

using sample::At;
using sample::NamedCamera;
using sample::Paint;
using sample::Save;

int main(int argc, char** argv) {
  const char* arg = sample::Argument(argc, argv, "DIR");
  if (!arg) return 2;
  const std::string dir = arg;

  qelwrite::SceneWriter scene;
  scene.Header();
  NamedCamera(scene, "Front", {1, 0, 0}, -0.4f, 12);
  NamedCamera(scene, "Left", {0, 1, 0}, -float(M_PI / 2), 12);
  NamedCamera(scene, "Above", {1, 0, 0}, -1.2f, 12);
  qelwrite::Material plate = Paint(0.6f, 0.6f, 0.55f);
  plate.emission = {0.3f, 0.3f, 0.28f, 1};
  scene.Material(plate);
  scene.FaceSet(4, 0x0A, qelwrite::Words()
                             .c({150, 150, 140, 255})
                             .n(0, 1, 0)
                             .v(-3, -1, 3)
                             .v(3, -1, 3)
                             .v(3, -1, -3)
                             .v(-3, -1, -3));
  scene.Material(Paint(0.9f, 0.8f, 0.3f));
  for (float x : {-2.6f, 2.6f})
    for (float z : {-2.6f, 2.6f}) {
      scene.ProjectionMatrix(At(x, -0.5f, z));
      scene.Cylinder(0.15f, 1.0f);
    }
  scene.ProjectionMatrix(At(0, 0, 0));

  qelwrite::SceneWriter first;
  first.Header();
  first.Material(Paint(0.9f, 0.2f, 0.15f));
  first.Cube(1.6f, 1.6f, 1.6f);

  qelwrite::SceneWriter second;
  second.Header();
  second.Material(Paint(0.2f, 0.35f, 0.9f));
  second.Cone(1.0f, 2.0f);

  return Save(scene, dir + "/sequence.qel") && Save(first, dir + "/frame1.qel") &&
                 Save(second, dir + "/frame2.qel")
             ? 0
             : 1;
}
