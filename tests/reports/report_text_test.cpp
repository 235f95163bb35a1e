// The texts of the reports apart from X: status lines, the escaping of outside text, the
// measurement page of small logs, the measurement file and where it may be written, and the
// configuration page of an instance record filled by hand.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "coretest.h"
#include "npqel.h"
#include "npreport.h"
#include "npsnapshot.h"
#include "scenetest.h"
#include "testutil.h"

namespace {

// ---- Status lines ----

struct StatusCase {
  const char* name;
  // Plain function pointers, so the lambdas in the table may capture nothing; whatever a case
  // needs has to travel in the instance.
  void (*setup)(PluginInstance* p);
  void (*show)(PluginInstance* p);
  const char* want;  // null: no line
};

// Round figures whose results can be checked by hand. 300 primitives in 0.5 s give 600.0 Prim./s.
// The last buffer's 500 bytes are 4000 bits, so 0.008 Mbit/s; both buffers together, 1500 bytes,
// give 0.024, printed as 0.02 in the render line. The guard cases start from these values and then
// clear or set one field, so that field alone explains a missing line.
void Transferred(PluginInstance* p) {
  p->SceneCount = 2;
  p->list[0].size = 1000;
  p->list[1].size = 500;
  p->Inline.Primitives.sum = 300;
  p->TransferTime = 0.5f;
  p->nPaints = 3;
  p->Inline.RenderTime = 0.5f;
}

// Runs each case on a fresh instance and compares what the report function added to the shared
// list of status lines; afterwards the three functions are called with a null instance, which must
// add nothing.
TEST(StatusLines, FormatsAndGuards) {
  StartPlugin();
  const StatusCase cases[] = {
      {"transfer: the last scene buffer", Transferred, ShowTransferStat,
       "500 Bytes, 300 Prim., Transfer: 0.500 s (600.0 Prim./s, 0.008 Mbit/s), 3 Paints"},
      {"transfer: not yet timed", [](PluginInstance* p) { Transferred(p), p->TransferTime = 0; },
       ShowTransferStat, nullptr},
      {"transfer: no scene buffer in use", [](PluginInstance* p) { Transferred(p), p->SceneCount = 0; },
       ShowTransferStat, nullptr},
      {"render: every scene buffer", Transferred, ShowRenderStat,
       "1500 Bytes, 300 Prim., Renderer: 0.5000 s (600.0 Prim./s, 0.02 Mbit/s)"},
      {"render: in full screen", [](PluginInstance* p) { Transferred(p), p->FullScreen = 1; },
       ShowRenderStat, nullptr},
      {"render: no frame yet", [](PluginInstance* p) { Transferred(p), p->Inline.RenderTime = 0; },
       ShowRenderStat, nullptr},
      {"OpenGL: no context", Transferred, ShowOpenGlInfo, nullptr},
  };
  for (const StatusCase& c : cases) {
    TestInstance inst;
    c.setup(inst.get());
    // The list outlives the instances, so it is emptied after the setup and just before the call
    // under test; otherwise lines of the setup or of an earlier case would be counted.
    StatusLines().clear();
    c.show(inst.get());
    if (!c.want) {
      EXPECT_TRUE(StatusLines().empty()) << c.name;
      continue;
    }
    // An assertion that stops the test, because the next line indexes element 0 and would read out
    // of range on an empty list.
    ASSERT_EQ(StatusLines().size(), 1u) << c.name;
    EXPECT_EQ(StatusLines()[0], c.want) << c.name;
  }
  StatusLines().clear();
  ShowTransferStat(nullptr);
  ShowRenderStat(nullptr);
  ShowOpenGlInfo(nullptr);
  EXPECT_TRUE(StatusLines().empty());
}

// 300 primitives in 1e-30 s make a rate near 3e32, more than thirty digits when printed in fixed
// notation. The time is tiny but not zero, so the guard for an untimed transfer does not apply and
// both lines must still appear.
TEST(StatusLines, HugeFiguresStayWithinTheLine) {
  StartPlugin();
  TestInstance inst;
  Transferred(inst.get());
  inst->TransferTime = 1e-30f;  // rates beyond any field width
  inst->Inline.RenderTime = 1e-30f;
  StatusLines().clear();
  ShowTransferStat(inst.get());
  ShowRenderStat(inst.get());
  ASSERT_EQ(StatusLines().size(), 2u);
  for (const std::string& s : StatusLines()) EXPECT_LT(s.size(), 256u) << s;
  // rfind with position 0 tests for a prefix only. The part after the bracket holds the huge rates
  // and is left open; the time itself rounds to 0.000.
  EXPECT_EQ(StatusLines()[0].rfind("500 Bytes, 300 Prim., Transfer: 0.000 s (", 0), 0u)
      << StatusLines()[0];
}

// ---- Escaping ----

TEST(HtmlEscape, OutsideTextShowsAsText) {
  // Well-formed UTF-8 becomes one numeric reference: C3 A9 gives 3 * 64 + 0x29 = 0xE9. Bytes that
  // form no valid sequence are each taken as Latin-1, which is why "caf" plus a lone E9 ends in
  // the same text. C0 AF would decode to 0x2F, the slash, and ED A0 80 to 0xD800, so both are
  // refused as sequences. The literal with 7F is split before "b" because a hex escape would
  // swallow that letter as another digit.
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"plain text 1.2", "plain text 1.2"},
      {"<b>&\"x", "&lt;b&gt;&amp;&quot;x"},
      {"it's", "it&#39;s"},
      {"caf\xC3\xA9", "caf&#xE9;"},                // UTF-8 stays its character
      {"\xE2\x82\xAC", "&#x20AC;"},                // three bytes
      {"caf\xE9", "caf&#xE9;"},                    // a Latin-1 byte
      {"\xC0\xAF", "&#xC0;&#xAF;"},                // an overlong slash is no slash
      {"\xED\xA0\x80", "&#xED;&#xA0;&#x80;"},      // a surrogate is no character
      {"\xE2\x82", "&#xE2;&#x82;"},                // cut short
      {"a\x01\x7F" "b", "a&#xFFFD;&#xFFFD;b"},     // control characters
      {"tab\tline\n", "tab\tline\n"},
      {"%s%n%d", "%s%n%d"},                        // no format
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlEscape(c.in), c.want) << c.in;
  EXPECT_EQ(HtmlEscape(nullptr), "");
  // A fixed field without its NUL is read no further than its size.
  char field[4] = {'a', '<', 'c', 'd'};
  EXPECT_EQ(HtmlEscape(field, sizeof field), "a&lt;cd");
}

