// nphost end to end on the private X server: real runs of the program with a test plug-in
// that records every call it receives, on documents in files and on a loopback server.
#include <X11/Xatom.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hosttest.h"
#include "testutil.h"

namespace {

std::string FileUrl(const std::string& rel) { return "file://" + TestDir() + "/" + rel; }
// The process id keeps the names of test processes that share one display apart. Within one
// process the same base gives the same name.
std::string Unique(const std::string& base) { return base + "_" + std::to_string(getpid()); }

// The calls in order, without the data calls, as "Name id".
std::vector<std::string> Outline(const std::vector<Call>& calls) {
  std::vector<std::string> out;
  for (const Call& c : calls) {
    // The number of data calls depends on how the bytes were split, and Browser is logged from
    // inside New. Leaving them out gives lists that can be compared whole.
    if (c[0] == "Write" || c[0] == "WriteReady" || c[0] == "Browser") continue;
    // A record such as NP_Shutdown has no second field and stands alone. For NP_Initialize the
    // second field is not an id, so it becomes "NP_Initialize complete=1".
    out.push_back(c.size() > 1 ? c[0] + " " + c[1] : c[0]);
  }
  return out;
}

// What the calls of one instance look like, in order: a leading field list per call.
void ExpectInstanceLife(const std::vector<Call>& calls, const std::string& id,
                        const std::string& size, const std::string& url) {
  // Each search starts at the index the previous one found. A call that is not found gives -1,
  // which breaks the chain of comparisons below, so one expectation covers both a missing call and
  // a wrong order.
  int n = FindCall(calls, {"New", id});
  int w = FindCall(calls, {"SetWindow", id, size}, n);
  int s = FindCall(calls, {"NewStream", id}, w);
  int d = FindCall(calls, {"DestroyStream", id, url, "0"}, s);
  // The plug-in logs "null" when it is given no window. The window has to be taken away after the
  // stream has ended and before Destroy.
  int z = FindCall(calls, {"SetWindow", id, "null"}, d);
  int x = FindCall(calls, {"Destroy", id}, z);
  EXPECT_TRUE(n >= 0 && w > n && s > w && d > s && z > d && x > z)
      << "instance " << id << ": " << n << " " << w << " " << s << " " << d << " " << z << " " << x;
  // The two searches work as a pair: at least one write from the opening of the stream on, and
  // none from its end on, so the writes lie between the two.
  EXPECT_GE(FindCall(calls, {"Write", id, url}, s), 0);
  EXPECT_EQ(FindCall(calls, {"Write", id, url}, d), -1) << "a write after the end";
}

struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // Counts exact matches only; a colour that is off by one in a channel is not counted.
  int Count(unsigned char r, unsigned char g, unsigned char b) const {
    int n = 0;
    // Testing i + 2 keeps the whole triple inside the vector. With 6 bytes the loop runs for i = 0
    // and 3, and with an empty vector not at all.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
    return n;
  }
};

bool ReadPng(const std::string& path, Png* out) {
  return ReadPngRgb(path, &out->width, &out->height, &out->rgb);
}

// A run with these options is expected to end by itself with status 0 once the picture is taken.
// The 30000 milliseconds are only an upper limit; a run that reaches its limit without a picture
// ends with status 3, as the slow server test shows.
const std::vector<std::string> kQuick = {"--snapshot", "shot.png",     "--settle",
                                         "50",         "--exit-after", "30000"};

// The caller's arguments go behind the six default ones, so Quick({"page.html"}) gives seven with
// the document last.
std::vector<std::string> Quick(std::vector<std::string> more) {
  std::vector<std::string> a = kQuick;
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

}  // namespace

