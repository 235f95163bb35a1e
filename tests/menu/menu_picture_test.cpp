// What the drawing shows after an entry is chosen from the popup: a lit scene of a front
// face on the left and a back face on the right, read back from the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "../frame/pictures.h"
#include "coretest.h"
#include "menutest.h"
#include "npdraw.h"
#include "npmeasure.h"
#include "npxwin.h"
#include "qelwrite.h"
#include "symqel.h"
#include "tools.h"

namespace {

// Left: a front face (counter-clockwise, normal towards the viewer). Right: a back face
// (clockwise, its normal away from the viewer). Neither has colours: the default grey
// material under the head light.
std::string Faces() {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Words front, back;
  front.n(0, 0, 1).v(-3.5f, -2.5f, 0).v(-0.5f, -2.5f, 0).v(-2.0f, 2.5f, 0);
  back.n(0, 0, -1).v(0.5f, -2.5f, 0).v(2.0f, 2.5f, 0).v(3.5f, -2.5f, 0);
  w.FaceSet(2, 0x00, front);
  w.FaceSet(2, 0x00, back);
  return w.str();
}

struct Half {
  int drawn = 0;       // pixels that are not the white background
  double bright = 0;   // their mean red
};

// The left or the right half of a picture.
Half Measure(const Picture& p, bool right) {
  Half h;
  long sum = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = right ? p.width / 2 : 0; x < (right ? p.width : p.width / 2); x++) {
      if (Near(p, x, y, 255, 255, 255, 3)) continue;
      h.drawn++;
      sum += p.at(x, y, 0);
    }
  h.bright = h.drawn ? double(sum) / h.drawn : 0;
  return h;
}

}  // namespace

class MenuPictureTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    if (HasFatalFailure()) return;
    Deliver(Faces());
    Redraw(rec->WndProp);
  }
  // The picture once the requested paints are done.
  Picture Now() {
    PumpUntil([&] { return rec->DelayedRedrawTimer == 0; });
    return Shown();
  }
  Picture After(const std::vector<std::string>& path) {
    EXPECT_TRUE(Choose(path));
    return Now();
  }
};

TEST_F(MenuPictureTest, HeadLightOffDarkens) {
  rec->HeadLight = 1;
  Half lit = Measure(Now(), false);
  ASSERT_GT(lit.drawn, 2000);
  EXPECT_GT(lit.bright, 150);
  Half dark = Measure(After({"lights", "headLight"}), false);
  EXPECT_EQ(rec->HeadLight, 0);
  EXPECT_NEAR(dark.drawn, lit.drawn, lit.drawn / 20) << "the same face";
  EXPECT_LT(dark.bright, 60) << "only the ambient term lights it";
  Half again = Measure(After({"lights", "headLight"}), false);
  EXPECT_NEAR(again.bright, lit.bright, 2);
}

// Line and point modes draw the edges, then the corners, with the chosen widths.
TEST_F(MenuPictureTest, PolygonModesAndWidths) {
  Half filled = Measure(Now(), false);
  ASSERT_GT(filled.drawn, 2000);
  Half lines = Measure(After({"options", "polygonMode", "line"}), false);
  EXPECT_GT(lines.drawn, 50);
  EXPECT_LT(lines.drawn, filled.drawn / 5) << "the inside is empty";
  Half wide = Measure(After({"options", "lineWidth", "=5 pixel"}), false);
  EXPECT_GT(wide.drawn, lines.drawn * 3) << "5 pixel lines";
  Half points = Measure(After({"options", "polygonMode", "point"}), false);
  EXPECT_GT(points.drawn, 0);
  EXPECT_LT(points.drawn, lines.drawn) << "three corners";
  Half bigPoints = Measure(After({"options", "pointWidth", "=5 pixel"}), false);
  EXPECT_GT(bigPoints.drawn, points.drawn * 4) << "5 pixel points";
  Half back = Measure(After({"options", "polygonMode", "fill"}), false);
  EXPECT_NEAR(back.drawn, filled.drawn, filled.drawn / 50);
}

// Culling takes away the back face, then (front faces culled) the front face; the winding
// that counts as front can be turned round.
TEST_F(MenuPictureTest, Culling) {
  rec->Culling = 0, rec->Sphere.Culling = 0, rec->CullFrontface = 0, rec->CCWFrontFace = 1;
  Picture both = Now();
  ASSERT_GT(Measure(both, false).drawn, 2000);
  ASSERT_GT(Measure(both, true).drawn, 2000);
  Picture p = After({"options", "generalCulling"});
  EXPECT_EQ(rec->Sphere.Culling, 1) << "sphere culling follows";
  EXPECT_GT(Measure(p, false).drawn, 2000);
  EXPECT_EQ(Measure(p, true).drawn, 0) << "the back face is culled";
  p = After({"options", "cullFrontface"});
  EXPECT_EQ(Measure(p, false).drawn, 0) << "the front face is culled";
  EXPECT_GT(Measure(p, true).drawn, 2000);
  p = After({"options", "ccwFrontface"});
  EXPECT_GT(Measure(p, false).drawn, 2000) << "clockwise faces are the front ones now";
  EXPECT_EQ(Measure(p, true).drawn, 0);
  p = After({"options", "generalCulling"});
  EXPECT_GT(Measure(p, false).drawn, 2000);
  EXPECT_GT(Measure(p, true).drawn, 2000);
}

