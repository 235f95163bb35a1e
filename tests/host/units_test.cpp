// The parts of nphost that need no X server: the MIME table, the command line, URLs, the
// page parser, PNG writing and the settling of snapshots, and loading the real plug-in.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fetch.h"
#include "options.h"
#include "page.h"
#include "plugin.h"
#include "snapshot.h"
#include "testutil.h"
#include "url.h"

using namespace nphost;

namespace {

// Returns standard output only. If popen fails the result is empty and the exit status is dropped,
// so callers must look for text they expect.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace

TEST(MimeDescription, ParsesTypesExtensionsAndDescriptions) {
  // Entries end at ';' and fields at ':'. The empty entry between the two semicolons and the one
  // without a type are dropped, which leaves three.
  std::vector<MimeType> t = ParseMimeDescription(
      " Application/X-Quelmar : qel : Quelmar ;;image/tiff:tif, .TIFF:TIFF image: big;"
      ":x:no type;text/x-bare;");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].type, "application/x-quelmar");
  EXPECT_EQ(t[0].extensions, std::vector<std::string>{"qel"});
  EXPECT_EQ(t[0].description, "Quelmar");
  // Extensions lose blanks, the leading dot and upper case: ", .TIFF" becomes "tiff".
  EXPECT_EQ(t[1].extensions, (std::vector<std::string>{"tif", "tiff"}));
  // Only the first two colons separate fields; a later one belongs to the description.
  EXPECT_EQ(t[1].description, "TIFF image: big");
  EXPECT_EQ(t[2].type, "text/x-bare");
  EXPECT_TRUE(t[2].extensions.empty());

  // Case and anything from ';' on are ignored in the lookup. The result points into t, so t must
  // outlive it and not be changed meanwhile.
  EXPECT_EQ(FindMimeType(t, "IMAGE/TIFF; charset=x"), &t[1]);
  EXPECT_EQ(FindMimeType(t, "image/x-tiff"), nullptr);
  EXPECT_EQ(FindMimeTypeByExtension(t, "TIFF"), &t[1]);
  EXPECT_EQ(FindMimeTypeByExtension(t, ""), nullptr);
  // A null description is accepted and gives an empty table.
  EXPECT_TRUE(ParseMimeDescription(nullptr).empty());
}

TEST(PluginSearch, BesideTheExecutableThenEnvironmentThenHome) {
  // The order is the search order. The empty part in "/a::/b" is skipped; taken as a directory it
  // would add "/libnpqel.so" to the list.
  std::vector<std::string> c = DefaultPluginCandidates("/opt/q/bin", "/a::/b", "/home/u");
  EXPECT_EQ(c, (std::vector<std::string>{
                   "/opt/q/bin/../lib/libnpqel.so", "/opt/q/bin/../lib/mozilla/plugins/libnpqel.so",
                   "/a/libnpqel.so", "/b/libnpqel.so", "/home/u/.mozilla/plugins/libnpqel.so"}));
  // Null for the environment and the home directory means that neither contributes a candidate.
  EXPECT_EQ(DefaultPluginCandidates("", nullptr, nullptr).size(), 0u);
}

TEST(RealPlugin, LoadsAndNamesItself) {
  PluginLibrary p;
  std::string error;
  // ASSERT, because the name and types checked below exist only after a successful load.
  ASSERT_TRUE(p.Load(QEL_BUILD_DIR "/lib/libnpqel.so", &error)) << error;
  EXPECT_EQ(p.name(), "Quelmar");
  EXPECT_FALSE(p.description().empty());
  const MimeType* scene = FindMimeTypeByExtension(p.types(), "qel");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->type, "application/x-quelmar");
  const MimeType* tiff = FindMimeTypeByExtension(p.types(), "tif");
  ASSERT_NE(tiff, nullptr);
  EXPECT_EQ(tiff->type, "image/tiff");
}

TEST(PluginLoad, ReportsWhatIsWrong) {
  PluginLibrary p;
  std::string error;
  EXPECT_FALSE(p.Load(TestDir() + "/none.so", &error));
  EXPECT_NE(error.find("none.so"), std::string::npos) << error;
  // A library without the plug-in exports: the first missing one is named.
  PluginLibrary q;
  // A name without a slash is looked up by the dynamic loader. The library opens, so the failure
  // comes from the symbol lookup and not from a missing file as above.
  EXPECT_FALSE(q.Load("libz.so.1", &error));
  EXPECT_NE(error.find("NP_GetMIMEDescription"), std::string::npos) << error;
}