// The first embed mixes upper and lower case, repeats src and has one attribute without a value
// and one with an empty value. The third has an extension the plug-in does not claim and must not
// get an instance.
TEST(Pages, EmbedsGetTheirAttributesWindowsAndStreamsInOrder) {
  WriteFile(TestDir() + "/a.npt", "first document");
  WriteFile(TestDir() + "/b.npt", "second");
  WriteFile(TestDir() + "/page.html",
            "<html><head><title>Order page</title></head><body><p>Intro</p>\n"
            "<EMBED SRC=\"a.npt\" Width=120 Height=90 hidden Empty=\"\" src=\"dup.npt\">\n"
            "<embed src=\"b.npt\" type=\"application/x-nphost-other\" width=\"60\" "
            "height=\"40\"></embed>\n"
            "<embed src=\"c.xyz\" width=10 height=10></body></html>\n");
  // The program is started without waiting for its end, because the test has to find its window
  // and close it.
  pid_t pid = StartNphost({"page.html"});
  Display* d = TestDisplay();
  ASSERT_NE(d, nullptr);
  // The page's title names the window; closing it ends the program.
  Window w = WaitForTopLevel(d, "Order page", true);
  ASSERT_NE(w, 0u);
  // Both streams must have ended before the window is closed. Closing earlier could cut a stream
  // off, and ExpectInstanceLife asks for the reason 0.
  ASSERT_TRUE(WaitForCalls([](const std::vector<Call>& c) {
    return FindCall(c, {"DestroyStream", "1"}) >= 0 && FindCall(c, {"DestroyStream", "2"}) >= 0;
  }));
  CloseByWindowManager(d, w);
  RunResult r = FinishNphost(pid);
  EXPECT_EQ(r.status, 0) << r.err;

  std::vector<Call> calls = Calls();
  std::vector<std::string> outline = Outline(calls);
  ASSERT_GE(outline.size(), 5u);
  // Only the first five calls have a fixed order across the instances: both get their window
  // before either stream opens. After that the streams of the two may mix, so the rest is checked
  // for each instance alone.
  EXPECT_EQ(std::vector<std::string>(outline.begin(), outline.begin() + 5),
            (std::vector<std::string>{"NP_Initialize complete=1", "New 1", "SetWindow 1", "New 2",
                                      "SetWindow 2"}));
  EXPECT_EQ(outline.back(), "NP_Shutdown");
  EXPECT_EQ(CallsNamed("New").size(), 2u) << "no instance for a type the plug-in lacks";
  EXPECT_LT(FindCall(calls, {"Destroy", "1"}), FindCall(calls, {"Destroy", "2"}));

  Call first = CallsNamed("New", "1").at(0);
  // Mode 1 is NP_EMBED, and 5 is the number of attributes: names in lower case, the first src kept
  // and the second dropped. A missing value is logged without "=", which tells hidden from the
  // empty value in "empty=".
  EXPECT_EQ(first, (Call{"New", "1", "application/x-nphost-test", "1", "5", "src=a.npt",
                         "width=120", "height=90", "hidden", "empty="}));
  Call second = CallsNamed("New", "2").at(0);
  EXPECT_EQ(second, (Call{"New", "2", "application/x-nphost-other", "1", "4", "src=b.npt",
                          "type=application/x-nphost-other", "width=60", "height=40"}));
  // The depth is that of the display, so the test needs one with 24 bits. The shell name is what
  // the plug-in finds by walking up the widget tree from its own window.
  EXPECT_EQ(CallsNamed("SetWindow", "1").at(0),
            (Call{"SetWindow", "1", "120x90", "depth=24", "visual=1", "shell=nphost"}));
  // "first document" has 14 bytes. The stype is the value the plug-in finds on entry, 1 for
  // NP_NORMAL, which it leaves as it is.
  EXPECT_EQ(CallsNamed("NewStream", "1").at(0),
            (Call{"NewStream", "1", "application/x-nphost-test", FileUrl("a.npt"), "14",
                  "seekable=0", "stype=1"}));
  ExpectInstanceLife(calls, "1", "120x90", FileUrl("a.npt"));
  ExpectInstanceLife(calls, "2", "60x40", FileUrl("b.npt"));
}

