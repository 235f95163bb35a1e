// The window hand-over on a real X server with Mesa: the drawing widget, its context and
// the OpenGL probe; moves and resizes of the same window; a null window; a new window;
// the widget bar; the visual fall-backs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include <GL/glx.h>
#include <X11/Shell.h>
#include <Xm/BulletinB.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "coretest.h"
#include "npdraw.h"
#include "npxwin.h"

using ::testing::HasSubstr;

namespace {

// Each test gets its own application shell, a started plug-in and one live instance, then acts as
// the browser by resizing an Xt form and passing its X window to NPP_SetWindow. The results are
// read back from two sides: the widget tree, searched by name, and the fields of the instance
// record in rec. Pump has to run between a change and its check, because X requests and events are
// asynchronous. The visual and context tests swap a global function pointer for a scripted one and
// put the saved one back afterwards. A test that destroys the instance itself must clear rec,
// since TearDown uses it to decide whether an instance is left.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int argc = 0;
    top = XtVaOpenApplication(&app, "XwinTest", nullptr, 0, &argc, nullptr, nullptr,
                              applicationShellWidgetClass, XmNwidth, 400, XmNheight, 300, NULL);
    ASSERT_NE(top, nullptr);
    display = XtDisplay(top);
    // The page holds the instances' areas at the sizes the browser gives them.
    page = XtVaCreateManagedWidget("page", xmBulletinBoardWidgetClass, top, XmNmarginWidth, 0,
                                   XmNmarginHeight, 0, NULL);
    form = MakeForm("browserArea");
    // Realizing creates the X windows of top, page and form; before this XtWindow(form) would give
    // no window to hand over.
    XtRealizeWidget(top);
    Pump();
    StartPlugin();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    rec = Record(&npp);
  }
  void TearDown() override {
    if (rec) {
      // The drawing area goes while its parent form still exists; the shell is destroyed last,
      // after the pending events have been handled.
      NPP_SetWindow(&npp, nullptr);
      NPP_Destroy(&npp, nullptr);
    }
    Pump();
    if (top) XtDestroyWidget(top);
  }

  // The form becomes a child of page. Once page is realized, managing a new child realizes it too,
  // so a form made inside a test has an X window without a further call.
  Widget MakeForm(const char* name) {
    Widget f = XtVaCreateManagedWidget(name, xmFormWidgetClass, page, XmNwidth, 400, XmNheight,
                                       300, NULL);
    return f;
  }

  void Pump() {
    // XSync waits until the server has handled every request sent so far, so the events they cause
    // are already queued when the loop starts. XtAppPending does not block, so the loop ends once
    // nothing is waiting.
    XSync(display, False);
    while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
  }

  // As a browser does: the area of the instance takes the size, then the plug-in is told.
  NPError SetWindow(Widget w, int width, int height) {
    XtVaSetValues(w, XmNwidth, width, XmNheight, height, NULL);
    Pump();
    FillWindow(&win, &ws, display, XtWindow(w), width, height);
    NPError e = NPP_SetWindow(&npp, &win);
    Pump();
    return e;
  }

  XtAppContext app = nullptr;
  Widget top = nullptr, page = nullptr, form = nullptr;
  Display* display = nullptr;
  NPP_t npp{};
  PluginInstance* rec = nullptr;
  // win and ws belong to the fixture, so their addresses stay the same from one SetWindow call to
  // the next.
  NPWindow win{};
  NPSetWindowCallbackStruct ws{};
};

Dimension WidthOf(Widget w) {
  // XtVaGetValues writes through the pointer with the size of the resource, so the variable must
  // be a Dimension and not an int.
  Dimension d = 0;
  XtVaGetValues(w, XmNwidth, &d, NULL);
  return d;
}
Dimension HeightOf(Widget w) {
  Dimension d = 0;
  XtVaGetValues(w, XmNheight, &d, NULL);
  return d;
}

}  // namespace