// Slashes stay, since they separate the path, while "#" and "?" must be encoded or a browser would
// take the rest as a fragment or query. Bytes are encoded as they are: E9 becomes %E9 without a
// conversion to UTF-8, unlike in HtmlEscape.
TEST(FileUrl, EncodesEveryByteThatIsNoPathCharacter) {
  EXPECT_EQ(FileUrl("/tmp/qelconf.txt"), "file:///tmp/qelconf.txt");
  EXPECT_EQ(FileUrl("/a b/#x%?\"<.txt"), "file:///a%20b/%23x%25%3F%22%3C.txt");
  EXPECT_EQ(FileUrl("/\xE9"), "file:///%E9");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A relative name is resolved against the working directory. The expected value goes through
  // FileUrl too, so the test holds even when that directory has characters that need encoding.
  EXPECT_EQ(FileUrl("qelconf.txt"), FileUrl((std::string(cwd) + "/qelconf.txt").c_str()));
}

TEST(TextureModeName, FollowsTheTextureModeMenu) {
  const char* want[] = {"Modulate", "Decal", "Replace", "Diffuse", "???"};
  // The loop runs one past the last mode, so index 4 checks the upper bound and the call with -1
  // the lower one.
  for (int m = 0; m <= 4; m++) EXPECT_STREQ(TextureModeName(m), want[m]) << m;
  EXPECT_STREQ(TextureModeName(-1), "???");
}

// ---- Measurement page ----

struct Entry {
  // What prop means depends on the event: a byte count for MD_DATA_READ, a polygon count for
  // MD_POLYGONS, the eye or display list for the paint events. For streams MD_NEW carries a number
  // one higher than the matching MD_DESTROY, as 0 stands for the instance itself: new 3 belongs to
  // destroy 2.
  int event, prop;
  long sec, usec;
};

// Overwrites the log from its start and sets the count to match. The bound is not checked, so
// callers must pass at most MD_MAX_SAMPLES entries.
void Fill(PluginInstance* p, const std::vector<Entry>& log) {
  p->measureSamples = int(log.size());
  for (size_t i = 0; i < log.size(); i++)
    p->measureList[i] = {log[i].event, log[i].prop, {log[i].sec, log[i].usec}};
}

