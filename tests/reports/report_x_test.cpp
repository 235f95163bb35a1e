// The Info, Measurement and link entries chosen in the real popup menu with XTest, on an
// instance that has received a writer-made document through the stream intake: the status
// lines against the document and glxinfo, the configuration page rendered by headless
// Chromium, the measurement page and file, and the pages opened in new browser windows.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <GL/glx.h>

#include "../core/coretest.h"
#include "npdraw.h"
#include "npqel.h"
#include "npreport.h"
#include "npxwin.h"
#include "qelwrite.h"
#include "reporttest.h"
#include "testutil.h"

namespace {

// A Header, three cameras (the first without a name, the second with a name that is markup)
// and `triangles` coloured triangles, one FaceSet record each.
std::string Document(int triangles = 12) {
  qelwrite::SceneWriter w;
  w.Header();
  qelwrite::Camera c;
  w.Camera(c);
  w.CameraName("<b>&\"x");
  c.position = {0, 0, 12};
  w.Camera(c);
  w.CameraName("Side");
  c.position = {1, 0, 12};
  c.perspective = false;
  w.Camera(c);
  for (int i = 0; i < triangles; i++) {
    float x = float(i % 4) - 2.0f, y = float(i / 4) - 2.0f;
    qelwrite::Words t;
    t.c({uint8_t(60 * (i % 4)), uint8_t(60 * (i / 4)), 200, 255}).n(0, 0, 1);
    t.v(x, y, 0).v(x + 0.9f, y, 0).v(x, y + 0.9f, 0);
    w.FaceSet(2, 0x0A, t);
  }
  return w.str();
}

// The value glxinfo gives for a line "key: value" of its summary on the test's display.
std::string GlxInfo(const std::string& key) {
  std::string out = RunCommand("glxinfo -B 2>/dev/null");
  size_t at = out.find(key + ": ");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return out.substr(at, out.find('\n', at) - at);
}

int Lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

// ---- Status lines ----

TEST_F(ReportTest, StatusLinesOfTheInfoEntries) {
  // Before the document has come there is no transfer to report.
  StatusLines().clear();
  ASSERT_TRUE(Choose({"info", "showTransferStatus"}));
  EXPECT_TRUE(StatusLines().empty());

  std::string doc = Document();
  Load(doc);
  const int prims = rec->Inline.Primitives.sum;
  EXPECT_GT(prims, 0);

  StatusLines().clear();
  ASSERT_TRUE(Choose({"info", "showTransferStatus"}));
  ASSERT_EQ(StatusLines().size(), 1u);
  char want[256];
  double t = rec->TransferTime;
  snprintf(want, sizeof want,
           "%zu Bytes, %d Prim., Transfer: %.3f s (%.1f Prim./s, %.3f Mbit/s), %d Paints",
           doc.size(), prims, t, prims / t, double(doc.size()) * 8e-6 / t, rec->nPaints);
  EXPECT_EQ(StatusLines()[0], want);

  StatusLines().clear();
  ASSERT_TRUE(Choose({"info", "showRenderStatus"}));
  ASSERT_EQ(StatusLines().size(), 1u);
  std::smatch m;
  std::regex render(std::to_string(doc.size()) + " Bytes, " + std::to_string(prims) +
                    R"( Prim\., Renderer: ([0-9.]+) s \(([0-9.]+) Prim\./s, ([0-9.]+) Mbit/s\))");
  ASSERT_TRUE(std::regex_match(StatusLines()[0], m, render)) << StatusLines()[0];
  EXPECT_GT(std::stod(m[1]), 0.0);

  StatusLines().clear();
  ASSERT_TRUE(Choose({"info", "showOpenGlInfo"}));
  ASSERT_EQ(StatusLines().size(), 1u);
  std::string vendor = GlxInfo("OpenGL vendor string");
  std::string renderer = GlxInfo("OpenGL renderer string");
  ASSERT_FALSE(vendor.empty());
  std::string line = StatusLines()[0];
  EXPECT_EQ(line.rfind(vendor + " - " + renderer + " - ", 0), 0u) << line;
  char tail[128];
  snprintf(tail, sizeof tail, " - double buffer: %dx%dx24 (8/8/8) zbuffer: ", kWidth, kHeight);
  EXPECT_NE(line.find(tail), std::string::npos) << line;
  EXPECT_LT(line.size(), 256u);
  // No multisample visual was asked for, but the extension exists: the count is queried.
  EXPECT_TRUE(std::regex_search(line, std::regex(" samples: (-1|[0-9]+)$"))) << line;
}

// ---- Configuration page ----

class ConfigPageTest : public ReportTest {
 protected:
  std::string Config() const override {
    return "antiAliasing: 0\nprojWidth: 37.5\nprojHeight: 29\neyeDist: 6.25\n"
           "quadricResolutionHQ: 18\nquadricResolutionLQ: 5\nremoteOwnPort: 9191\n"
           "textureMode: 1\nbackgroundColor: 0 0.5 <1>\n";
  }
};

TEST_F(ConfigPageTest, RenderedByChromium) {
  std::string doc = Document(12);
  Load(doc);
  Browser().writeLimit = 1000;  // the browser takes the page in pieces
  ASSERT_TRUE(Choose({"info", "showConfig"}));
  ASSERT_EQ(Browser().pages.count("qel_configuration"), 1u);
  const std::string& page = Browser().pages["qel_configuration"];
  EXPECT_EQ(Browser().failedPages, 0);
  ASSERT_TRUE(WriteFile("config.html", page));

  std::string dom = ChromiumDom("file://" + TestDir() + "/config.html");
  ASSERT_NE(dom.find("<h1>QEL Configuration</h1>"), std::string::npos) << dom.substr(0, 300);
  // The settings rows show the values of the configuration file the instance read.
  EXPECT_EQ(ReadFile(qelGlobal.fname), Config());
  EXPECT_NE(dom.find("Screen size </td><td> 37.5 cm (width) x 29 cm (height)</td>"),
            std::string::npos);
  EXPECT_NE(dom.find("View distance, View shift, Eye distance</td><td> 35 cm, 0 cm, 6.25 cm</td>"),
            std::string::npos);
  EXPECT_NE(dom.find("Quadric resolution </td><td> High quality: 18<br>Low quality: 5</td>"),
            std::string::npos);
  EXPECT_NE(dom.find("Texture modulation </td><td>Decal</td>"), std::string::npos);
  EXPECT_NE(dom.find("Local port: 9191</td>"), std::string::npos);
  EXPECT_NE(dom.find("Default background colour </td><td>0 0.5 &lt;1&gt;</td>"),
            std::string::npos);
  // The object summary counts the records written.
  EXPECT_NE(dom.find("<tr><td>FaceSet</td><td>12</td>"), std::string::npos);
  EXPECT_NE(dom.find("<td rowspan=\"1\">Triangles</td><td>n:2 m:2 t:0 e:0</td><td>12</td>"),
            std::string::npos);
  EXPECT_NE(dom.find("(" + std::to_string(doc.size()) + " bytes, " +
                     std::to_string(rec->Inline.Primitives.sum) + " primitives)"),
            std::string::npos);
  // Three cameras, the markup name shown as text: no element was made of it.
  EXPECT_NE(dom.find("(3 cameras, current camera: 1)"), std::string::npos);
  EXPECT_NE(dom.find("<td>2. &nbsp;</td>"), std::string::npos);
  EXPECT_NE(dom.find("<td>3. &lt;b&gt;&amp;\"x</td>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<td>4. Side</td><td>no</td><td>1 0 12</td>"), std::string::npos);
  EXPECT_EQ(dom.find("<b>"), std::string::npos);
  // Mesa's whole extension list, longer than any fixed page buffer.
  ASSERT_NE(rec->OpenglExtensions.text, nullptr);
  EXPECT_GT(strlen(rec->OpenglExtensions.text), 4096u);
  EXPECT_NE(dom.find(rec->OpenglExtensions.text), std::string::npos);
  // The link leads to the configuration file.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(dom, m, std::regex("href=\"(file://[^\"]+)\">")));
  std::string shown = ChromiumDom(m[1]);
  EXPECT_NE(shown.find("projWidth: 37.5"), std::string::npos) << m[1] << "\n" << shown;

  ASSERT_TRUE(ChromiumScreenshot("file://" + TestDir() + "/config.html", TestDir() + "/config.png",
                                 800, 600));
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(ReadPngRgb(TestDir() + "/config.png", &w, &h, &rgb));
  EXPECT_EQ(w, 800);
  size_t dark = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) dark += rgb[i] < 100 && rgb[i + 1] < 100;
  EXPECT_GT(dark, 1000u) << "the page shows text";
}

