// Full screen, stereo and graphics pipes in-process, on the private three-screen server: the
// presentation callbacks with a monitor-switch command that records its runs, the
// full-screen window, and MultiView with real children on the three screens, whose
// windows are read back with XGetImage.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <Xm/ToggleB.h>

#include "npdraw.h"
#include "npqel.h"
#include "npqelglobal.h"
#include "npxpresent.h"
#include "npxwin.h"
#include "presenttest.h"
#include "qelwrite.h"
#include "symqel.h"
#include "testutil.h"

namespace {

// True once the child's exit status has been collected: waitpid then fails with ECHILD. A child
// still running gives 0 and so false. One that has ended but was not waited for gives its pid,
// also false, but this very call collects it, so ask once per pid.
bool Reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// A scene of three squares side by side, red left, green in the middle, blue right, `gap`
// apart (on the default white background).
std::string ThreeSquares(float gap) {
  // The squares lie at x = -gap, 0 and gap. With gap 4 that is -4, 0 and 4, the centres of the
  // three walls that PipeConfig writes, so each wall has one colour in its middle.
  qelwrite::SceneWriter w;
  w.Header();
  Square(w, 255, 0, 0, -gap, 0, 0, gap / 2);
  Square(w, 0, 255, 0, 0, 0, 0, gap / 2);
  Square(w, 0, 0, 255, gap, 0, 0, gap / 2);
  return w.str();
}

// The presentation state that the callbacks change.
struct Mode {
  // The order of the fields matters: State() and the expected values in the tests fill them by
  // position. stereoView is the mode asked for and fsStereo what the window really draws, so the
  // two can differ: a single-eye view has StereoView 1 and stereo 0.
  int fullScreen, stereoView, separateView, eye, fsStereo;
  bool operator==(const Mode&) const = default;
};
// Lets a failed EXPECT_EQ on two modes print the fields by name.
std::ostream& operator<<(std::ostream& os, const Mode& m) {
  return os << "FullScreen " << m.fullScreen << ", StereoView " << m.stereoView
            << ", SeparateView " << m.separateView << ", Eye " << m.eye << ", stereo "
            << m.fsStereo;
}

class PresentationTest : public PresentTest {
 protected:
  Mode State() const {
    return {rec->FullScreen, rec->StereoView, rec->SeparateView, rec->Eye,
            rec->fullScreen.stereo};
  }
  // The full-screen windows on screen 0.
  std::vector<Window> FullScreenWindows() {
    // Has the server carry out what was sent on this connection before the window tree is read, so
    // that a window just made or destroyed is not misjudged.
    XSync(display, False);
    return NamedTopLevels(display, 0, "stereo_shell");
  }
  // The log of the monitor commands in the order they ran, one letter and a newline per run. The
  // tests compare it with "" before the first run, so a log not yet written has to read as empty.
  std::string MonitorRuns() { return ReadFile(TestDir() + "/monitor.txt"); }
  std::string MonitorConfig(int oldStyle) {
    // Both commands append to the same file with >>, which keeps the order of stereo and default
    // switches visible.
    std::string log = TestDir() + "/monitor.txt";
    return "stereoOldStyle: " + std::to_string(oldStyle) + "\nsetmonStereo: echo s >> " + log +
           "\nsetmonDefault: echo d >> " + log + "\n";
  }
};

}  // namespace

