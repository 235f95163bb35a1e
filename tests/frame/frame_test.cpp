// The frame loop on the private X server with Mesa: real drawing widgets and contexts made
// through NPP_SetWindow, documents placed as the stream intake leaves them, pictures read
// back with XGetImage, real graphics-pipe children forked on real socket pairs.
#include "frametest.h"

#include <errno.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <GL/glx.h>

#include "pictures.h"
#include "npdraw.h"
#include "npqel.h"
#include "qelwrite.h"
#include "symqel.h"
#include "testutil.h"
#include "timeouts.h"
#include "tools.h"

namespace {

// A scene of a Header and `cubes` further records. The cubes have neither height nor depth:
// they cover no pixel, so the picture is the background.
std::string Scene(int cubes = 40) {
  qelwrite::SceneWriter w;
  w.Header();
  for (int i = 0; i < cubes; i++) w.Cube(1.0f + i, 0.0f, 0.0f);
  return w.str();
}

// A scene of a Header and `count` coloured triangles in rows across the view, one record
// each, so a transfer delivers them one by one.
std::string Triangles(int count) {
  qelwrite::SceneWriter w;
  w.Header();
  for (int i = 0; i < count; i++) {
    float x = float(i % 8) - 4.0f, y = float(i / 8) - 4.0f;
    qelwrite::Words t;
    t.c({uint8_t(30 * (i % 8)), uint8_t(30 * (i / 8)), 200, 255}).n(0, 0, 1);
    t.v(x, y, 0).v(x + 0.9f, y, 0).v(x, y + 0.9f, 0);
    w.FaceSet(2, 0x0A, t);
  }
  return w.str();
}

int Count(const std::vector<int>& v, int x) { return int(std::count(v.begin(), v.end(), x)); }

long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

TEST_F(FrameTest, BackgroundOfAScene) {
  SetWindow(120, 90);
  Deliver(Scene());
  struct Case {
    const char* what;
    float colour[3];
    int shading, intensity;
    int antiAliasing, samples;
    int r, g, b;
  } cases[] = {
      {"orange", {1.0f, 0.5f, 0.0f}, 0, 50, 0, 0, 255, 128, 0},
      {"dark blue", {0.0f, 0.0f, 0.6f}, 0, 50, 0, 0, 0, 0, 153},
      {"shading on: grey by intensity", {1.0f, 0.5f, 0.0f}, 1, 25, 0, 0, 64, 64, 64},
      {"shading on, other intensity", {0.0f, 0.0f, 0.6f}, 1, 80, 0, 0, 204, 204, 204},
      {"accumulated passes return the colour", {0.2f, 0.4f, 0.6f}, 0, 50, 2, 4, 51, 102, 153},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memcpy(rec->BackgroundColor, c.colour, sizeof c.colour);
    rec->Background = c.shading;
    rec->BackgroundIntensity = c.intensity;
    rec->AntiAliasing = c.antiAliasing;
    rec->AntiAliasingSamples = c.samples;
    // Twice: the first complete paint, then an exposed frame (which accumulates).
    for (int frame = 0; frame < 2; frame++) {
      int mark = Mark();
      PaintInline();
      // The first complete paint draws into the front buffer (progressiveForeground is on
      // by default); later frames are swapped.
      EXPECT_EQ(Count(Props(MD_PAINT_SWAPPED, mark), 0), frame == 0 && first ? 0 : 1);
      ExpectUniform(Shown(), c.r, c.g, c.b, 1);
    }
    EXPECT_EQ(rec->transferedAndExposed, 1);
    EXPECT_EQ(glXGetCurrentContext(), nullptr) << "the frame releases its context";
    first = false;
  }
  EXPECT_EQ(rec->Inline.AccSampleCount, 4);
  EXPECT_EQ(rec->Inline.AccSampleNumber, 3);
}

TEST_F(FrameTest, EarlyExitsDrawNothing) {
  SetWindow(100, 80);
  qelwrite::SceneWriter noHeader;
  noHeader.Cube(1, 1, 1);
  noHeader.Header();
  noHeader.Cube(2, 2, 2);
  Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display, gone);

