// Streaming end to end: nphost with the plug-in opens a streaming script whose streams come
// from qnpserver processes serving scene files made by the scene writer; the document area
// is saved with --snapshot once it stops changing, and the run's time and output are kept.
#include <gtest/gtest.h>  // before the X headers, which define None

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../host/hosttest.h"
#include "../images/imagetest.h"
#include "connection.h"
#include "qelwrite.h"
#include "streamtest.h"
#include "testutil.h"

namespace {

// Frames of one flat quad of a colour, facing the camera; stream 0's frames also carry the
// camera and the light, as a scene's first stream does.
std::string WriteFrames(const std::string& name, int frames, qelwrite::Colour colour, float x0,
                        float x1, bool camera) {
  std::string dir = TestDir() + "/" + name;
  mkdir(dir.c_str(), 0755);
  for (int i = 0; i < frames; i++) {
    qelwrite::SceneWriter w;
    w.Header(i);
    if (camera) {
      qelwrite::Camera c;
      c.position = {0.0f, 0.0f, 9.0f};
      c.focalDistance = 9.0f;
      c.height = 0.7f;
      w.Camera(c);
      w.Light(qelwrite::Light());
      w.MaxLight(1);
    }
    qelwrite::Words quad;
    // The quad grows a little with every frame and starts again after 30 frames, so that
    // the picture keeps changing while the stream plays.
    float y = 1.0f + 0.05f * float(i % 30);
    quad.c(colour).n(0, 0, 1).v(x0, -y, 0).v(x1, -y, 0).v(x1, y, 0).v(x0, y, 0);
    w.FaceSet(4, 0x0A, quad);
    char file[32];
    snprintf(file, sizeof file, "/f%04d.qel", i);
    EXPECT_TRUE(w.Save(dir + file));
  }
  return dir;
}

struct Shown {
  RunResult run;
  Picture picture;
  std::string status;
};

Shown ShowScript(const std::string& script, const std::vector<std::string>& options) {
  const std::string doc = TestDir() + "/streams.qels";
  EXPECT_TRUE(WriteFile(doc, script));
  std::vector<std::string> args = {"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--geometry", "160x120",
                                   "--status-log", TestDir() + "/status.txt", "--param", "BGCOLOR=#336699"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(doc);
  Shown s;
  unlink((TestDir() + "/shot.png").c_str());
  s.run = RunNphost(args, 40000);
  s.status = ReadFile(TestDir() + "/status.txt");
  if (FileExists(TestDir() + "/shot.png")) s.picture = ReferenceDecode(TestDir() + "/shot.png");
  return s;
}

int Count(const Picture& p, bool (*match)(int r, int g, int b)) {
  int n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) n += match(p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2));
  return n;
}
bool Reddish(int r, int g, int b) { return r > 150 && g < 90 && b < 90; }
bool Yellowish(int r, int g, int b) { return r > 150 && g > 150 && b < 90; }

std::string Script(const Server& a, const Server& b, int frames) {
  std::string n = std::to_string(frames);
  return "SCENES=2\nMED=TCP\nADR=rtsp://" + a.address() + "/left\nFRAMES=" + n +
         "\nFRAMES_P_SEC=20\nSCENEEND\nADR=rtsp://" + b.address() + "/right\nFRAMES=" + n +
         "\nFRAMES_P_SEC=10\nSCENEEND\n";
}

TEST(StreamingInNphost, TwoStreamsPlayAndAreShownTogether) {
  std::string left = WriteFrames("left", 20, {255, 0, 0, 255}, -2.5f, -0.5f, true);
  std::string right = WriteFrames("right", 10, {255, 255, 0, 255}, 0.5f, 2.5f, false);
  Server a({"--dir", left});
  Server b({"--dir", right});
  ASSERT_TRUE(a.ok() && b.ok());
  // Both streams end after about a second; the picture then rests on their last frames.
  Shown s = ShowScript(Script(a, b, 20), {"--snapshot", "shot.png", "--settle", "800",
                                          "--exit-after", "20000"});
  ASSERT_EQ(s.run.status, 0) << s.run.err;
  ASSERT_EQ(s.picture.width, 160);
  EXPECT_NE(s.status.find("Throughput of 2 streams"), std::string::npos) << s.status;
  EXPECT_GT(Count(s.picture, Reddish), 300) << "stream 0 is shown";
  EXPECT_GT(Count(s.picture, Yellowish), 300) << "stream 1 is shown";
  EXPECT_EQ(s.run.err.find("Quelmar:"), std::string::npos) << s.run.err;
}