TEST(Options, ParsesEveryOption) {
  // Both spellings, "--name value" and "--name=value", are mixed here, and --param is repeated to
  // show that its values add up in order.
  std::vector<const char*> argv = {"nphost",
                                   "--plugin",
                                   "/p.so",
                                   "--type=Application/X-Quelmar",
                                   "--geometry",
                                   "320x200",
                                   "--param",
                                   "a=1",
                                   "--param=b=x=y",
                                   "--chunk",
                                   "100",
                                   "--interval",
                                   "20",
                                   "--no-length",
                                   "--status-log",
                                   "s.txt",
                                   "--pages-dir",
                                   "pages",
                                   "--snapshot",
                                   "o.png",
                                   "--settle",
                                   "0",
                                   "--exit-after",
                                   "900",
                                   "doc.qel"};
  HostOptions o;
  // The vector has no closing null, so the parser must stop at argc and never read argv[argc]. An
  // empty result means success.
  ASSERT_EQ(ParseOptions(int(argv.size()), const_cast<char**>(argv.data()), &o), "");
  EXPECT_EQ(o.plugin, "/p.so");
  // The type is stored in lower case, the form the MIME table uses as well.
  EXPECT_EQ(o.type, "application/x-quelmar");
  EXPECT_EQ(o.width, 320);
  EXPECT_EQ(o.height, 200);
  ASSERT_EQ(o.params.size(), 2u);
  // The split is at the first '=': "b=x=y" gives the name "b" and the value "x=y".
  EXPECT_EQ(o.params[1], (std::pair<std::string, std::string>{"b", "x=y"}));
  EXPECT_EQ(o.chunk, 100);
  EXPECT_EQ(o.interval, 20);
  EXPECT_TRUE(o.noLength);
  EXPECT_EQ(o.statusLog, "s.txt");
  EXPECT_EQ(o.pagesDir, "pages");
  EXPECT_EQ(o.snapshot, "o.png");
  // Zero is a valid settle time, whereas --chunk refuses 0 in the next test.
  EXPECT_EQ(o.settle, 0);
  EXPECT_EQ(o.exitAfter, 900);
  EXPECT_EQ(o.document, "doc.qel");
}

TEST(Options, RefusesWrongUse) {
  // message is searched for inside the error, so the wording around it may change without breaking
  // a case.
  struct Case {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--chunk"}, "--chunk needs a value"},
      {{"--chunk", "0"}, "--chunk takes a number"},
      {{"--chunk", "12k"}, "--chunk takes a number"},
      {{"--geometry", "640"}, "--geometry takes"},
      {{"--geometry", "0x10"}, "--geometry takes"},
      {{"--param", "=v"}, "--param takes NAME=VALUE"},
      {{"--type", "qel"}, "--type takes a MIME type"},
      {{"--help=1"}, "--help takes no value"},
      {{"a.qel", "b.qel"}, "more than one document"},
      {{"--snapshot", ""}, "--snapshot needs a value"},
  };
  // Numbers must be used up entirely, so "12k" is refused and not read as 12. "0x10" is refused as
  // a geometry because its width would be 0.
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"nphost"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Fresh options for each case, so nothing a refused command line has already stored reaches
    // the next.
    HostOptions o;
    std::string err = ParseOptions(int(argv.size()), const_cast<char**>(argv.data()), &o);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args[0] << ": " << err;
  }
  // After "--" a leading dash no longer marks an option; without it "-x" was refused above.
  std::vector<const char*> dash = {"nphost", "--", "-odd name.qel"};
  HostOptions o;
  EXPECT_EQ(ParseOptions(3, const_cast<char**>(dash.data()), &o), "");
  EXPECT_EQ(o.document, "-odd name.qel");
}