  struct Case {
    const char* what;
    std::string doc;
    bool complete;
    std::function<void(WNDPROP&)> target;
    int code;
    bool clearsExpose;
  } cases[] = {
      // While the transfer goes on; an arrived document shows the background (unusable_test).
      {"no document", "", false, nullptr, -6, true},
      {"a document of one byte", std::string(1, '\0'), false, nullptr, -6, true},
      {"no Header first", noHeader.str(), false, nullptr, -7, true},
      {"no display", Scene(), true, [](WNDPROP& t) { t.display = nullptr; }, -1, false},
      {"no window", Scene(), true, [](WNDPROP& t) { t.window = 0; }, -2, false},
      {"no context", Scene(), true, [](WNDPROP& t) { t.glxContext = nullptr; }, -3, false},
      {"a destroyed window", Scene(), true, [gone](WNDPROP& t) { t.window = gone; }, -4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    if (!c.doc.empty()) Deliver(c.doc, -1, c.complete);
    WNDPROP target = rec->Inline;
    if (c.target) c.target(target);
    rec->exposeInProgress = 1;
    int mark = Mark();
    Paint(&target);
    EXPECT_EQ(Props(MD_REDRAW, mark), std::vector<int>{c.code});
    EXPECT_EQ(Count(Events(mark), MD_PAINT_START), 0);
    EXPECT_EQ(rec->exposeInProgress, c.clearsExpose ? 0 : 1);
    EXPECT_EQ(rec->transferedAndExposed, 0);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
  }
}

TEST_F(FrameTest, ChunkedTransferPaintsEveryChunkAndEndsWithTheWholePicture) {
  SetWindow(120, 90);
  rec->BackgroundColor[0] = 0.0f, rec->BackgroundColor[1] = 0.5f, rec->BackgroundColor[2] = 0.25f;
  std::string doc = Triangles(64);
  int mark = Mark();
  int chunks = 0;
  for (size_t at = 100; at < doc.size(); at += 100, chunks++) {
    Deliver(doc, long(at), false);
    PaintInline();
  }
  EXPECT_GT(chunks, 5);
  EXPECT_EQ(rec->nPaints, chunks);
  std::vector<int> events = Events(mark);
  EXPECT_EQ(Count(events, MD_PAINT_END), chunks) << "every chunk is painted";
  // Only the first paint starts a picture; the others add the records that arrived.
  EXPECT_EQ(Count(events, MD_PAINT_INIT), 1);
  EXPECT_EQ(Count(events, MD_PAINT_START), 1);
  EXPECT_EQ(Count(events, MD_PAINT_SWAPPED), 0) << "nothing is shown during the transfer";
  EXPECT_EQ(rec->transferedAndExposed, 0);

  // The end of the transfer completes the picture in the front buffer (progressiveForeground
  // is on by default).
  Deliver(doc);
  PaintInline();
  EXPECT_EQ(rec->transferedAndExposed, 1);
  EXPECT_EQ(rec->nPaints, chunks);
  EXPECT_EQ(Count(Events(mark), MD_PAINT_SWAPPED), 0);
  Picture chunked = Shown();
  int background = CountNear(chunked, 0, 128, 64, 1);
  EXPECT_GT(background, chunked.width * chunked.height / 4);
  EXPECT_LT(background, chunked.width * chunked.height * 9 / 10) << "the triangles show";

  // The whole document drawn in one frame gives the same picture.
  mark = Mark();
  Redraw(&rec->Inline);
  PaintInline();
  EXPECT_EQ(Count(Events(mark), MD_PAINT_SWAPPED), 1);
  EXPECT_TRUE(Shown().px == chunked.px);
}

TEST_F(FrameTest, ProgressiveForegroundShowsTheTransferBeforeItEnds) {
  const int configured = qelGlobal.progressiveForeground;
  for (int foreground : {0, 1}) {
    SCOPED_TRACE(foreground ? "front buffer" : "back buffer");
    qelGlobal.progressiveForeground = foreground;
    SetWindow(100, 80);
    rec->BackgroundColor[0] = 1.0f, rec->BackgroundColor[1] = 0.0f, rec->BackgroundColor[2] = 1.0f;
    std::string doc = Scene();
    Deliver(doc, long(doc.size() / 2), false);
    PaintInline();
    Picture during = Shown();
    EXPECT_EQ(Near(during, 50, 40, 255, 0, 255, 1), foreground == 1) << Rgb(during, 50, 40);
    Deliver(doc);
    PaintInline();
    ExpectUniform(Shown(), 255, 0, 255, 1);
    NPP_SetWindow(&npp, nullptr);
    Pump();
    Forget();
  }
  qelGlobal.progressiveForeground = configured;
}

TEST_F(FrameTest, SwapRules) {
  struct Case {
    const char* what;
    int doubleBuffer, dualHead, wall;
    int swaps;
  } cases[] = {
      {"double-buffered", 1, 0, 0, 1},
      {"single-buffered", 0, 0, 0, 0},
      {"dual head, wall 0", 1, 1, 0, 0},
      {"dual head, wall 1", 1, 1, 1, 1},
  };
  SetWindow(80, 60);
  Deliver(Scene());
  PaintInline();  // the first complete paint; the frames below are exposed ones
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec->DoubleBuffer = c.doubleBuffer;
    rec->DualHead = c.dualHead;
    rec->Inline.wall = c.wall;
    int mark = Mark();
    PaintInline();
    EXPECT_EQ(Count(Events(mark), MD_PAINT_SWAPPED), c.swaps);
    EXPECT_EQ(Count(Events(mark), MD_PAINT_END), 1);
  }
}

