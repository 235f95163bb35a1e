// Writes the shapes sample document: a cube, a cone, a cylinder, a ring of points, a star of
// lines and a billboarded quad standing on a wavy elevation grid, before a dark blue
// background, seen by three named cameras (the third one orthographic).
//   qelexample_shapes FILE
#include <math.h>
#include <stdio.h>

#include <vector>

#include "sample.h"

namespace {

using sample::At;

// A material that shows its colour lit by the head light, with a little glow of its own.
qelwrite::Material Paint(float r, float g, float b) {
  return sample::Shiny(sample::Paint(r, g, b, 0.25f), 0.3f, 30);
}

void Cameras(qelwrite::SceneWriter& w) {
  sample::NamedCamera(w, "Front", {0, 0, 1}, 0, 14);
  sample::NamedCamera(w, "High", {1, 0, 0}, -0.7f, 16);
  // Orthographic from the right; at the focal distance of the screen (35) its height is
  // in scene units.
  w.CameraName("Side (orthographic)");
  qelwrite::Camera side = sample::Looking({0, 1, 0}, float(M_PI / 2), 35, 9);
  side.perspective = false;
  w.Camera(side);
}

void Floor(qelwrite::SceneWriter& w) {
  const int n = 21;
  std::vector<float> heights;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      heights.push_back(0.25f * sinf(float(i) * 0.6f) * cosf(float(j) * 0.5f));
  // The head light grazes the floor: it glows more than the solids.
  qelwrite::Material grass = Paint(0.3f, 0.6f, 0.35f);
  grass.emission = {0.12f, 0.3f, 0.15f, 1};
  w.Material(grass);
  w.ProjectionMatrix(At(-5, -2, -5));
  w.ElevationGrid(n, n, 0.5f, 0.5f, heights);
}

void Solids(qelwrite::SceneWriter& w) {
  w.Material(Paint(0.85f, 0.25f, 0.2f));
  w.ProjectionMatrix(At(-3, -0.75f, 0));
  w.Cube(2, 2.5f, 2);
  w.Material(Paint(0.95f, 0.7f, 0.15f));
  w.ProjectionMatrix(At(0, -0.5f, 0));
  w.Cone(1.2f, 3);
  w.Material(Paint(0.3f, 0.45f, 0.9f));
  w.ProjectionMatrix(At(3, -0.75f, 0));
  w.Cylinder(0.9f, 2.5f);
}

void PointsAndLines(qelwrite::SceneWriter& w) {
  // A ring of points with a colour each, around the cone.
  qelwrite::Words ring;
  for (int k = 0; k < 24; k++) {
    float a = float(k) * float(M_PI) / 12;
    ring.c({uint8_t(128 + 127 * cosf(a)), uint8_t(128 + 127 * sinf(a)), 220, 255});
    ring.v(2 * cosf(a), -1.8f, 2 * sinf(a));
  }
  w.Material(Paint(1, 1, 1));
  w.ProjectionMatrix(At(0, 0, 0));
  w.PointSet(0x04, ring);
  // A five-pointed star drawn as a line loop above the scene.
  qelwrite::Words star;
  for (int k = 0; k < 5; k++) {
    float a = float(M_PI / 2) + float(k) * 4 * float(M_PI) / 5;
    star.v(1.2f * cosf(a), 3.2f + 1.2f * sinf(a), 0);
  }
  w.Material(Paint(1, 0.9f, 0.3f));
  w.LineSet(8, 0x00, star);
}

// A square that always faces the viewer, up and to the left.
void Billboarded(qelwrite::SceneWriter& w) {
  w.Material(Paint(0.8f, 0.3f, 0.9f));
  w.Billboard({0, 1, 0}, At(-3.5f, 2.5f, 0));
  qelwrite::Words quad;
  quad.n(0, 0, 1).v(-0.7f, -0.7f, 0).v(0.7f, -0.7f, 0).v(0.7f, 0.7f, 0).v(-0.7f, 0.7f, 0);
  w.FaceSet(4, 0x00, quad);
  w.Billboard();
}

}  // namespace

int main(int argc, char** argv) {
  return sample::WriteScene(argc, argv, [](qelwrite::SceneWriter& w) {
    w.Keyword("BackgroundColor", "0.08 0.1 0.22");
    Cameras(w);
    Floor(w);
    Solids(w);
    PointsAndLines(w);
    Billboarded(w);
  });
}
