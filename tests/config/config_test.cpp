// The configuration file: the default file and its round trip, the search order, the
// parser's forms and limits, the ownership rule for commands and peers, the walls'
// frusta and the colour parser.
#include <fcntl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "npqel.h"
#include "npqelconf.h"
#include "testutil.h"
#include "tools.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Checks read the live record through this name, so they see what the last reading left; being
// const, it keeps a test from assigning to the record by accident.
const QelGlobalRecord& G = qelGlobal;

// The kernel's own path of the working directory, which is what the file name in the record is
// compared with. It is empty when getcwd fails.
std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Feeds text straight to the parser, with no search and no file. The trusted flag stands in for
// the decision that is otherwise made from the file's owner and mode. The length is passed along,
// so a text may end without a newline.
void Parse(const std::string& text, bool trusted = true) {
  ParseQelConfig(text.data(), text.size(), trusted);
}

// The newlines are dropped and a final one adds no empty element: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Multiplies a point by a column-major 4x4 matrix.
void Transform(const float* m, const float* p, float* out) {
  // Takes the point's fourth coordinate as 1, so elements 12 to 14 are added as the translation.
  // The bottom row, elements 3, 7, 11 and 15, is not looked at here; a test that cares about it
  // must check it itself.
  for (int r = 0; r < 3; r++) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

// The checks are non-fatal, so one failure still lets the remaining components be reported, each
// with its index.
void ExpectNear(const float* a, const float* b, int n, float tol, const char* what) {
  for (int i = 0; i < n; i++) EXPECT_NEAR(a[i], b[i], tol) << what << "[" << i << "]";
}

}  // namespace

// The first reading in an empty directory writes the defaults; the second reads them back:
// every field then equals its default except fname and pipeCount (dualHead: 0 makes it 2),
// with wall 0 the projection screen.
TEST(DefaultFile, RoundTripGivesTheDefaults) {
  SetQelConfigDefaults();
  QelGlobalRecord expected;
  // memcpy takes the padding bytes along with the fields, which the byte-for-byte comparison at
  // the end depends on.
  memcpy(&expected, &G, sizeof expected);

  // The directory is empty, so this reading finds no file and creates one from the defaults.
  InitQelConfig();
  std::string path = Cwd() + "/qelconf.txt";
  EXPECT_STREQ(G.fname, path.c_str());
  ASSERT_TRUE(FileExists(path));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask can only be read by setting another, so it is put back at once. A mask of 022 leaves
  // 0644 as it is, and 077 makes the expected mode 0600.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

  // This time the file exists and goes through the parser, so the record now holds values that
  // were written as text and read back.
  InitQelConfig();
  CopyString(expected.fname, sizeof expected.fname, path.c_str());
  expected.pipeCount = 2;
  // The three corners are bottom left, bottom right and top left, and the last 1 is the set flag.
  // The screen is centred on the origin, so its width of 35 puts the sides at -17.5 and 17.5.
  expected.wall[0] = {{-17.5f, -14.0f, 0.0f}, {17.5f, -14.0f, 0.0f}, {-17.5f, 14.0f, 0.0f}, 1};
  // A screen centred on the origin with its edges along x and y already lies in its own frame, so
  // nothing has to be turned or moved.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  memcpy(expected.frustum[0].matrix, identity, sizeof identity);
  expected.frustum[0].half_width = 17.5f;
  expected.frustum[0].half_height = 14.0f;

  // Floats go through "%g": compare them with a tolerance, then take them over so that the
  // rest of the record can be compared byte for byte.
  auto floats = [&](float* e, const float* a, size_t n, const char* what) {
    // The tolerance grows with the value: 1e-6 at 0 and 1.85e-5 at 17.5. Six significant digits
    // stay within it: 0.70710678 is written as 0.707107, which is off by about 2.2e-7 where 1.7e-6
    // is allowed.
    for (size_t i = 0; i < n; i++) EXPECT_NEAR(a[i], e[i], 1e-6f * (1 + fabsf(e[i]))) << what << i;
    memcpy(e, a, n * sizeof(float));
  };
  floats(&expected.mpegGamma, &G.mpegGamma, 1, "mpegGamma");
  // Reads seven floats in a row from projWidth on, so these fields must stay adjacent in the
  // record: projWidth, projHeight, eyeDist, viewDist, viewShift, nearDist and farDist. A field put
  // between them needs a new count here.
  floats(&expected.projWidth, &G.projWidth, 7, "projWidth..farDist");
  floats(expected.logiMatrix, G.logiMatrix, 12, "logiMatrix");
  floats(expected.fastrakMatrix, G.fastrakMatrix, 12, "fastrakMatrix");
  // The 16 matrix elements and the two half sizes behind them make 18, and the three corners of
  // the wall make 9. Both counts rely on the order of the fields in their structs.
  floats(&expected.frustum[0].matrix[0], &G.frustum[0].matrix[0], 18, "frustum[0]");
  floats(&expected.wall[0].bottom_left[0], &G.wall[0].bottom_left[0], 9, "wall[0]");
  const auto* e = reinterpret_cast<const unsigned char*>(&expected);
  const auto* a = reinterpret_cast<const unsigned char*>(&G);
  // Looks for the first differing byte instead of using memcmp, so that a failure names the offset
  // and with it the field. When the records are equal the offset ends at the size of the record.
  size_t at = 0;
  while (at < sizeof expected && e[at] == a[at]) at++;
  EXPECT_EQ(at, sizeof expected) << "the record read back differs at byte offset " << at;
  EXPECT_EQ(G.pipeNames[0], nullptr);
  EXPECT_STREQ(G.remoteAllowedHosts[0], "localhost");
  EXPECT_EQ(G.remoteAllowedHostCount, 1);
}