TEST_F(FrameTest, DisplayListModes) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE("DisplayList " + std::to_string(mode));
    SetWindow(80, 60);
    rec->DisplayList = mode;
    rec->Camera = 0;
    Deliver(Scene());
    int mark = Mark();
    PaintInline();
    EXPECT_EQ(rec->DisplayListValid, 1);
    EXPECT_EQ(rec->transferedAndExposed, 1);
    std::vector<int> starts = Props(MD_PAINT_START, mark);
    if (mode == 1) {
      // The frame walks the scene (into the front buffer, progressiveForeground being on);
      // then list 1 is compiled (start 2) for later frames.
      EXPECT_EQ(starts, (std::vector<int>{0, 2}));
      EXPECT_EQ(Count(Events(mark), MD_PAINT_SWAPPED), 0);
    } else {
      // The frame shows nothing of its own; list 1 is compiled (3), then shown and swapped.
      EXPECT_EQ(starts, (std::vector<int>{0, 3, 0}));
      EXPECT_EQ(Count(Events(mark), MD_PAINT_SWAPPED), 1);
    }
    ASSERT_TRUE(glXMakeCurrent(display, rec->Inline.window, rec->Inline.glxContext));
    EXPECT_TRUE(glIsList(1));
    glXMakeCurrent(display, None, nullptr);

    // Later frames call the list instead of walking.
    mark = Mark();
    PaintInline();
    EXPECT_EQ(Props(MD_POLYGON_RESET, mark), std::vector<int>{}) << "no walk";
    EXPECT_EQ(Count(Events(mark), MD_PAINT_SWAPPED), 1);

    // The context goes with the widget, and the list with it.
    NPP_SetWindow(&npp, nullptr);
    Pump();
    EXPECT_EQ(rec->DisplayListValid, 0);
    EXPECT_EQ(rec->Inline.glxContext, nullptr);
    Forget();
  }
}

TEST_F(FrameTest, QuadBufferedWindowAsksForASecondFrame) {
  for (int stereo : {0, 1}) {
    SCOPED_TRACE(stereo ? "quad-buffered" : "mono");
    SetWindow(80, 60);
    Forget();
    Deliver(Scene());
    rec->Inline.stereo = stereo;
    ASSERT_EQ(rec->DelayedRedrawTimer, 0u);
    int mark = Mark();
    PaintInline();
    EXPECT_EQ(rec->DelayedRedrawTimer != 0, stereo == 1);
    // Both eyes are drawn into a stereo window.
    EXPECT_EQ(Props(MD_PAINT_END, mark).size(), stereo ? 2u : 1u);
    // An exposed frame asks for nothing more.
    if (rec->DelayedRedrawTimer) XtRemoveTimeOut(rec->DelayedRedrawTimer);
    rec->DelayedRedrawTimer = 0;
    PaintInline();
    EXPECT_EQ(rec->DelayedRedrawTimer, 0u);
    rec->Inline.stereo = 0;
  }
}