TEST(StreamingInNphost, NoRedrawUntilEveryStreamDeliveredAFrame) {
  std::string left = WriteFrames("left", 400, {255, 0, 0, 255}, -2.5f, -0.5f, true);
  std::string right = WriteFrames("right", 200, {255, 255, 0, 255}, 0.5f, 2.5f, false);
  const std::vector<std::string> options = {"--snapshot", "shot.png", "--settle", "1500",
                                            "--exit-after", "6000"};
  {
    SCOPED_TRACE("both streams play: the picture changes with every frame and never rests");
    Server a({"--dir", left});
    Server b({"--dir", right});
    ASSERT_TRUE(a.ok() && b.ok());
    Shown s = ShowScript(Script(a, b, 400), options);
    EXPECT_EQ(s.run.status, 3) << "a snapshot was taken: " << s.run.err;
  }
  {
    SCOPED_TRACE("the second stream holds its first frame back: no frame of the first is drawn");
    Server a({"--dir", left});
    Server b({"--dir", right, "--fault", "late:15000"});
    ASSERT_TRUE(a.ok() && b.ok());
    // The picture rests, so the snapshot ends the run well before its end at 14 s (and
    // before the late frame at 15 s), however busy the machine is.
    Shown s = ShowScript(Script(a, b, 400), {"--snapshot", "shot.png", "--settle", "1500",
                                             "--exit-after", "14000"});
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_LT(s.run.ms, 13000);
    ASSERT_EQ(s.picture.width, 160);
    EXPECT_NE(s.status.find("Throughput of 2 streams"), std::string::npos) << s.status;
    EXPECT_EQ(Count(s.picture, Yellowish), 0);
  }
}

TEST(StreamingInNphost, ClosingTheBrowserUnderAFloodOfTinyFramesTakesLessThanASecond) {
  Server calm({"--frames", "100000"});
  Server flood({"--fault", "flood", "--frames", "1000000000"});
  ASSERT_TRUE(calm.ok() && flood.ok());
  auto run = [](const Server& server) {
    return ShowScript(ScriptFor(server, 2, "FRAMES=1000000000\n"), {"--exit-after", "3000"}).run;
  };
  // The fastest of three runs each, alternately, so that the machine's other work does not
  // count: the flood's run may take longer only by less than the reader's stop wait.
  long quietMs = -1, loudMs = -1;
  for (int i = 0; i < 3; i++) {
    RunResult quiet = run(calm);
    RunResult loud = run(flood);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    ASSERT_EQ(loud.status, 0) << loud.err;
    quietMs = quietMs < 0 ? quiet.ms : std::min(quietMs, quiet.ms);
    loudMs = loudMs < 0 ? loud.ms : std::min(loudMs, loud.ms);
  }
  EXPECT_LT(loudMs - quietMs, QEP_STOP_WAIT_MS) << "calm " << quietMs << " ms, flood " << loudMs << " ms";
}

TEST(StreamingInNphost, AServerThatDiesEndsTheSessionAndTheBrowserGoesOn) {
  std::string left = WriteFrames("left", 200, {255, 0, 0, 255}, -2.5f, -0.5f, true);
  Server server({"--dir", left, "--fault", "die:15"});
  ASSERT_TRUE(server.ok());
  Shown s = ShowScript(ScriptFor(server, 1, "FRAMES=200\nFRAMES_P_SEC=20\n"),
                       {"--snapshot", "shot.png", "--settle", "800", "--exit-after", "20000"});
  // The frames that came before the end stay shown; nphost ends normally when asked to.
  ASSERT_EQ(s.run.status, 0) << s.run.err;
  ASSERT_EQ(s.picture.width, 160);
  EXPECT_GT(Count(s.picture, Reddish), 300);
  EXPECT_EQ(s.run.err.find("Quelmar:"), std::string::npos) << s.run.err;
}

}  // namespace
