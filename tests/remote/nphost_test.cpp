// End to end: nphost shows a scene document with the plug-in, whose page asks for a
// cooperation server. A peer on loopback turns the scene's object; the instance in nphost
// takes the pose (the next peer's state push carries it) and paints the scene turned.
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

// clang-format off
#include "remotetest.h"  // GoogleTest before the X headers
// clang-format on

#include "hostcoop.h"
#include "hosttest.h"
#include "qelwrite.h"
#include "testutil.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // Mean column of the red pixels, or -1 when there are none.
  double RedColumn() const {
    double sum = 0;
    long n = 0;
    for (int i = 0; i < width * height; i++) {
      const unsigned char* p = &rgb[size_t(i) * 3];
      if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
        sum += i % width;
        n++;
      }
    }
    return n ? sum / double(n) : -1;
  }
};

bool ReadPicture(const std::string& path, Picture* out) {
  return ReadPngRgb(path, &out->width, &out->height, &out->rgb);
}

// A red triangle right of the centre: turning the object half round about z moves it left.
void WriteScene(const std::string& path) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Material m;
  m.diffuse = {1, 0, 0, 1};
  m.emission = {1, 0, 0, 1};
  w.Material(m);
  w.FaceSet(2, 0,
            qelwrite::Words().n(0, 0, 1).v(0.3f, -0.4f, 0).v(1.8f, -0.4f, 0).v(0.3f, 1.2f, 0));
  ASSERT_TRUE(w.Save(path));
}

std::vector<std::string> Args(int port, const std::string& shot) {
  return {"--geometry", "200x200",  "--param", "CSCW=1", "--param", "OWNPORT=" + std::to_string(port),
          "--snapshot", shot,       "--settle", "1500",  "--status-log", "status.txt", "scene.qel"};
}

// The state push of an instance with one tool pose: 22 messages.
constexpr size_t kPushMessages = 22;

// Reads until count whole messages have come or ms milliseconds have passed.
std::vector<Bytes> ReadMessages(int fd, size_t count, int ms) {
  Bytes stream;
  for (int waited = 0; waited < ms && SplitMessages(stream).size() < count; waited += 100) {
    Bytes more = ReadBytes(fd, 65536, 100);
    stream.insert(stream.end(), more.begin(), more.end());
  }
  return SplitMessages(stream);
}

// The object rotation of tool 0 in a state push, or empty.
Bytes ObjectRotation(const std::vector<Bytes>& push) {
  for (const Bytes& m : push)
    if (m[1] == 1 && Bytes(m.end() - 4, m.end()) == FloatWords({0})) return Bytes(m.begin() + 16, m.end());
  return {};
}

TEST(NphostCooperation, APoseFromAPeerTurnsTheScene) {
  WriteScene(TestDir() + "/scene.qel");

  // The reference picture; nobody connects, so its server's port does not matter.
  RunResult ref = RunNphost(Args(FreePort(), "ref.png"), 60000);
  ASSERT_EQ(ref.status, 0) << ref.err;
  Picture before;
  ASSERT_TRUE(ReadPicture(TestDir() + "/ref.png", &before));
  double leftBefore = before.RedColumn();
  ASSERT_GT(leftBefore, before.width / 2.0) << "the triangle is painted right of the centre";

  int port = 0;
  pid_t host = StartNphostListening([](int p) { return Args(p, "turned.png"); }, "status.txt", &port);
  ASSERT_GT(host, 0) << "the page's instance opened no server: " << ReadFile(TestDir() + "/status.txt");
  int peer = ConnectTo(port);
  ASSERT_GE(peer, 0) << "the server said it listens";
  std::vector<Bytes> push = ReadMessages(peer, kPushMessages, 20000);
  EXPECT_EQ(ObjectRotation(push), FloatWords({0, 0, 0, 1, 0})) << "the scene starts unturned";

  const Bytes turn = FloatWords({0, 0, 1, 0, 0});  // half round about z, tool 0
  WriteAll(peer, RawMsg(1, turn));
  // Each newly accepted peer gets the instance's state: once the pose has been read and
  // applied, that state holds it.
  Bytes seen;
  for (int attempt = 0; attempt < 50 && seen != turn; attempt++) {
    int next = ConnectTo(port);
    ASSERT_GE(next, 0);
    seen = ObjectRotation(ReadMessages(next, kPushMessages, 20000));
    close(next);
  }
  EXPECT_EQ(seen, turn) << "the instance took the received pose";

  RunResult r = FinishNphost(host, 60000);
  close(peer);
  ASSERT_EQ(r.status, 0) << r.err;
  Picture after;
  ASSERT_TRUE(ReadPicture(TestDir() + "/turned.png", &after));
  double leftAfter = after.RedColumn();
  EXPECT_GE(leftAfter, 0) << "the turned triangle is painted";
  EXPECT_LT(leftAfter, after.width / 2.0) << "the triangle moved left of the centre";
}

}  // namespace
