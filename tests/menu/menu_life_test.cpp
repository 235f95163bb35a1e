// Lifetimes of the popup menu's pulldowns: they are made on the browser's widget and may be
// torn off into windows of their own; each build destroys the previous build's, the
// instance's end destroys them all, and the fields naming them are cleared when they go.
#include <gtest/gtest.h>

#include <malloc.h>

#include <X11/extensions/XTest.h>
#include <Xm/CascadeB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include "menutest.h"
#include "npdraw.h"
#include "npqel.h"
#include "npxwin.h"

class MenuLifeTest : public MenuTest {
 protected:
  // Tears off the pulldown of a cascade of the popup; returns it (null when that failed).
  Widget TearOff(const std::vector<std::string>& path) {
    Widget pulldown = OpenPath(path);
    if (!pulldown) return nullptr;
    ReleaseOn(XmGetTearOffControl(pulldown));
    EXPECT_TRUE(PumpUntil([&] { return IsShown(pulldown); })) << "torn off";
    return IsShown(pulldown) ? pulldown : nullptr;
  }
  // Every pulldown below a menu, counting in *destroyed when each is destroyed.
  static void WatchPulldowns(Widget menu, int* destroyed, int* count) {
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, NULL);
    for (Cardinal i = 0; i < n; i++) {
      Widget sub = XmIsCascadeButton(kids[i]) ? SubMenu(kids[i]) : nullptr;
      if (!sub) continue;
      XtAddCallback(
          sub, XmNdestroyCallback,
          [](Widget, XtPointer client, XtPointer) { ++*static_cast<int*>(client); }, destroyed);
      ++*count;
      WatchPulldowns(sub, destroyed, count);
    }
  }
  static Window ShellWindow(Widget w) {
    while (w && !XtIsShell(w)) w = XtParent(w);
    return w ? XtWindow(w) : 0;
  }
};

TEST_F(MenuLifeTest, ATornOffPulldownClosesAtTheNextBuild) {
  int destroyed = 0, pulldowns = 0;
  Widget lights = TearOff({"lights"});
  WatchPulldowns(rec->Popup.MainMenu, &destroyed, &pulldowns);
  ASSERT_NE(lights, nullptr);
  Window torn = ShellWindow(lights);
  ASSERT_NE(torn, 0u);
  ASSERT_EQ(rec->Popup.Lights, lights);
  Widget popup = PressMenu();
  ASSERT_NE(popup, nullptr);
  Dismiss();
  EXPECT_FALSE(WindowExists(torn)) << "the torn-off window is gone";
  EXPECT_EQ(destroyed, pulldowns) << "every pulldown of the build before is gone";
  EXPECT_EQ(pulldowns, 16);
  EXPECT_NE(rec->Popup.Lights, nullptr);
  EXPECT_EQ(rec->Popup.Lights, SubMenu(XtNameToWidget(popup, "lights"))) << "the new one";
}

// The instance's end closes its torn-off pulldowns; a click where one was reaches nothing
// of the released instance.
TEST_F(MenuLifeTest, TornOffPulldownsCloseAtTheInstancesEnd) {
  Widget options = TearOff({"options"});
  ASSERT_NE(options, nullptr);
  Widget quality = TearOff({"options", "renderingQuality"});
  ASSERT_NE(quality, nullptr);
  int destroyed = 0, pulldowns = 0;
  WatchPulldowns(rec->Popup.MainMenu, &destroyed, &pulldowns);
  Window torn = ShellWindow(quality);
  Widget entry = XtNameToWidget(quality, "coneHQ");
  ASSERT_NE(entry, nullptr);
  MoveOnto(entry);
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(child, torn) << "the pointer is on the torn-off pulldown";

  NPP_SetWindow(&npp, nullptr);
  NPP_Destroy(&npp, nullptr);
  rec = nullptr;
  Pump();
  EXPECT_FALSE(WindowExists(torn));
  EXPECT_EQ(destroyed, pulldowns) << "the instance's end destroys all its pulldowns";
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_NE(child, torn);
  Button(1, true);
  Button(1, false);
  Pump();
}

// Builds, posted or not, with and without torn-off pulldowns, leave the widgets and windows
// as they were.
TEST_F(MenuLifeTest, TwoHundredBuildsLeaveTheCountsFlat) {
  static const char* names[] = {"A", "B", "C"};
  rec->MaxCamera = 3;
  for (int i = 1; i <= 3; i++) rec->Cameras[i].name = const_cast<char*>(names[i - 1]);
  rec->MaxTimeSensor = 1;
  rec->SceneCount = 2;
  // Motif makes its tip shell the first time a torn-off pulldown is shown.
  ASSERT_NE(TearOff({"views", "cameraNames"}), nullptr);
  PressMenu();
  Dismiss();
  const int widgets = CountWidgets(), windows = CountWindows();
  for (int i = 0; i < 200; i++) BuildMenu();
  for (int i = 0; i < 5; i++) {
    PressMenu();
    Dismiss();
  }
  ASSERT_NE(TearOff({"views", "cameraNames"}), nullptr);
  PressMenu();
  Dismiss();
  EXPECT_EQ(CountWidgets(), widgets);
  EXPECT_EQ(CountWindows(), windows);
}

// A pulldown destroyed by something else clears the fields naming it.
TEST_F(MenuLifeTest, FieldsAreClearedWhenTheirWidgetGoes) {
  rec->SceneCount = 2;
  BuildMenu();
  ASSERT_NE(rec->Popup.Views, nullptr);
  ASSERT_NE(rec->Popup.CameraOf, nullptr);
  ASSERT_NE(rec->Popup.Sequence, nullptr);
  ASSERT_NE(rec->Popup.Lights, nullptr);
  XtDestroyWidget(rec->Popup.Views);
  EXPECT_EQ(rec->Popup.Views, nullptr);
  EXPECT_EQ(rec->Popup.CameraOf, nullptr) << "the label lives in the Views pulldown";
  UpdateCameraNr(rec);
  XtDestroyWidget(rec->Popup.Sequence);
  XtDestroyWidget(rec->Popup.Lights);
  EXPECT_EQ(rec->Popup.Sequence, nullptr);
  EXPECT_EQ(rec->Popup.Lights, nullptr);
  XmToggleButtonCallbackStruct off{};
  off.set = XmUNSET;
  HeadlightToggleCB(nullptr, rec, &off);
  EXPECT_EQ(rec->HeadLight, 0);
  // A build without a Sequence cascade leaves no Sequence pulldown behind.
  rec->SceneCount = 1;
  BuildMenu();
  EXPECT_EQ(rec->Popup.Sequence, nullptr);
  EXPECT_NE(rec->Popup.Lights, nullptr);
}

// A browser may end an instance without taking its window first: the popup menu built on
// the drawing area goes with it.
TEST_F(MenuLifeTest, TheEndWithoutWindowRemovalTakesTheMenu) {
  ASSERT_NE(PressMenu(), nullptr);
  Dismiss();
  ASSERT_NE(rec->Popup.MainMenu, nullptr);
  const int before = CountWidgets();
  // Freed memory is overwritten, so that a widget used after its destruction shows.
  mallopt(M_PERTURB, 0x5a);
  NPP_Destroy(&npp, nullptr);
  mallopt(M_PERTURB, 0);
  rec = nullptr;
  Pump();
  EXPECT_LT(CountWidgets(), before);
}