TEST_F(FrameTest, SpinArmsOneTimerPerPaint) {
  SetWindow(80, 60);
  Deliver(Scene());
  PaintInline();
  rec->Object = 0;
  RotationRecord& r = rec->Rotation.Object[0];
  trackball(r.quat.last, 0.0f, 0.0f, 0.1f, 0.0f);
  rec->AnimateObject = 1;
  PaintInline();
  XtIntervalId id = rec->AnimateObjectTimer;
  ASSERT_NE(id, 0u);
  EXPECT_EQ(ArmedInterval(id), 1) << "a spin steps as soon as the event loop is free";
  PaintInline();  // a second frame before the step ran arms nothing more
  EXPECT_EQ(rec->AnimateObjectTimer, id);

  // With the one pending step removed (as instance destruction does), no step runs: no
  // second timeout escaped.
  float before[4];
  memcpy(before, r.quat.current, sizeof before);
  XtRemoveTimeOut(id);
  rec->AnimateObjectTimer = 0;
  rec->AnimateObject = 0;
  RunFor(50);
  EXPECT_EQ(memcmp(before, r.quat.current, sizeof before), 0);

  // A running spin steps once per painted frame.
  rec->AnimateObject = 1;
  PaintInline();
  int mark = Mark();
  EXPECT_TRUE(RunUntil([&] { return Count(Events(mark), MD_PAINT_END) > 4; }));
  int steps = Count(Events(mark), MD_UPDATE), frames = Count(Events(mark), MD_PAINT_END);
  EXPECT_GT(frames, 2);
  EXPECT_LE(abs(steps - frames), 1) << steps << " redraws, " << frames << " frames";
  EXPECT_NE(memcmp(before, r.quat.current, sizeof before), 0);
  rec->AnimateObject = 0;
  RunFor(20);
}