// Walks one instance through the modes. The steps build on each other: each starts from the state
// the one before it left, and its runs are the whole log so far, so a step put in or moved changes
// the expectations after it.
TEST_F(PresentationTest, TheModeCallbacksAndTheMonitorSwitchOfOldStyleStereo) {
  Open(MonitorConfig(1));
  Load(ThreeSquares(2));
  ASSERT_EQ(rec->WndProp, &rec->Inline);
  XmToggleButtonCallbackStruct set{}, unset{};
  set.set = XmSET;
  unset.set = XmUNSET;
  // The three kinds of call data a callback can get: none as from a plain call, XmUNSET for the
  // radio entry that is left, and XmSET for the one chosen. The last two keep references to the
  // structs above, which must outlive the steps.
  auto plain = [](XtCallbackProc cb) { return [cb](PluginInstance* p) { cb(nullptr, p, nullptr); }; };
  auto left = [&](XtCallbackProc cb) { return [cb, &unset](PluginInstance* p) { cb(nullptr, p, &unset); }; };
  auto chosen = [&](XtCallbackProc cb) { return [cb, &set](PluginInstance* p) { cb(nullptr, p, &set); }; };
  // In the table the log grows just where the stereo field changes: 0 to 1 adds "s", 1 to 0 adds
  // "d". Eye outlasts the modes that do not choose an eye: the left-eye step sets it to 1, and it
  // stays 1 through stereo and mono until the right-eye step makes it 0.
  struct Step {
    const char* what;
    std::function<void(PluginInstance*)> call;
    Mode after;
    const char* runs;     // the monitor switches run so far, "s" stereo and "d" default
    bool newWindow;       // a full-screen window other than the last one shows
  } steps[] = {
      {"full screen mono", plain(FullScreenMonoCB), {1, 0, 0, 0, 0}, "", true},
      {"stereo", plain(FullScreenStereoCB), {1, 1, 0, 0, 1}, "s\n", false},
      {"stereo again does nothing", chosen(FullScreenStereoCB), {1, 1, 0, 0, 1}, "s\n", false},
      {"left eye leaves stereo", plain(FullScreenLeftCB), {1, 1, 1, 1, 0}, "s\nd\n", false},
      {"stereo from one eye", plain(FullScreenStereoCB), {1, 1, 0, 1, 1}, "s\nd\ns\n", false},
      {"a radio entry being left acts not", left(FullScreenMonoCB), {1, 1, 0, 1, 1},
       "s\nd\ns\n", false},
      {"mono while in stereo keeps the window", chosen(FullScreenMonoCB), {1, 0, 0, 1, 0},
       "s\nd\ns\nd\n", false},
      {"right eye", plain(FullScreenRightCB), {1, 1, 1, 0, 0}, "s\nd\ns\nd\n", false},
      {"the end of full screen", [](PluginInstance* p) { FullScreenEnd(p); }, {0, 0, 0, 0, 0},
       "s\nd\ns\nd\n", false},
      {"stereo opens a new window", chosen(FullScreenStereoCB), {1, 1, 0, 0, 1},
       "s\nd\ns\nd\ns\n", true},
      {"embedded mono ends stereo", chosen(InlineMonoCB), {0, 0, 0, 0, 0},
       "s\nd\ns\nd\ns\nd\n", false},
  };
  Window last = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.call(rec);
    Pump();
    EXPECT_EQ(State(), s.after);
    EXPECT_EQ(MonitorRuns(), s.runs);
    std::vector<Window> shown = FullScreenWindows();
    if (!s.after.fullScreen) {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(rec->WndProp, &rec->Inline);
      EXPECT_EQ(rec->fullScreen.shell, nullptr);
      // Leaves last as it is, so the next full-screen step is compared with the window that was
      // closed. That is how "stereo opens a new window" is told from a window that was kept.
      continue;
    }
    ASSERT_EQ(shown.size(), 1u);
    // At the first step last is still 0, so the first window counts as new.
    EXPECT_EQ(shown[0] != last, s.newWindow);
    last = shown[0];
    EXPECT_EQ(rec->WndProp, &rec->fullScreen);
  }
}

// With stereoOldStyle 0 stereo needs a quad-buffered visual, which this server lacks. The mode is
// still entered, with StereoView 1, but the window's stereo field stays 0 and the drawing is mono.
TEST_F(PresentationTest, QuadBufferStereoWithoutAStereoVisualIsMono) {
  Open(MonitorConfig(0));
  Load(ThreeSquares(2));
  // Capturing has to begin before the callback, which is what prints the warning.
  CaptureErrors();
  FullScreenStereoCB(nullptr, rec, nullptr);
  Pump();
  EXPECT_EQ(State(), (Mode{1, 1, 0, 0, 0})) << "the window has no quad buffers";
  EXPECT_EQ(rec->fullScreen.QuadBuffer, 0);
  EXPECT_NE(Errors().find("Quadbuffer Stereo not supported on this platform."), std::string::npos);
  EXPECT_EQ(MonitorRuns(), "") << "the monitor is switched only for old-style stereo";
  // Asking for embedded stereo also leaves full screen, as the check of FullScreen below shows.
  InlineStereoCB(nullptr, rec, nullptr);
  EXPECT_EQ(rec->Inline.stereo, 0) << "the embedded visual has no quad buffers either";
  EXPECT_EQ(rec->FullScreen, 0);
}