TEST(DefaultFile, WrittenFormat) {
  InitQelConfig();
  std::vector<std::string> lines = Lines(ReadFile("qelconf.txt"));
  // Fatal, because the next two checks index the first two lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "# Quelmar 1.8.3 Configuration");
  EXPECT_EQ(lines[1], "qelConfig: " + Cwd() + "/qelconf.txt");
  std::vector<std::string> keys;
  // Cuts each line at its first colon. A line without one is kept whole and would fail the
  // comparison, which checks the order and the number of the keys as well as their names.
  for (size_t i = 2; i < lines.size(); i++) keys.push_back(lines[i].substr(0, lines[i].find(':')));
  EXPECT_THAT(keys,
              ::testing::ElementsAre(
                  "projWidth", "projHeight", "eyeDist", "viewDist", "viewShift", "nearDist",
                  "farDist", "maxTool", "changeMaterial", "changeMatrix", "maxSubCameras",
                  "liveConnect", "useOpenglVertexArray", "useExtVertexArray",
                  "useOpenglTextureObject", "useExtTextureObject", "useRenderingOptimization",
                  "useDisplayList", "useMipMap", "maxTextureWidth", "maxTextureHeight",
                  "textureMode", "textureQuality", "antiAliasing", "antiAliasingSamples",
                  "quadricResolutionHQ", "quadricResolutionLQ", "progressiveForeground",
                  "stereoWidth", "stereoHeight", "stereoOffset", "stereoOldStyle", "stereoEmbed",
                  "dualHead", "multiPipe", "backgroundColor", "setmonStereo", "setmonDefault",
                  "logiDevice", "fastrakDevice", "vlDevice", "useVl", "vlFramerate", "useCMS",
                  "useSpaceMouse", "useSpaceBall", "headTracking", "fastrakTracker",
                  "fastrakStylus", "fastrakWand", "fastrakHemisphere", "logiMatrix",
                  "fastrakMatrix", "remoteDestinationHost", "remoteDestinationPort",
                  "remoteAllowedHosts", "remoteOwnPort", "socketBufferSize", "monitorProfile",
                  "mpegGamma", "checkRemoteURL", "maxVideoWidth", "maxVideoHeight",
                  "videoWidth", "videoHeight", "maxVideoDepth"));
  // The newlines around each text pin it to a whole line, so trailing blanks count too. The host
  // line ends in nine of them because ten entries are joined by blanks and nine are empty, just as
  // the port line has nine zeros after 9090.
  std::string text = ReadFile("qelconf.txt");
  for (const char* line : {
           "\nnearDist: 0.05\n",
           "\neyeDist: 6.5\n",
           "\nmultiPipe: \n",
           "\nbackgroundColor: 1 1 1\n",
           "\nsetmonStereo: /usr/gfx/setmon -n STR_RECT\n",
           "\nfastrakHemisphere: 0 0 -1\n",
           "\nlogiMatrix: 2.8 0 0 0 0 2.8 0 56 0 0 2.8 42\n",
           "\nfastrakMatrix: 0.707107 0.707107 0 28 0 0 -1 120 -0.707107 0.707107 0 165\n",
           "\nremoteDestinationHost: localhost         \n",
           "\nremoteDestinationPort: 9090 0 0 0 0 0 0 0 0 0\nremoteAllowedHosts: localhost\n",
           "\nmonitorProfile: sRGB Color Space Profile.icm\n",
       })
    EXPECT_THAT(text, HasSubstr(line));
}

// The default file is never written through a link or over something that exists.
TEST(DefaultFile, NotWrittenThroughALink) {
  // The link dangles: its target does not exist, so a plain creating open that followed it would
  // make elsewhere.txt in this directory.
  ASSERT_EQ(symlink("elsewhere.txt", "qelconf.txt"), 0);
  testing::internal::CaptureStderr();
  InitQelConfig();
  std::string err = testing::internal::GetCapturedStderr();
  // FileExists follows links, so it is asked about the target's name.
  EXPECT_FALSE(FileExists("elsewhere.txt"));
  EXPECT_THAT(err, HasSubstr("Quelmar: cannot create " + Cwd() + "/qelconf.txt"));
  // The defaults stay in force and the path is remembered.
  EXPECT_EQ(G.projWidth, 35.0f);
  EXPECT_STREQ(G.fname, (Cwd() + "/qelconf.txt").c_str());
}

// With no file and a working directory that cannot take one, the defaults stay in force,
// wall 0 is still derived, and later readings only try the remembered path.
TEST(DefaultFile, UnwritableDirectoryKeepsDefaultsAndWallZero) {
  // /proc takes no new files even from root, so the test works whoever runs it.
  ASSERT_EQ(chdir("/proc"), 0);
  testing::internal::CaptureStderr();
  InitQelConfig();
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Quelmar: cannot create /proc/qelconf.txt"));
  EXPECT_STREQ(G.fname, "/proc/qelconf.txt");
  // Failing to write the file must not skip the derivation of wall 0 from the default screen size.
  EXPECT_EQ(G.wall[0].set, 1);
  EXPECT_FLOAT_EQ(G.frustum[0].half_width, 17.5f);
  EXPECT_FLOAT_EQ(G.frustum[0].half_height, 14.0f);
  EXPECT_FLOAT_EQ(G.frustum[0].matrix[15], 1.0f);
  // A file appearing at home later is not searched for any more.
  ASSERT_TRUE(WriteFile(TestDir() + "/qelconf.txt", "projWidth: 1\n"));
  // HOME is the test's directory, so a fresh search would find the new file and set projWidth to
  // 1. The record still holds the /proc path, and the defaults are not set again in between, so 35
  // stays.
  InitQelConfig();
  EXPECT_EQ(G.projWidth, 35.0f);
}

// Every reading parses the one file on top of the current values: a key removed from it
// keeps its last value, and a file that disappears changes nothing.
TEST(Reading, ReparsesOnTopOfTheCurrentValues) {
  ASSERT_TRUE(WriteFile("qelconf.txt", "projWidth: 10\nmaxTool: 4\n"));
  // Sets the mode whatever the umask of the run is.
  chmod("qelconf.txt", 0644);
  InitQelConfig();
  EXPECT_EQ(G.projWidth, 10.0f);
  EXPECT_EQ(G.maxTool, 4);
  // Wall 0 comes from the screen size in the file.
  EXPECT_FLOAT_EQ(G.wall[0].bottom_right[0], 5.0f);
  // WriteFile truncates, so the lines for projWidth and maxTool are gone from the file and 10 and
  // 4 below can only be left over from the first reading.
  ASSERT_TRUE(WriteFile("qelconf.txt", "eyeDist: 3\n"));
  InitQelConfig();
  EXPECT_EQ(G.projWidth, 10.0f);
  EXPECT_EQ(G.maxTool, 4);
  EXPECT_EQ(G.eyeDist, 3.0f);
  ASSERT_EQ(unlink("qelconf.txt"), 0);
  InitQelConfig();
  EXPECT_EQ(G.eyeDist, 3.0f);
  // A remembered file that has gone is not replaced by a new default file either.
  EXPECT_FALSE(FileExists("qelconf.txt"));
}