// The rows of the page's table, each from its "<tr>" to the next.
std::vector<std::string> Rows(const std::string& page) {
  std::vector<std::string> rows;
  // The two leading blanks belong to the pattern, so only rows indented that way count. A page
  // without rows never enters the loop.
  for (size_t at = page.find("  <tr>"); at != std::string::npos;) {
    size_t next = page.find("  <tr>", at + 1);
    // The last row has no successor and ends at the closing table tag. Without that tag end is
    // npos, and substr then takes the rest of the page.
    size_t end = next == std::string::npos ? page.find("</table>", at) : next;
    rows.push_back(page.substr(at, end - at));
    at = next;
  }
  return rows;
}

// 14 November 2023, 22:13:20 UTC, as the start line test below spells out.
constexpr long kStart = 1700000000;

// Compares the whole page, so a table, a start line or a sample count on an empty log would fail.
// QEL_CREDIT_LINE is joined to its neighbours by the compiler and therefore has to be a string
// literal.
TEST(MeasurePage, EmptyLogShowsOnlyTitleHeadingAndCredit) {
  TestInstance inst;
  std::string page = QelMeasurePage(inst.get());
  EXPECT_EQ(page, "<html><head><title>QEL Measurement</title></head>\n"
                  "<body bgcolor=\"#ffffff\"><h1>QEL Measurement</h1>\n"
                  "<hr><em>" QEL_CREDIT_LINE "\n</body></html>\n");
}

