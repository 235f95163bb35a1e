// qeldump on documents made by the writer and on broken ones, run as its own process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelwrite.h"
#include "testutil.h"

using qelwrite::SceneWriter;
using qelwrite::Words;

namespace {

// A status of -1 means that the process did not exit by itself, for example because a signal ended
// it; 127 means that it could not be started.
struct DumpResult {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

// The output goes to files and not through pipes, so the child cannot block on a full pipe while
// the parent waits for it. Both files are truncated by each call, so a result holds nothing of an
// earlier run.
DumpResult Dump(const std::string& path) {
  DumpResult r;
  std::string out = TestDir() + "/dump.out", err = TestDir() + "/dump.err";
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0) _exit(127);
    dup2(o, 1);
    dup2(e, 2);
    execl(QEL_BUILD_DIR "/bin/qeldump", "qeldump", path.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and the stdio buffers that the
    // child inherited from the test process, which would otherwise be run and flushed twice.
    _exit(127);
  }
  int status = 0;
  // The files are complete only after the child has ended, so the wait has to come before they are
  // read.
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(ReadFile(out));
  // A newline at the end of the output makes no extra empty line, so the number of lines equals
  // the number of lines printed.
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  r.err = ReadFile(err);
  return r;
}

DumpResult DumpDocument(const SceneWriter& w) {
  std::string path = TestDir() + "/doc.qel";
  EXPECT_TRUE(w.Save(path));
  return Dump(path);
}

bool Has(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

TEST(QelDump, PrintsOneLinePerRecordWithItsPayload) {
  SceneWriter w;
  // The Header's own offset is kept because the targets of interpolators and sensors are printed
  // relative to it, while the writer returns positions in the whole document.
  size_t header = w.Header();
  w.Cube(2, 4, 6);
  w.TextLine("Lamp 1");
  w.Anchor("a.qel", "_top");
  qelwrite::Camera cam;
  cam.position = {1, 2, 3};
  w.Camera(cam);
  qelwrite::Transform t;
  t.translation = qelwrite::Vec3{4, 5, 6};
  auto fields = w.Transform(t);
  std::vector<qelwrite::Key> keys = {{0, {0, 0, 0}}, {1, {1, 1, 1}}};
  size_t interpolator = w.Interpolator(true, fields.translation, keys);
  w.TimeSensor(2, true, {&interpolator, 1}, 4.0f);
  w.TransformEnd();
  w.Record(200, 1, 2, 0x80, Words().i(7));
  DumpResult r = DumpDocument(w);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.lines.size(), 10u);
  EXPECT_TRUE(Has(r.lines[0], "0  Header")) << r.lines[0];
  EXPECT_TRUE(Has(r.lines[1], "8  Cube")) << r.lines[1];
  EXPECT_TRUE(Has(r.lines[1], "length 12  width 2 height 4 depth 6")) << r.lines[1];
  EXPECT_TRUE(Has(r.lines[2], "topology   2")) << r.lines[2];
  EXPECT_TRUE(Has(r.lines[2], "text \"Lamp 1\"")) << r.lines[2];
  EXPECT_TRUE(Has(r.lines[3], "anchor \"a.qel\" target \"_top\"")) << r.lines[3];
  EXPECT_TRUE(Has(r.lines[4], "perspective position (1 2 3)")) << r.lines[4];
  EXPECT_TRUE(Has(r.lines[5], "start translation (4 5 6)")) << r.lines[5];
  EXPECT_TRUE(Has(r.lines[6], "width 3 target +" + std::to_string(fields.translation - header) +
                                  " keys 2"))
      << r.lines[6];
  EXPECT_TRUE(Has(r.lines[7], "sensor 2 loop interpolators +" +
                                  std::to_string(interpolator - header) + " interval 4"))
      << r.lines[7];
  EXPECT_TRUE(Has(r.lines[8], "flags 0x01") && Has(r.lines[8], "end")) << r.lines[8];
  // Flags are shown as the file has them; an unknown type is named by its number.
  EXPECT_TRUE(Has(r.lines[9], "type 200") && Has(r.lines[9], "flags 0x80") &&
              Has(r.lines[9], "unknown type: skipped"))
      << r.lines[9];
}

TEST(QelDump, BrokenDocumentsNameTheOffset) {
  struct Case {
    const char* name;
    std::string bytes;
    // Lines still printed before the error: one for each whole record. A record that is whole but
    // too short for its layout has its line too, as the short Camera shows with 2.
    size_t lines;
    std::string message;
  };
  auto doc = [](auto build) {
    SceneWriter w;
    build(w);
    return w.str();
  };
  // 28 bytes: a Header of 8, then a Cube with 8 bytes of header and 12 of payload. Cutting 2
  // leaves 26, so 10 payload bytes follow the Cube's header, and whatever is appended starts at
  // offset 28.
  std::string cube = doc([](SceneWriter& w) { w.Header(); w.Cube(1, 1, 1); });
  const Case cases[] = {
      {"payload cut", cube.substr(0, cube.size() - 2), 1,
       "offset 8: Cube record truncated: its payload needs 12 bytes, the file has 10"},
      {"header cut", cube + std::string(5, '\0'), 2, "offset 28: record header cut off: 5 of 8"},
      {"huge length", cube + std::string("\x11\0\0\0\xff\xff\xff\xff", 8), 2,
       "offset 28: End record truncated: its payload needs 4294967295 bytes"},
      {"no Header first", doc([](SceneWriter& w) { w.Cube(1, 1, 1); }), 1,
       "offset 0: the document does not begin with a Header record"},
      {"short Camera", doc([](SceneWriter& w) {
         w.Header();
         w.Record(14, 0, 1, 0, Words().f(1).f(2));
       }),
       2, "offset 8: Camera record of 8 bytes is shorter than its layout"},
      {"open string", doc([](SceneWriter& w) {
         w.Header();
         // None of the four bytes is zero, so the string runs to the end of the payload without a
         // terminator.
         w.Record(9, 2, 0, 0, Words().u(0x41424344));
       }),
       2, "offset 8: Info record: a string does not end inside the record"},
      {"empty", "", 0, "empty document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = TestDir() + "/broken.qel";
    ASSERT_TRUE(WriteFile(path, c.bytes));
    DumpResult r = Dump(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines.size(), c.lines);
    EXPECT_TRUE(Has(r.err, "qeldump: " + path + ": ")) << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
  }
  // A file that cannot be read gives status 1 as a broken document does; the message tells them
  // apart.
  DumpResult missing = Dump(TestDir() + "/none.qel");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Has(missing.err, "cannot read")) << missing.err;
}

}  // namespace
