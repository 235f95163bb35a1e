// The command-line tools as a user meets them (--help, --version, one line for a wrong
// use, never an option taken for a file name), and what make install puts under a prefix,
// manual pages that render without warnings included.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

// status starts at -1, a value neither an exit code nor a signal can produce in RunTool.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs a program in dir with its output in files; no shell between.
Result RunTool(const std::vector<std::string>& args, const std::string& dir = TestDir(),
           const std::vector<std::string>& env = {}) {
  std::string out = TestDir() + "/run.out", err = TestDir() + "/run.err";
  pid_t pid = fork();
  if (pid == 0) {
    // The child reports its own failures as 126 for the directory and 127 for a program that did
    // not start. _exit keeps it from running the exit handlers and flushing the stdio buffers it
    // inherited from the test process.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // putenv keeps the pointer instead of copying; the strings stay alive until execv replaces the
    // child. The test process keeps its own environment unchanged.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs the closing null and does no PATH search, so args[0] has to be a path such as
    // the one Bin returns.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // Waiting first means both output files are complete when they are read, and free for the next
  // call to truncate.
  waitpid(pid, &status, 0);
  Result r;
  // Death by a signal is folded into the same number as in a shell: signal 11 gives 139, which
  // cannot pass for the 0, 1 or 2 the tests expect.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

std::string Bin(const std::string& tool) { return QEL_BUILD_DIR "/bin/" + tool; }

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& f : ListDir(dir, ""))
    if (f != "." && f != "..") out.push_back(f);
  return out;
}

// Each name serves twice: as the file under bin and as the word the tool must print in its usage,
// version and error lines.
const char* const kTools[] = {"qeldump", "qnpserver", "qnpframes", "qellitscene"};

}  // namespace

TEST(Tools, HelpVersionAndUnknownOptions) {
  // The tools run inside this directory, so an option mistaken for an output name would leave an
  // entry for the last check to find.
  std::string empty = TestDir() + "/empty";
  mkdir(empty.c_str(), 0755);
  for (const char* tool : kTools) {
    for (const char* help : {"--help", "-h"}) {
      Result r = RunTool({Bin(tool), help}, empty);
      EXPECT_EQ(r.status, 0) << tool << " " << help;
      // rfind with position 0 can match at the very start alone, so this is a prefix test.
      EXPECT_EQ(r.out.rfind(std::string("usage: ") + tool + " ", 0), 0u) << tool << ": " << r.out;
      EXPECT_EQ(r.err, "") << tool;
    }
    Result v = RunTool({Bin(tool), "--version"}, empty);
    EXPECT_EQ(v.status, 0) << tool;
    EXPECT_EQ(v.out, std::string(tool) + " (Quelmar) " + QEL_PROJECT_VERSION + "\n");
    Result u = RunTool({Bin(tool), "--bogus"}, empty);
    EXPECT_EQ(u.status, 2) << tool;
    EXPECT_EQ(u.err, std::string(tool) + ": unknown option '--bogus' (try --help)\n");
    EXPECT_EQ(u.out, "") << tool;
  }
  // None took "--help" for a file or directory to write.
  EXPECT_EQ(Entries(empty), std::vector<std::string>{});
}

TEST(Tools, WrongOperandsInOneLineAndNamesAfterDoubleDash) {
  // RunTool defaults to TestDir(), so the bare name "-odd.qel" reaches this file. The expected
  // status is 1, for a file that cannot be used, where wrong use gives 2.
  WriteFile(TestDir() + "/-odd.qel", "");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"qeldump"}, 2, "qeldump: usage: qeldump FILE (try --help)\n"},
      {{"qeldump", "a.qel", "b.qel"}, 2, "qeldump: usage: qeldump FILE (try --help)\n"},
      {{"qeldump", "--", "-odd.qel"}, 1, "qeldump: -odd.qel: empty document\n"},
      {{"qnpframes", ".", "0"}, 2,
       "qnpframes: FRAMES must be a number from 1 to 100000 (try --help)\n"},
      {{"qnpserver", "--port", "70000"}, 2,
       "qnpserver: --port takes a number from 0 to 65535, not '70000' (try --help)\n"},
      {{"qnpserver", "--fps", "fast"}, 2,
       "qnpserver: --fps takes a number from 0 to 1000000, not 'fast' (try --help)\n"},
      {{"qnpserver", "frames"}, 2, "qnpserver: takes no operand, not 'frames' (try --help)\n"},
      {{"qnpserver", "--dir"}, 2, "qnpserver: --dir needs a value (try --help)\n"},
  };
  for (Case& c : cases) {
    // Only the program path is expanded. The expected messages keep the bare name, so a tool that
    // printed its whole argv[0] would fail here.
    c.args[0] = Bin(c.args[0]);
    Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.size();
    // The whole of stderr is compared, so a second line fails too.
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Install, UnderATemporaryPrefixWithManualPagesThatRender) {
  std::string prefix = TestDir() + "/prefix";
  // Installs from the existing build tree, which must be built already.
  Result r = RunTool({QEL_CMAKE, "--install", QEL_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* f :
       {"bin/nphost", "bin/qeldump", "bin/qnpserver", "bin/qnpframes",
        "lib/mozilla/plugins/libnpqel.so", "share/quelmar/examples/index.html",
        "share/man/man1/nphost.1", "share/man/man1/qeldump.1", "share/man/man1/qnpserver.1"})
    EXPECT_TRUE(FileExists(prefix + "/" + f)) << f;
  for (const char* page : {"nphost", "qeldump", "qnpserver"}) {
    std::string path = prefix + "/share/man/man1/" + page + ".1";
    // MANWIDTH fixes the layout whatever the terminal, and -l takes the path as a local file.
    // Formatter warnings go to stderr, which is why it must be empty.
    Result m = RunTool({"/usr/bin/man", "--warnings", "-E", "UTF-8", "-l", path}, TestDir(),
                   {"MANWIDTH=80", "MAN_DISABLE_SECCOMP=1"});
    EXPECT_EQ(m.status, 0) << page << ": " << m.err;
    EXPECT_EQ(m.err, "") << page;
    EXPECT_NE(m.out.find("NAME"), std::string::npos) << page;
    EXPECT_NE(m.out.find(std::string(page) + " -"), std::string::npos) << page << m.out;
    EXPECT_NE(m.out.find(QEL_PROJECT_VERSION), std::string::npos) << page;
  }
  // The installed nphost finds the installed plug-in beside it.
  Result h = RunTool({prefix + "/bin/nphost", "--help"});
  EXPECT_EQ(h.status, 0) << h.err;
  // The path keeps its "bin/.." unresolved, as the search builds it by appending to the
  // executable's directory.
  EXPECT_NE(h.out.find("plug-in: " + prefix + "/bin/../lib/mozilla/plugins/libnpqel.so"),
            std::string::npos)
      << h.out;
}