TEST_F(WindowTest, LifeCycle) {
  ASSERT_EQ(SetWindow(form, 320, 240), NPERR_NO_ERROR);
  // A name without a wildcard matches direct children only, so this also shows that no bar or
  // frame lies between the form and the drawing widget.
  Widget gl = XtNameToWidget(form, "qelPluginImage");
  ASSERT_NE(gl, nullptr);
  EXPECT_EQ(rec->Inline.widget, gl);
  EXPECT_EQ(rec->Inline.window, XtWindow(gl));
  EXPECT_NE(rec->Inline.glxContext, nullptr);
  EXPECT_EQ(rec->WndProp, &rec->Inline);
  EXPECT_EQ(rec->NetscapeWidget, form);
  EXPECT_EQ(rec->NetscapeShell, top);
  EXPECT_NE(rec->appContext, nullptr);
  EXPECT_EQ(WidthOf(gl), 320);
  EXPECT_EQ(HeightOf(gl), 240);
  // What the context offers (Mesa: OpenGL 4.5 compatibility, vertex arrays, multisample).
  EXPECT_EQ(rec->Opengl11, 1);
  ASSERT_NE(rec->OpenglExtensions.text, nullptr);
  EXPECT_THAT(rec->OpenglExtensions.text, HasSubstr("GL_ARB_multisample"));
  EXPECT_EQ(rec->OpenglExtensions.MultisampleEXT, 1);
  EXPECT_THAT(rec->OpenglRenderer, HasSubstr("Renderer: "));
  EXPECT_THAT(rec->OpenglRenderer, HasSubstr("Double-buffered screen"));
  EXPECT_EQ(qelGlobal.OpenglVertexArray, 1);
  EXPECT_EQ(qelGlobal.OpenglTextureObject, 1);
  EXPECT_EQ(glXGetCurrentContext(), nullptr) << "the set-up leaves no context current";
  // Kept for the comparison after the resize: an equal pointer shows that the context was reused.
  GLXContext ctx = rec->Inline.glxContext;

  // The same window again only moves and resizes.
  ASSERT_EQ(SetWindow(form, 200, 150), NPERR_NO_ERROR);
  EXPECT_EQ(XtNameToWidget(form, "qelPluginImage"), gl);
  EXPECT_EQ(rec->Inline.glxContext, ctx);
  EXPECT_EQ(WidthOf(gl), 200);
  EXPECT_EQ(HeightOf(gl), 150);
  EXPECT_EQ(rec->Inline.width, 200);

  // A null window destroys the drawing area and clears the handles.
  NPP_SetWindow(&npp, nullptr);
  Pump();
  EXPECT_EQ(XtNameToWidget(form, "qelPluginImage"), nullptr);
  EXPECT_EQ(rec->Inline.widget, nullptr);
  EXPECT_EQ(rec->npWin, 0u);

  // The same window after a null one builds anew.
  ASSERT_EQ(SetWindow(form, 300, 200), NPERR_NO_ERROR);
  // gl2 is not compared with gl, because a new widget can get the address of a freed one.
  Widget gl2 = XtNameToWidget(form, "qelPluginImage");
  ASSERT_NE(gl2, nullptr);
  EXPECT_NE(rec->Inline.glxContext, nullptr);

  // A different window moves the instance there.
  Widget other = MakeForm("otherArea");
  Pump();
  // No null window comes in between, so the hand-over itself has to clear the old area before the
  // checks below hold.
  ASSERT_EQ(SetWindow(other, 100, 80), NPERR_NO_ERROR);
  EXPECT_EQ(XtNameToWidget(form, "qelPluginImage"), nullptr);
  EXPECT_NE(XtNameToWidget(other, "qelPluginImage"), nullptr);
  EXPECT_EQ(rec->NetscapeWidget, other);
}

// Shut down and started again in one process, with windows and both document kinds made and destroyed in between: every start builds working instances anew.
TEST_F(WindowTest, StartedAgainAfterShutdownInOneProcess) {
  // The widths are 200, 210 and 220, so a size left over from an earlier round would show. The
  // same form serves all rounds, and each restarted plug-in meets a window that the previous one
  // has used.
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(SetWindow(form, 200 + 10 * round, 150), NPERR_NO_ERROR);
    Widget gl = XtNameToWidget(form, "qelPluginImage");
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(WidthOf(gl), 200 + 10 * round);
    EXPECT_NE(rec->Inline.glxContext, nullptr);
    // A streaming instance beside it, with its own area and menu.
    Widget area = MakeForm(("streamArea" + std::to_string(round)).c_str());
    Pump();
    NPP_t snpp{};
    ASSERT_EQ(NewInstance(&snpp, "application/x-quelmars"), NPERR_NO_ERROR);
    PluginInstance* srec = Record(&snpp);
    ASSERT_NE(srec, nullptr);
    // The fixture's SetWindow is tied to npp, so the second instance gets its own structures and
    // the same steps by hand.
    NPWindow swin{};
    NPSetWindowCallbackStruct sws{};
    XtVaSetValues(area, XmNwidth, 120, XmNheight, 90, NULL);
    Pump();
    FillWindow(&swin, &sws, display, XtWindow(area), 120, 90);
    ASSERT_EQ(NPP_SetWindow(&snpp, &swin), NPERR_NO_ERROR);
    Pump();
    ASSERT_NE(XtNameToWidget(area, "qelPluginImage"), nullptr);
    EXPECT_NE(srec->Inline.glxContext, nullptr);
    EXPECT_EQ(qelGlobal.instances, 2);

    // Neither instance gets a null window first, so NPP_Destroy alone must remove the drawing
    // areas.
    ASSERT_EQ(NPP_Destroy(&snpp, nullptr), NPERR_NO_ERROR);
    ASSERT_EQ(NPP_Destroy(&npp, nullptr), NPERR_NO_ERROR);
    // Cleared at once, so that a failed assertion before the new instance exists does not make
    // TearDown destroy the old one again.
    rec = nullptr;
    Pump();
    EXPECT_EQ(XtNameToWidget(form, "qelPluginImage"), nullptr);
    EXPECT_EQ(XtNameToWidget(area, "qelPluginImage"), nullptr);
    EXPECT_EQ(qelGlobal.instances, 0);
    ASSERT_EQ(NP_Shutdown(), NPERR_NO_ERROR);

    StartPlugin();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    // The last round also ends with a live instance, which TearDown then destroys.
    rec = Record(&npp);
  }
}