TEST_F(PresentationTest, TheFullScreenWindowCoversTheScreenAndShowsTheScene) {
  Open();
  Load(ThreeSquares(2));
  // Waits for the scene before taking the reference picture: an area still blank would count as
  // settled too. The reference must be steady because it is compared pixel for pixel after full
  // screen ends.
  ASSERT_TRUE(WaitFor([&] { return CentreHue(Embedded()) == 'g'; }));
  Picture before = Settled([&] { return Embedded(); });

  FullScreenMonoCB(nullptr, rec, nullptr);
  Pump();
  std::vector<Window> shown = FullScreenWindows();
  ASSERT_EQ(shown.size(), 1u);
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(display, shown[0], &wa));
  EXPECT_EQ(wa.x, 0);
  EXPECT_EQ(wa.y, 0);
  EXPECT_EQ(wa.width, kScreenWidth[0]);
  EXPECT_EQ(wa.height, kScreenHeight[0]);
  EXPECT_EQ(rec->fullScreen.width, kScreenWidth[0]);
  EXPECT_EQ(rec->fullScreen.glxContext, rec->Inline.glxContext) << "the embedded context, shared";
  ASSERT_TRUE(WaitFor([&] { return CentreHue(OnScreen(display, shown[0])) == 'g'; }));
  Picture full = OnScreen(display, shown[0]);
  EXPECT_EQ(Hue(full, 2, 2), 'w');

  FullScreenEnd(rec);
  Pump();
  EXPECT_TRUE(FullScreenWindows().empty());
  EXPECT_TRUE(WaitFor([&] { return Embedded().px == before.px; }))
      << "the embedded picture remains";
}

TEST_F(PresentationTest, AFullScreenWindowThatCannotBeMadeChangesNothing) {
  Open();
  Load(ThreeSquares(2));
  // The chooser is a global hook, so it is put back before the checks; otherwise later windows and
  // tests would find no visual either.
  VisualChooser saved = gVisualChooser;
  gVisualChooser = [](Display*, int, int*) -> XVisualInfo* { return nullptr; };
  // A successful right-eye view sets Eye to 0, as in the mode steps above. Starting from 1 makes
  // it visible if the failed call had changed it.
  rec->Eye = 1;
  FullScreenRightCB(nullptr, rec, nullptr);
  StereoView(rec);
  gVisualChooser = saved;
  Pump();
  EXPECT_EQ(State(), (Mode{0, 0, 0, 1, 0}));
  EXPECT_EQ(rec->WndProp, &rec->Inline);
  EXPECT_EQ(rec->fullScreen.shell, nullptr);
  EXPECT_TRUE(FullScreenWindows().empty());
}

TEST_F(PresentationTest, AFullScreenWindowDestroyedFromOutsideEndsFullScreen) {
  Open(MonitorConfig(1));
  Load(ThreeSquares(2));
  StereoView(rec);
  Pump();
  ASSERT_EQ(rec->FullScreen, 1);
  // The shell goes away without FullScreenEnd, so the plug-in has to notice the destruction
  // itself, drop its pointers to the widget and the context and make the embedded target current
  // again. Old-style stereo is used so that the monitor switch has something to undo.
  XtDestroyWidget(rec->fullScreen.shell);
  Pump();
  EXPECT_EQ(State(), (Mode{0, 0, 0, 0, 0}));
  EXPECT_EQ(rec->WndProp, &rec->Inline);
  EXPECT_EQ(rec->fullScreen.widget, nullptr);
  EXPECT_EQ(rec->fullScreen.glxContext, nullptr);
  EXPECT_EQ(MonitorRuns(), "s\nd\n") << "the monitor is switched back";
  // The embedded target paints again.
  for (float& c : rec->BackgroundColor) c = 0.0f;
  // The background was made black so that an old picture cannot pass: the corner turns black only
  // through a new paint, and the green centre shows that the scene was drawn with it.
  Redraw(rec->WndProp);
  EXPECT_TRUE(WaitFor([&] { return Near(Embedded(), 1, 1, 0, 0, 0, 2); }));
  EXPECT_EQ(CentreHue(Embedded()), 'g');
}

// ---- Graphics pipes ------------------------------------------------------------------------