TEST_F(FrameTest, SnapshotNameAndCameraReplay) {
  SetWindow(80, 60);
  Deliver(Scene());
  struct Case {
    const char* what;
    int playCameras, loopCameras, playSequence, camera, maxCamera;
    bool nameKept, stillPlaying;
  } cases[] = {
      {"one snapshot", 0, 0, 0, 0, 0, false, false},
      {"camera replay at its last camera", 1, 0, 0, 2, 2, true, false},
      {"camera replay before its last camera", 1, 0, 0, 1, 2, true, true},
      {"looping camera replay", 1, 1, 0, 2, 2, true, true},
      {"sequence replay", 0, 0, 1, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapStrFree(rec->SaveAsFile);
    rec->SaveAsFile = MapStrdup("shot%d.tif");
    rec->PlayCameras = c.playCameras;
    rec->LoopCameras = c.loopCameras;
    rec->PlaySequence = c.playSequence;
    rec->Camera = c.camera;
    rec->MaxCamera = c.maxCamera;
    PaintInline();
    EXPECT_EQ(rec->SaveAsFile != nullptr, c.nameKept);
    EXPECT_EQ(rec->PlayCameras != 0, c.stillPlaying);
  }
  rec->PlaySequence = rec->PlayCameras = 0;
  rec->MaxCamera = 0;
}

TEST_F(FrameTest, ExitPaintReleasesOnlyThisPipesObjects) {
  SetWindow(80, 60);
  rec->textureMaps = static_cast<TextureMap*>(MapAlloc(sizeof(TextureMap) * QEL_TEXTURE_SLOTS, 0));
  ASSERT_NE(rec->textureMaps, nullptr);
  rec->textureAllocated = QEL_TEXTURE_SLOTS;
  rec->textureCount = 3;
  ASSERT_TRUE(glXMakeCurrent(display, rec->Inline.window, rec->Inline.glxContext));
  GLuint names[3];
  glGenTextures(3, names);
  for (int i = 0; i < 3; i++) {
    glBindTexture(GL_TEXTURE_2D, names[i]);
    rec->textureMaps[i].dl[0] = names[i];
    rec->textureMaps[i].loaded[0] = 1;
    rec->textureMaps[i].dl[5] = 70 + i;  // another pipe's objects, in its own context
    rec->textureMaps[i].loaded[5] = 1;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glXMakeCurrent(display, None, nullptr);
  rec->Sphere.DL.LQ = 2;
  rec->Sphere.DL.HQ = 3;

  ExitPaint(&rec->Inline);
  EXPECT_EQ(rec->Inline.glxContext, nullptr);
  EXPECT_EQ(rec->textureCount, 3) << "the table is shared by every target";
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(rec->textureMaps[i].dl[0], 0u);
    EXPECT_EQ(rec->textureMaps[i].loaded[0], 0);
    EXPECT_EQ(rec->textureMaps[i].dl[5], unsigned(70 + i));
    EXPECT_EQ(rec->textureMaps[i].loaded[5], 1);
  }
  EXPECT_EQ(rec->Sphere.DL.LQ, 2) << "list numbers are the same in every context";
  EXPECT_EQ(rec->Sphere.DL.HQ, 3);
  // Without a context nothing is released.
  rec->textureMaps[0].dl[0] = 9;
  ExitPaint(&rec->Inline);
  EXPECT_EQ(rec->textureMaps[0].dl[0], 9u);
  rec->textureMaps[0].dl[0] = 0;
}

// ---- Image documents ---------------------------------------------------------------------

namespace {

class ImageFrameTest : public FrameTest {
 protected:
  const char* DocumentType() const override { return "image/x-rgb"; }
};

}  // namespace

TEST_F(ImageFrameTest, FilesMadeByImageMagickShowTheirPixels) {
  const std::string src = TestDir() + "/source.png";
  MakeWith({"/usr/bin/convert", "-size", "80x60", "xc:", "-sparse-color", "bilinear",
            "0,0 red 79,0 lime 0,59 blue 79,59 white", src});
  const std::vector<std::string> grey = {"-colorspace", "Gray"};
  struct Case {
    const char* file;
    std::vector<std::string> options;
    ImageReader reader;
    int components, tolerance;
  } cases[] = {
      {"sgi:colour.rgb", {}, getMappedSGIRGB, 3, 0},
      {"sgi:grey.rgb", {"-colorspace", "Gray", "-type", "Grayscale"}, getMappedSGIRGB, 1, 0},
      {"tiff:colour.tif", {}, getMappedTIFF, 3, 0},
      {"tiff:grey.tif", grey, getMappedTIFF, 3, 0},  // the TIFF reader gives RGB
      {"jpg:colour.jpg", {}, getMappedJPEG, 3, 2},
      {"jpg:grey.jpg", grey, getMappedJPEG, 1, 2},
  };
  SetWindow(160, 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = TestDir() + "/" + (strchr(c.file, ':') + 1);
    std::vector<std::string> args = {"/usr/bin/convert", src};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-depth", "8", std::string(c.file, strchr(c.file, ':')) + ":" + path});
    MakeWith(args);
    std::string file = ReadFile(path);
    Decoded d;
    Decode(d, c.reader, file);
    ASSERT_NE(d.p, nullptr);
    ASSERT_EQ(d.components, c.components);
    Forget();
    DeliverImage(d.p, d.width, d.height, d.components, file);
    PaintInline();

    Picture ref = ReferenceDecode(path);
    Picture shot = Shown();
    ExpectShowsImage(shot, 40, 30, ReferenceDecode(path), c.tolerance);  // centred
    // Nothing of the image lies outside its place.
    int r = shot.at(0, 0, 0), g = shot.at(0, 0, 1), b = shot.at(0, 0, 2);
    EXPECT_TRUE(Near(shot, 159, 119, r, g, b, 0));
    EXPECT_TRUE(Near(shot, 39, 60, r, g, b, 0));
    EXPECT_TRUE(Near(shot, 120, 60, r, g, b, 0));
  }
}

TEST_F(ImageFrameTest, ZoomedImageLeftOfAndBelowTheWindowSkipsWholeLines) {
  // Each pixel's colour tells its column (red) and its row from the bottom (blue).
  const int w = 81, h = 80;
  std::vector<unsigned char> px(size_t(w) * h * 3);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      unsigned char* p = &px[(size_t(j) * w + i) * 3];
      p[0] = uint8_t(3 * i), p[1] = 100, p[2] = uint8_t(3 * j);
    }
  SetWindow(160, 120);
  rec->BackgroundColor[0] = 0, rec->BackgroundColor[2] = 0;
  rec->Scale.Object[0].value = 2.0f;
  // x = (160 - 81 x 2) / 2 - 0.0625 x 160 = -11: trunc(11 / 2 - 0.5) = 5 columns skipped;
  // y = (120 - 80 x 2) / 2 = -20: trunc(20 / 2 - 0.5) = 9 rows skipped.
  rec->Translation.Object[0].x = -0.0625f;
  rec->Translation.Object[0].y = 0.0f;
  DeliverImage(px.data(), w, h, 3, std::string("\x01\xda\x01\x01", 4));
  PaintInline();
  Picture s = Shown();
  struct Point {
    int x, yFromBottom, column, row;
  } points[] = {
      {0, 0, 5, 9}, {1, 1, 5, 9}, {2, 0, 6, 9}, {3, 2, 6, 10}, {10, 11, 10, 14}, {151, 119, 80, 68},
  };
  for (const Point& p : points) {
    SCOPED_TRACE("window " + std::to_string(p.x) + "," + std::to_string(p.yFromBottom));
    EXPECT_TRUE(Near(s, p.x, 119 - p.yFromBottom, 3 * p.column, 100, 3 * p.row, 0))
        << Rgb(s, p.x, 119 - p.yFromBottom);
  }
  // The last column (80) ends at 0 + (81 - 5) x 2 = 152.
  EXPECT_TRUE(Near(s, 151, 60, 240, 100, s.at(151, 60, 2), 0)) << Rgb(s, 151, 60);
  EXPECT_FALSE(Near(s, 152, 60, 240, 100, s.at(152, 60, 2), 0)) << Rgb(s, 152, 60);
}

