// Time from a right-button press on the drawing area to the shown popup menu (the plug-in
// builds its whole tree from the instance's state at every press), with 0 and with 5000
// cameras, against a minimal Motif program that builds a popup of the same shape (the same
// number of pulldowns, each with the same number of entries, managed at once) at each press.
// Both run in one Motif application on a private X server, the presses made with XTest.
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include <X11/extensions/XTest.h>
#include <Xm/CascadeB.h>
#include <Xm/DrawingA.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>

#include "benchx.h"
#include "npxwin.h"
#include "qelwrite.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

bool Viewable(Display* d, Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  if (!w || !XtIsRealized(w)) return false;
  XWindowAttributes wa;
  return XGetWindowAttributes(d, XtWindow(w), &wa) && wa.map_state == IsViewable;
}

// Presses the right button over window at (20, 20) and runs the event loop until *menu names
// a new popup that is shown; returns the seconds taken, then releases away from it.
double PressUntilShown(BenchApp& app, Window window, Widget* menu) {
  Display* d = app.display;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 20, 20, &x, &y, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  app.Pump();
  const Widget before = *menu;
  auto t0 = std::chrono::steady_clock::now();
  XTestFakeButtonEvent(d, 3, True, CurrentTime);
  XFlush(d);
  while (!(*menu && *menu != before && Viewable(d, *menu))) XtAppProcessEvent(app.app, XtIMAll);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  XTestFakeMotionEvent(d, DefaultScreen(d), x - 15, y - 15, CurrentTime);
  XTestFakeButtonEvent(d, 3, False, CurrentTime);
  app.Pump();
  return s;
}

// ---- The minimal program: a drawing area whose press handler builds the popup ----

struct Baseline {
  Widget area = nullptr, pulldownParent = nullptr, menu = nullptr;
  std::vector<int> shape;  // entries of each pulldown
};

void BaselinePress(Widget w, XtPointer client, XEvent* e, Boolean*) {
  auto* b = static_cast<Baseline*>(client);
  if (e->type != ButtonPress || e->xbutton.button != 3) return;
  if (b->menu) XtDestroyWidget(XtParent(b->menu));
  Widget menu = XmCreatePopupMenu(w, const_cast<char*>("baseline"), nullptr, 0);
  std::vector<Widget> cascades;
  for (int count : b->shape) {
    Widget pulldown =
        XmCreatePulldownMenu(b->pulldownParent, const_cast<char*>("pulldown"), nullptr, 0);
    std::vector<Widget> entries;
    XmString s = XmStringCreateLocalized(const_cast<char*>("Entry"));
    for (int i = 0; i < count; i++)
      entries.push_back(XtVaCreateWidget("entry", xmToggleButtonWidgetClass, pulldown,
                                         XmNlabelString, s, NULL));
    XmStringFree(s);
    XtManageChildren(entries.data(), Cardinal(entries.size()));
    cascades.push_back(
        XtVaCreateWidget("cascade", xmCascadeButtonWidgetClass, menu, XmNsubMenuId, pulldown, NULL));
  }
  XtManageChildren(cascades.data(), Cardinal(cascades.size()));
  b->menu = menu;
  XmMenuPosition(menu, &e->xbutton);
  XtManageChild(menu);
}

// The entries (tear-off controls left out) of every pulldown below menu, depth first.
void ShapeOf(Widget menu, std::vector<int>* shape) {
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, NULL);
  for (Cardinal i = 0; i < n; i++) {
    if (!XmIsCascadeButton(kids[i])) continue;
    Widget sub = nullptr;
    XtVaGetValues(kids[i], XmNsubMenuId, &sub, NULL);
    if (!sub) continue;
    WidgetList entries = nullptr;
    Cardinal m = 0;
    XtVaGetValues(sub, XmNchildren, &entries, XmNnumChildren, &m, NULL);
    int count = 0;
    for (Cardinal k = 0; k < m; k++) count += strcmp(XtName(entries[k]), "TearOffControl") != 0;
    shape->push_back(count);
    ShapeOf(sub, shape);
  }
}

std::vector<std::string> gNames;

void SetCameras(PluginInstance* rec, int n) {
  gNames.resize(size_t(n));
  rec->MaxCamera = n;
  rec->Camera = n > 0 ? 1 : 0;
  for (int i = 1; i <= n; i++) {
    gNames[size_t(i - 1)] = "Camera " + std::to_string(i);
    rec->Cameras[i].name = gNames[size_t(i - 1)].data();
  }
}

std::string EmptyScene() {
  qelwrite::SceneWriter w;
  w.Header();
  return w.str();
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun bench(argc, argv);
  const int cameraCounts[] = {0, 5000};
  auto line = [](int cameras) {
    return BenchLine{"right-button press to the shown popup menu, " + std::to_string(cameras) +
                         " cameras",
                     "minimal Motif program building a popup of the same shape", 1.5};
  };
  // Synthesised presses must never reach the user's display.
  unsetenv("DISPLAY");
  BenchWorkDir dir;
  BenchDisplay display;
  BenchApp app;
  if (!dir.ok() || !display.ok() || !app.Open(kWidth, kHeight)) {
    for (int c : cameraCounts) bench.Fail(line(c), "no X server");
    return bench.Finish();
  }
  // Synthesised releases follow their presses faster than a hand: no click-to-post.
  XtSetMultiClickTime(app.display, 1);
  BenchInstance plugin;
  if (!NewSceneInstance(&plugin, EmptyScene())) {
    for (int c : cameraCounts) bench.Fail(line(c), "NPP_New failed");
    return bench.Finish();
  }
  ShowInstance(app, &plugin);
  PluginInstance* rec = plugin.rec;

  Baseline base;
  Widget shell = XtVaAppCreateShell("baseline", "QelBench", applicationShellWidgetClass,
                                    app.display, XmNx, kWidth + 10, XmNwidth, kWidth, XmNheight,
                                    kHeight, NULL);
  base.area = XtVaCreateManagedWidget("baselineArea", xmDrawingAreaWidgetClass, shell, XmNwidth,
                                      kWidth, XmNheight, kHeight, NULL);
  base.pulldownParent = base.area;
  XtAddEventHandler(base.area, ButtonPressMask, False, BaselinePress, &base);
  XtRealizeWidget(shell);
  app.Pump();

  for (int cameras : cameraCounts) {
    SetCameras(rec, cameras);
    // The minimal program builds what the plug-in builds for this state.
    if (rec->Popup.MainMenu) XtDestroyWidget(XtParent(rec->Popup.MainMenu));
    rec->Popup.MainMenu = CreatePopupMenu(rec, rec->Inline.widget);
    base.shape.clear();
    ShapeOf(rec->Popup.MainMenu, &base.shape);
    auto presses = [&](Window window, Widget* menu, int n) {
      double total = 0;
      for (int i = 0; i < n; i++) total += PressUntilShown(app, window, menu);
      return total;
    };
    BenchLine l = line(cameras);
    if (cameras > 0) l.pairs = BenchRun::kMinPairs;  // a second a press
    bench.Pair(l, [&](int n) { return presses(rec->Inline.window, &rec->Popup.MainMenu, n); },
               [&](int n) { return presses(XtWindow(base.area), &base.menu, n); });
  }
  SetCameras(rec, 0);
  CloseInstance(app, &plugin);
  XtDestroyWidget(shell);
  NP_Shutdown();
  return bench.Finish();
}