namespace {

// The configuration of pipes on the private server: the given names, wall k centred at
// x = (k - 1) * 4 in the plane z = 0, the viewer 10 before it.
std::string PipeConfig(const std::vector<std::string>& names) {
  // Three walls are written however many names are given. They adjoin, each 4 wide and 3 high:
  // wall 0 spans x from -6 to -2, wall 1 from -2 to 2, wall 2 from 2 to 6.
  std::string c = "viewDist: 10\nmultiPipe:";
  for (const std::string& n : names) c += " " + n;
  c += "\n";
  for (int k = 0; k < 3; k++) {
    float x = float(k - 1) * 4.0f;
    char line[160];
    // The three corners are lower left, lower right and upper left. For k = 0, x is -4 and the
    // line reads "wall0: -6 -1.5 0 -2 -1.5 0 -6 1.5 0".
    snprintf(line, sizeof line, "wall%d: %g -1.5 0 %g -1.5 0 %g 1.5 0\n", k, x - 2, x + 2, x - 2);
    c += line;
  }
  return c;
}

class PipeTest : public PresentationTest {
 protected:
  // The window of the pipe on `screen` named after its display, once it shows.
  Window PipeWindow(int screen, const std::string& name) {
    // The child opens its window in its own time, hence the wait. The result stays 0 if it never
    // shows, or if several windows share the name, so callers check it before use.
    Window found = 0;
    WaitFor([&] {
      std::vector<Window> w = NamedTopLevels(display, screen, name);
      if (w.size() == 1) found = w[0];
      return found != 0;
    });
    return found;
  }
  // Waits until no window of that name is left on the screen.
  bool PipeWindowGone(int screen, const std::string& name) {
    return WaitFor([&] { return NamedTopLevels(display, screen, name).empty(); });
  }
  // Frames until the pipe's window shows `hue` in its centre (the child's picture reaches the
  // server on the child's own connection).
  bool ShowsHue(Window w, char hue) {
    // A redraw goes out in each round because a child paints on command; one that was still
    // starting during an earlier round gets another chance. The last picture is kept outside the
    // loop for the failure message, and an empty one has no pixel to quote.
    Picture p;
    bool ok = WaitFor([&] {
      Redraw(rec->WndProp);
      Pump();
      p = OnScreen(display, w);
      return CentreHue(p) == hue;
    });
    if (!ok && p.width) ADD_FAILURE() << "centre " << Rgb(p, p.width / 2, p.height / 2);
    return ok;
  }
  std::vector<pid_t> Children() {
    std::vector<pid_t> pids;
    // Slots count from 1, and a pid of 0 marks a free one. The pids come in slot order, which lets
    // two starts be compared as vectors.
    for (int k = 1; k <= QEL_MAX_PIPES; k++)
      if (rec->multiPipe[k].pid > 0) pids.push_back(rec->multiPipe[k].pid);
    return pids;
  }
};

}  // namespace

// An external start gives pipe 0 a child too, so pipe s sits in slot s + 1 and shows wall s. The
// slot's pipe field holds the slot number, not the position of the name in the configuration.
TEST_F(PipeTest, ExternalPipesShowTheirWallsFullScreenOnEachScreen) {
  Open(PipeConfig({PrivateScreen(0), PrivateScreen(1), PrivateScreen(2)}));
  Load(ThreeSquares(4));
  Pump();
  MultiView(rec, 1);
  EXPECT_EQ(rec->pipeSlots, 3);
  EXPECT_EQ(rec->FullScreen, 0) << "external pipes leave the current target as it is";
  ASSERT_EQ(Children().size(), 3u);
  const char expected[3] = {'r', 'g', 'b'};
  for (int s = 0; s < kScreens; s++) {
    SCOPED_TRACE("screen " + std::to_string(s));
    const WNDPROP& slot = rec->multiPipe[s + 1];
    EXPECT_EQ(slot.wall, s);
    EXPECT_EQ(slot.pipe, s + 1);
    Window w = PipeWindow(s, PrivateScreen(s));
    ASSERT_NE(w, 0u);
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(display, w, &wa));
    EXPECT_EQ(wa.x, 0);
    EXPECT_EQ(wa.y, 0);
    EXPECT_EQ(wa.width, kScreenWidth[s]);
    EXPECT_EQ(wa.height, kScreenHeight[s]);
    EXPECT_TRUE(ShowsHue(w, expected[s]));
    Picture p = OnScreen(display, w);
    // Row 2 is close to the wall's upper edge. White there shows that the picture is the scene and
    // not a window filled with the expected colour.
    EXPECT_EQ(Hue(p, p.width / 2, 2), 'w') << "above the square";
  }

  // Copied first, because ending the pipes clears the pids in the slots. The children must be
  // reaped by the time FullScreenEnd returns, whereas their windows go when the server handles the
  // closed connections, so those are waited for.
  std::vector<pid_t> pids = Children();
  FullScreenEnd(rec);
  for (pid_t pid : pids) EXPECT_TRUE(Reaped(pid)) << pid;
  EXPECT_TRUE(Children().empty());
  EXPECT_EQ(rec->pipeSlots, 0);
  for (int s = 0; s < kScreens; s++) EXPECT_TRUE(PipeWindowGone(s, PrivateScreen(s))) << s;
}