// ---- Graphics-pipe children --------------------------------------------------------------

namespace {

// A child that plays a graphics pipe's command loop: it answers `answers` paint commands
// (then stays silent), or ends at once when `answers` is negative; its exit status is the
// number of paint commands it read.
pid_t StartPipeChild(WNDPROP& slot, int answers) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[1]);
    if (answers < 0) _exit(0);
    int painted = 0;
    char c;
    while (read(sv[0], &c, 1) == 1 && c != PIPE_QUIT) {
      if (c != PIPE_PAINT) continue;
      painted++;
      if (painted <= answers) {
        char done = PIPE_DONE;
        if (write(sv[0], &done, 1) != 1) break;
      }
    }
    _exit(painted);
  }
  close(sv[0]);
  slot.pid = pid;
  slot.ipc[0] = -1;
  slot.ipc[1] = sv[1];
  slot.forked = 1;
  return pid;
}

bool Reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

}  // namespace

TEST_F(FrameTest, PipeChildrenAreCommandedAndWaitedForWithABound) {
  SetWindow(80, 60);
  Deliver(Scene());
  WNDPROP& answering = rec->multiPipe[1];
  WNDPROP& ending = rec->multiPipe[2];
  WNDPROP& silent = rec->multiPipe[4];
  pid_t a = StartPipeChild(answering, 100), e = StartPipeChild(ending, -1),
        s = StartPipeChild(silent, 1);
  rec->pipeSlots = 4;  // as a start of four pipes leaves it
  ASSERT_GT(a, 0);
  ASSERT_GT(e, 0);
  ASSERT_GT(s, 0);

  long t0 = NowMs();
  PaintInline();
  EXPECT_LT(NowMs() - t0, 3000);
  EXPECT_EQ(answering.pid, a);
  EXPECT_EQ(silent.pid, s);
  EXPECT_EQ(ending.pid, 0) << "the end of its channel frees the slot";
  EXPECT_TRUE(Reaped(e));

  // The silent child has answered its one command; the next frame waits for it only so long.
  t0 = NowMs();
  PaintInline();
  long waited = NowMs() - t0;
  EXPECT_GE(waited, 4500);
  EXPECT_LT(waited, 9000);
  EXPECT_EQ(silent.pid, 0);
  EXPECT_EQ(silent.ipc[1], -1);
  EXPECT_TRUE(Reaped(s));
  EXPECT_EQ(answering.pid, a);

  // Every frame commands the live child once.
  PaintInline();
  char quit = PIPE_QUIT;
  ASSERT_EQ(write(answering.ipc[1], &quit, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(a, &status, 0), a);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  close(answering.ipc[1]);
  answering.pid = 0;
}

namespace {

// The window and context a graphics-pipe child paints into.
struct PipeWindow {
  Display* display;
  Window window = 0;
  GLXContext context = nullptr;
  PipeWindow(Display* d, int width, int height) : display(d) {
    int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* vi = glXChooseVisual(d, DefaultScreen(d), attrs);
    if (!vi) return;
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(d, RootWindow(d, vi->screen), vi->visual, AllocNone);
    window = XCreateWindow(d, RootWindow(d, vi->screen), 0, 0, unsigned(width),
                           unsigned(height), 0, vi->depth, InputOutput, vi->visual, CWColormap,
                           &swa);
    KeepContents(d, window);
    XMapWindow(d, window);
    XSync(d, False);
    context = glXCreateContext(d, vi, nullptr, True);
    XFree(vi);
  }
  ~PipeWindow() {
    if (context) glXDestroyContext(display, context);
    if (window) XDestroyWindow(display, window);
  }
};

// Bytes waiting on a socket right now.
std::string Pending(int fd) {
  std::string got;
  char c;
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 100) == 1 && read(fd, &c, 1) == 1) got += c;
  return got;
}

}  // namespace