TEST_F(WindowTest, WidgetBarTakesItsShareOfTheWindow) {
  // Must be set before the first hand-over, which builds the widgets.
  rec->NoBar = 0;
  ASSERT_EQ(SetWindow(form, 360, 260), NPERR_NO_ERROR);
  Widget outer = XtNameToWidget(form, "Form0");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(rec->Form, outer);
  EXPECT_NE(XtNameToWidget(outer, "Frame.Form2.Quelmar"), nullptr);
  EXPECT_NE(XtNameToWidget(outer, "Frame.Form2.RowCol"), nullptr);
  Widget gl = XtNameToWidget(outer, "Form1.qelPluginImage");
  ASSERT_NE(gl, nullptr);
  EXPECT_EQ(WidthOf(gl), 360);
  // The two bounds accept a drawing height of 151 to 259, which leaves 1 to 109 of the 260 rows
  // for the bar.
  EXPECT_LT(HeightOf(gl), 260);
  EXPECT_GT(HeightOf(gl), 150);
  NPP_SetWindow(&npp, nullptr);
  Pump();
  EXPECT_EQ(XtNameToWidget(form, "Form0"), nullptr);
  EXPECT_EQ(rec->Form, nullptr);
}

namespace {
std::vector<std::vector<int>> gRequests;
int gSucceedAt = 0;
XVisualInfo* ScriptedChooser(Display* d, int screen, int* attribs) {
  std::vector<int> list;
  for (int i = 0; attribs[i] != None; i++) list.push_back(attribs[i]);
  gRequests.push_back(list);
  // The request is stored before the test, so the size is its number counted from 1. With
  // gSucceedAt 2 the first request fails and the second is answered; with 99 all of them fail.
  if (int(gRequests.size()) < gSucceedAt) return nullptr;
  // The answer is a plain visual whatever was asked for, so the cases do not depend on the server
  // offering stereo or samples.
  int a[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
  return glXChooseVisual(d, screen, a);
}
// Compares every number of the list, attribute names and their values alike.
bool Has(const std::vector<int>& l, int v) {
  for (int x : l)
    if (x == v) return true;
  return false;
}
}  // namespace

TEST_F(WindowTest, VisualFallbacks) {
  // stereo1 and samples1 describe the first request, stereoLast and samplesLast the last one made.
  // In "no stereo" the second request succeeds: stereo is dropped, samples stay, and only the
  // Quadbuffer message is expected.
  struct Case {
    const char* what;
    int oldStyle, antiAliasing, succeedAt;
    bool stereo1, samples1, stereoLast, samplesLast;
    bool quadBuffer;
    int antiAliasingAfter;
    const char* messages;
  } cases[] = {
      {"stereo and samples found at once", 0, 1, 1, true, true, true, true, true, 1, ""},
      {"no stereo", 0, 1, 2, true, true, false, true, false, 1, "Quadbuffer"},
      {"neither", 0, 1, 3, true, true, false, false, false, 0, "Quadbuffer Multisampling"},
      {"nothing at all", 0, 1, 99, true, true, false, false, false, 0, "Quadbuffer Multisampling"},
      {"old-style stereo, no samples wanted", 1, 0, 1, false, false, false, false, false, 0, ""},
  };
  VisualChooser saved = gVisualChooser;
  gVisualChooser = ScriptedChooser;
  for (const Case& c : cases) {
    gRequests.clear();
    gSucceedAt = c.succeedAt;
    qelGlobal.stereoOldStyle = c.oldStyle;
    // Set anew for each case because the call can change it: "neither" turns 1 into 0, and the
    // next case needs 1 again.
    rec->AntiAliasing = c.antiAliasing;
    rec->AntiAliasingSamples = 4;
    // No window has been handed over in this test, so the fields are filled by hand before the
    // direct call.
    rec->Inline.display = display;
    rec->Inline.This = rec;
    int attribs[20];
    testing::internal::CaptureStderr();
    XVisualInfo* vi = GetoglVisualInfo(&rec->Inline, attribs);
    std::string err = testing::internal::GetCapturedStderr();
    // There are at most four requests, so a success planned for number 99 means a null result.
    EXPECT_EQ(vi != nullptr, c.succeedAt <= 4) << c.what;
    if (vi) XFree(vi);
    // front() and back() below need at least one recorded request.
    ASSERT_FALSE(gRequests.empty());
    EXPECT_EQ(Has(gRequests.front(), GLX_STEREO), c.stereo1) << c.what;
    EXPECT_EQ(Has(gRequests.front(), 100001), c.samples1) << c.what;
    EXPECT_EQ(Has(gRequests.back(), GLX_STEREO), c.stereoLast) << c.what;
    EXPECT_EQ(Has(gRequests.back(), 100001), c.samplesLast) << c.what;
    EXPECT_EQ(Has(gRequests.front(), GLX_DOUBLEBUFFER), true) << c.what;
    // One request per failure up to the success: succeedAt 3 gives 3 requests, and 99 gives 4.
    EXPECT_EQ(int(gRequests.size()), std::min(c.succeedAt, 4)) << c.what;
    EXPECT_EQ(rec->Inline.QuadBuffer != 0, c.quadBuffer) << c.what;
    EXPECT_EQ(rec->AntiAliasing, c.antiAliasingAfter) << c.what;
    // Both sides are truth values, so a message that the case does not list must be absent as
    // well.
    EXPECT_EQ(err.find("Quadbuffer Stereo not supported") != std::string::npos,
              strstr(c.messages, "Quadbuffer") != nullptr)
        << c.what;
    EXPECT_EQ(err.find("Multisampling Antialiasing not supported") != std::string::npos,
              strstr(c.messages, "Multisampling") != nullptr)
        << c.what;
  }
  gVisualChooser = saved;
}

TEST_F(WindowTest, NoVisualBuildsNothing) {
  VisualChooser saved = gVisualChooser;
  gVisualChooser = [](Display*, int, int*) -> XVisualInfo* { return nullptr; };
  testing::internal::CaptureStderr();
  SetWindow(form, 100, 100);
  std::string err = testing::internal::GetCapturedStderr();
  // Restored before the checks, so their outcome cannot affect which chooser later tests use.
  gVisualChooser = saved;
  EXPECT_THAT(err, HasSubstr("Failed to create OpenGL widget\n"));
  EXPECT_EQ(XtNameToWidget(form, "qelPluginImage"), nullptr);
  EXPECT_EQ(rec->Inline.widget, nullptr);
  // WndProp is set even though no widget was built.
  EXPECT_EQ(rec->WndProp, &rec->Inline);
}

TEST_F(WindowTest, FailedContextLeavesNoWidget) {
  ContextCreator saved = gContextCreator;
  // The visual is still chosen in the normal way; only the step after it fails, so a widget begun
  // by then must be gone again.
  gContextCreator = [](Display*, XVisualInfo*) -> GLXContext { return nullptr; };
  testing::internal::CaptureStderr();
  SetWindow(form, 100, 100);
  std::string err = testing::internal::GetCapturedStderr();
  gContextCreator = saved;
  EXPECT_THAT(err, HasSubstr("Failed to create OpenGL widget\n"));
  EXPECT_EQ(XtNameToWidget(form, "qelPluginImage"), nullptr);
  EXPECT_EQ(rec->Inline.widget, nullptr);
  EXPECT_EQ(rec->Inline.glxContext, nullptr);
  EXPECT_EQ(rec->OpenglExtensions.text, nullptr) << "no probe without a context";
  // The next window hand-over tries again and succeeds.
  NPP_SetWindow(&npp, nullptr);
  SetWindow(form, 100, 100);
  EXPECT_NE(XtNameToWidget(form, "qelPluginImage"), nullptr);
  EXPECT_NE(rec->Inline.glxContext, nullptr);
}