TEST_F(ReportTest, AConfigurationDirectoryWithAwkwardCharacters) {
  // The link of a configuration path with blanks, "#" and "%" still leads to it.
  std::string dir = TestDir() + "/a b#c%d";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string path = dir + "/qelconf.txt";
  ASSERT_TRUE(WriteFile(path, "projWidth: 41\n"));
  char saved[sizeof qelGlobal.fname];
  memcpy(saved, qelGlobal.fname, sizeof saved);
  snprintf(qelGlobal.fname, sizeof qelGlobal.fname, "%s", path.c_str());
  std::string page = QelConfigPage(&rec->Inline);
  memcpy(qelGlobal.fname, saved, sizeof saved);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, std::regex("href=\"(file://[^\"]+)\">")));
  EXPECT_NE(ChromiumDom(m[1]).find("projWidth: 41"), std::string::npos) << m[1];
}

// ---- Measurement ----

TEST_F(ReportTest, MeasurementEntries) {
  Load(Document());
  ASSERT_GT(rec->measureSamples, 3);

  ASSERT_TRUE(Choose({"info", "measurePulldown", "showMeasure"}));
  std::string page = Browser().pages["qel_measurement"];
  EXPECT_NE(page.find("<td>New Plugin<td>&nbsp;"), std::string::npos);
  EXPECT_NE(page.find("Mbit/s transfer rate"), std::string::npos);
  EXPECT_NE(page.find(" samples:<p>"), std::string::npos);

  // Reset empties the log; the page shown next has no sample from before.
  Browser().pages.clear();
  ASSERT_TRUE(Choose({"info", "measurePulldown", "resetMeasure"}));
  struct timeval reset;
  gettimeofday(&reset, nullptr);
  EXPECT_LT(rec->measureSamples, 10) << "only what came after the reset";
  ASSERT_TRUE(Choose({"info", "measurePulldown", "showMeasure"}));
  page = Browser().pages["qel_measurement"];
  EXPECT_EQ(page.find("New Plugin"), std::string::npos);
  EXPECT_EQ(page.find("transfer rate"), std::string::npos);

  // Save: the first line gives the first entry's time, then one line per entry.
  ASSERT_TRUE(Choose({"info", "measurePulldown", "saveMeasure"}));
  std::string file = ReadFile("qelmeasure.txt");
  int samples = rec->measureSamples;
  if (samples > 0) {
    char first[64];
    snprintf(first, sizeof first, "0 0 %lld %ld\n", (long long)rec->measureList[0].t.tv_sec,
             long(rec->measureList[0].t.tv_usec));
    EXPECT_EQ(file.rfind(first, 0), 0u) << file;
    EXPECT_GE(Lines(file), 2);
    EXPECT_LE(Lines(file) - 1, samples);
    std::istringstream in(file.substr(file.find('\n') + 1));
    long long us;
    int event, prop, k = 0;
    while (in >> us >> event >> prop) {
      EXPECT_EQ(event, rec->measureList[k].event) << k;
      EXPECT_EQ(prop, rec->measureList[k].prop) << k;
      EXPECT_GE(us, 0);
      k++;
    }
    EXPECT_EQ(k, Lines(file) - 1);
  }

  // A link planted under the file's name is not followed.
  unlink("qelmeasure.txt");
  ASSERT_TRUE(WriteFile("victim.txt", "keep"));
  ASSERT_EQ(symlink("victim.txt", "qelmeasure.txt"), 0);
  ASSERT_TRUE(Choose({"info", "measurePulldown", "saveMeasure"}));
  EXPECT_EQ(ReadFile("victim.txt"), "keep");
}

