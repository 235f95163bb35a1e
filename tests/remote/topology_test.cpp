// Cooperation trees of separate processes on loopback: each node is an instance in a process
// of its own (remote_node), connected by the real client and server code. After every change
// made at one node the traffic dies down and every node within reach shows the same pose
// bits; the hop count keeps the ends of a long chain apart, a ring quiesces, and a killed
// node leaves the others connected and alive.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <bit>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

namespace {

long NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

struct State {
  std::vector<std::string> pose;  // 16 words: object, camera, focal, translation, scale
  std::vector<int> links;         // peer slots 0..4, upstream
  uint64_t rx = 0;
  uint64_t busy = 0;  // work the node still has: bytes on their way, pending timers
  bool ok = false;
};

class Node {
 public:
  explicit Node(int index) {
    int cmd[2], reply[2];
    if (pipe(cmd) != 0 || pipe(reply) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(cmd[0], 0);
      dup2(reply[1], 3);
      std::string err = TestDir() + "/node" + std::to_string(index) + ".err";
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(e, 2);
      for (int fd = 4; fd < 1024; fd++) close(fd);
      execl(REMOTE_NODE, REMOTE_NODE, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(cmd[0]);
    close(reply[1]);
    in_ = cmd[1];
    out_ = reply[0];
  }
  ~Node() {
    if (pid_ <= 0) return;
    if (alive()) {
      Send("quit");
      for (long end = NowMs() + 3000; NowMs() < end && alive();) usleep(5000);
    }
    if (alive()) Kill();
    close(in_);
    close(out_);
  }

  bool Send(const std::string& line) {
    std::string l = line + "\n";
    return write(in_, l.data(), l.size()) == ssize_t(l.size());
  }
  // One command and its answer line ("" when none came in time).
  std::string Ask(const std::string& line, int ms = 5000) {
    if (!Send(line)) return "";
    long end = NowMs() + ms;
    for (;;) {
      if (size_t nl = buf_.find('\n'); nl != std::string::npos) {
        std::string answer = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return answer;
      }
      long left = end - NowMs();
      struct pollfd p = {out_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, int(left)) <= 0) return "";
      char b[4096];
      ssize_t n = read(out_, b, sizeof b);
      if (n <= 0) return "";
      buf_.append(b, size_t(n));
    }
  }

  int Listen() {
    std::string a = Ask("listen");
    port_ = a.rfind("port ", 0) == 0 ? atoi(a.c_str() + 5) : -1;
    return port_;
  }
  bool ConnectTo(const Node& up) { return Ask("connect " + std::to_string(up.port_)) == "connect 0"; }
  bool Move(const std::string& kind, const std::vector<float>& values) {
    std::string cmd = "move " + kind;
    char w[16];
    for (float f : values) {
      snprintf(w, sizeof w, " %08x", std::bit_cast<uint32_t>(f));
      cmd += w;
    }
    return Ask(cmd) == "ok";
  }
  State Dump() {
    State s;
    std::istringstream in(Ask("dump"));
    std::string word;
    if (!(in >> word) || word != "pose") return s;
    for (int i = 0; i < 16 && in >> word; i++) s.pose.push_back(word);
    in >> word;  // links
    for (int i = 0; i < 6; i++) {
      int v = 0;
      in >> v;
      s.links.push_back(v);
    }
    std::string busy;
    in >> word >> s.rx >> busy >> s.busy;
    s.ok = s.pose.size() == 16 && word == "rx" && busy == "busy";
    return s;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    dead_ = true;
  }
  bool alive() {
    if (dead_) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) dead_ = true;
    return !dead_;
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, port_ = -1;
  bool dead_ = false;
  std::string buf_;
};

using Nodes = std::vector<std::unique_ptr<Node>>;

Nodes Spawn(int n) {
  Nodes nodes;
  for (int i = 0; i < n; i++) nodes.push_back(std::make_unique<Node>(i));
  return nodes;
}

// Waits until the traffic has died down: two rounds of dumps in a row find every node with
// nothing on its way (no byte unread, unacknowledged, queued or half a message, no
// connection waiting to be accepted, no pending timer) and the same bytes received. A node sends only while it handles what it received
// or a timer, so nothing can start again. False when traffic goes on for 15 s.
bool Quiet(Nodes& nodes, const std::vector<int>& which = {}) {
  std::vector<int> idx = which;
  if (idx.empty())
    for (int i = 0; i < int(nodes.size()); i++) idx.push_back(i);
  auto settled = [&](std::vector<uint64_t>* rx) {
    bool all = true;
    rx->clear();
    for (int i : idx) {
      State s = nodes[size_t(i)]->Dump();
      all = all && s.ok && s.busy == 0;
      rx->push_back(s.rx);
    }
    return all;
  };
  std::vector<uint64_t> before, after;
  bool was = settled(&before);
  for (long end = NowMs() + 15000; NowMs() < end;) {
    bool is = settled(&after);
    if (was && is && after == before) return true;
    was = is;
    before = after;
    usleep(2000);
  }
  return false;
}

std::vector<std::string> Words(const std::vector<std::string>& pose, int from, int count) {
  if (int(pose.size()) < from + count) return {};
  return std::vector<std::string>(pose.begin() + from, pose.begin() + from + count);
}

std::string HexOf(float f) {
  char w[16];
  snprintf(w, sizeof w, "%08x", std::bit_cast<uint32_t>(f));
  return w;
}

std::vector<std::string> Hex(const std::vector<float>& values) {
  std::vector<std::string> out;
  for (float f : values) out.push_back(HexOf(f));
  return out;
}

// Pose word ranges.
constexpr int kObject = 0, kCamera = 4, kTranslation = 12, kScale = 15;

// Every node of `which` has the same 16 pose words; returns them.
std::vector<std::string> SamePose(Nodes& nodes, const std::vector<int>& which) {
  std::vector<std::string> first;
  for (int i : which) {
    State s = nodes[size_t(i)]->Dump();
    EXPECT_TRUE(s.ok) << "node " << i;
    if (first.empty())
      first = s.pose;
    else
      EXPECT_EQ(s.pose, first) << "node " << i;
  }
  return first;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; i++) v.push_back(i);
  return v;
}

// A star: four nodes connected to one server. A change at any node reaches all five.
TEST(Topology, Star) {
  Nodes n = Spawn(5);
  ASSERT_GT(n[0]->Listen(), 0);
  for (int i = 1; i < 5; i++) ASSERT_TRUE(n[size_t(i)]->ConnectTo(*n[0])) << i;
  ASSERT_TRUE(Quiet(n));
  EXPECT_EQ(n[0]->Dump().links, (std::vector<int>{1, 1, 1, 1, 0, 0}));
  for (int i = 1; i < 5; i++) EXPECT_EQ(n[size_t(i)]->Dump().links, (std::vector<int>{0, 0, 0, 0, 0, 1}));

  struct Step {
    int at;
    const char* kind;
    std::vector<float> values;
    int word;
  } steps[] = {
      {1, "object", {0.1f, 0.2f, 0.3f, 0.92736185f}, kObject},
      {3, "camera", {0, 0.38268343f, 0, 0.9238795f}, kCamera},
      {0, "translate", {1.5f, -2.25f, 0.125f}, kTranslation},
      {4, "scale", {2.75f}, kScale},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(std::string(s.kind) + " at node " + std::to_string(s.at));
    ASSERT_TRUE(n[size_t(s.at)]->Move(s.kind, s.values));
    ASSERT_TRUE(Quiet(n));
    std::vector<std::string> pose = SamePose(n, Range(0, 4));
    ASSERT_EQ(pose.size(), 16u);
    EXPECT_EQ(Words(pose, s.word, int(s.values.size())), Hex(s.values));
  }
}

// A chain of seven: a message travels five hops, so a change at one end reaches the next five
// nodes but not the other end; a change in the middle reaches every node.
TEST(Topology, ChainOfSevenEndsDoNotMirror) {
  Nodes n = Spawn(7);
  for (int i = 0; i < 6; i++) ASSERT_GT(n[size_t(i)]->Listen(), 0) << i;
  for (int i = 1; i < 7; i++) ASSERT_TRUE(n[size_t(i)]->ConnectTo(*n[size_t(i - 1)])) << i;
  ASSERT_TRUE(Quiet(n));
  const std::vector<std::string> start = n[6]->Dump().pose;

  ASSERT_TRUE(n[0]->Move("object", {0, 0, 0.6f, 0.8f}));
  ASSERT_TRUE(Quiet(n));
  SamePose(n, Range(0, 5));
  EXPECT_EQ(Words(n[5]->Dump().pose, kObject, 4), Hex({0, 0, 0.6f, 0.8f}));
  EXPECT_EQ(n[6]->Dump().pose, start) << "the far end is six hops away";

  ASSERT_TRUE(n[6]->Move("scale", {3.5f}));
  ASSERT_TRUE(Quiet(n));
  EXPECT_EQ(Words(n[1]->Dump().pose, kScale, 1), Hex({3.5f}));
  EXPECT_EQ(Words(n[0]->Dump().pose, kScale, 1), Words(start, kScale, 1));

  // From the middle every node is at most three hops away.
  const std::pair<const char*, std::vector<float>> middle[] = {
      {"object", {0.6f, 0, 0, 0.8f}}, {"scale", {1.25f}}, {"translate", {4, 5, 6}}};
  for (auto& [kind, values] : middle) {
    ASSERT_TRUE(n[3]->Move(kind, values));
    ASSERT_TRUE(Quiet(n));
  }
  std::vector<std::string> pose = SamePose(n, Range(0, 6));
  ASSERT_EQ(pose.size(), 16u);
  EXPECT_EQ(Words(n[0]->Dump().pose, kObject, 4), Hex({0.6f, 0, 0, 0.8f}));
  EXPECT_EQ(Words(n[6]->Dump().pose, kTranslation, 3), Hex({4, 5, 6}));
}

// A ring of five: every message comes back to its maker, which drops it, and the hop count
// ends the rest; the traffic stops and every node shows the same pose. The home view, whose
// receivers send their home poses again, quiesces too.
TEST(Topology, RingQuiesces) {
  Nodes n = Spawn(5);
  for (auto& node : n) ASSERT_GT(node->Listen(), 0);
  for (int i = 0; i < 5; i++) ASSERT_TRUE(n[size_t(i)]->ConnectTo(*n[size_t((i + 1) % 5)])) << i;
  ASSERT_TRUE(Quiet(n));
  for (auto& node : n) EXPECT_EQ(node->Dump().links, (std::vector<int>{1, 0, 0, 0, 0, 1}));

  ASSERT_TRUE(n[0]->Move("object", {0.28f, 0.96f, 0, 0}));
  ASSERT_TRUE(n[0]->Move("translate", {-1, 2, -3}));
  ASSERT_TRUE(Quiet(n));
  std::vector<std::string> pose = SamePose(n, Range(0, 4));
  ASSERT_EQ(pose.size(), 16u);
  EXPECT_EQ(Words(pose, kObject, 4), Hex({0.28f, 0.96f, 0, 0}));

  ASSERT_EQ(n[2]->Ask("home"), "ok");
  ASSERT_TRUE(Quiet(n));
  pose = SamePose(n, Range(0, 4));
  ASSERT_EQ(pose.size(), 16u);
  EXPECT_EQ(Words(pose, kObject, 4), Hex({0, 0, 0, 1}));
  EXPECT_EQ(Words(pose, kTranslation, 4), Hex({0, 0, 0, 1}));
  // Quiet means quiet: nothing more arrives later.
  uint64_t before = 0, after = 0;
  for (auto& node : n) before += node->Dump().rx;
  usleep(500000);
  for (auto& node : n) after += node->Dump().rx;
  EXPECT_EQ(after, before);
}

// Killing one node closes only its connections: the others stay alive and connected, and
// still mirror each other.
TEST(Topology, KillingOnePeerLeavesTheOthers) {
  Nodes n = Spawn(5);
  ASSERT_GT(n[0]->Listen(), 0);
  for (int i = 1; i < 5; i++) ASSERT_TRUE(n[size_t(i)]->ConnectTo(*n[0])) << i;
  ASSERT_TRUE(Quiet(n));
  n[2]->Kill();  // in peer slot 1 of the server
  long end = NowMs() + 5000;
  while (NowMs() < end && n[0]->Dump().links != std::vector<int>{1, 0, 1, 1, 0, 0}) usleep(20000);
  EXPECT_EQ(n[0]->Dump().links, (std::vector<int>{1, 0, 1, 1, 0, 0}));
  const std::vector<int> rest = {0, 1, 3, 4};
  ASSERT_TRUE(n[1]->Move("object", {0.5f, 0.5f, 0.5f, 0.5f}));
  ASSERT_TRUE(Quiet(n, rest));
  SamePose(n, rest);
  for (int i : rest) {
    EXPECT_TRUE(n[size_t(i)]->alive()) << i;
    if (i) {
      EXPECT_EQ(n[size_t(i)]->Dump().links.back(), 1) << i;
    }
  }

  // In a chain, the middle node dies: both ends live on, the top still accepts.
  Nodes c = Spawn(3);
  ASSERT_GT(c[0]->Listen(), 0);
  ASSERT_GT(c[1]->Listen(), 0);
  ASSERT_TRUE(c[1]->ConnectTo(*c[0]));
  ASSERT_TRUE(c[2]->ConnectTo(*c[1]));
  ASSERT_TRUE(Quiet(c));
  c[1]->Kill();
  end = NowMs() + 5000;
  while (NowMs() < end && (c[0]->Dump().links[0] || c[2]->Dump().links[5])) usleep(20000);
  EXPECT_EQ(c[0]->Dump().links, (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(c[2]->Dump().links, (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(c[0]->alive());
  EXPECT_TRUE(c[2]->alive());
  EXPECT_TRUE(c[2]->ConnectTo(*c[0])) << "the server still listens";
  // The server's state push on accepting comes first; the change follows it.
  ASSERT_TRUE(Quiet(c, {0, 2}));
  ASSERT_TRUE(c[2]->Move("scale", {0.5f}));
  ASSERT_TRUE(Quiet(c, {0, 2}));
  SamePose(c, {0, 2});
}

}  // namespace
