// Picking sphere records in-process on the private X server: a quadric sphere and a set
// whose illuminated lines are sorted, each inside its own anchor. A pick walks a copy of the
// target; the segment list that copy makes for the sorted lines goes with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../present/presenttest.h"
#include "npdraw.h"
#include "npqel.h"
#include "qelwrite.h"
#include "spheremodel.h"
#include "tools.h"

namespace {

qelwrite::Material Glow(float r, float g, float b) {
  qelwrite::Material m;
  m.ambient = m.diffuse = m.specular = {0, 0, 0, 1};
  m.emission = {r, g, b, 1};
  return m;
}

// A red sphere of radius 1.5 left of the middle, linked to "sphere.html", and on the right a
// blue set of three spheres with polylines linked to "lines.html".
std::string SphereScene() {
  qelwrite::SceneWriter w;
  w.Header();
  w.Anchor("sphere.html");
  w.Material(Glow(1, 0, 0));
  w.ProjectionMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2.5f, 0, 0, 1});
  w.Sphere(1.5f);
  w.AnchorEnd();
  w.Anchor("lines.html");
  w.Material(Glow(0, 0, 1));
  w.ProjectionMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  std::vector<ModelSphere> set;
  for (int i = 0; i < 3; i++)
    set.push_back({0.6f, {}, {0, 0, 255, 255}, {2.5f, -1.5f + 1.5f * float(i), 0},
                   Polyline(20, 2.5f, -1.5f + 1.5f * float(i), 0, 0.05f)});
  w.SphereSet(0x86, 0, SpherePayload(0x86, set, 0));
  w.AnchorEnd();
  return w.str();
}

class SpherePickTest : public PresentTest {};

}  // namespace

TEST_F(SpherePickTest, SpheresAndSortedLinesArePickedAndTheCopysListIsFreed) {
  Open("", 240, 180, {{"ILLUMINATELINES", "1"}, {"SORTTRANSPARENCY", "1"}});
  Load(SphereScene());
  ASSERT_TRUE(WaitFor([&] { return Find(Embedded(), 'r').x >= 0 && Find(Embedded(), 'b').x >= 0; }));
  Picture shown = Settled([&] { return Embedded(); });
  size_t blocks = MapBlockCount();
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    for (auto [hue, url] : {std::pair{'r', "sphere.html"}, std::pair{'b', "lines.html"}}) {
      Point p = Find(shown, hue);
      ASSERT_GE(p.x, 0) << hue;
      Requests().clear();
      Pick(rec->WndProp, p.x, p.y);
      ASSERT_EQ(Requests().size(), 1u) << hue;
      EXPECT_EQ(Requests()[0].url, url);
    }
    EXPECT_EQ(MapBlockCount(), blocks) << "no segment list is left behind by a pick";
  }
}