// ---- Links ----

TEST_F(ReportTest, LinkEntriesOpenNewBrowserWindows) {
  Load(Document(), "http://example.invalid/scenes/doc.qel");
  ASSERT_TRUE(Choose({"openQEL"}));
  ASSERT_TRUE(Choose({"openKRB"}));
  ASSERT_TRUE(Choose({"presentation", "newBrowserView"}));
  using Req = std::pair<std::string, std::string>;
  std::vector<Req> want = {{QEL_PRODUCT_PAGE, "_blank"},
                           {QEL_MAKER_PAGE, "_blank"},
                           {"http://example.invalid/scenes/doc.qel", "_blank"}};
  EXPECT_EQ(Browser().requests, want);
}

TEST_F(ReportTest, LinksAndTheConfigurationPageLeaveFullScreenFirst) {
  Load(Document());
  const struct {
    const char* name;
    XtCallbackProc cb;
    bool leaves;
  } cases[] = {
      {"New Web Browser", OpenURLCB, true},
      {"product page", QEL_CB, true},
      {"maker page", KRB_CB, true},
      {"Show Configuration", QelConfig_CB, true},
      {"Show Measurement", QelMeasure_CB, false},
  };
  for (const auto& c : cases) {
    FullScreenMonoCB(nullptr, rec, nullptr);
    ASSERT_TRUE(RunUntil([&] { return rec->FullScreen == 1 && rec->fullScreen.window; }))
        << c.name;
    size_t requests = Browser().requests.size();
    Browser().pages.clear();
    c.cb(nullptr, rec, nullptr);
    EXPECT_EQ(rec->FullScreen == 0, c.leaves) << c.name;
    EXPECT_TRUE(Browser().requests.size() > requests || !Browser().pages.empty())
        << c.name << ": the page or link was opened";
    if (rec->FullScreen) FullScreenEnd(rec);
    Pump();
  }
}