// Two-sided lighting lights the back face from its own side.
TEST_F(MenuPictureTest, TwoSidedLighting) {
  rec->TwoSide = 1;
  Half twoSided = Measure(Now(), true);
  ASSERT_GT(twoSided.drawn, 2000);
  Half oneSided = Measure(After({"options", "twoSidedLighting"}), true);
  EXPECT_EQ(rec->TwoSide, 0);
  EXPECT_GT(twoSided.bright, oneSided.bright + 80)
      << "one-sided, the back face turns its normal away from the light";
  EXPECT_NEAR(Measure(Shown(), false).bright, Measure(Now(), false).bright, 1)
      << "the front face is the same";
}

// Changing the polygon mode reports twice (the old entry's unset, the new one's set), and
// both report redraws; the redraw request paints once.
TEST_F(MenuPictureTest, AFillStyleChangeReportsTwiceAndPaintsOnce) {
  rec->PolygonMode = GL_FILL;
  Now();
  Widget modes = OpenPath({"options", "polygonMode"});
  ASSERT_NE(modes, nullptr);
  int fill = 0, line = 0;
  auto count = [](Widget, XtPointer client, XtPointer) { ++*static_cast<int*>(client); };
  XtAddCallback(XtNameToWidget(modes, "fill"), XmNvalueChangedCallback, count, &fill);
  XtAddCallback(XtNameToWidget(modes, "line"), XmNvalueChangedCallback, count, &line);
  int mark = Mark();
  ReleaseOn(XtNameToWidget(modes, "line"));
  Now();
  RunFor(30);
  EXPECT_EQ(fill, 1);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(rec->PolygonMode, GL_LINE);
  std::vector<int> events = Events(mark);
  EXPECT_EQ(std::count(events.begin(), events.end(), MD_UPDATE), 1);
}

// The vertex-array switches hold for the process: switched off in one instance's menu,
// another instance's next frame is drawn without them, and looks the same.
TEST_F(MenuPictureTest, VertexArraysOffInOneInstanceHoldForTheOther) {
  Widget shell = XtVaAppCreateShell("second", "MenuTest", applicationShellWidgetClass, display,
                                    XmNx, 880, XmNy, 420, XmNwidth, 200, XmNheight, 150, NULL);
  Widget area = XtVaCreateManagedWidget("secondArea", xmFormWidgetClass, shell, XmNwidth, 200,
                                        XmNheight, 150, NULL);
  XtRealizeWidget(shell);
  KeepContents(display, XtWindow(shell));
  Pump();
  NPP_t other{};
  ASSERT_EQ(NewInstance(&other, "application/x-quelmar"), NPERR_NO_ERROR);
  PluginInstance* second = Record(&other);
  NPWindow w2{};
  NPSetWindowCallbackStruct ws2{};
  FillWindow(&w2, &ws2, display, XtWindow(area), 200, 150);
  ASSERT_EQ(NPP_SetWindow(&other, &w2), NPERR_NO_ERROR);
  SceneBuffer& b = second->list[0];
  const std::string doc = Faces();
  b.start = static_cast<char*>(MapAlloc(doc.size(), 0));
  memcpy(b.start, doc.data(), doc.size());
  b.size = b.allocated = int(doc.size());
  ConvertSceneBuffer(&b);
  second->transferInProgress = 0;
  Redraw(second->WndProp);
  PumpUntil([&] { return second->DelayedRedrawTimer == 0; });
  const Picture with = Capture(display, second->Inline.window);

  rec->Opengl11 = 1;
  rec->OpenglExtensions.VertexArray = 1;
  qelGlobal.OpenglVertexArray = qelGlobal.ExtVertexArray = 1;
  ASSERT_TRUE(Choose({"options", "renderingOptimization", "useExtVertexArrays"}));
  ASSERT_TRUE(Choose({"options", "renderingOptimization", "useOpenglVertexArray"}));
  EXPECT_EQ(qelGlobal.ExtVertexArray, 0);
  EXPECT_EQ(qelGlobal.OpenglVertexArray, 0);

  int mark = second->measureSamples;
  Redraw(second->WndProp);
  PumpUntil([&] { return second->DelayedRedrawTimer == 0; });
  std::vector<int> ext, gl;
  for (int i = mark; i < second->measureSamples; i++) {
    if (second->measureList[i].event == MD_VERTEXARRAY_EXT) ext.push_back(second->measureList[i].prop);
    if (second->measureList[i].event == MD_VERTEXARRAY_OPENGL) gl.push_back(second->measureList[i].prop);
  }
  ASSERT_FALSE(ext.empty()) << "the other instance painted";
  EXPECT_EQ(ext, std::vector<int>(ext.size(), 0));
  EXPECT_EQ(gl, std::vector<int>(gl.size(), 0));
  const Picture without = Capture(display, second->Inline.window);
  EXPECT_EQ(Measure(without, false).drawn, Measure(with, false).drawn);
  EXPECT_NEAR(Measure(without, false).bright, Measure(with, false).bright, 1);

  NPP_SetWindow(&other, nullptr);
  NPP_Destroy(&other, nullptr);
  XtDestroyWidget(shell);
}