// Each case fills a log, builds the page and looks at one row, for texts that must be there and
// texts that must not. Rates depend on earlier entries, so the row under test usually comes last.
TEST(MeasurePage, RowsOfSmallLogs) {
  struct Case {
    const char* name;
    std::vector<Entry> log;
    int row;                              // the row to look at
    std::vector<std::string> has, lacks;  // texts in that row
    // Left empty by the cases that do not care about the closing line, which then skip that check.
    std::string closing = "";             // the closing line
  };
  // The rates follow from the entries. From .960000 to the next full second is 0.04 s, so 25
  // frames/s. 1000 polygons in 0.5 s are 2000 polygons/s, and the redraw's 500000 bytes, 4 Mbit,
  // in the same time are 8 Mbit/s. The stream lives from second 1 to second 3, and 1000000 bytes
  // in 2 s are 4 Mbit/s. In the borrow case 2 s plus 100000 minus 900000 microseconds leaves 1.2
  // s.
  const Case cases[] = {
      {"one instance entry",
       {{MD_NEW, 0, kStart, 5}},
       0,
       {"<td align=right>0.000000<td align=right>0.000000<td>New Plugin<td>&nbsp;<td>&nbsp;\n"},
       {},
       "<p>NewFrame: 0, Redraw: 0.\n"},
      {"first paint start: no rate",
       {{MD_PAINT_START, 0, kStart, 960000}, {MD_PAINT_START, 0, kStart + 1, 0}},
       0,
       {"PaintStart <td>1. eye<td>&nbsp;"},
       {"frames/s"},
       {}},
      {"second paint start 40 ms later: 25 frames/s",
       {{MD_PAINT_START, 0, kStart, 960000}, {MD_PAINT_START, 1, kStart + 1, 0}},
       1,
       {"<td align=right>0.040000<td align=right>0.040000", "<td>2. eye",
        "<td>0.040000 s since PaintStart\n<br>25.000 frames/s\n"},
       {},
       {}},
      {"paint end: polygon and rendering rates",
       {{MD_REDRAW, 500000, kStart, 0},
        {MD_PAINT_START, 2, kStart, 0},
        {MD_POLYGONS, 1000, kStart, 100000},
        {MD_PAINT_END, 2, kStart, 500000}},
       3,
       {"<td>Display list", "0.500000 s since PaintStart", "<br>2.000 frames/s\n",
        "<br>2000.0 polygons/s\n", "<br>8.000 Mbit/s rendering rate\n"},
       {},
       "<p>NewFrame: 0, Redraw: 1.\n"},
      {"swaps",
       {{MD_PAINT_SWAPPED, 0, kStart, 0}, {MD_PAINT_SWAPPED, 0, kStart, 250000}},
       1,
       {"<td>0.250000 s since PaintSwap\n<br>4.000 frames/s\n"},
       {}},
      {"a stream's transfer rate",
       {{MD_NEW, 0, kStart, 0},
        {MD_NEW, 3, kStart + 1, 0},
        {MD_DATA_READ, 1000000, kStart + 3, 0},
        {MD_DESTROY, 2, kStart + 3, 0}},
       3,
       {"Destroy Stream<td>2<td>4.000 Mbit/s transfer rate\n"},
       {}},
      {"a destroy without its new: no rate",
       {{MD_DATA_READ, 1000, kStart, 0}, {MD_DESTROY, 7, kStart + 1, 0}},
       1,
       {"Destroy Stream<td>7<td>&nbsp;\n"},
       {"Mbit/s"}},
      {"slot codes beyond the kept ones",
       {{MD_NEW, 5000, kStart, 0}, {MD_DESTROY, 4999, kStart + 1, 0}},
       1,
       {"Stream<td>4999<td>&nbsp;"},
       {"Mbit/s"}},
      {"events outside the table have no name",
       {{MD_NEW, 0, kStart, 0}, {-7, 1, kStart, 10}, {MD_LAST, 2, kStart, 20}, {99, 3, kStart, 30}},
       2,
       {"<td> <td>&nbsp;<td>&nbsp;\n"},
       {}},
      {"the microseconds borrow a second",
       {{MD_UPDATE, 0, kStart, 900000}, {MD_UPDATE, 0, kStart + 2, 100000}},
       1,
       {"<td align=right>1.200000<td align=right>1.200000<td>Update "},
       {}},
      {"properties of the switches and the reader",
       {{MD_DISPLAYLIST, 2, kStart, 0}, {MD_DATA_INPUT, 1, kStart, 0}, {MD_NEWFRAME, 12, kStart, 0},
        {MD_VERTEXARRAY_EXT, 1, kStart, 0}},
       3,
       {"<td>Yes"},
       {},
       "<p>NewFrame: 1, Redraw: 0.\n"},
  };
  for (const Case& c : cases) {
    TestInstance inst;
    Fill(inst.get(), c.log);
    std::string page = QelMeasurePage(inst.get());
    std::vector<std::string> rows = Rows(page);
    // One row per entry, unnamed events included. It must stop the test on a mismatch, because
    // c.row indexes the rows below.
    ASSERT_EQ(rows.size(), c.log.size()) << c.name << "\n" << page;
    for (const std::string& s : c.has)
      EXPECT_NE(rows[size_t(c.row)].find(s), std::string::npos) << c.name << ": " << s << " in\n"
                                                                << rows[size_t(c.row)];
    for (const std::string& s : c.lacks)
      EXPECT_EQ(rows[size_t(c.row)].find(s), std::string::npos) << c.name << ": " << s;
    if (!c.closing.empty()) {
      EXPECT_NE(page.find(c.closing), std::string::npos) << c.name;
    }
    EXPECT_NE(page.find(std::to_string(c.log.size()) + " samples:<p>\n"), std::string::npos)
        << c.name;
  }
}

TEST(MeasurePage, StartLineIsTheFirstEntrysLocalTime) {
  TestInstance inst;
  Fill(inst.get(), {{MD_NEW, 0, kStart, 0}});
  // The page prints local time, so the zone is fixed before the page is built; tzset makes the C
  // library take up the new value. The setting stays for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  std::string page = QelMeasurePage(inst.get());
  // The line break before the closing bracket is part of the expected text: the C library's date
  // string ends with a newline.
  EXPECT_NE(page.find("Start: 14.11.2023 22:13:20 (Tue Nov 14 22:13:20 2023\n)\n<p>\n"),
            std::string::npos)
      << page;
}

TEST(MeasurePage, AFullLogAndACountBeyondIt) {
  TestInstance inst;
  std::vector<Entry> log;
  // The index serves as the microseconds too, so the times rise from entry to entry and stay below
  // one second.
  for (int i = 0; i < MD_MAX_SAMPLES; i++) log.push_back({MD_REDRAW, i, kStart, i});
  Fill(inst.get(), log);
  // Set after Fill, which would otherwise put the count back to the real length.
  inst->measureSamples = MD_MAX_SAMPLES + 50;  // never read past the log
  std::string page = QelMeasurePage(inst.get());
  EXPECT_EQ(Rows(page).size(), size_t(MD_MAX_SAMPLES));
  // The literal count ties the test to a log of 10000 entries; a change of MD_MAX_SAMPLES needs a
  // change here.
  EXPECT_NE(page.find("<p>NewFrame: 0, Redraw: 10000.\n"), std::string::npos);
}

