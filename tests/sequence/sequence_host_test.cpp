// Sequences end to end: nphost with the plug-in shows a document whose SEQUENCE parameters
// name frame files made by the scene writer; the snapshot tells which frames are shown.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../frame/pictures.h"
#include "../host/hosttest.h"
#include "qelwrite.h"
#include "testutil.h"

namespace {

enum Hue { RED, GREEN, BLUE };

// A frame: a cube of one colour, moved along x by a ProjectionMatrix record.
void WriteFrame(const std::string& name, Hue hue, float x = 0) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Material m;
  m.ambient = {0, 0, 0, 1};
  m.diffuse = {hue == RED ? 0.9f : 0.05f, hue == GREEN ? 0.9f : 0.05f, hue == BLUE ? 0.9f : 0.05f, 1};
  w.Material(m);
  w.ProjectionMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1});
  w.Cube(1.5f, 1.5f, 1.5f);
  ASSERT_TRUE(w.Save(TestDir() + "/" + name));
}

// The document itself: a Header record alone.
std::string WriteDocument() {
  qelwrite::SceneWriter w;
  w.Header();
  std::string path = TestDir() + "/main.qel";
  EXPECT_TRUE(w.Save(path));
  return path;
}

Picture Show(const std::vector<std::string>& params, RunResult* run) {
  std::vector<std::string> args = {"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--geometry",
                                   "160x120", "--snapshot", "shot.png", "--settle", "400",
                                   "--exit-after", "30000", "--status-log", "status.log",
                                   "--param", "BGCOLOR=#000000"};
  for (const std::string& p : params) {
    args.push_back("--param");
    args.push_back(p);
  }
  args.push_back(WriteDocument());
  *run = RunNphost(args);
  EXPECT_EQ(run->status, 0) << run->err;
  if (!FileExists(TestDir() + "/shot.png")) {
    ADD_FAILURE() << "no snapshot: " << run->err;
    return Picture();
  }
  return ReferenceDecode(TestDir() + "/shot.png");
}

// Pixels of the columns [x0, x1) whose colour is mostly the hue's.
int Count(const Picture& p, Hue hue, int x0 = 0, int x1 = -1) {
  if (x1 < 0) x1 = p.width;
  int n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = x0; x < x1; x++) {
      int c[3] = {p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2)};
      int h = int(hue);
      n += c[h] > 40 && c[h] > 2 * c[(h + 1) % 3] && c[h] > 2 * c[(h + 2) % 3];
    }
  return n;
}

int Lines(const std::string& text, const std::string& part) {
  int n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) n += l.find(part) != std::string::npos;
  return n;
}

}  // namespace

// A template with two conversions is refused by the page, and one whose frame names a URL of
// more than 511 characters requests nothing: neither frame shows, and each says so once.
TEST(SequenceHost, BadTemplatesRequestNothing) {
  WriteFrame("f11.qel", RED);  // what "f%d%d.qel" would name for frame 1
  const std::string long600(600, 'a');
  RunResult run;
  Picture shot = Show({"SEQUENCE=f%d%d.qel;1-1", "SEQUENCE=" + long600 + "%d.qel;1-1",
                       "PLAYSEQUENCE="},
                      &run);
  ASSERT_EQ(shot.width, 160);
  EXPECT_EQ(Count(shot, RED), 0);
  EXPECT_EQ(Lines(run.err, "Quelmar: SEQUENCE template \"f%d%d.qel\" refused"), 1) << run.err;
  EXPECT_EQ(Lines(run.err, "Quelmar: sequence \"aaaa"), 1) << run.err;
  EXPECT_EQ(Lines(ReadFile(TestDir() + "/status.log"), "Quelmar: sequence \"aaaa"), 1);
  EXPECT_EQ(Lines(run.err, "not found"), 0) << "nothing was asked for: " << run.err;
}

// PLAYSEQUENCE replays the three frames one after the other: the snapshot, taken once the
// page has settled, shows the third.
TEST(SequenceHost, AThreeFrameReplayEndsOnTheThird) {
  WriteFrame("p1.qel", RED);
  WriteFrame("p2.qel", GREEN);
  WriteFrame("p3.qel", BLUE);
  RunResult run;
  Picture shot = Show({"PLAYSEQUENCE=", "SEQUENCE=p%d.qel;1-3"}, &run);
  ASSERT_EQ(shot.width, 160);
  EXPECT_GT(Count(shot, BLUE), 300) << run.err;
  EXPECT_EQ(Count(shot, RED), 0);
  EXPECT_EQ(Count(shot, GREEN), 0);
  EXPECT_EQ(Lines(run.err, "not found"), 0) << run.err;
}

// Two sequences of one frame each, replayed: both frames arrive, and the second's arrival
// leaves the first entry's picture in place, so both show side by side.
TEST(SequenceHost, TwoOneFrameSequencesBothShow) {
  WriteFrame("left1.qel", RED, -2.5f);
  WriteFrame("right1.qel", GREEN, 2.5f);
  RunResult run;
  Picture shot = Show({"PLAYSEQUENCE=", "SEQUENCE=left%d.qel;1-1", "SEQUENCE=right%d.qel;1-1"}, &run);
  ASSERT_EQ(shot.width, 160);
  EXPECT_GT(Count(shot, RED, 0, 80), 100) << run.err;
  EXPECT_EQ(Count(shot, RED, 80, 160), 0);
  EXPECT_GT(Count(shot, GREEN, 80, 160), 100) << run.err;
  EXPECT_EQ(Count(shot, GREEN, 0, 80), 0);
}