// Which file is read, over which files exist and which variables are set. Each file sets
// projWidth to its own number.
TEST(Reading, SearchOrder) {
  // In the file names a trailing "/" asks for a directory and a trailing "|" for a FIFO, both of
  // which the search must pass over. The other names become regular files, and the order in the
  // list decides the number each one gets.
  struct Case {
    const char* what;
    std::vector<std::string> files;  // "cwd/…", "home/…", "moz/…", "sys/…" (system directory)
    const char* hostname;            // null: unset
    bool home, mozilla;
    const char* expect;  // the file read; null: the default file written into cwd
  } cases[] = {
      {"host file first", {"cwd/qelconf.h.txt", "cwd/qelconf.txt"}, "h", true, true,
       "cwd/qelconf.h.txt"},
      {"no HOSTNAME: no host file", {"cwd/qelconf.h.txt", "cwd/qelconf.txt"}, nullptr, true,
       true, "cwd/qelconf.txt"},
      {"working directory before home", {"cwd/qelconf.txt", "home/qelconf.h.txt"}, "h", true,
       true, "cwd/qelconf.txt"},
      {"home host file", {"home/qelconf.h.txt", "home/qelconf.txt", "moz/qelconf.txt"}, "h",
       true, true, "home/qelconf.h.txt"},
      {"home host file needs HOSTNAME", {"home/qelconf.h.txt", "home/qelconf.txt"}, nullptr,
       true, true, "home/qelconf.txt"},
      {"another host's file is not read", {"home/qelconf.g.txt", "home/qelconf.txt"}, "h", true,
       true, "home/qelconf.txt"},
      {"home before MOZILLA_HOME", {"home/qelconf.txt", "moz/qelconf.txt"}, nullptr, true, true,
       "home/qelconf.txt"},
      {"MOZILLA_HOME without HOME", {"home/qelconf.txt", "moz/qelconf.txt"}, nullptr, false,
       true, "moz/qelconf.txt"},
      {"MOZILLA_HOME unset", {"moz/qelconf.txt"}, nullptr, true, false, nullptr},
      {"nothing anywhere", {}, "h", true, true, nullptr},
      {"a directory is no file", {"cwd/qelconf.txt/", "home/qelconf.txt"}, nullptr, true, true,
       "home/qelconf.txt"},
      {"a FIFO is no file", {"cwd/qelconf.txt|", "home/qelconf.txt"}, nullptr, true, true,
       "home/qelconf.txt"},
      {"the system directory last", {"sys/qelconf.txt"}, "h", true, true, "sys/qelconf.txt"},
      {"MOZILLA_HOME before the system directory", {"sys/qelconf.txt", "moz/qelconf.txt"},
       nullptr, true, true, "moz/qelconf.txt"},
      {"the system directory without HOME and MOZILLA_HOME", {"sys/qelconf.txt"}, nullptr,
       false, false, "sys/qelconf.txt"},
      {"no host file in the system directory", {"sys/qelconf.h.txt"}, "h", true, true, nullptr},
  };
  // Each case gets a directory tree of its own, so files left by one case cannot be found by the
  // next.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string root = TestDir() + "/case" + std::to_string(n++);
    // The empty name comes first because it makes the case's root, without which the other four
    // directories could not be made.
    for (const char* d : {"", "/cwd", "/home", "/moz", "/sys"})
      ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0);
    // Kept in a named string so that the pointer handed over stays valid while the configuration
    // is read.
    const std::string systemDir = root + "/sys";
    SetQelConfigSystemDir(systemDir.c_str());
    int number = 1;
    for (const std::string& f : c.files) {
      std::string path = root + "/" + f;
      if (path.back() == '/') {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      } else if (path.back() == '|') {
        path.pop_back();
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      } else {
        // Only regular files take a number, counted from 1: with "cwd/qelconf.txt/" and
        // "home/qelconf.txt" the file at home gets 1.
        ASSERT_TRUE(WriteFile(path, "projWidth: " + std::to_string(number++) + "\n"));
      }
    }
    ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
    // Each variable is either set or removed, since the values of the case before would otherwise
    // still be in force.
    if (c.hostname) setenv("HOSTNAME", c.hostname, 1);
    else unsetenv("HOSTNAME");
    if (c.home) setenv("HOME", (root + "/home").c_str(), 1);
    else unsetenv("HOME");
    if (c.mozilla) setenv("MOZILLA_HOME", (root + "/moz").c_str(), 1);
    else unsetenv("MOZILLA_HOME");

    // Also forgets the path found in the case before. Without this, InitQelConfig would go on
    // trying that file and not search again.
    SetQelConfigDefaults();
    InitQelConfig();
    if (c.expect) {
      EXPECT_EQ(G.fname, root + "/" + c.expect);
      float want = 0;
      // Counts the files the way they were numbered above, skipping directories and FIFOs. In
      // "MOZILLA_HOME without HOME" the file at home is 1 and the one in moz is 2, so 2 is wanted.
      for (size_t i = 0, k = 1; i < c.files.size(); i++) {
        char last = c.files[i].back();
        if (last == '/' || last == '|') continue;
        if (c.files[i] == c.expect) want = float(k);
        k++;
      }
      EXPECT_EQ(G.projWidth, want);
    } else {
      // With nothing found, the default file goes to the working directory. A projWidth of 35
      // shows that no numbered file was read, such as the one in moz while MOZILLA_HOME is unset.
      EXPECT_EQ(G.fname, root + "/cwd/qelconf.txt");
      EXPECT_THAT(ReadFile(root + "/cwd/qelconf.txt"), StartsWith("# Quelmar 1.8.3"));
      EXPECT_EQ(G.projWidth, 35.0f);
    }
    // Points the setting back at the test's own directory before the string of this case goes
    // away.
    SetQelConfigSystemDir(TestConfigSystemDir().c_str());
  }
}