// ---- Measurement file ----

TEST(MeasureFile, FirstLineThenOneLinePerEntry) {
  TestInstance inst;
  Fill(inst.get(), {{MD_NEW, 0, 5000000000L, 999999},  // seconds beyond 32 bits
                    {MD_UPDATE, 0, 5000000001L, 1},
                    {MD_REDRAW, -3, 5000000003L, 500000},
                    {MD_POLYGONS, 77, 4999999999L, 0}});  // the clock went back
  // The first line is "0 0" with the absolute start time; each entry, the first included, then
  // gives microseconds since the start, event number and property. From 5000000000.999999 to
  // 5000000001.000001 are 2 microseconds, to 5000000003.5 they are 2500001, and back to
  // 4999999999.0 they are -1999999, so the difference is signed. The event numbers 1, 3, 4 and 16
  // are part of the file format: renumbering the events breaks it.
  EXPECT_EQ(QelMeasureText(inst.get()),
            "0 0 5000000000 999999\n"
            "0 1 0\n"
            "2 3 0\n"
            "2500001 4 -3\n"
            "-1999999 16 77\n");
  SaveQelMeasure(inst.get(), "qelmeasure.txt");
  EXPECT_EQ(ReadFile("qelmeasure.txt"), QelMeasureText(inst.get()));
}

TEST(MeasureFile, WhereNothingIsWritten) {
  TestInstance inst;
  // Has to come before Fill, while the log is still empty.
  SaveQelMeasure(inst.get(), "empty.txt");  // an empty log
  EXPECT_FALSE(FileExists("empty.txt"));
  // From here on there is something to save, so a missing file is due to the name or the null
  // instance and not to an empty log.
  Fill(inst.get(), {{MD_NEW, 0, kStart, 0}});
  SaveQelMeasure(inst.get(), nullptr);
  SaveQelMeasure(inst.get(), "");
  SaveQelMeasure(nullptr, "null.txt");
  EXPECT_FALSE(FileExists("null.txt"));
  // Missing directories are not created on the way.
  SaveQelMeasure(inst.get(), "no/such/dir/qelmeasure.txt");
  EXPECT_FALSE(FileExists("no/such/dir/qelmeasure.txt"));
}