TEST(Streams, ChunksWithCumulativeOffsets) {
  std::string doc;
  // Adding i / 1000 shifts the pattern at each thousand, so chunks at 0, 1000, 2000, 3000 and 4000
  // begin with A, H, O, V and C. Data taken from a wrong offset therefore show in the first bytes.
  for (int i = 0; i < 4500; i++) doc += char('A' + (i * 7 + i / 1000) % 26);
  WriteFile(TestDir() + "/doc.npt", doc);
  struct Case {
    std::vector<std::string> args;
    std::string end;
    std::vector<std::pair<int, int>> writes;
    long gap;  // least milliseconds between two writes
  } cases[] = {
      {{"--chunk", "1000"},
       "4500",
       {{0, 1000}, {1000, 1000}, {2000, 1000}, {3000, 1000}, {4000, 500}},
       0},
      {{"--chunk", "1000", "--no-length"},
       "0",
       {{0, 1000}, {1000, 1000}, {2000, 1000}, {3000, 1000}, {4000, 500}},
       0},
      {{}, "4500", {{0, 4500}}, 0},
      {{"--chunk", "4096", "--interval", "150"}, "4500", {{0, 4096}, {4096, 404}}, 140},
  };
  for (const Case& c : cases) {
    // The plug-in appends to its log. Without the removal, at(0) would find the records of the run
    // before.
    unlink(LogPath().c_str());
    std::vector<std::string> args = Quick(c.args);
    args.push_back("doc.npt");
    RunResult r = RunNphost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The second argument is read whenever there is a first, so a row that is not empty needs an
    // option and its value.
    std::string label = c.args.empty() ? "default" : c.args[0] + " " + c.args[1];
    Call ns = CallsNamed("NewStream", "1").at(0);
    // This is the length announced when the stream opens. With --no-length it is 0, although the
    // same 4500 bytes follow.
    EXPECT_EQ(ns[4], c.end) << label;
    std::vector<Call> writes = CallsNamed("Write", "1");
    // The loop uses the index of a logged write for c.writes too, so the test has to stop here if
    // the counts differ.
    ASSERT_EQ(writes.size(), c.writes.size()) << label;
    for (size_t k = 0; k < writes.size(); k++) {
      int offset = std::stoi(writes[k][3]), len = std::stoi(writes[k][4]);
      EXPECT_EQ(offset, c.writes[k].first) << label;
      EXPECT_EQ(len, c.writes[k].second) << label;
      // The plug-in logs at most the first 8 bytes of a write, the same count as taken from the
      // document here.
      EXPECT_EQ(writes[k][5], doc.substr(size_t(offset), 8)) << label << " at " << offset;
      if (k > 0) {
        // The last field is the plug-in's monotonic clock in milliseconds. Asking for 140 at an
        // interval of 150 leaves a little tolerance; a gap of 0 only asks that the times do not
        // run backwards.
        EXPECT_GE(std::stol(writes[k][6]) - std::stol(writes[k - 1][6]), c.gap) << label;
      }
    }
    EXPECT_EQ(CallsNamed("DestroyStream", "1").at(0)[3], "0") << label;
  }
}

TEST(Streams, UnreadableDocumentsBecomeHtmlErrorPages) {
  HttpServer server;
  // Three ways to fail: a file that does not exist, a path for which the server has no route, and
  // a directory. The last has no extension, so its type has to be given.
  WriteFile(TestDir() + "/page.html",
            "<html><body><embed src=\"missing.npt\"><embed src=\"" + server.Url("/gone.npt") +
                "\"><embed src=\".\" type=\"application/x-nphost-test\"></body></html>");
  RunResult r = RunNphost(Quick({"page.html"}));
  ASSERT_EQ(r.status, 0) << r.err;
  struct Want {
    std::string id, url;
  } wants[] = {{"1", FileUrl("missing.npt")}, {"2", server.Url("/gone.npt")}, {"3", FileUrl("")}};
  for (const Want& w : wants) {
    Call ns = CallsNamed("NewStream", w.id).at(0);
    EXPECT_EQ(ns[2], "text/html") << w.url;
    EXPECT_EQ(ns[3], w.url);
    Call write = CallsNamed("Write", w.id).at(0);
    // The first 8 bytes show that the error page arrives in place of the document, though under
    // the URL that was asked for.
    EXPECT_EQ(write[5], "<html><h") << w.url;
    // The first write has to carry the whole page, as its length is compared with the one
    // announced for the stream.
    EXPECT_EQ(std::to_string(std::stoi(write[4])), ns[4]) << "announced length";
    // The reason is 0 since the error page itself was delivered in full; the failure shows in the
    // page and not in how the stream ends.
    EXPECT_EQ(CallsNamed("DestroyStream", w.id).at(0)[3], "0");
  }
}