TEST_F(FrameTest, APipeChildAnswersEveryCommandOnceAndLeavesTheInstanceAlone) {
  Deliver(Scene());
  rec->DisplayList = 1;
  PipeWindow pw(display, 64, 48);
  ASSERT_NE(pw.context, nullptr);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  WNDPROP& child = rec->multiPipe[3];
  child.This = rec;
  child.forked = 1;
  child.pipe = 3;
  child.ipc[0] = sv[0];
  child.ipc[1] = -1;
  child.width = 64;
  child.height = 48;
  const std::string done(1, PIPE_DONE);

  // An early exit still answers.
  rec->exposeInProgress = 1;
  Paint(&child);
  EXPECT_EQ(Pending(sv[1]), done);
  EXPECT_EQ(rec->exposeInProgress, 1);

  // A whole frame: painted into the child's window, answered once; list 1 compiled into the
  // child's own context; the browser process's flags untouched.
  child.display = display;
  child.window = pw.window;
  child.glxContext = pw.context;
  rec->BackgroundColor[0] = 0.0f, rec->BackgroundColor[1] = 0.0f, rec->BackgroundColor[2] = 1.0f;
  rec->nPaints = 0;
  int mark = Mark();
  Paint(&child);
  EXPECT_EQ(Pending(sv[1]), done);
  EXPECT_EQ(Count(Events(mark), MD_PAINT_SWAPPED), 0) << "drawn into the front buffer";
  EXPECT_EQ(child.DisplayListValid, 1);
  EXPECT_EQ(rec->DisplayListValid, 0);
  EXPECT_EQ(rec->transferedAndExposed, 0);
  EXPECT_EQ(rec->exposeInProgress, 1);
  EXPECT_EQ(glXGetCurrentContext(), nullptr);
  ExpectUniform(Capture(display, pw.window), 0, 0, 255, 1);

  // Once the browser process has shown the document, the child's frames call its list.
  rec->transferedAndExposed = 1;
  rec->BackgroundColor[0] = 1.0f;
  mark = Mark();
  Paint(&child);
  EXPECT_EQ(Pending(sv[1]), done);
  EXPECT_EQ(Count(Events(mark), MD_PAINT_SWAPPED), 1);
  EXPECT_EQ(Count(Events(mark), MD_POLYGON_RESET), 0) << "no walk";
  ExpectUniform(Capture(display, pw.window), 255, 0, 255, 1);
  rec->transferedAndExposed = 0;

  // During a transfer that is not drawn progressively a child paints nothing, and answers.
  rec->Progressive = 0;
  rec->transferInProgress = 1;
  mark = Mark();
  Paint(&child);
  EXPECT_EQ(Pending(sv[1]), done);
  EXPECT_EQ(Props(MD_REDRAW, mark), std::vector<int>{-5});
  EXPECT_EQ(rec->nPaints, 0);

  ExitPaint(&child);
  EXPECT_EQ(child.DisplayListValid, 0);
  EXPECT_EQ(child.glxContext, nullptr);
  pw.context = nullptr;
  close(sv[0]);
  close(sv[1]);
  child = WNDPROP{};
}