namespace {
// A multiPipe line of n names ":0", ":1", ...
std::string PipeNames(int n) {
  // Two names give "multiPipe: :0 :1". Even 33 names make a line of 10 + 10 * 3 + 23 * 4 = 132
  // characters, well below the line limit, so only the limit on names can act.
  std::string t = "multiPipe:";
  for (int i = 0; i < n; i++) t += " :" + std::to_string(i);
  return t + "\n";
}

// Shared by the cases with 31, 32 and 33 names: in each of them the last name kept is ":30", and
// the entry after it stays null to end the list.
void ThirtyOnePipes() {
  EXPECT_EQ(G.pipeCount, 31);
  EXPECT_STREQ(G.pipeNames[30], ":30");
  EXPECT_EQ(G.pipeNames[31], nullptr);
}
}  // namespace

// One parser case: the text of a file (parsed on top of the defaults) and what it leaves.
TEST(Parser, FormsAndLimits) {
  // Names on either side of the length limit, built here because the checks of several cases
  // compare with them.
  const std::string name128(128, 'n');
  const std::string name127(127, 'n');
  // The check is a std::function because some cases pass a plain function and others a lambda that
  // captures the long names. It runs after the text has been parsed and looks at the record alone.
  struct Case {
    const char* what;
    std::string text;
    bool trusted;
    std::function<void()> check;
  } cases[] = {
      {"the old cooperation keys",
       "cscwOwnPort: 7000\ncscwDestinationHost: peer.example\n", true,
       [] {
         EXPECT_EQ(G.RemoteOwnPort, 7000);
         // The own port has its own key, so the destination port keeps its default of 9090.
         EXPECT_EQ(G.RemoteDestinationPort[0], 9090);
         EXPECT_STREQ(G.RemoteDestinationHost[0], "peer.example");
       }},
      {"cscwDestinationPort", "cscwDestinationPort: 7001\n", true,
       [] { EXPECT_EQ(G.RemoteDestinationPort[0], 7001); }},
      {"multiPipe, then dualHead keeps the names", "multiPipe: :0.0 :0.1\ndualHead: 0\n", true,
       [] {
         // The line dualHead: 0 sets the count to 2 and leaves the names alone, so the null entry
         // still ends the list after the second name.
         EXPECT_EQ(G.pipeCount, 2);
         EXPECT_STREQ(G.pipeNames[0], ":0.0");
         EXPECT_STREQ(G.pipeNames[1], ":0.1");
         EXPECT_EQ(G.pipeNames[2], nullptr);
         EXPECT_EQ(G.dualHead, 0);
       }},
      {"dualHead without names", "dualHead: 5\n", true,
       [] {
         // The value is stored as given but the count becomes 2 for 5 just as for 0. With no
         // multiPipe line there are no names.
         EXPECT_EQ(G.pipeCount, 2);
         EXPECT_EQ(G.dualHead, 5);
         EXPECT_EQ(G.pipeNames[0], nullptr);
       }},
      {"pipe names past 31 are dropped", PipeNames(33), true, ThirtyOnePipes},
      {"31 pipe names all fit", PipeNames(31), true, ThirtyOnePipes},
      {"the 32nd pipe name is dropped", PipeNames(32), true, ThirtyOnePipes},
      {"maxTool above 38", "maxTool: 99\n", true, [] { EXPECT_EQ(G.maxTool, 38); }},
      {"maxTool below 0", "maxTool: -3\n", true, [] { EXPECT_EQ(G.maxTool, 0); }},
      {"maxTool in range", "maxTool: 7\n", true, [] { EXPECT_EQ(G.maxTool, 7); }},
      {"maxTool at its limit", "maxTool: 38\n", true, [] { EXPECT_EQ(G.maxTool, 38); }},
      {"maxTool one past its limit", "maxTool: 39\n", true, [] { EXPECT_EQ(G.maxTool, 38); }},
      {"maxTool at 0", "maxTool: 5\nmaxTool: 0\n", true, [] { EXPECT_EQ(G.maxTool, 0); }},
      {"maxTool one below 0", "maxTool: 5\nmaxTool: -1\n", true, [] { EXPECT_EQ(G.maxTool, 0); }},
      {"ports at 0 and 65535", "remoteOwnPort: 0\nremoteDestinationPort: 0 65535\n", true,
       [] {
         EXPECT_EQ(G.RemoteOwnPort, 0);
         EXPECT_EQ(G.RemoteDestinationPort[0], 0);
         EXPECT_EQ(G.RemoteDestinationPort[1], 65535);
       }},
      {"ports one past 0 and 65535",
       "remoteOwnPort: -1\ncscwOwnPort: 65536\nremoteDestinationPort: 65536\n"
       "cscwDestinationPort: -1\n",
       true,
       [] {
         // Cut to 16 bits, 65536 would become 0 and -1 would become 65535, both valid ports. The
         // defaults staying in place shows that the values are refused and not wrapped.
         EXPECT_EQ(G.RemoteOwnPort, 9090);
         EXPECT_EQ(G.RemoteDestinationPort[0], 9090);
       }},
      {"10 allowed peers fit", "remoteAllowedHosts: 0 1 2 3 4 5 6 7 8 9\n", true,
       [] {
         EXPECT_EQ(G.remoteAllowedHostCount, 10);
         EXPECT_STREQ(G.remoteAllowedHosts[9], "9");
       }},
      {"the 11th allowed peer is dropped", "remoteAllowedHosts: 0 1 2 3 4 5 6 7 8 9 10\n", true,
       [] {
         EXPECT_EQ(G.remoteAllowedHostCount, 10);
         EXPECT_STREQ(G.remoteAllowedHosts[9], "9");
       }},
      {"an allowed peer of 127 characters fits, of 128 not",
       "remoteAllowedHosts: " + name127 + "\nremoteAllowedHosts: a " + name128 + "\n", true,
       [&] {
         // The second line holds a good name, "a", before the long one. Finding the 127-character
         // name still in place shows that the line is dropped whole and does not replace the list
         // with just "a".
         EXPECT_EQ(G.remoteAllowedHostCount, 1);
         EXPECT_EQ(G.remoteAllowedHosts[0], name127);
       }},
      {"a line of 256 characters is ignored",
       "monitorProfile: " + std::string(256 - 16, 'p') + "\n", true,
       [] { EXPECT_STREQ(G.monitorProfile, "sRGB Color Space Profile.icm"); }},
      {"a last line of 256 characters without its end is ignored too",
       "eyeDist: 2\nmonitorProfile: " + std::string(256 - 16, 'p'), true,
       [] {
         // The key with its colon and blank takes 16 characters, so 240 more make 256. The line
         // before it must still be read although the text ends inside the long one.
         EXPECT_EQ(G.eyeDist, 2.0f);
         EXPECT_STREQ(G.monitorProfile, "sRGB Color Space Profile.icm");
       }},
      {"wall 0 is read", "wall0: 0 0 0 4 0 0 0 2 0\n", true,
       [] { EXPECT_FLOAT_EQ(G.frustum[0].half_width, 2.0f); }},
      {"malformed and unknown lines",
       "projWidth: abc\nprojWidth:\nprojwidth: 3\nprojWidthX: 3\n# projWidth: 3\n"
       "  projWidth: 3\nqelConfig: /x\n\n",
       true, [] { EXPECT_EQ(G.projWidth, 35.0f); }},
      {"the last line wins", "projWidth: 1\nprojWidth: 2\n", true,
       [] { EXPECT_EQ(G.projWidth, 2.0f); }},
      {"numbers that do not fit", "maxTool: 99999999999\nprojWidth: 1e39\nremoteOwnPort: 65536\n",
       true,
       [] {
         // A number too large for an int is not brought down to 38 as 99 is. 1e39 is beyond the
         // largest float, about 3.4e38, and leaves the default width.
         EXPECT_EQ(G.maxTool, 0);
         EXPECT_EQ(G.projWidth, 35.0f);
         EXPECT_EQ(G.RemoteOwnPort, 9090);
       }},
      {"ports above 32767", "remoteOwnPort: 40000\nremoteDestinationPort: 65535 1\n", true,
       [] {
         // 40000 would turn negative in a signed 16-bit field, so this guards the type of the port
         // fields as well as the range check.
         EXPECT_EQ(G.RemoteOwnPort, 40000);
         EXPECT_EQ(G.RemoteDestinationPort[0], 65535);
         EXPECT_EQ(G.RemoteDestinationPort[1], 1);
       }},
      {"a port list with one port out of range is ignored whole",
       "remoteDestinationPort: 1 2 70000\nremoteDestinationPort: -1\n", true,
       [] {
         // The first two ports are valid, yet neither is stored: the whole list is checked before
         // any entry changes.
         EXPECT_EQ(G.RemoteDestinationPort[0], 9090);
         EXPECT_EQ(G.RemoteDestinationPort[1], 0);
       }},
      {"host lists fill entries in turn", "remoteDestinationHost: a b\n", true,
       [] {
         EXPECT_STREQ(G.RemoteDestinationHost[0], "a");
         EXPECT_STREQ(G.RemoteDestinationHost[1], "b");
         EXPECT_STREQ(G.RemoteDestinationHost[2], "");
       }},
      {"a host name of 128 characters ignores the line",
       "remoteDestinationHost: a " + name128 + "\n", true,
       [] {
         // Here too "a" comes before the bad name and must not be taken.
         EXPECT_STREQ(G.RemoteDestinationHost[0], "localhost");
         EXPECT_STREQ(G.RemoteDestinationHost[1], "");
       }},
      {"a host name of 127 characters fits", "remoteDestinationHost: " + name127 + "\n", true,
       [&] { EXPECT_EQ(G.RemoteDestinationHost[0], name127); }},
      {"hosts past 10 are dropped", "remoteDestinationHost: 0 1 2 3 4 5 6 7 8 9 10\n", true,
       [] {
         // The eleventh name is "10"; it is dropped without costing the line its first ten.
         EXPECT_STREQ(G.RemoteDestinationHost[0], "0");
         EXPECT_STREQ(G.RemoteDestinationHost[9], "9");
       }},
      {"allowed peers from a trusted file", "remoteAllowedHosts: a.example 10.0.0.1\n", true,
       [] {
         EXPECT_EQ(G.remoteAllowedHostCount, 2);
         EXPECT_STREQ(G.remoteAllowedHosts[0], "a.example");
         EXPECT_STREQ(G.remoteAllowedHosts[1], "10.0.0.1");
       }},
      {"allowed peers past 10", "remoteAllowedHosts: 0 1 2 3 4 5 6 7 8 9 10 11\n", true,
       [] {
         EXPECT_EQ(G.remoteAllowedHostCount, 10);
         EXPECT_STREQ(G.remoteAllowedHosts[9], "9");
       }},
      {"commands and peers need a trusted file",
       "setmonStereo: rm -rf ~\nsetmonDefault: x\nremoteAllowedHosts: evil.example\n"
       "logiDevice: /dev/other\n",
       false,
       [] {
         // The refusal is by key and not by file: the device path of the same text is taken, while
         // both commands and the peer list keep their defaults.
         EXPECT_STREQ(G.setmonStereo, "/usr/gfx/setmon -n STR_RECT");
         EXPECT_STREQ(G.setmonDefault, "/usr/gfx/setmon -n 72HZ");
         EXPECT_EQ(G.remoteAllowedHostCount, 1);
         EXPECT_STREQ(G.remoteAllowedHosts[0], "localhost");
         EXPECT_STREQ(G.logiDevice, "/dev/other");
       }},
      {"only the line end is stripped; a last line keeps its last character",
       "setmonStereo: /bin/stereo on\nsetmonDefault: /bin/true", true,
       [] {
         // The second line has no newline. A parser that cut one character from every line would
         // leave "/bin/tru".
         EXPECT_STREQ(G.setmonStereo, "/bin/stereo on");
         EXPECT_STREQ(G.setmonDefault, "/bin/true");
       }},
      {"a blank value is not taken", "backgroundColor:    \nlogiDevice:\n", true,
       [] {
         // Blanks alone count as no value, so a key left empty does not wipe out its default.
         EXPECT_STREQ(G.backgroundColor, "1 1 1");
         EXPECT_STREQ(G.logiDevice, "/dev/ttyd2");
       }},
      {"a text of 79 characters fits, 80 do not",
       "setmonStereo: " + std::string(79, 'a') + "\nsetmonDefault: " + std::string(80, 'b') +
           "\n",
       true,
       [] {
         // A text of 80 characters is refused whole and the default stays; it is not cut down to
         // 79.
         EXPECT_EQ(std::string(G.setmonStereo), std::string(79, 'a'));
         EXPECT_STREQ(G.setmonDefault, "/usr/gfx/setmon -n 72HZ");
       }},
      {"a line of 255 characters is read",
       "monitorProfile: " + std::string(255 - 16, 'p') + "\n", true,
       [] { EXPECT_EQ(strlen(G.monitorProfile), 255u - 16); }},
      {"an overlong line is one line, ignored whole",
       "# " + std::string(253, 'a') + "projWidth: 3\nmonitorProfile: " +
           std::string(240, 'p') + "\neyeDist: 2\n",
       true,
       [] {
         // The comment line is 2 + 253 = 255 characters up to "projWidth: 3". A reader that took
         // lines in pieces of 255 would see that rest as a line of its own and set the width to 3.
         EXPECT_EQ(G.projWidth, 35.0f);
         EXPECT_STREQ(G.monitorProfile, "sRGB Color Space Profile.icm");
         EXPECT_EQ(G.eyeDist, 2.0f);
       }},
      {"fixed-count keys need every number",
       "fastrakHemisphere: 1 2\nlogiMatrix: 1 2 3 4 5 6 7 8 9 10 11\n"
       "fastrakMatrix: 1 2 3 4 5 6 7 8 9 10 11 12\n",
       true,
       [] {
         // Each short line is one number short and changes nothing: the third hemisphere value and
         // the first matrix element keep their defaults. The full line of 12 numbers is taken up
         // to its last one.
         EXPECT_EQ(G.fastrakHemisphere[2], -1);
         EXPECT_FLOAT_EQ(G.logiMatrix[0], 2.8f);
         EXPECT_FLOAT_EQ(G.fastrakMatrix[11], 12.0f);
       }},
      {"wall 3", "wall3: 0 0 0 2 0 0 0 1 0\n", true,
       [] {
         EXPECT_EQ(G.wall[3].set, 1);
         // The wall runs from (0, 0, 0) to 2 along x and 1 along y, so half of each is 1 and 0.5.
         EXPECT_FLOAT_EQ(G.frustum[3].half_width, 1.0f);
         EXPECT_FLOAT_EQ(G.frustum[3].half_height, 0.5f);
         // The wall's centre is (1, 0.5, 0), and the matrix has to carry it to the origin, hence
         // the negated values.
         const float t[3] = {-1.0f, -0.5f, 0.0f};
         ExpectNear(&G.frustum[3].matrix[12], t, 3, 1e-6f, "translation");
       }},
      {"wall 31 is the last, wall 32 is ignored",
       "wall31: 0 0 0 2 0 0 0 1 0\nwall32: 0 0 0 2 0 0 0 1 0\nwall99999999999: 0 0 0 2 0 0 0 1 0\n",
       true,
       [] {
         EXPECT_EQ(G.wall[31].set, 1);
         // Catches a wall number that is wrapped or cut short and lands on another entry. Wall 0
         // is left out because it can also be derived from the screen size.
         for (int i = 1; i < 31; i++) EXPECT_EQ(G.wall[i].set, 0) << i;
       }},
      {"collinear or incomplete walls stay unset",
       "wall2: 0 0 0 1 1 1 2 2 2\nwall4: 0 0 0 0 0 0 0 1 0\nwall5: 0 0 0 2 0 0 0 1\n", true,
       [] {
         // Wall 2 has its corners on one diagonal line, the first two corners of wall 4 coincide,
         // and wall 5 gives eight numbers where nine are needed.
         for (int i : {2, 4, 5}) {
           EXPECT_EQ(G.wall[i].set, 0) << i;
           EXPECT_EQ(G.frustum[i].half_width, 0.0f) << i;
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the defaults, so values set by the case before cannot make a check
    // pass.
    SetQelConfigDefaults();
    // Many cases make the parser complain. The messages are kept out of the test's output and
    // dropped here; RefusalsAreReported checks their wording.
    testing::internal::CaptureStderr();
    Parse(c.text, c.trusted);
    testing::internal::GetCapturedStderr();
    c.check();
  }
}

// Values that are refused for not fitting, or for coming from an untrusted file, say so.
TEST(Parser, RefusalsAreReported) {
  // The message is a fragment to look for, so the rest of the wording may change without breaking
  // the test.
  struct Case {
    std::string text;
    bool trusted;
    const char* message;
  } cases[] = {
      {"setmonStereo: " + std::string(80, 'a') + "\n", true, "setmonStereo is longer than 79"},
      {"remoteDestinationHost: " + std::string(128, 'h') + "\n", true, "longer than 127"},
      {"remoteOwnPort: 65536\n", true, "remoteOwnPort does not fit"},
      {"setmonDefault: reboot\n", false, "setmonDefault ignored: the file must belong to you"},
      {"remoteAllowedHosts: x\n", false, "remoteAllowedHosts ignored"},
      {std::string(300, '#') + "\n", true, "line 1: longer than 255 characters"},
      {"\nwall1: 0 0 0 1 1 1 2 2 2\n", true, "line 2: the corners of wall 1 do not span a plane"},
  };
  for (const Case& c : cases) {
    SetQelConfigDefaults();
    testing::internal::CaptureStderr();
    Parse(c.text, c.trusted);
    std::string err = testing::internal::GetCapturedStderr();
    // The text is attached to the failure because these cases have no names.
    EXPECT_THAT(err, StartsWith("Quelmar: ")) << c.text;
    EXPECT_THAT(err, HasSubstr(c.message)) << c.text;
  }
}

// The ownership rule, decided on the real file: commands and allowed peers are taken only
// from a file that belongs to the user (or root) and that only its owner may write.
TEST(Reading, CommandsOnlyFromAFileOnlyItsOwnerWrites) {
  // Two guarded keys and an ordinary one: projWidth tells whether the file was read at all, the
  // others whether it was believed.
  const std::string text = "setmonStereo: /bin/echo stereo\nremoteAllowedHosts: a b\nprojWidth: 9\n";
  struct Case {
    mode_t mode;
    bool otherOwner;
    bool taken;
  } cases[] = {{0644, false, true}, {0600, false, true}, {0664, false, false},
               {0646, false, false}, {0644, true, false}};
  for (const Case& c : cases) {
    // Without root the chown below would fail, so that case is passed over and the others still
    // run.
    if (c.otherOwner && geteuid() != 0) continue;  // only root can give a file away
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(WriteFile(TestDir() + "/qelconf.txt", text));
    // The mode is set explicitly because the umask would take write bits away: 0664 with a mask of
    // 022 would end up as 0644 and the case would test nothing.
    ASSERT_EQ(chmod((TestDir() + "/qelconf.txt").c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(chown((TestDir() + "/qelconf.txt").c_str(), 65534, 65534), 0);
    }
    SetQelConfigDefaults();
    testing::internal::CaptureStderr();
    InitQelConfig();
    std::string err = testing::internal::GetCapturedStderr();
    // Holds in every case: a file that fails the rule is still read for its other keys.
    EXPECT_EQ(G.projWidth, 9.0f);
    if (c.taken) {
      EXPECT_STREQ(G.setmonStereo, "/bin/echo stereo");
      EXPECT_EQ(G.remoteAllowedHostCount, 2);
      // A file that passes must not cause any message.
      EXPECT_EQ(err, "");
    } else {
      EXPECT_STREQ(G.setmonStereo, "/usr/gfx/setmon -n STR_RECT");
      EXPECT_EQ(G.remoteAllowedHostCount, 1);
      EXPECT_THAT(err, HasSubstr("setmonStereo ignored"));
    }
    // The file is removed so that the next case makes a new one. Writing over it would keep the
    // owner a chown has given it.
    unlink((TestDir() + "/qelconf.txt").c_str());
  }
}

// The owner half of the rule, for a user who is not root: a child drops to another uid and
// reads files owned by itself, by root and by a third user. Giving files away needs root.
TEST(Reading, CommandsOnlyFromAFileOfTheUserOrRootWhenNotRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
  // Two ids that differ from each other and from root. They are used as bare numbers, so no
  // account with them has to exist.
  const uid_t user = 65534, other = 65533;
  const std::string text = "setmonStereo: /bin/echo stereo\nremoteAllowedHosts: a b\nprojWidth: 9\n";
  // The expected outcome is a character so that the cases join into one string, which is compared
  // with the string the child sends back.
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    char taken;
  } cases[] = {
      {"the user's own file", user, 0644, '1'},
      {"root's file", 0, 0644, '1'},
      {"a third user's file", other, 0644, '0'},
      {"the user's own file, writable by its group", user, 0664, '0'},
      {"root's file, writable by others", 0, 0646, '0'},
  };
  // The user reaches the directories of the cases (through the program's directory).
  ASSERT_EQ(chmod(TestDir().substr(0, TestDir().rfind('/')).c_str(), 0711), 0);
  // The test's directory is made with mode 0700, which would keep the child out once it is no
  // longer root.
  ASSERT_EQ(chmod(TestDir().c_str(), 0755), 0);
  std::string want;
  for (size_t i = 0; i < std::size(cases); i++) {
    std::string dir = TestDir() + "/case" + std::to_string(i);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(dir + "/qelconf.txt", text));
    // The parent prepares all the files while it is still root; the child could not give them
    // away.
    ASSERT_EQ(chown((dir + "/qelconf.txt").c_str(), cases[i].owner, cases[i].owner), 0);
    ASSERT_EQ(chmod((dir + "/qelconf.txt").c_str(), cases[i].mode), 0);
    // Over the five cases this builds "11000".
    want += cases[i].taken;
  }
  // The child works on its own copy of memory, so its findings have to come back through a pipe.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    // The groups go first: after setuid the process may no longer change them. Called by root,
    // setuid replaces the real, effective and saved ids, so there is no way back. Each step that
    // can fail has its own exit code, which names the step in the parent's check.
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(90);
    if (geteuid() != user) _exit(91);
    // The refusals print messages, which are expected here and not examined.
    if (!freopen("/dev/null", "w", stderr)) _exit(92);
    std::string got;
    for (size_t i = 0; i < std::size(cases); i++) {
      std::string dir = TestDir() + "/case" + std::to_string(i);
      if (chdir(dir.c_str()) != 0) _exit(93);
      setenv("HOME", dir.c_str(), 1);
      // Forgets the path of the case before, so the search starts again in the directory just
      // entered.
      SetQelConfigDefaults();
      InitQelConfig();
      bool read = G.projWidth == 9.0f;
      bool commands = !strcmp(G.setmonStereo, "/bin/echo stereo");
      bool peers = G.remoteAllowedHostCount == 2;
      // 'x' means that projWidth was not read, and '?' that the command and the peer list were
      // treated differently, which the rule never allows. Root's own file with mode 0644 should
      // give '1', and with mode 0646 '0'.
      got += !read ? 'x' : commands != peers ? '?' : commands ? '1' : '0';
    }
    // _exit leaves without running exit handlers or returning into the test framework, both of
    // which belong to the parent.
    _exit(write(out[1], got.data(), got.size()) == ssize_t(got.size()) ? 0 : 94);
  }
  // With its own copy of the write end open, the parent would wait for ever in read if the child
  // ended without writing.
  close(out[1]);
  char buf[64];
  // One read is enough, because the child sends its five characters in a single small write, which
  // a pipe delivers in one piece.
  ssize_t n = read(out[0], buf, sizeof buf);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_GT(n, 0);
  std::string got(buf, size_t(n));
  // The child's exit status of 0 has shown that one character per case was written, so the index
  // stays inside the string.
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(got[i], want[i]) << cases[i].what << " (1 taken, 0 refused, x not read)";
}

// The frustum maps each corner of a rectangular wall to (±half width, ±half height, 0).
TEST(Walls, FrustumMapsTheCornersIntoTheWallsFrame) {
  // Describing a wall by its centre and two half vectors makes the expected half sizes simply
  // their lengths. The two vectors must be perpendicular for the wall to be a rectangle, as in the
  // tilted floor: 1.5 * -0.5 + 1.5 * 0.5 = 0.
  struct Case {
    const char* what;
    float centre[3], across[3], up[3];  // centre, half-width and half-height vectors
  } cases[] = {
      {"the default screen", {0, 0, 0}, {17.5f, 0, 0}, {0, 14, 0}},
      {"moved", {3, -2, 7}, {2, 0, 0}, {0, 1, 0}},
      {"a side wall", {-5, 0, 5}, {0, 0, -5}, {0, 4, 0}},
      {"a tilted floor", {1, 2, 3}, {1.5f, 1.5f, 0}, {-0.5f, 0.5f, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelWallCoord w;
    // For the side wall this gives a bottom left of (-5, -4, 10), a bottom right of (-5, -4, 0)
    // and a top left of (-5, 4, 10).
    for (int i = 0; i < 3; i++) {
      w.bottom_left[i] = c.centre[i] - c.across[i] - c.up[i];
      w.bottom_right[i] = c.centre[i] + c.across[i] - c.up[i];
      w.top_left[i] = c.centre[i] - c.across[i] + c.up[i];
    }
    // A wall without this flag is ignored by WallFrustum.
    w.set = 1;
    qelFrustum f{};
    WallFrustum(&f, &w);
    // Both vectors of the tilted floor have a length of sqrt(4.5), about 2.12, although none of
    // their components is that long.
    float hw = sqrtf(c.across[0] * c.across[0] + c.across[1] * c.across[1] + c.across[2] * c.across[2]);
    float hh = sqrtf(c.up[0] * c.up[0] + c.up[1] * c.up[1] + c.up[2] * c.up[2]);
    EXPECT_NEAR(f.half_width, hw, 1e-5f);
    EXPECT_NEAR(f.half_height, hh, 1e-5f);
    float topRight[3];
    // The wall record holds three corners. The fourth is worked out here to check that the matrix
    // also fits a corner it was not given.
    for (int i = 0; i < 3; i++) topRight[i] = c.centre[i] + c.across[i] + c.up[i];
    const float* corners[4] = {w.bottom_left, w.bottom_right, w.top_left, topRight};
    const float expect[4][3] = {{-hw, -hh, 0}, {hw, -hh, 0}, {-hw, hh, 0}, {hw, hh, 0}};
    for (int k = 0; k < 4; k++) {
      float out[3];
      Transform(f.matrix, corners[k], out);
      ExpectNear(out, expect[k], 3, 1e-4f, "corner");
    }
    // Transform does not use the bottom row, so it is checked here: it must be 0 0 0 1 for the
    // matrix to turn and move points without a perspective part.
    EXPECT_EQ(f.matrix[3], 0.0f);
    EXPECT_EQ(f.matrix[7], 0.0f);
    EXPECT_EQ(f.matrix[11], 0.0f);
    EXPECT_EQ(f.matrix[15], 1.0f);
  }
}

TEST(Walls, NothingHappensWithoutAProperWall) {
  qelFrustum f;
  // Filled with a pattern instead of zeros, so that even writing a zero into the frustum would
  // show in the comparison.
  memset(&f, 0x5a, sizeof f);
  qelFrustum before = f;
  // Each bad wall fails for one reason alone: this one has proper corners but no set flag, and the
  // next is flagged but has its corners on one line.
  qelWallCoord unset = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, 0};
  qelWallCoord collinear = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 1};
  WallFrustum(&f, nullptr);
  WallFrustum(&f, &unset);
  WallFrustum(&f, &collinear);
  EXPECT_EQ(memcmp(&f, &before, sizeof f), 0);
}

TEST(Colour, BackgroundColorForms) {
  // None of the strings produces -7, so a component that still holds it was not written.
  const float k = -7.0f;  // what the components hold before
  // The columns hold the components afterwards. In the "#" form 80 is 128 in decimal, hence 128 /
  // 255. A form with the wrong number of digits changes nothing, whereas "1 abc 3" keeps the
  // numbers read before the bad one and a fourth number is ignored.
  struct Case {
    const char* s;
    float r, g, b;
  } cases[] = {
      {"#ff8000", 1.0f, 128 / 255.0f, 0.0f},
      {"#FF8000", 1.0f, 128 / 255.0f, 0.0f},
      {"#000000", 0, 0, 0},
      {"0.2 0.4 0.6", 0.2f, 0.4f, 0.6f},
      {"0.5", 0.5f, k, k},
      {"1 abc 3", 1.0f, k, k},
      {"0 0.5 1 9", 0, 0.5f, 1},
      {"#ff80", k, k, k},
      {"#ff80001", k, k, k},
      {"#gg8000", k, k, k},
      {"#ff 000", k, k, k},
      {"white", k, k, k},
      {"", k, k, k},
      {" 0.5", k, k, k},
      {"-1 0 0", k, k, k},
  };
  for (const Case& c : cases) {
    // Reset for every string, since a component left alone would otherwise show the result of the
    // string before.
    float r = k, g = k, b = k;
    BackgroundColor(c.s, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, c.r) << c.s;
    EXPECT_FLOAT_EQ(g, c.g) << c.s;
    EXPECT_FLOAT_EQ(b, c.b) << c.s;
  }
  float r = k, g = k, b = k;
  // A null string is accepted and changes nothing.
  BackgroundColor(nullptr, &r, &g, &b);
  EXPECT_EQ(r, k);
}