// An integral start leaves pipe 0 to the browser's own full-screen window, so three names give two
// children: slot 1 with wall 1 and slot 2 with wall 2. It also turns on full-screen stereo mode.
TEST_F(PipeTest, IntegralPipesAddTheOtherWallsToFullScreenAndEndWithIt) {
  Open(PipeConfig({PrivateScreen(0), PrivateScreen(1), PrivateScreen(2)}));
  Load(ThreeSquares(4));
  MultiView(rec, 0);
  Pump();
  EXPECT_EQ(rec->FullScreen, 1);
  EXPECT_EQ(rec->StereoView, 1);
  EXPECT_EQ(rec->pipeSlots, 2);
  ASSERT_EQ(Children().size(), 2u);
  EXPECT_EQ(rec->multiPipe[1].wall, 1);
  EXPECT_EQ(rec->multiPipe[2].wall, 2);
  EXPECT_EQ(FullScreenWindows().size(), 1u) << "pipe 0 is the browser's own window";
  EXPECT_TRUE(NamedTopLevels(display, 0, PrivateScreen(0)).empty());
  Window w1 = PipeWindow(1, PrivateScreen(1)), w2 = PipeWindow(2, PrivateScreen(2));
  ASSERT_NE(w1, 0u);
  ASSERT_NE(w2, 0u);
  EXPECT_TRUE(ShowsHue(w1, 'g'));
  EXPECT_TRUE(ShowsHue(w2, 'b'));

  // A second start ends the children of the first.
  std::vector<pid_t> first = Children();
  MultiView(rec, 0);
  for (pid_t pid : first) EXPECT_TRUE(Reaped(pid)) << pid;
  std::vector<pid_t> second = Children();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(second, first);

  FullScreenEnd(rec);
  for (pid_t pid : second) EXPECT_TRUE(Reaped(pid)) << "no zombie " << pid;
  EXPECT_TRUE(Children().empty());
  EXPECT_EQ(rec->FullScreen, 0);
  EXPECT_TRUE(FullScreenWindows().empty());
  EXPECT_TRUE(PipeWindowGone(1, PrivateScreen(1)));
  EXPECT_TRUE(PipeWindowGone(2, PrivateScreen(2)));
}

// Full screen is already on when the external pipes start. All three slots must be filled,
// commanded and ended; treating the start as integral would give two and lose the last.
TEST_F(PipeTest, ExternalPipesChosenInFullScreenAreAllEndedWithIt) {
  Open(PipeConfig({PrivateScreen(0), PrivateScreen(1), PrivateScreen(2)}));
  Load(ThreeSquares(4));
  FullScreenMonoCB(nullptr, rec, nullptr);
  Pump();
  MultiViewExternalCB(nullptr, rec, nullptr);
  Pump();
  ASSERT_EQ(Children().size(), 3u) << "every pipe, also the last";
  std::vector<pid_t> pids = Children();
  Window last = PipeWindow(2, PrivateScreen(2));
  ASSERT_NE(last, 0u);
  EXPECT_TRUE(ShowsHue(last, 'b')) << "the last slot is commanded";
  FullScreenEnd(rec);
  for (pid_t pid : pids) EXPECT_TRUE(Reaped(pid)) << pid;
  EXPECT_TRUE(PipeWindowGone(2, PrivateScreen(2)));
}