TEST(MeasureFile, ReplacesARegularFileWholeButNeverFollowsALink) {
  TestInstance inst;
  Fill(inst.get(), {{MD_NEW, 0, kStart, 0}, {MD_UPDATE, 0, kStart, 10}});
  std::string want = QelMeasureText(inst.get());

  // The old content is far longer than the new text, so a writer that did not truncate would leave
  // a tail of "x" behind.
  ASSERT_TRUE(WriteFile("qelmeasure.txt", std::string(10000, 'x')));  // longer than the log
  SaveQelMeasure(inst.get(), "qelmeasure.txt");
  EXPECT_EQ(ReadFile("qelmeasure.txt"), want);

  ASSERT_TRUE(WriteFile("victim.txt", "keep me"));
  ASSERT_EQ(symlink("victim.txt", "planted.txt"), 0);
  SaveQelMeasure(inst.get(), "planted.txt");
  EXPECT_EQ(ReadFile("victim.txt"), "keep me");
  struct stat st;
  // lstat looks at the link and not at its target: the link must still be there, neither followed
  // nor replaced by a regular file.
  ASSERT_EQ(lstat("planted.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // Differs from the case above in that the target does not exist. Opening such a link with leave
  // to create would make the target, so a check of existing files alone would not notice it.
  ASSERT_EQ(symlink("nowhere.txt", "dangling.txt"), 0);  // a link to a file to be made
  SaveQelMeasure(inst.get(), "dangling.txt");
  EXPECT_FALSE(FileExists("nowhere.txt"));

  ASSERT_EQ(mkfifo("fifo.txt", 0644), 0);  // would block a writer that waits for a reader
  SaveQelMeasure(inst.get(), "fifo.txt");
  ASSERT_EQ(lstat("fifo.txt", &st), 0);
  // The pipe must neither hang the save nor be replaced by a regular file.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ---- Configuration page ----

// Every text of the page between `from` and the next `to`.
std::string Between(const std::string& page, const std::string& from, const std::string& to) {
  // The result includes `from` but not `to`, and `to` is searched only behind `from`. If `from` is
  // missing the result is empty, which would satisfy any check that a text is absent; pair such
  // checks with one for a text that is present.
  size_t a = page.find(from);
  if (a == std::string::npos) return "";
  size_t b = page.find(to, a + from.size());
  return page.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// Holds the values themselves; a CameraEntry only points at them, so this storage must last as
// long as the page is being built.
struct CameraData {
  unsigned char perspective;
  float position[3], orient[4], focal, height;
};

// Fills cameras, sensors, textures and counters by hand, builds one page and checks it section by
// section, cutting each section out first so that a match in another table cannot pass for it.
TEST(ConfigPage, DocumentTextsAndFigures) {
  StartPlugin();
  TestInstance inst;
  PluginInstance* p = inst.get();
  static CameraData cams[3] = {{1, {1, 2, 3}, {0, 1, 0, 0.5f}, 7, 0.75f},
                               {0, {4, 5, 6}, {1, 0, 0, 1}, 8, 2},
                               {1, {0, 0, 0}, {0, 0, 1, 0}, 9, 1}};
  // Markup and a Latin-1 byte in one name: both have to come out escaped.
  char bad[] = "<b>&\"x\xE9";
  char empty[] = "";
  char fine[] = "Side";
  char* names[3] = {bad, empty, fine};
  p->MaxCamera = 3;
  p->Camera = 2;
  // Entries 1 to 3 are filled and the page numbers them 2 to 4. Entry 0 stays without data and
  // must get no row.
  for (int i = 1; i <= 3; i++) {
    CameraEntry& c = p->Cameras[i];
    CameraData& d = cams[i - 1];
    // The entry wants orientation before position, the reverse of CameraData. Both arrays decay to
    // float pointers, so a mix-up would compile and show only in the page.
    c = {names[i - 1], &d.perspective, d.orient, d.position, &d.focal, &d.height};
  }
  // Sensor 1 is registered, sensor 0 is not.
  int32_t forwards = 1;
  p->MaxTimeSensor = 2;
  p->TimeSensor[1].cycleInterval = 2.5f;
  p->TimeSensor[1].loop = 1;
  // Only a sensor with this pointer set shows a value in the last column; the other one shows "-".
  // Rows count from 1, so TimeSensor[1] is row 2.
  p->TimeSensor[1].forwards = &forwards;
  std::vector<TextureMap> maps(3);
  snprintf(maps[0].name, sizeof maps[0].name, "%s", "tex<1>.jpg");
  maps[0].loaded[0] = 1;
  // Four components are shown as RGBA. The size is printed as stored and not worked out from the
  // dimensions: 321 is deliberately not 4 * 2 * 4.
  maps[0].width = 4, maps[0].height = 2, maps[0].components = 4, maps[0].size = 321;
  snprintf(maps[1].name, sizeof maps[1].name, "%s", "waiting.tif");
  snprintf(maps[2].name, sizeof maps[2].name, "%s", "described.tif");
  maps[2].loaded[0] = 1;
  snprintf(maps[2].type, sizeof maps[2].type, "%s", "TIFF & more");
  p->textureMaps = maps.data();
  p->textureAllocated = 3;
  p->textureCount = 3;
  // Records, bytes and primitives of all FaceSets: the sums of the two lines below, 2 + 1, 400 +
  // 200 and 60 + 30.
  p->Inline.Primitives.Records[5] = {3, 600, 90};
  // The second index packs the bindings two bits each, n lowest, then m, t and e. 0x05 is 00 00 01
  // 01, shown as n:1 m:1 t:0 e:0, and 0x40 is 01 00 00 00, shown as n:0 m:0 t:0 e:1.
  p->Inline.Primitives.FaceSet[2][0x05] = {2, 400, 60};
  p->Inline.Primitives.FaceSet[2][0x40] = {1, 200, 30};
  p->Inline.Primitives.FaceSet[4][0x00] = {0, 0, 0};
  p->Inline.Primitives.sum = 90;
  p->SceneCount = 1;
  p->list[0].size = 1234;
  p->OpenglExtensions.text = const_cast<char*>("GL_ARB_one GL_<two>");
  snprintf(p->OpenglRenderer, sizeof p->OpenglRenderer, "%s", "Renderer: llvm & <i>pipe,<br>\nZ");

  // The global record is shared by the whole process, so a copy is kept and put back once the page
  // is built, before later tests can see the changes.
  QelGlobalRecord saved = qelGlobal;
  qelGlobal.pipeCount = 1;
  qelGlobal.dualHead = 0;
  std::string page = QelConfigPage(&p->Inline);
  qelGlobal = saved;
  std::string cameras = Between(page, "<h3>Camera summary", "</table>");
  EXPECT_NE(cameras.find("(3 cameras, current camera: 2)"), std::string::npos);
  EXPECT_NE(cameras.find("<tr><td>2. &lt;b&gt;&amp;&quot;x&#xE9;</td><td>yes</td><td>1 2 3</td>"
                         "<td>0 1 0 0.5</td><td>7</td><td>0.75</td>\n"),
            std::string::npos)
      << cameras;
  EXPECT_NE(cameras.find("<tr><td>3. &nbsp;</td><td>no</td><td>4 5 6</td>"), std::string::npos);
  EXPECT_NE(cameras.find("<tr><td>4. Side</td>"), std::string::npos);
  EXPECT_EQ(cameras.find("<tr><td>1. "), std::string::npos) << "camera 0 has no name here";

  std::string textures = Between(page, "<h3>Texture summary", "</table>");
  EXPECT_NE(textures.find("(3 texture images)"), std::string::npos);
  EXPECT_NE(textures.find("<tr><td>tex&lt;1&gt;.jpg</td><td>4x2 RGBA</td><td>321</td>"),
            std::string::npos)
      << textures;
  // A texture that is not loaded yet still gets its row, with a blank format cell and size 0.
  EXPECT_NE(textures.find("<tr><td>waiting.tif</td><td>&nbsp</td><td>0</td>"), std::string::npos);
  EXPECT_NE(textures.find("<td>TIFF &amp; more</td>"), std::string::npos);

  std::string sensors = Between(page, "<h3>TimeSensor summary", "</table>");
  EXPECT_NE(sensors.find("<tr><td>1</td><td>0</td><td>no</td><td>-</td>\n"), std::string::npos)
      << sensors;
  EXPECT_NE(sensors.find("<tr><td>2</td><td>2.5</td><td>yes</td><td>1</td>\n"), std::string::npos);

  // The longer end text keeps a closing table tag inside the section from cutting it short.
  std::string objects = Between(page, "<h3>Object summary", "</table>\n</td></tr>");
  EXPECT_NE(objects.find("(1234 bytes, 90 primitives)"), std::string::npos);
  // Both bindings share one topology cell that spans two rows, so the second row starts with its
  // binding.
  EXPECT_NE(objects.find("<tr><td rowspan=2>Triangles</td><td>n:1 m:1 t:0 e:0</td><td>2</td>"
                         "<td>400</td><td>60</td></tr><tr><td>n:0 m:0 t:0 e:1</td><td>1</td>"
                         "<td>200</td><td>30</td></tr>"),
            std::string::npos)
      << objects;
  EXPECT_EQ(objects.find("Quads"), std::string::npos) << "a topology without records";

  // The line breaks in the renderer text are kept as markup while everything else in it is
  // escaped, the <i> included.
  EXPECT_NE(page.find("<dd>Renderer: llvm &amp; &lt;i&gt;pipe,<br>\nZ<p>"), std::string::npos);
  EXPECT_NE(page.find("<dd>GL_ARB_one GL_&lt;two&gt;<p>"), std::string::npos);
  EXPECT_EQ(page.find("%%"), std::string::npos) << "a doubled percent sign prints one";
  EXPECT_NE(page.find("<table width=100% border=1 cellpadding=3>"), std::string::npos);
  EXPECT_EQ(page.find("<br>Dual head"), std::string::npos);
  EXPECT_EQ(page.find("<br>Multiple graphics pipes"), std::string::npos);
  EXPECT_EQ(page.find("<br>Wall "), std::string::npos);
  // The vector is declared after the instance and so is destroyed before it; the instance must not
  // be left pointing at freed maps.
  p->textureMaps = nullptr;
}

TEST(ConfigPage, StereoRowWithPipesWallsAndOldStyleCommands) {
  StartPlugin();
  QelGlobalRecord saved = qelGlobal;
  TestInstance inst;
  // Static because the global record keeps only the pointers to these names.
  static char pipeA[] = ":0.0", pipeB[] = "<evil>:1";
  qelGlobal.pipeCount = 2;
  qelGlobal.pipeNames[0] = pipeA;
  qelGlobal.pipeNames[1] = pipeB;
  qelGlobal.dualHead = 0;
  qelGlobal.stereoOldStyle = 1;
  snprintf(qelGlobal.setmonStereo, sizeof qelGlobal.setmonStereo, "%s", "setmon -n 1024x768_96s");
  snprintf(qelGlobal.setmonDefault, sizeof qelGlobal.setmonDefault, "%s", "a&b");
  // Three corners in the order the page prints them: bottom left, bottom right, top left.
  qelGlobal.wall[3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, 1};
  std::string row = Between(QelConfigPage(&inst->Inline), "Stereo viewing", "</td></tr>");
  qelGlobal = saved;
  EXPECT_NE(row.find("Old-style mode,<br>"), std::string::npos) << row;
  EXPECT_NE(row.find("<br>Multiple graphics pipes:\n \":0.0\"\n \"&lt;evil&gt;:1\"\n"),
            std::string::npos)
      << row;
  EXPECT_NE(row.find("<br>Wall 3: bottom_left (-1 -1 0) bottom_right (1 -1 0) top_left (-1 1 0)\n"),
            std::string::npos);
  EXPECT_EQ(row.find("Wall 2"), std::string::npos);
  EXPECT_NE(row.find("<br>Old-style stereo on: \"setmon -n 1024x768_96s\"<br>Old-style stereo off: "
                     "\"a&amp;b\"\n"),
            std::string::npos);
}

TEST(ConfigPage, SettingsRowsFromTheConfiguration) {
  // Must come before StartPlugin, or the values would not be in place when the settings are taken
  // up.
  WriteConfig("projWidth: 123.5\ntextureMode: 2\nremoteOwnPort: 7777\nbackgroundColor: <x>\n");
  StartPlugin();
  TestInstance inst;
  inst->SocketBufferSize = 0;
  std::string page = QelConfigPage(&inst->Inline);
  EXPECT_NE(page.find("Screen size </td><td> 123.5 cm (width)"), std::string::npos) << page;
  EXPECT_NE(page.find("Texture modulation </td><td>Replace</td>"), std::string::npos);
  EXPECT_NE(page.find("Local port: 7777</td>"), std::string::npos);
  EXPECT_NE(page.find("Streaming socket buffer size</td><td>0 bytes  (default)</td>"),
            std::string::npos);
  std::string link = Between(page, "<a target=\"_blank\" href=\"", "\">");
  // Between keeps its opening text, so the expected value repeats it. The path appears twice on
  // the page with different encodings: as a URL in the link and as escaped HTML in the visible
  // text.
  EXPECT_EQ(link, "<a target=\"_blank\" href=\"" + FileUrl(qelGlobal.fname));
  EXPECT_NE(page.find("\">" + HtmlEscape(qelGlobal.fname) + "</a><p></dl>\n"), std::string::npos);
}

// ---- Snapshot numbers ----

TEST(SnapshotNumber, CameraReplayNumbersByCameraElseTheCounterCounts) {
  // The counter belongs to the process, so the numbers 1 and 2 below hold only if no earlier test
  // has used it; in any other run the test passes without checking.
  if (!FirstTestInProcess()) return;  // the counter of a fresh process
  TestInstance inst;
  inst->PlayCameras = 1;
  inst->Camera = 4;
  // During camera replay the number is the camera less one: 4 gives 3.
  EXPECT_EQ(SnapshotNumber(inst.get()), 3);
  inst->InterpolateCameras = 1;
  inst->MaxSubCamera = 10;
  inst->SubCamera = 7;
  // With interpolation each camera takes up MaxSubCamera numbers: (4 - 1) * 10 + 7 = 37.
  EXPECT_EQ(SnapshotNumber(inst.get()), 37);
  inst->PlayCameras = 0;
  // The counter starts at 1, so the two replay numbers above did not advance it.
  // InterpolateCameras is still set but has no effect without replay.
  EXPECT_EQ(SnapshotNumber(inst.get()), 1);
  EXPECT_EQ(SnapshotNumber(inst.get()), 2);
}

}  // namespace
