// Time from a right-button press on the drawing area to the shown popup menu (the plug-in
// builds its whole tree from the instance's state at every press), with 0 and with 5000
// cameras, against a minimal Motif program that builds a popup of the same shape (the same
// number of pulldowns, each with the same number of entries) at each press, its entries
// managed at once. Both run in one Motif application on a private Xvfb, the presses made
// with XTest; the two are timed alternately, pair by pair, and the median of the per-pair
// ratios is printed with its range and the goal.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <X11/Shell.h>
#include <X11/extensions/XTest.h>
#include <Xm/BulletinB.h>
#include <Xm/CascadeB.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "benchplugin.h"
#include "benchxvfb.h"
#include "npdraw.h"
#include "npqel.h"
#include "npxwin.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr double kGoal = 1.5;  // the plug-in's press-to-menu time over the minimal program's

struct App {
  XtAppContext app = nullptr;
  Widget top = nullptr, form = nullptr, baselineArea = nullptr;
  Display* display = nullptr;
};
App gApp;
BenchXvfb gXvfb;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Pump() {
  XSync(gApp.display, False);
  while (XtAppPending(gApp.app)) XtAppProcessEvent(gApp.app, XtIMAll);
}

bool Viewable(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  if (!w || !XtIsRealized(w)) return false;
  XWindowAttributes wa;
  return XGetWindowAttributes(gApp.display, XtWindow(w), &wa) && wa.map_state == IsViewable;
}

// Presses the right button over window at (20, 20) and runs the event loop until *menu
// names a new popup that is shown; returns the seconds taken, then releases away from it.
double PressUntilShown(Window window, Widget* menu) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(gApp.display, window, DefaultRootWindow(gApp.display), 20, 20, &x, &y,
                        &child);
  XTestFakeMotionEvent(gApp.display, DefaultScreen(gApp.display), x, y, CurrentTime);
  Pump();
  const Widget before = *menu;
  auto t0 = std::chrono::steady_clock::now();
  XTestFakeButtonEvent(gApp.display, 3, True, CurrentTime);
  XFlush(gApp.display);
  while (!(*menu && *menu != before && Viewable(*menu))) XtAppProcessEvent(gApp.app, XtIMAll);
  double s = Seconds(t0);
  XTestFakeMotionEvent(gApp.display, DefaultScreen(gApp.display), x - 15, y - 15, CurrentTime);
  XTestFakeButtonEvent(gApp.display, 3, False, CurrentTime);
  Pump();
  return s;
}

// ---- The minimal program ----

std::vector<int> gShape;  // entries of each pulldown of the plug-in's tree
Widget gBaselineMenu = nullptr;

void BaselinePress(Widget w, XtPointer, XEvent* e, Boolean*) {
  if (e->type != ButtonPress || e->xbutton.button != 3) return;
  if (gBaselineMenu) XtDestroyWidget(XtParent(gBaselineMenu));
  Widget menu = XmCreatePopupMenu(w, const_cast<char*>("baseline"), nullptr, 0);
  std::vector<Widget> cascades;
  for (size_t p = 0; p < gShape.size(); p++) {
    Widget pulldown = XmCreatePulldownMenu(gApp.form, const_cast<char*>("pulldown"), nullptr, 0);
    std::vector<Widget> entries;
    for (int i = 0; i < gShape[p]; i++) {
      XmString s = XmStringCreateLocalized(const_cast<char*>("Entry"));
      entries.push_back(XtVaCreateWidget("entry", xmToggleButtonWidgetClass, pulldown,
                                         XmNlabelString, s, NULL));
      XmStringFree(s);
    }
    XtManageChildren(entries.data(), Cardinal(entries.size()));
    cascades.push_back(
        XtVaCreateWidget("cascade", xmCascadeButtonWidgetClass, menu, XmNsubMenuId, pulldown, NULL));
  }
  XtManageChildren(cascades.data(), Cardinal(cascades.size()));
  gBaselineMenu = menu;
  XmMenuPosition(menu, &e->xbutton);
  XtManageChild(menu);
}

// ---- The plug-in ----

NPP_t gNpp{};
PluginInstance* gRec = nullptr;
NPWindow gWin{};
NPSetWindowCallbackStruct gWs{};
std::vector<std::string> gNames;

void ShapeOf(Widget menu) {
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
    gShape.push_back(count);
    ShapeOf(sub);
  }
}

void SetCameras(int n) {
  gNames.resize(size_t(n));
  gRec->MaxCamera = n;
  gRec->Camera = n > 0 ? 1 : 0;
  for (int i = 1; i <= n; i++) {
    gNames[size_t(i - 1)] = "Camera " + std::to_string(i);
    gRec->Cameras[i].name = gNames[size_t(i - 1)].data();
  }
}