TEST(Urls, ResolveAgainstTheDocument) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;  // "" for refused
  } cases[] = {
      {"file:///d/p/page.html", "a.qel", "file:///d/p/a.qel"},
      {"file:///d/p/page.html", "sub/t x.rgb", "file:///d/p/sub/t%20x.rgb"},
      {"file:///d/p/page.html", "../up.qel", "file:///d/up.qel"},
      {"file:///d/p/page.html", "/abs/b.qel", "file:///abs/b.qel"},
      {"file:///d/p/page.html", "", "file:///d/p/page.html"},
      {"file:///d/p/page.html", "#here", "file:///d/p/page.html#here"},
      {"http://127.0.0.1:8000/s/a.qel", "tex/w.rgb", "http://127.0.0.1:8000/s/tex/w.rgb"},
      {"http://127.0.0.1:8000/s/a.qel", "//other/x.qel", "http://other/x.qel"},
      {"http://127.0.0.1:8000/s/a.qel", "https://h/y.qel", "https://h/y.qel"},
      {"file:///d/page.html", "javascript:alert(1)", ""},
      {"file:///d/page.html", "ftp://h/x.qel", ""},
      {"file:///d/page.html", "data:text/html,x", ""},
      {"file:///d/page.html", "file://elsewhere/x.qel", ""},
  };
  // The last segment of the base is dropped before joining: "../up.qel" on /d/p/page.html starts
  // from /d/p/ and ends at /d/up.qel. A reference starting with "//" keeps only the scheme, so
  // port 8000 does not carry over to the other host.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ResolveUrl(c.base, c.ref, &error), c.want) << c.base << " + " << c.ref;
    // A refusal must come with a reason; an empty result alone would tell the user nothing.
    if (!*c.want) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Urls, FileNamesAndUrls) {
  std::string error;
  // A relative name is joined to the current directory, which has to be TestDir() for the expected
  // URL to match.
  std::string url = UrlFromArgument("dir/a b%#.qel", &error);
  ASSERT_FALSE(url.empty()) << error;
  // '%' and '#' must be escaped: a bare '#' would start a fragment, and a bare '%' would be taken
  // for an escape when the path is decoded.
  EXPECT_EQ(url, "file://" + TestDir() + "/dir/a%20b%25%23.qel");
  std::string path;
  ASSERT_TRUE(FilePathFromUrl(url, &path, &error)) << error;
  EXPECT_EQ(path, TestDir() + "/dir/a b%#.qel");
  EXPECT_EQ(UrlBaseName(url), "a b%#.qel");
  EXPECT_EQ(UrlExtension(url), "qel");

  EXPECT_EQ(UrlFromArgument("/x/Scene.QEL", &error), "file:///x/Scene.QEL");
  // Fragment and query are cut off before the last dot is sought; otherwise this would give "tif"
  // or "html".
  EXPECT_EQ(UrlExtension("http://h/d/Scene.QEL?x=1.html#f.tif"), "qel");
  // The dot belongs to a directory, so there is no extension.
  EXPECT_EQ(UrlExtension("http://h/d.x/noext"), "");
  // The scheme alone is put in lower case; the host keeps its letters and its port.
  EXPECT_EQ(UrlFromArgument("HTTP://Host:80/a.qel", &error), "http://Host:80/a.qel");
  EXPECT_EQ(UrlFromArgument("mailto:x@y", &error), "");
  EXPECT_FALSE(FilePathFromUrl("http://h/a", &path, &error));
  // "%00" would decode to a NUL, and C file calls would end the path there, naming another file
  // than the URL does.
  EXPECT_FALSE(FilePathFromUrl("file:///a/%00b", &path, &error));
  EXPECT_TRUE(IsRemoteUrl("https://h/"));
  EXPECT_FALSE(IsRemoteUrl("file:///h/"));
}

TEST(Page, EmbedAttributesInTheTagsOrder) {
  const char html[] =
      "<HTML><HEAD><TITLE> Two  <b>scenes</b> &amp; more </TITLE></HEAD><BODY>"
      "<EMBED SRC=\"a.qel\" Width=200 hidden Empty=\"\" src=\"dup.qel\" DATA-X='q &lt; r'>"
      "<p>between</p><embed src=b.tif type=image/tiff></embed></BODY></HTML>";
  // sizeof counts the closing NUL of the literal, hence the - 1; the parser is given a length.
  Page p = ParseHtmlPage(html, sizeof html - 1, "file:///d/page.html");
  // Inside the title tags are dropped, runs of blanks shrink to one, the ends are trimmed and
  // entities are decoded.
  EXPECT_EQ(p.title, "Two scenes & more");
  ASSERT_EQ(p.embedCount(), 2);
  // Points into p.items, so p has to stay alive and unchanged while it is used.
  const PageItem* first = nullptr;
  for (const PageItem& i : p.items)
    if (i.kind == PageItem::Embed && !first) first = &i;
  ASSERT_NE(first, nullptr);
  struct Want {
    const char* name;
    const char* value;  // nullptr: written without a value
  } want[] = {
      {"src", "a.qel"}, {"width", "200"}, {"hidden", nullptr}, {"empty", ""}, {"data-x", "q < r"}};
  // The repeated src is dropped by the parser: the first occurrence is the one passed.
  ASSERT_EQ(first->attributes.size(), std::size(want));
  for (size_t k = 0; k < std::size(want); k++) {
    EXPECT_EQ(first->attributes[k].name, want[k].name);
    // hasValue is what separates the bare word hidden from Empty="", whose value is present but
    // empty.
    EXPECT_EQ(first->attributes[k].hasValue, want[k].value != nullptr) << want[k].name;
    if (want[k].value) {
      EXPECT_EQ(first->attributes[k].value, want[k].value);
    }
  }
  EXPECT_EQ(*first->Attribute("src"), "a.qel");
  // Null here covers an attribute written without a value, so a caller that needs to know whether
  // it was written must look through attributes.
  EXPECT_EQ(first->Attribute("hidden"), nullptr);
  // Document order: embed, text, embed.
  ASSERT_EQ(p.items.size(), 3u);
  EXPECT_EQ(p.items[1].text, "between");
  EXPECT_EQ(*p.items[2].Attribute("type"), "image/tiff");
}

