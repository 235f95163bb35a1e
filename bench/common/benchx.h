// For benchmarks that draw: the X server they draw on ($DISPLAY, or a private Xvfb started
// with the test suite's script for the lifetime of a BenchDisplay), a Motif application with
// the window a browser gives the plug-in, and a scene instance shown in that window as
// nphost shows it (the plug-in's own visual, context and frame state).
// Programs that include this define QEL_SOURCE_DIR (bench/CMakeLists.txt does).
#ifndef QEL_BENCHX_H
#define QEL_BENCHX_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include <X11/Shell.h>
#include <Xm/BulletinB.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "benchplugin.h"
#include "benchratio.h"
#include "npdraw.h"
#include "nplight.h"
#include "npupp.h"
#include "npview.h"
#include "qelwrite.h"
#include "symqel.h"
#include "tools.h"

class BenchDisplay {
 public:
  BenchDisplay() {
    if (getenv("DISPLAY")) {
      ok_ = true;
      return;
    }
    char dir[] = "/tmp/qelbenchx.XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    if (system(("sh " QEL_SOURCE_DIR "/tests/xvfb.sh start " + dir_).c_str()) != 0) return;
    std::string name;
    if (std::ifstream(dir_ + "/display") >> name) ok_ = setenv("DISPLAY", name.c_str(), 1) == 0;
  }
  ~BenchDisplay() {
    if (dir_.empty()) return;
    if (system(("sh " QEL_SOURCE_DIR "/tests/xvfb.sh stop " + dir_ + "; rm -rf " + dir_).c_str()))
      fprintf(stderr, "could not stop the private X server\n");
  }
  BenchDisplay(const BenchDisplay&) = delete;
  BenchDisplay& operator=(const BenchDisplay&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

// A top-level shell holding a bulletin board ("page") with a form ("browserArea") of the
// given size: the window a browser hands to the plug-in.
struct BenchApp {
  XtAppContext app = nullptr;
  Display* display = nullptr;
  Widget top = nullptr, form = nullptr;
  int width = 0, height = 0;

  bool Open(int w, int h) {
    int argc = 0;
    width = w;
    height = h;
    top = XtVaOpenApplication(&app, "QelBench", nullptr, 0, &argc, nullptr, nullptr,
                              applicationShellWidgetClass, XmNwidth, w, XmNheight, h, NULL);
    if (!top) return false;
    display = XtDisplay(top);
    Widget page = XtVaCreateManagedWidget("page", xmBulletinBoardWidgetClass, top, XmNmarginWidth,
                                          0, XmNmarginHeight, 0, NULL);
    form = XtVaCreateManagedWidget("browserArea", xmFormWidgetClass, page, XmNwidth, w,
                                   XmNheight, h, NULL);
    XtRealizeWidget(top);
    Pump();
    return true;
  }

  void Pump() {
    XSync(display, False);
    while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
  }
};

// A document of one face set: side x side lit triangles in a grid from (-1, -1), `step`
// apart, with legs of `leg`, their red and green shade rising by `shade` along the rows and
// columns.
inline std::string TriangleGrid(int side, float step, float leg, int shade) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Words tris;
  for (int i = 0; i < side * side; i++) {
    float x = float(i % side) * step - 1.0f, y = float(i / side) * step - 1.0f;
    tris.c({uint8_t(shade * (i % side)), uint8_t(shade * (i / side)), 128, 255}).n(0, 0, 1);
    tris.v(x, y, 0).v(x + leg, y, 0).v(x, y + leg, 0);
  }
  w.FaceSet(2, 0x0A, tris);
  return w.str();
}

// A scene instance and the window record it was handed (the plug-in keeps a pointer to it).
struct BenchInstance {
  NPP_t npp{};
  PluginInstance* rec = nullptr;
  NPWindow win{};
  NPSetWindowCallbackStruct ws{};
};

// A new scene instance holding the whole `document`, converted, as the intake leaves it.
inline bool NewSceneInstance(BenchInstance* b, const std::string& document) {
  StartPluginForBench();
  char type[] = "application/x-quelmar";
  if (NPP_New(type, &b->npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR)
    return false;
  b->rec = static_cast<PluginInstance*>(b->npp.pdata);
  SceneBuffer& s = b->rec->list[0];
  s.start = static_cast<char*>(MapAlloc(document.size(), 0));
  if (!s.start) return false;
  memcpy(s.start, document.data(), document.size());
  s.size = s.allocated = int(document.size());
  ConvertSceneBuffer(&s);
  b->rec->transferInProgress = 0;
  return true;
}

// Hands the application's form window to the instance and processes events until its first
// frame has been painted; returns the seconds from NPP_SetWindow to then.
inline double ShowInstance(BenchApp& a, BenchInstance* b) {
  const int screen = DefaultScreen(a.display);
  b->ws.type = NP_SETWINDOW;
  b->ws.display = a.display;
  b->ws.visual = DefaultVisual(a.display, screen);
  b->ws.colormap = DefaultColormap(a.display, screen);
  b->ws.depth = unsigned(DefaultDepth(a.display, screen));
  b->win.window = reinterpret_cast<void*>(XtWindow(a.form));
  b->win.width = uint32_t(a.width);
  b->win.height = uint32_t(a.height);
  b->win.ws_info = &b->ws;
  b->win.type = NPWindowTypeWindow;
  auto t0 = std::chrono::steady_clock::now();
  NPP_SetWindow(&b->npp, &b->win);
  while (!b->rec->transferedAndExposed && b->rec->Inline.glxContext)
    XtAppProcessEvent(a.app, XtIMAll);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!b->rec->transferedAndExposed) throw BenchError("the instance painted no frame");
  return seconds;
}

// The frame's own set-up of one pass of a target (the view: clear, depth test, lighting,
// shading, multisampling, camera and model turn; then the lights), for drawing benchmarks
// that hold their draws against the limit in exactly the frame's state.
inline void FrameSetUp(WNDPROP* t) {
  PluginInstance* This = t->This;
  InitView(t, 0, t->stereo, This->SeparateView, 1, 0);
  InitLights(This, This->HeadLight, This->HeadLightIntensity, This->AmbientLight,
             This->AmbientLightIntensity, This->SceneLight, This->SceneLightIntensity,
             This->SpecularLight, This->SpecularLightIntensity, This->TwoSide);
}

// The header of the instance's second record (the first after the Header record).
inline RecordHeader* SecondRecord(PluginInstance* This) {
  char* data = This->list[0].start;
  auto* header = reinterpret_cast<RecordHeader*>(data);
  return reinterpret_cast<RecordHeader*>(data + QEL_HEADER_BYTES + RecordLength(header));
}

inline void CloseInstance(BenchApp& a, BenchInstance* b) {
  if (!b->rec) return;
  NPP_SetWindow(&b->npp, nullptr);
  NPP_Destroy(&b->npp, nullptr);
  b->rec = nullptr;
  a.Pump();
}

#endif