std::map<int, std::vector<double>> gRatios;  // per camera count: plug-in over baseline

void BM_PressToMenu(benchmark::State& state) {
  SetCameras(int(state.range(0)));
  // The minimal program builds what the plug-in builds for this state.
  gShape.clear();
  if (gRec->Popup.MainMenu) XtDestroyWidget(XtParent(gRec->Popup.MainMenu));
  gRec->Popup.MainMenu = CreatePopupMenu(gRec, gRec->Inline.widget);
  ShapeOf(gRec->Popup.MainMenu);
  int entries = 0;
  for (int e : gShape) entries += e;
  std::vector<double> ratios;
  for (auto _ : state) {
    double baseline = PressUntilShown(XtWindow(gApp.baselineArea), &gBaselineMenu);
    double plugin = PressUntilShown(gRec->Inline.window, &gRec->Popup.MainMenu);
    ratios.push_back(plugin / baseline);
    state.SetIterationTime(plugin);
  }
  state.counters["entries"] = entries;
  gRatios[int(state.range(0))] = ratios;  // the last run's pairs are the ones reported
}

// The median of the per-pair ratios with their range, and the goal, for each camera count.
void PrintRatios() {
  for (auto& [cameras, ratios] : gRatios) {
    if (ratios.empty()) continue;
    std::sort(ratios.begin(), ratios.end());
    double median = ratios[ratios.size() / 2];
    printf("ratio plug-in / minimal program, %d cameras: median %.3f (range %.3f .. %.3f, %zu "
           "pairs), goal <= %.2f: %s\n",
           cameras, median, ratios.front(), ratios.back(), ratios.size(), kGoal,
           median <= kGoal ? "met" : "NOT met");
  }
}

bool OpenApp() {
  int argc = 0;
  gApp.top = XtVaOpenApplication(&gApp.app, "MenuBench", nullptr, 0, &argc, nullptr, nullptr,
                                 applicationShellWidgetClass, XmNwidth, kWidth * 2, XmNheight,
                                 kHeight, NULL);
  if (!gApp.top) return false;
  gApp.display = XtDisplay(gApp.top);
  XtSetMultiClickTime(gApp.display, 1);  // synthesised releases come faster than a hand's
  Widget page = XtVaCreateManagedWidget("page", xmBulletinBoardWidgetClass, gApp.top,
                                        XmNmarginWidth, 0, XmNmarginHeight, 0, NULL);
  gApp.form = XtVaCreateManagedWidget("browserArea", xmFormWidgetClass, page, XmNwidth, kWidth,
                                      XmNheight, kHeight, NULL);
  gApp.baselineArea =
      XtVaCreateManagedWidget("baselineArea", xmDrawingAreaWidgetClass, page, XmNx, kWidth,
                              XmNwidth, kWidth, XmNheight, kHeight, NULL);
  XtAddEventHandler(gApp.baselineArea, ButtonPressMask, False, BaselinePress, nullptr);
  XtRealizeWidget(gApp.top);
  Pump();
  return true;
}

bool NewPlugInInstance() {
  StartPluginForBench();
  char type[] = "application/x-quelmar";
  if (NPP_New(type, &gNpp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) return false;
  gRec = static_cast<PluginInstance*>(gNpp.pdata);
  gWs.type = NP_SETWINDOW;
  gWs.display = gApp.display;
  gWs.visual = DefaultVisual(gApp.display, DefaultScreen(gApp.display));
  gWs.colormap = DefaultColormap(gApp.display, DefaultScreen(gApp.display));
  gWs.depth = unsigned(DefaultDepth(gApp.display, DefaultScreen(gApp.display)));
  gWin.window = reinterpret_cast<void*>(XtWindow(gApp.form));
  gWin.width = kWidth;
  gWin.height = kHeight;
  gWin.ws_info = &gWs;
  gWin.type = NPWindowTypeWindow;
  NPP_SetWindow(&gNpp, &gWin);
  Pump();
  return gRec->Inline.window != 0;
}

}  // namespace

BENCHMARK(BM_PressToMenu)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->MinTime(2.0);

int main(int argc, char** argv) {
  // The plug-in reads and writes its configuration in the working directory.
  char dir[] = "/tmp/qelbenchcwd.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  if (!gXvfb.Start(true)) {
    fprintf(stderr, "no X server\n");
    return 1;
  }
  int rc = 1;
  if (OpenApp() && NewPlugInInstance()) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios();
    benchmark::Shutdown();
    NPP_SetWindow(&gNpp, nullptr);
    NPP_Destroy(&gNpp, nullptr);
    NP_Shutdown();
    rc = 0;
  }
  gXvfb.Stop();
  std::string cleanup = std::string("rm -rf ") + dir;
  if (system(cleanup.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir);
  return rc;
}