TEST_F(PipeTest, BadNamesAndAMissingServerGiveTheirMessagesAndFreeTheirSlots) {
  // A display number whose server cannot exist: its port would lie beyond 65535.
  std::string missing = ":60000.0";
  struct stat st;
  // Display 60000 would mean TCP port 6000 + 60000 = 66000. The local socket file is the other way
  // to such a server, so its absence is checked as well.
  ASSERT_NE(stat("/tmp/.X11-unix/X60000", &st), 0);
  // One character at most may stand before the colon. "host:0.0" is refused, and the message
  // quotes the name from its second character on.
  Open(PipeConfig({"host:0.0", PrivateScreen(1), missing}));
  Load(ThreeSquares(4));
  CaptureErrors();
  MultiView(rec, 1);
  Pump();
  // Slot 3 gets a child first, which then fails to open its display; the wait lasts until the slot
  // has been freed again.
  ASSERT_TRUE(WaitFor([&] { return rec->multiPipe[3].pid == 0; })) << Errors();
  std::string err = Errors();
  EXPECT_NE(err.find("Quelmar: error in name of graphic pipe 0: \"ost:0.0\"\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("Quelmar: Can't open display \"" + missing + "\"\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Quelmar: error while initializing graphic pipe \"" + missing + "\"\n"),
            std::string::npos)
      << err;
  EXPECT_LT(err.find("Can't open display"), err.find("error while initializing")) << err;
  // The refused name keeps its place in the numbering: the pipes after it still use slots 2 and 3.
  EXPECT_EQ(rec->multiPipe[1].pid, 0) << "a bad name starts no child";
  EXPECT_GT(rec->multiPipe[2].pid, 0) << "the other pipes still start";
  EXPECT_EQ(rec->multiPipe[3].ipc[1], -1);
  Window w = PipeWindow(1, PrivateScreen(1));
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(ShowsHue(w, 'g'));
}

TEST_F(PipeTest, PipesWithoutNamesStartNothing) {
  Open("dualHead: 1\n");
  // Dual head counts two pipes without giving them names, so the start has two names to refuse and
  // both messages show an empty one.
  ASSERT_EQ(qelGlobal.pipeCount, 2);
  Load(ThreeSquares(4));
  CaptureErrors();
  MultiView(rec, 1);
  Pump();
  std::string err = Errors();
  EXPECT_NE(err.find("Quelmar: error in name of graphic pipe 0: \"\"\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Quelmar: error in name of graphic pipe 1: \"\"\n"), std::string::npos) << err;
  EXPECT_TRUE(Children().empty());
}

// The leading "s" asks for stereo and is not part of the display name, so the window is looked up
// without it.
TEST_F(PipeTest, AStereoPipeWithoutAStereoVisualDrawsMono) {
  Open(PipeConfig({PrivateScreen(0), "s" + PrivateScreen(1)}));
  Load(ThreeSquares(4));
  CaptureErrors();
  MultiView(rec, 1);
  const WNDPROP& stereo = rec->multiPipe[2];
  Window w = PipeWindow(1, PrivateScreen(1));
  ASSERT_NE(w, 0u);
  // Seeing the child's picture first makes sure it has finished its set-up, so the slot's fields
  // below are final.
  EXPECT_TRUE(ShowsHue(w, 'g'));
  EXPECT_EQ(stereo.QuadBuffer, 0);
  EXPECT_EQ(stereo.stereo, 0) << "the child draws into the back buffer of its mono visual";
  EXPECT_NE(Errors().find("Quadbuffer Stereo not supported on this platform."), std::string::npos);
  EXPECT_EQ(rec->multiPipe[1].stereo, 0);
}

TEST_F(PipeTest, WithOnePipeMultiViewOnlyRedraws) {
  Open(PipeConfig({PrivateScreen(1)}));
  Load(ThreeSquares(4));
  MultiView(rec, 0);
  MultiView(rec, 1);
  // Checked before Pump, which may run the timer.
  EXPECT_NE(rec->DelayedRedrawTimer, XtIntervalId(0));
  Pump();
  EXPECT_TRUE(Children().empty());
  EXPECT_EQ(rec->FullScreen, 0);
  EXPECT_EQ(rec->pipeSlots, 0);
}

TEST_F(PipeTest, AChildStartedAfterTheSceneShowsItThroughItsOwnDisplayList) {
  Open(PipeConfig({PrivateScreen(0), PrivateScreen(1)}) + "useDisplayList: 1\n");
  ASSERT_EQ(rec->DisplayList, 1);
  Load(ThreeSquares(4));
  // The browser's list must exist before the child starts. A display list belongs to its GL
  // context, so the child cannot call that one and has to compile its own.
  ASSERT_TRUE(WaitFor([&] { return rec->DisplayListValid == 1; }));
  MultiView(rec, 1);
  Window w = PipeWindow(1, PrivateScreen(1));
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(ShowsHue(w, 'g'));
  // The child sets this flag and the browser reads it, which works because the slots lie in memory
  // both processes share. The changed translation below reaches the running child the same way.
  EXPECT_EQ(rec->multiPipe[2].DisplayListValid, 1) << "compiled in the child's own context";
  // The list holds the scene: a changed camera pose still shows through it.
  rec->Translation.Object[0].x = 0.4f;
  EXPECT_TRUE(ShowsHue(w, 'r'));
}

// Plays the child inside the test process: slot 3 is marked as forked, but no process is started,
// so the instance's camera can be set against the child's before each paint.
TEST_F(PipeTest, AChildDrawsWithItsOwnCameraWhateverTheInstanceHoldsMeanwhile) {
  Open();
  // Two scene cameras, one before a red square and one before a blue one.
  qelwrite::SceneWriter doc;
  doc.Header();
  for (float x : {-4.0f, 4.0f}) {
    doc.CameraName(x < 0 ? "red" : "blue");
    qelwrite::Camera c;
    // Cameras are numbered from 1 in the order written: camera 1 stands before the red square at x
    // = -4, camera 2 before the blue one at x = 4.
    c.position = {x, 0.0f, 10.0f};
    doc.Camera(c);
  }
  Square(doc, 255, 0, 0, -4, 0, 0, 2);
  Square(doc, 0, 0, 255, 4, 0, 0, 2);
  Load(doc.str());
  ASSERT_TRUE(WaitFor([&] { return rec->transferedAndExposed && CentreHue(Embedded()) == 'r'; }))
      << "camera 1 at first";
  ASSERT_EQ(rec->Camera, 1);

  // A child's target in slot 3, drawing into a window of its own on this display.
  WNDPROP& child = rec->multiPipe[3];
  child = WNDPROP{};
  child.This = rec;
  child.forked = 1;
  child.pipe = 3;
  child.display = display;
  child.width = 80;
  child.height = 60;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // The slot holds just the child's end of the channel; the test keeps sv[1] and reads the answers
  // there as the browser would.
  child.ipc[0] = sv[0];
  child.ipc[1] = -1;
  int attribs[20];
  XVisualInfo* vi = GetoglVisualInfo(&child, attribs);
  ASSERT_NE(vi, nullptr);
  XSetWindowAttributes a{};
  a.colormap = XCreateColormap(display, RootWindow(display, vi->screen), vi->visual, AllocNone);
  child.window = XCreateWindow(display, RootWindow(display, vi->screen), 0, 0, 80, 60, 0,
                               vi->depth, InputOutput, vi->visual, CWColormap, &a);
  XMapRaised(display, child.window);
  XSync(display, False);
  ASSERT_TRUE(CreateTargetContext(&child, vi));
  XFree(vi);
  glPushMatrix();  // the view set-up pops one
  // Releases the context, so Paint has to make the child's context current itself.
  glXMakeCurrent(display, None, nullptr);

  struct Case {
    int childCamera, instanceCamera;
    // The expected hue follows the child's camera in each case; in the first two the instance's
    // camera would give the other colour.
    char hue;
  } cases[] = {{2, 1, 'b'}, {1, 2, 'r'}, {2, 2, 'b'}};
  for (const Case& c : cases) {
    SCOPED_TRACE("child camera " + std::to_string(c.childCamera));
    child.Camera = c.childCamera;
    rec->Camera = c.instanceCamera;
    Paint(&child);
    char answer = 0;
    // Paint answers with one byte when the frame is done. The read waits for that byte, so it has
    // to come after Paint.
    EXPECT_EQ(read(sv[1], &answer, 1), 1);
    EXPECT_EQ(answer, PIPE_DONE);
    EXPECT_EQ(rec->Camera, c.instanceCamera) << "the child leaves the instance's camera alone";
    EXPECT_EQ(child.Camera, c.childCamera);
    EXPECT_TRUE(WaitFor([&] { return CentreHue(OnScreen(display, child.window)) == c.hue; }));
  }
  // The child's drawing state is given up while its window and channel still exist. The slot is
  // blanked last, so that nothing run afterwards finds the destroyed window or the closed
  // descriptors in it.
  ExitPaint(&child);
  XDestroyWindow(display, child.window);
  close(sv[0]);
  close(sv[1]);
  child = WNDPROP{};
}
