// The first picture end to end: nphost with the plug-in on documents made by the scene
// writer and by ImageMagick, the document area saved with --snapshot and compared with what
// it must show.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "../host/hosttest.h"
#include "pictures.h"
#include "qelwrite.h"
#include "testutil.h"

namespace {

// A scene document of a Header and `cubes` more records, in the test directory. The cubes
// have neither height nor depth: they cover no pixel, so the picture is the background.
std::string WriteScene(const std::string& name, int cubes = 40) {
  qelwrite::SceneWriter w;
  w.Header();
  for (int i = 0; i < cubes; i++) w.Cube(1.0f + i, 0.0f, 0.0f);
  std::string path = TestDir() + "/" + name;
  EXPECT_TRUE(w.Save(path));
  return path;
}

// Shows a document in nphost with the plug-in; the snapshot of the document area as
// ImageMagick reads it.
Picture Show(const std::string& document, const std::vector<std::string>& options,
         const std::string& shot = "shot.png", RunResult* run = nullptr) {
  std::vector<std::string> args = {"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--geometry",
                                   "160x120",  "--snapshot", shot,       "--settle",
                                   "400",      "--exit-after", "30000"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(document);
  RunResult r = RunNphost(args);
  if (run) *run = r;
  EXPECT_EQ(r.status, 0) << r.err;
  if (!FileExists(TestDir() + "/" + shot)) {
    ADD_FAILURE() << "no snapshot: " << r.err;
    return Picture();
  }
  return ReferenceDecode(TestDir() + "/" + shot);
}

}  // namespace

TEST(FirstPicture, BackgroundColourOfASceneDocument) {
  std::string doc = WriteScene("scene.qel");
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::string> options;
    int r, g, b;
  } cases[] = {
      {"orange by the page", "", {"--param", "BGCOLOR=#ff8000"}, 255, 128, 0},
      {"three numbers by the page", "", {"--param", "BGCOLOR=0.2 0.4 0.6"}, 51, 102, 153},
      {"green by the configuration", "backgroundColor: #00ff00\n", {}, 0, 255, 0},
      {"shading switched off keeps the colour",
       "",
       {"--param", "BGCOLOR=#0000ff", "--param", "NOBACKGROUND=", "--param",
        "BACKGROUNDINTENSITY=10"},
       0, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((TestDir() + "/qelconf.txt").c_str());
    if (!c.config.empty()) {
      ASSERT_TRUE(WriteFile(TestDir() + "/qelconf.txt", c.config));
    }
    Picture shot = Show(doc, c.options);
    ASSERT_EQ(shot.width, 160);
    ASSERT_EQ(shot.height, 120);
    EXPECT_EQ(CountNear(shot, c.r, c.g, c.b, 1), 160 * 120) << "corner " << Rgb(shot, 0, 0);
  }
}

TEST(FirstPicture, ChunkedDeliveryEndsWithTheSamePicture) {
  // The sample scene: faces of several colours over the background.
  const std::string doc = QEL_BUILD_DIR "/share/quelmar/examples/scene.qel";
  ASSERT_TRUE(FileExists(doc));
  Picture whole = Show(doc, {"--param", "BGCOLOR=#336699"}, "whole.png");
  Picture chunked = Show(doc, {"--param", "BGCOLOR=#336699", "--chunk", "100", "--interval", "20"},
                         "chunked.png");
  ASSERT_EQ(chunked.width, whole.width);
  int background = CountNear(whole, 0x33, 0x66, 0x99, 1);
  EXPECT_GT(background, whole.width * whole.height / 2);
  EXPECT_LT(background, whole.width * whole.height * 19 / 20) << "the scene shows";
  EXPECT_TRUE(chunked.px == whole.px);
}

// A document that cannot be drawn shows the background, and says why once, on standard
// error and in the status line.
TEST(FirstPicture, ADocumentThatCannotBeDrawnShowsTheBackgroundAndSaysWhy) {
  qelwrite::SceneWriter w;
  w.Cube(1, 1, 1);
  w.Header();
  w.Cube(2, 2, 2);
  ASSERT_TRUE(w.Save(TestDir() + "/noheader.qel"));
  ASSERT_TRUE(WriteFile(TestDir() + "/empty.qel", ""));
  ASSERT_TRUE(WriteFile(TestDir() + "/short.qel", std::string(5, '\0')));
  struct Case {
    const char* file;
    const char* why;
  } cases[] = {
      {"noheader.qel", "not a scene document"},
      {"empty.qel", "holds no complete record"},
      {"short.qel", "holds no complete record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunResult run;
    const std::string log = TestDir() + "/status.log";
    Picture shot = Show(TestDir() + "/" + c.file,
                        {"--param", "BGCOLOR=#ff00ff", "--status-log", log}, "shot.png", &run);
    ASSERT_EQ(shot.width, 160);
    EXPECT_EQ(CountNear(shot, 255, 0, 255, 1), 160 * 120) << "corner " << Rgb(shot, 0, 0);
    // Lines "Quelmar: <url>: <why>" whose URL names the file.
    const std::string tail = std::string(c.file) + ": " + c.why;
    auto count = [&](const std::string& text) {
      int n = 0;
      std::istringstream in(text);
      for (std::string l; std::getline(in, l);)
        n += l.rfind("Quelmar: ", 0) == 0 && l.size() >= tail.size() &&
             l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
      return n;
    };
    EXPECT_EQ(count(run.err), 1) << run.err;
    EXPECT_EQ(count(ReadFile(log)), 1) << ReadFile(log);
  }
}

TEST(FirstPicture, ImagesShowTheirPixels) {
  const std::string src = TestDir() + "/source.png";
  MakeWith({"/usr/bin/convert", "-size", "80x60", "xc:", "-sparse-color", "bilinear",
            "0,0 red 79,0 lime 0,59 blue 79,59 white", src});
  struct Case {
    const char* file;  // ImageMagick's format prefix and the file name
    std::vector<std::string> convert;
    std::vector<std::string> options;
    int tolerance;
  } cases[] = {
      {"sgi:picture.rgb", {}, {}, 0},
      {"sgi:grey.rgb", {"-colorspace", "Gray", "-type", "Grayscale"}, {}, 0},
      {"tiff:picture.tif", {}, {}, 0},
      {"tiff:grey.tif", {"-colorspace", "Gray"}, {}, 0},
      // No type names JPEG: the reader is chosen by the first bytes.
      {"jpg:photo.jpg", {}, {"--type", "image/x-rgb"}, 2},
      {"jpg:greyphoto.jpg", {"-colorspace", "Gray"}, {"--type", "image/tiff"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const char* colon = strchr(c.file, ':');
    std::string path = TestDir() + "/" + (colon + 1);
    std::vector<std::string> args = {"/usr/bin/convert", src};
    args.insert(args.end(), c.convert.begin(), c.convert.end());
    args.insert(args.end(), {"-depth", "8", std::string(c.file, colon) + ":" + path});
    MakeWith(args);
    Picture shot = Show(path, c.options);
    ASSERT_EQ(shot.width, 160);
    ASSERT_EQ(shot.height, 120);
    ExpectShowsImage(shot, 40, 30, ReferenceDecode(path), c.tolerance);  // centred
    EXPECT_TRUE(Near(shot, 39, 50, 255, 255, 255, 0)) << "left of the image " << Rgb(shot, 39, 50);
    EXPECT_TRUE(Near(shot, 120, 50, 255, 255, 255, 0)) << "right of it " << Rgb(shot, 120, 50);
  }
}