TEST(Page, TextInParagraphs) {
  // The script holds a "<p>" inside a string; neither it nor the style may turn up as text.
  const char html[] =
      "<html><head><style>p{}</style><script>var x = '<p>no</p>';</script></head><body>"
      "  Hello\n   <i>big</i>   world<br>next line<h1>Head</h1><ul><li>one<li>two</ul>"
      "<table><tr><td>a</td><td>b</td></tr></table><pre>  kept\n  as is</pre></body></html>";
  Page p = ParseHtmlPage(html, sizeof html - 1, "");
  std::vector<std::string> texts;
  for (const PageItem& i : p.items) texts.push_back(i.text);
  // Inline tags do not split text, <br> adds a newline within the item, and block elements start a
  // new item, even an <li> that was never closed. Cells of a row are joined by two blanks, and
  // <pre> keeps its blanks and line breaks.
  EXPECT_EQ(texts, (std::vector<std::string>{"Hello big world\nnext line", "Head", "- one", "- two",
                                             "a  b", "  kept\n  as is"}));
  // Items are joined by an empty line, while the newline from <br> stays single, so the two remain
  // distinguishable.
  EXPECT_EQ(p.PlainText(),
            "Hello big world\nnext line\n\nHead\n\n- one\n\n- two\n\na  b\n\n  kept\n  as is");
  EXPECT_EQ(ParseHtmlPage("", 0, "").items.size(), 0u);
}

TEST(ErrorPages, EscapeWhatTheyQuote) {
  std::string page = ErrorPage("Not <Found>", "file:///x/<script>a</script>.qel", "a & b");
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("a &amp; b"), std::string::npos);
  // Reading the page back shows that the title was escaped exactly once; escaping it twice would
  // leave "&lt;" in the parsed title.
  Page parsed = ParseHtmlPage(page.data(), page.size(), "");
  EXPECT_EQ(parsed.title, "Not <Found>");
}

TEST(Snapshot, PngRowsFromTheTopAsAnotherReaderSeesThem) {
  RgbImage img;
  img.width = 3;
  img.height = 2;
  // Rows are packed without padding: 3 x 2 pixels at 3 bytes make 18.
  img.rgb = {255, 0,  0,  0,   255, 0,   0, 0, 255,  // top row: red, green, blue
             10,  20, 30, 255, 255, 255, 0, 0, 0};
  std::string error;
  std::string path = TestDir() + "/t.png";
  ASSERT_TRUE(WritePng(path, img, &error)) << error;
  // The path goes to the shell unquoted, so TestDir() must contain no blanks. -depth 8 makes the
  // listing print samples as 0 to 255.
  std::string txt = Shell("/usr/bin/convert " + path + " -depth 8 txt:-");
  EXPECT_NE(txt.find("3,2,255"), std::string::npos) << txt;  // header: width, height
  EXPECT_NE(txt.find("0,0: (255,0,0)"), std::string::npos) << txt;
  EXPECT_NE(txt.find("2,0: (0,0,255)"), std::string::npos) << txt;
  // Position is x,y. This pixel starts the second row; a writer that put the bottom row first
  // would show it at 0,0.
  EXPECT_NE(txt.find("0,1: (10,20,30)"), std::string::npos) << txt;
  // Missing directories are not created; the write fails.
  EXPECT_FALSE(WritePng(TestDir() + "/no/such/dir/t.png", img, &error));
}

TEST(Snapshot, SettlesOnlyAfterTheSamePictureLastedLongEnough) {
  // Update takes the picture's identity and the time. Picture 2 first appears at 450, so at 900 it
  // has lasted 450, and at 950 exactly 500, which is already enough.
  SettleTracker s(500);
  EXPECT_FALSE(s.Update(1, 0));
  EXPECT_FALSE(s.Update(1, 400));
  EXPECT_FALSE(s.Update(2, 450));  // changed: starts again
  EXPECT_FALSE(s.Update(2, 900));
  EXPECT_TRUE(s.Update(2, 950));
  s.Reset();
  // Reset forgets both picture and time. Otherwise picture 2 would count from 450 and settle here,
  // after 1550.
  EXPECT_FALSE(s.Update(2, 2000));
  SettleTracker now(0);
  EXPECT_FALSE(now.Update(7, 0));  // one picture is not yet a settled one
  // With a settle time of 0 a second equal picture suffices, even at the same moment.
  EXPECT_TRUE(now.Update(7, 0));
}