TEST(GetURL, RelativeToTheDocumentAndNotified) {
  HttpServer server;
  mkdir((TestDir() + "/dir").c_str(), 0755);
  mkdir((TestDir() + "/dir/sub").c_str(), 0755);
  WriteFile(TestDir() + "/dir/sub/c.npt", "child doc");
  WriteFile(TestDir() + "/up.npt", "up doc");
  WriteFile(TestDir() + "/dir/doc.npt", "main");
  WriteFile(TestDir() + "/dir/page.html",
            "<html><body><embed src=doc.npt geturl=sub/c.npt notify=1></body></html>");
  // This page comes from the server and asks for a local file, which must be refused. Its own
  // document, a.npt, is still fetched from the server.
  server.Route("/page.html", {200, "text/html",
                              "<html><body><embed src=a.npt geturl=file:///etc/hostname "
                              "notify=1></body></html>"});
  server.Route("/a.npt", {200, "application/x-nphost-test", "remote"});
  // getResult is what the request returns at once, and reason is what URLNotify reports later.
  // They differ for gone.npt: the request is accepted with 0 and the notification then says 1.
  struct Case {
    std::vector<std::string> args;
    std::string asked, url, reason, getResult;
  } cases[] = {
      {{"dir/page.html"}, "sub/c.npt", FileUrl("dir/sub/c.npt"), "0", "0"},
      {{"--param", "geturl=../up.npt", "--param", "notify=1", "dir/doc.npt"},
       "../up.npt",
       FileUrl("up.npt"),
       "0",
       "0"},
      {{"--param", "geturl=gone.npt", "--param", "notify=1", "dir/doc.npt"},
       "gone.npt",
       FileUrl("dir/gone.npt"),
       "1",
       "0"},
      // A document from a server may not read local files.
      {{server.Url("/page.html")}, "file:///etc/hostname", "", "", "10"},
  };
  for (const Case& c : cases) {
    unlink(LogPath().c_str());
    RunResult r = RunNphost(Quick(c.args));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Call> calls = Calls();
    int get = FindCall(calls, {"GetURL", "1", c.asked});
    ASSERT_GE(get, 0) << c.asked;
    // The fields are name, id, URL, target and result. The plug-in writes "(null)" for a missing
    // target, so the result stays at index 4.
    EXPECT_EQ(calls[get][4], c.getResult) << c.asked;
    if (c.url.empty()) {
      // A refused request opens no stream and sends no notification; the plug-in learns of it from
      // the return value alone, here 10, NPERR_INVALID_URL.
      EXPECT_EQ(CallsNamed("NewStream").size(), 1u) << "only the embed's own document";
      EXPECT_TRUE(CallsNamed("URLNotify").empty());
      EXPECT_NE(r.err.find("may not read local files"), std::string::npos) << r.err;
      continue;
    }
    // The embed's own stream may open after the request was made, so streams with another URL are
    // passed over.
    int stream = FindCall(calls, {"NewStream", "1"}, get);
    while (stream >= 0 && calls[stream][3] != c.url)
      stream = FindCall(calls, {"NewStream", "1"}, stream + 1);
    ASSERT_GE(stream, 0) << c.url;
    // The stream must end with 0 even for gone.npt, where an error page is delivered. The
    // notification comes after that end and carries the real outcome.
    int end = FindCall(calls, {"DestroyStream", "1", c.url, "0"}, stream);
    int notify = FindCall(calls, {"URLNotify", "1", c.asked, c.reason}, end);
    EXPECT_GT(end, stream) << c.url;
    EXPECT_GT(notify, end) << c.url;
    // A failed EXPECT does not leave the test, and -1 must not be used as an index.
    if (notify >= 0) {
      // The plug-in handed this value over with its request, and it has to come back unchanged.
      EXPECT_EQ(calls[notify][4], "0x5eed");
    }
  }
}

TEST(GetURL, TargetsOpenWindows) {
  WriteFile(TestDir() + "/a.npt", "first");
  WriteFile(TestDir() + "/b.npt", "second");
  std::string named = Unique("viewer");
  // notified tells whether instance 1 hears of the result, and callerGoesFirst whether it is
  // destroyed before the new instance is made.
  struct Case {
    std::string target, shell;
    bool notified, callerGoesFirst;
  } cases[] = {
      {named, named, true, false},
      {"_blank", "nphost", true, false},
      {"_self", "nphost", false, true},
  };
  for (const Case& c : cases) {
    unlink(LogPath().c_str());
    RunResult r = RunNphost(Quick({"--param", "geturl=b.npt", "--param", "target=" + c.target,
                                   "--param", "notify=1", "a.npt"}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Call> calls = Calls();
    // Mode 2 is NP_FULL: the requested document fills its window and is not embedded in a page.
    int second = FindCall(calls, {"New", "2", "application/x-nphost-test", "2"});
    ASSERT_GE(second, 0) << c.target;
    EXPECT_EQ(CallsNamed("SetWindow", "2").at(0).back(), "shell=" + c.shell) << c.target;
    EXPECT_EQ(CallsNamed("NewStream", "2").at(0)[3], FileUrl("b.npt")) << c.target;
    int firstGone = FindCall(calls, {"Destroy", "1"});
    // With _self the new document takes the caller's place, so Destroy 1 comes before New 2. With
    // a named or blank window the caller outlives the making of the second instance.
    EXPECT_EQ(firstGone < second, c.callerGoesFirst) << c.target;
    // An instance that was replaced can no longer be told how its request ended.
    EXPECT_EQ(FindCall(calls, {"URLNotify", "1", "b.npt", "0"}) >= 0, c.notified) << c.target;
  }
}

TEST(Pages, WrittenIntoANamedWindowShownOnceAndSaved) {
  std::string name = Unique("report");
  mkdir((TestDir() + "/pages").c_str(), 0755);
  std::string one = "<html><head><title>One</title></head><body><p>first</p></body></html>";
  std::string two = "<html><head><title>Two</title></head><body><p>second</p></body></html>";
  // The main page's title is the same string as the name of the window written to, so the two must
  // not be mixed up. The written pages stand in single-quoted attributes and so must not contain a
  // single quote.
  WriteFile(TestDir() + "/page.html", "<html><head><title>" + name +
                                          "</title></head><body>"
                                          "<embed type=application/x-nphost-test page=" +
                                          name + " pagetext='" + one +
                                          "'>"
                                          "<embed type=application/x-nphost-test page=" +
                                          name + " pagetext='" + two +
                                          "'>"
                                          "<embed type=application/x-nphost-test page=../escape>"
                                          "</body></html>");
  pid_t pid = StartNphost({"--pages-dir", "pages", "page.html"});
  Display* d = TestDisplay();
  // Instance 3 comes last on the page, so its Page record means that the two before it have done
  // their writing.
  ASSERT_TRUE(WaitForCalls([](const std::vector<Call>& c) {
    return FindCall(c, {"Page", "3"}) >= 0;
  }));
  Window page = WaitForTopLevel(d, name);
  ASSERT_NE(page, 0u);
  EXPECT_EQ(TopLevels(d, name).size(), 1u) << "the second page reuses the window";
  // The window shows the page written last, and its title comes from that page and not from the
  // window's name.
  EXPECT_EQ(WindowTitle(d, page), "Two");
  Window main = WaitForTopLevel(d, name, true);
  ASSERT_NE(main, 0u);
  CloseByWindowManager(d, main);
  RunResult r = FinishNphost(pid);
  EXPECT_EQ(r.status, 0) << r.err;

  for (const char* id : {"1", "2"}) {
    Call p = CallsNamed("Page", id).at(0);
    std::string text = std::string(id) == "1" ? one : two;
    // The plug-in writes each page in two halves and logs both results; their sum has to be the
    // full length.
    EXPECT_EQ(std::stoi(p[3]) + std::stoi(p[4]), int(text.size())) << "both writes taken";
    EXPECT_EQ(p[5], "0");
  }
  // Both pages go by the same name, so the file holds the second one only.
  EXPECT_EQ(ReadFile(TestDir() + "/pages/" + name + ".html"), two);
  // Taken literally, the name "../escape" would lead from the pages directory up into the test
  // directory, so that is where the file must not be.
  EXPECT_FALSE(FileExists(TestDir() + "/escape.html"));
  EXPECT_NE(r.err.find("is not saved"), std::string::npos) << r.err;
}

TEST(Windows, ResizeGivesTheWindowAgain) {
  WriteFile(TestDir() + "/resize.npt", "doc");
  pid_t pid = StartNphost({"--geometry", "400x300", "resize.npt"});
  Display* d = TestDisplay();
  Window w = WaitForTopLevel(d, "resize.npt - nphost test plug-in", true);
  ASSERT_NE(w, 0u);
  // Waiting for the end of the stream as well makes sure that its records cannot fall among the
  // last three calls checked below.
  ASSERT_TRUE(WaitForCalls([](const std::vector<Call>& c) {
    return FindCall(c, {"SetWindow", "1", "400x300"}) >= 0 &&
           FindCall(c, {"DestroyStream", "1"}) >= 0;
  }));
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(d, w, &wa));
  int chrome = wa.height - 300;  // menu bar and status line
  // The size asked for is that of the whole window, so the chrome is added. If the window is 350
  // high for an area of 300, the chrome is 50 and a height of 300 gives the plug-in 250.
  XResizeWindow(d, w, 520, unsigned(chrome + 250));
  XFlush(d);
  EXPECT_TRUE(WaitForCalls([](const std::vector<Call>& c) {
    return FindCall(c, {"SetWindow", "1", "520x250"}) >= 0;
  })) << "chrome "
      << chrome;
  CloseByWindowManager(d, w);
  RunResult r = FinishNphost(pid);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> outline = Outline(Calls());
  ASSERT_GE(outline.size(), 3u);
  // Closing the window takes it from the plug-in, destroys the instance and shuts the plug-in
  // down, in this order.
  EXPECT_EQ(std::vector<std::string>(outline.end() - 3, outline.end()),
            (std::vector<std::string>{"SetWindow 1", "Destroy 1", "NP_Shutdown"}));
  EXPECT_EQ(CallsNamed("SetWindow", "1").back()[2], "null");
}

TEST(Snapshot, IsAPictureOfTheDocumentArea) {
  WriteFile(TestDir() + "/doc.npt", "doc");
  WriteFile(TestDir() + "/page.html",
            "<html><body><p>Coloured embed below</p>"
            "<embed src=doc.npt color=#ff0000 width=50 height=40></body></html>");
  struct Case {
    std::vector<std::string> args;
    int width, height;
    unsigned char r, g, b;
    int pixels;
  } cases[] = {
      {{"--geometry", "300x200", "page.html"}, 300, 200, 255, 0, 0, 50 * 40},
      {{"--geometry", "120x80", "--param", "color=#0000ff", "doc.npt"},
       120,
       80,
       0,
       0,
       255,
       120 * 80},
  };
  for (const Case& c : cases) {
    // Each run writes the same file, so a picture left by the run before could otherwise pass for
    // the new one.
    unlink((TestDir() + "/shot.png").c_str());
    RunResult r = RunNphost(Quick(c.args));
    ASSERT_EQ(r.status, 0) << r.err;
    Png png;
    ASSERT_TRUE(ReadPng(TestDir() + "/shot.png", &png));
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    // The count is exact: 2000 pixels for the embed, 9600 for the document that fills its window.
    // Missing pixels fail the test, and so does any more of that colour elsewhere.
    EXPECT_EQ(png.Count(c.r, c.g, c.b), c.pixels) << c.args.back();
  }
}

TEST(Snapshot, NotDisturbedByAWindowAbove) {
  WriteFile(TestDir() + "/red.npt", "doc");
  WriteFile(TestDir() + "/cover.npt", "doc");
  // The long settle time keeps the picture from being taken until the second program has had time
  // to put its window up.
  pid_t shot = StartNphost({"--settle", "1500", "--snapshot", "covered.png", "--geometry",
                            "300x200", "--param", "color=#ff0000", "red.npt"});
  Display* d = TestDisplay();
  ASSERT_NE(WaitForTopLevel(d, "red.npt - nphost test plug-in", true), 0u);
  // A second program's window on top of the first, at the same place, for the whole time.
  std::string other = TestDir() + "/other";
  mkdir(other.c_str(), 0755);
  pid_t cover = fork();
  // The child leaves by _exit if it cannot start the program, so that it neither goes on with the
  // tests nor runs the parent's exit handlers.
  if (cover == 0) {
    if (chdir(other.c_str()) != 0) _exit(127);
    execl(NphostPath().c_str(), "nphost", "--plugin", NPHOST_TESTPLUGIN, "--exit-after", "8000",
          "--geometry", "600x500", "--param", "color=#0000ff", "../cover.npt", (char*)nullptr);
    _exit(127);
  }
  Window above = WaitForTopLevel(d, "cover.npt - nphost test plug-in", true);
  // The first program is waited for before the second is ended, so the cover stays up until the
  // picture has been taken.
  RunResult r = FinishNphost(shot);
  // The child is ended and reaped before the assertions, because a failed ASSERT returns from the
  // test and would leave it running.
  kill(cover, SIGTERM);
  waitpid(cover, nullptr, 0);
  ASSERT_NE(above, 0u);
  ASSERT_EQ(r.status, 0) << r.err;
  Png png;
  ASSERT_TRUE(ReadPng(TestDir() + "/covered.png", &png));
  // All 60000 pixels must be red; a single blue one from the window above would make the count too
  // small.
  EXPECT_EQ(png.Count(255, 0, 0), 300 * 200);
}

TEST(Exit, StatusAndReason) {
  WriteFile(TestDir() + "/doc.npt", "doc");
  WriteFile(TestDir() + "/doc.xyz", "doc");
  struct Case {
    // Status 2 stands for a wrong command line, and 1 for a plug-in or document that cannot be
    // used. The last row shows that --type makes a document usable which fails with 1 without it.
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--bogus"}, 2, "nphost: unknown option '--bogus' (try --help)\n"},
      {{"--geometry", "big"}, 2, "--geometry takes"},
      {{"a.npt", "b.npt"}, 2, "more than one document"},
      {{"--plugin", TestDir() + "/none.so", "doc.npt"}, 1, "none.so"},
      {{"--plugin", NPHOST_TESTPLUGIN_NOSHUTDOWN, "doc.npt"}, 1, "does not export NP_Shutdown"},
      {{"--param", "refuse=1", "doc.npt"}, 1, "refused"},
      {{"missing.npt"}, 1, "cannot open"},
      {{"doc.xyz"}, 1, "No plug-in shows"},
      {{"--type", "application/x-nphost-other", "--exit-after", "300", "doc.xyz"}, 0, ""},
  };
  for (const Case& c : cases) {
    unlink(LogPath().c_str());
    RunResult r = RunNphost(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << ": " << r.err;
  }
  EXPECT_EQ(CallsNamed("New").at(0)[2], "application/x-nphost-other") << "the --type run";
}

TEST(Http, ContentTypeChoosesAndASlowServerDoesNotBlock) {
  HttpServer server;
  // The charset parameter must not reach the plug-in: New and NewStream are expected to get the
  // bare type. The body has 11 bytes, the length announced below.
  server.Route("/doc", {200, "application/x-nphost-test; charset=x", "served body"});
  server.Route("/slow.npt", {200, "application/x-nphost-test", std::string(5000, 's'), 100});
  RunResult r = RunNphost(Quick({server.Url("/doc")}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CallsNamed("New", "1").at(0)[2], "application/x-nphost-test");
  EXPECT_EQ(CallsNamed("New", "1").at(0)[3], "2");
  Call ns = CallsNamed("NewStream", "1").at(0);
  EXPECT_EQ(ns[2], "application/x-nphost-test");
  EXPECT_EQ(ns[4], "11");
  EXPECT_EQ(CallsNamed("Write", "1").at(0)[5], "served b");

  // The connection breaks off inside the body: the stream ends with a network error.
  server.Route("/cut.npt", {200, "application/x-nphost-test", std::string(5000, 'c'), 300, true});
  unlink(LogPath().c_str());
  r = RunNphost(Quick({server.Url("/cut.npt")}));
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole 5000 bytes are announced although the body breaks off early. The plug-in learns of
  // the loss only from the reason 1, NPRES_NETWORK_ERR.
  EXPECT_EQ(CallsNamed("NewStream", "1").at(0)[4], "5000");
  EXPECT_EQ(CallsNamed("DestroyStream", "1").at(0)[3], "1");

  // The stream never ends: the snapshot is not taken and --exit-after ends the run on time.
  unlink(LogPath().c_str());
  // Quick is not used here, since this run is meant to reach its time limit, which has to be
  // short.
  r = RunNphost({"--snapshot", "never.png", "--exit-after", "1500", server.Url("/slow.npt")});
  // Status 3 tells a run that ended without its picture from one that simply reached --exit-after,
  // which gives 0 in the Exit test.
  EXPECT_EQ(r.status, 3) << r.err;
  // The bound is far above the 1500 milliseconds asked for, so a slow machine passes but a program
  // blocked on the server does not.
  EXPECT_LT(r.ms, 6000);
  EXPECT_FALSE(FileExists(TestDir() + "/never.png"));
  // The part of the body that has arrived is handed on at once, without waiting for the rest.
  EXPECT_EQ(CallsNamed("Write", "1").at(0)[4], "100");
  EXPECT_EQ(CallsNamed("DestroyStream", "1").at(0)[3], "2") << "ended by the user";
}

TEST(Robustness, XErrorsAndBadCallsAreReportedAndSurvived) {
  WriteFile(TestDir() + "/doc.npt", "doc");
  RunResult r = RunNphost(Quick({"--status-log", "status.txt", "--param", "xerror=1", "--param",
                                 "badcalls=1", "--param", "status=Hello status", "doc.npt"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("X error: BadWindow"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("request X_MapWindow"), std::string::npos) << r.err;
  // The plug-in writes this record after its failing request has been answered, so it shows that
  // the process went on. Xlib's default handler would have ended it.
  EXPECT_FALSE(CallsNamed("XError", "1").empty());
  EXPECT_FALSE(CallsNamed("Destroy", "1").empty());
  // By the NPAPI codes 2 is an invalid instance, 9 an invalid parameter and 10 an invalid URL;
  // write has no error code and returns -1.
  EXPECT_EQ(CallsNamed("BadCalls", "1").at(0), (Call{"BadCalls", "1", "write=-1", "destroy=9",
                                                     "geturl=2", "nullurl=10", "newstream=2"}));
  EXPECT_EQ(CallsNamed("Browser", "1").at(0),
            (Call{"Browser", "1", "display=1", "appcontext=1", "agent=nphost/1.0 (X11; Linux)"}));
  // The transfer that follows shows its progress after the plug-in's line.
  EXPECT_EQ(ReadFile(TestDir() + "/status.txt").substr(0, 13), "Hello status\n");
  Call init = CallsNamed("NP_Initialize").at(0);
  EXPECT_EQ(init[1], "complete=1");
}

TEST(RealPlugin, HelpShowsItsNameAndDescription) {
  // The help text includes what the plug-in says about itself, so --plugin has to be given along
  // with --help.
  RunResult r = RunNphost({"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("usage: nphost"), std::string::npos);
  EXPECT_NE(r.out.find("name: Quelmar\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("description: Quelmar"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("application/x-quelmar (qel)"), std::string::npos) << r.out;
}

TEST(RealPlugin, ShowsTheSamplePage) {
  RunResult r = RunNphost({"--plugin", QEL_BUILD_DIR "/lib/libnpqel.so", "--geometry", "640x480",
                           "--snapshot", "sample.png", "--settle", "100", "--exit-after", "30000",
                           QEL_BUILD_DIR "/share/quelmar/examples/index.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  Png png;
  ASSERT_TRUE(ReadPng(TestDir() + "/sample.png", &png));
  EXPECT_EQ(png.width, 640);
  // The width is that of the window, but the height follows the content, so the picture is not cut
  // off at 480.
  EXPECT_GT(png.height, 480) << "the whole page, longer than the window";
}
