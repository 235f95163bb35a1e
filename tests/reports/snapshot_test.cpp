// The TIFF snapshot and the Save-as-TIFF dialog: the dialog opened from the popup menu and
// answered with XTest, the file read back by libtiff's tools and ImageMagick and compared
// with what the window shows, the name templates, and the failures that must show the
// open-error dialog and leave no file behind.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include "npdraw.h"
#include "npsnapshot.h"
#include "npxwin.h"
#include "qelwrite.h"
#include "reportdoc.h"
#include "../core/coretest.h"
#include "reporttest.h"
#include "symqel.h"
#include "testutil.h"
#include "tools.h"

namespace {

std::string Tiffinfo(const std::string& path) { return RunCommand("tiffinfo '" + path + "' 2>&1"); }

// The picture of a file as ImageMagick reads it: 8-bit RGB rows from the top.
Picture ReadWithImageMagick(const std::string& path, int width, int height) {
  Picture p;
  p.width = width, p.height = height, p.channels = 3;
  std::string raw = RunCommand("/usr/bin/convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
  p.px.assign(raw.begin(), raw.end());
  return p;
}

// The text of a compound string, its separators as newlines.
std::string Unparse(XmString s) {
  std::string out;
  XmStringContext ctx;
  if (!XmStringInitContext(&ctx, s)) return out;
  char* text = nullptr;
  XmStringCharSet tag = nullptr;
  XmStringDirection dir;
  Boolean separator = False;
  while (XmStringGetNextSegment(ctx, &text, &tag, &dir, &separator)) {
    out += text ? text : "";
    if (separator) out += '\n';
    XtFree(text);
    XtFree(tag);
  }
  XmStringFreeContext(ctx);
  return out;
}

}  // namespace

class SnapshotTest : public ReportTest {
 protected:
  // The message dialog under the browser widget, null when none is shown.
  Widget MessageDialog() {
    Widget d = XtNameToWidget(rec->NetscapeWidget, "*dialog");
    return d && XtIsManaged(d) ? d : nullptr;
  }
  std::string MessageText(Widget d) {
    XmString s = nullptr;
    XtVaGetValues(d, XmNmessageString, &s, NULL);
    std::string t = s ? Unparse(s) : "";
    if (s) XmStringFree(s);
    return t;
  }
  // Presses the message dialog's OK, which dismisses it.
  void Dismiss(Widget d) {
    XtCallCallbacks(d, XmNokCallback, nullptr);
    Pump();
  }
  // Paints one frame with this snapshot name, as the frame loop does after OK.
  void PaintWithName(const char* name) {
    MapStrFree(rec->SaveAsFile);
    rec->SaveAsFile = MapStrdup(name);
    PaintInline();
    Pump();
  }
  // Opens the dialog from the popup menu.
  Widget OpenDialog() {
    EXPECT_TRUE(Choose({"options", "saveTIFF"}));
    EXPECT_TRUE(PumpUntil([&] { return rec->SaveSB && IsShown(rec->SaveSB); }));
    return rec->SaveSB;
  }
  // Clicks a button of the dialog.
  void Click(Widget w) {
    MoveOnto(w);
    Button(1, true);
    Button(1, false);
  }
  // The entries of the dialog's action menu.
  std::vector<Widget> Actions(Widget dialog) {
    std::vector<Widget> out;
    Widget menu = XtNameToWidget(dialog, "*Menu");
    Widget pulldown = nullptr;
    if (menu) XtVaGetValues(menu, XmNsubMenuId, &pulldown, NULL);
    if (!pulldown) return out;
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(pulldown, XmNchildren, &kids, XmNnumChildren, &n, NULL);
    for (Cardinal i = 0; i < n; i++)
      if (XtIsManaged(kids[i])) out.push_back(kids[i]);
    return out;
  }
};

TEST_F(SnapshotTest, SaveAsTiffThroughTheDialog) {
  Load(GridDocument(1), "file:///scenes/a%20scene.qel");
  Widget dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(XtName(dialog), "docfile_select");
  for (const char* part : {"*Form", "*Form.Action: ", "*Form.RowCol", "*RowCol.Menu"})
    EXPECT_NE(XtNameToWidget(dialog, part), nullptr) << part;
  std::vector<Widget> actions = Actions(dialog);
  ASSERT_EQ(actions.size(), 2u) << "one scene: no Save Scene Sequence";
  EXPECT_STREQ(XtName(actions[0]), "Save Image");
  EXPECT_STREQ(XtName(actions[1]), "Save Camera Sequence");

  std::string path = TestDir() + "/picture.tif";
  XmTextSetString(XmFileSelectionBoxGetChild(dialog, XmDIALOG_TEXT), const_cast<char*>(path.c_str()));
  Click(XmFileSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  ASSERT_TRUE(PumpUntil([&] { return !rec->SaveSB && FileExists(path); }));
  EXPECT_EQ(rec->SaveAsFile, nullptr) << "one picture: the name is dropped after it";
  RunFor(100);

  std::string info = Tiffinfo(path);
  char size[64];
  snprintf(size, sizeof size, "Image Width: %d Image Length: %d", kWidth, kHeight);
  for (std::string want : {std::string(size), std::string("Bits/Sample: 8"),
                           std::string("Compression Scheme: LZW"),
                           std::string("Photometric Interpretation: RGB color"),
                           std::string("Samples/Pixel: 3"), std::string("Rows/Strip: 1"),
                           std::string("Planar Configuration: single image plane"),
                           std::string("Orientation: row 0 top, col 0 lhs"),
                           std::string("Software: Quelmar 1.8.3"),
                           std::string("PageName: file:///scenes/a%20scene.qel"),
                           std::string("Min Sample Value: 0"), std::string("Max Sample Value: 255")})
    EXPECT_NE(info.find(want), std::string::npos) << want << " in\n" << info;
  std::string dump = RunCommand("tiffdump '" + path + "'");
  EXPECT_NE(dump.find("StripOffsets (273) LONG (4) " + std::to_string(kHeight) + "<"),
            std::string::npos)
      << dump;

  Picture shown = Shown();
  Picture saved = ReadWithImageMagick(path, kWidth, kHeight);
  ASSERT_EQ(saved.px.size(), shown.px.size());
  EXPECT_TRUE(saved.px == shown.px) << "the file holds what the window shows";
  size_t distinct = 0;
  for (size_t i = 3; i < shown.px.size(); i += 3) distinct += shown.px[i] != shown.px[0];
  EXPECT_GT(distinct, 1000u) << "the picture is not blank";
}

// A window that is 5 pixels wide from the start (the front buffer of a window that this
// platform's software renderer has resized reads back empty, see the notes).
class NarrowSnapshotTest : public FrameTest {
 protected:
  void SetUp() override {
    WriteConfig("antiAliasing: 0\n");
    FrameTest::SetUp();
  }
};

TEST_F(NarrowSnapshotTest, AFiveWideWindow) {
  SetWindow(5, 40);
  Deliver(GridDocument(1));
  rec->SaveAsFile = MapStrdup("narrow.tif");
  PaintInline();
  ASSERT_TRUE(FileExists("narrow.tif"));
  EXPECT_NE(Tiffinfo("narrow.tif").find("Image Width: 5 Image Length: 40"), std::string::npos);
  // The rows are read into a buffer of 16 bytes; each scanline holds 15.
  EXPECT_NE(RunCommand("tiffinfo -d narrow.tif").find(
                "Strip 0:\n ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff\n"),
            std::string::npos);
  Picture saved = ReadWithImageMagick("narrow.tif", 5, 40);
  Picture shown = Shown();
  ASSERT_EQ(shown.width, 5);
  EXPECT_TRUE(saved.px == shown.px);
  size_t distinct = 0;
  for (size_t i = 3; i < shown.px.size(); i += 3) distinct += shown.px[i] != shown.px[0];
  EXPECT_GT(distinct, 10u) << "the picture is not blank";
}

TEST_F(SnapshotTest, NameTemplates) {
  Load(GridDocument(6));
  ASSERT_GE(rec->MaxCamera, 5);
  // Camera replay numbers by camera.
  rec->PlayCameras = 1;
  rec->InterpolateCameras = 0;
  rec->Camera = 4;
  PaintWithName("shot%03d.tif");
  EXPECT_TRUE(FileExists("shot003.tif"));
  // Outside replay the process-wide counter numbers them (the first of the process is 1:
  // see the test without X); other tests of this process may have counted before.
  rec->PlayCameras = 0;
  int next = SnapshotNumber(rec) + 1;
  PaintWithName("shot%03d.tif");
  PaintWithName("shot%03d.tif");
  char a[32], b[32];
  snprintf(a, sizeof a, "shot%03d.tif", next);
  snprintf(b, sizeof b, "shot%03d.tif", next + 1);
  EXPECT_TRUE(FileExists(a)) << a;
  EXPECT_TRUE(FileExists(b)) << b;
  EXPECT_EQ(rec->SaveAsFile, nullptr);
  // Without a conversion the same file is replaced.
  ASSERT_TRUE(WriteFile("same.tif", std::string(100, 'x')));
  PaintWithName("same.tif");
  EXPECT_NE(Tiffinfo("same.tif").find("Compression Scheme: LZW"), std::string::npos);
  PaintWithName("%%same.tif");
  EXPECT_TRUE(FileExists("%same.tif"));
  EXPECT_EQ(MessageDialog(), nullptr);
}

TEST_F(SnapshotTest, NamesThatCannotBeUsedShowTheOpenError) {
  Load(GridDocument(1));
  const std::string longName = std::string(1100, 'n') + "%d.tif";
  const struct {
    const char* name;
    std::string tmpl;
    std::string shown;  // in the message
  } cases[] = {
      {"string and count conversions", "%s%n", "%s%n"},
      {"two conversions", "%d%d.tif", "%d%d.tif"},
      {"a width beyond one digit", "shot%10d.tif", "shot%10d.tif"},
      {"a directory that does not exist", "nodir/shot.tif", "nodir/shot.tif"},
      {"an expansion beyond 1023 characters", longName, std::string(200, 'n')},
      {"a directory", ".", "."},
  };
  std::vector<std::string> before = ListDir(TestDir(), "");
  for (const auto& c : cases) {
    PaintWithName(c.tmpl.c_str());
    Widget d = MessageDialog();
    ASSERT_NE(d, nullptr) << c.name;
    std::string text = MessageText(d);
    EXPECT_EQ(text.rfind("Save TIFF:\nOpen Error on\n\"", 0), 0u) << c.name << ": " << text;
    EXPECT_NE(text.find(c.shown), std::string::npos) << c.name;
    Dismiss(d);
    EXPECT_EQ(MessageDialog(), nullptr) << c.name << ": OK dismisses";
  }
  EXPECT_EQ(ListDir(TestDir(), ""), before) << "no file was made";
  PaintWithName("");
  EXPECT_EQ(MessageDialog(), nullptr) << "an empty name does nothing";
}

TEST_F(SnapshotTest, AFileSizeLimitLeavesNoPartialFile) {
  Load(GridDocument(1));
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 2048;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  PaintWithName("big.tif");
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(FileExists("big.tif"));
  Widget d = MessageDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(MessageText(d), "Save TIFF:\nOpen Error on\n\"big.tif\"");
  Dismiss(d);
  // Without the limit the same picture is larger than it.
  PaintWithName("big.tif");
  EXPECT_GT(ReadFile("big.tif").size(), 2048u);
}

TEST_F(SnapshotTest, CameraSequenceThenCancelKeepsReplayOn) {
  Load(GridDocument(3));
  rec->PlayCameras = 0;
  Widget dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  std::vector<Widget> actions = Actions(dialog);
  ASSERT_EQ(actions.size(), 2u);
  // The option menu: press on its button, release on the entry.
  Widget option = XmOptionButtonGadget(XtNameToWidget(dialog, "*Menu"));
  ASSERT_NE(option, nullptr);
  MoveOnto(option);
  Button(1, true);
  ASSERT_TRUE(PumpUntil([&] { return IsShown(actions[1]); }));
  MoveOnto(actions[1]);
  Button(1, false);
  EXPECT_EQ(rec->PlayCameras, 1) << "the entry acts when chosen";
  Click(XmFileSelectionBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
  ASSERT_TRUE(PumpUntil([&] { return rec->SaveSB == nullptr; }));
  EXPECT_EQ(rec->PlayCameras, 1) << "Cancel undoes nothing";
  EXPECT_EQ(rec->SaveAsFile, nullptr);
}

TEST_F(SnapshotTest, ASequenceOffersSaveSceneSequence) {
  Load(GridDocument(1));
  rec->SceneCount = 2;
  Widget dialog = OpenDialog();
  rec->SceneCount = 1;
  ASSERT_NE(dialog, nullptr);
  std::vector<Widget> actions = Actions(dialog);
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_STREQ(XtName(actions[2]), "Save Scene Sequence");
  XtCallCallbacks(actions[2], XmNactivateCallback, nullptr);
  EXPECT_EQ(rec->PlaySequence, 1);
  EXPECT_EQ(rec->SwapScenesRedraw, 1);
  XtCallCallbacks(actions[0], XmNactivateCallback, nullptr);
  EXPECT_EQ(rec->PlaySequence, 0);
  EXPECT_EQ(rec->PlayCameras, 0);
}

TEST_F(SnapshotTest, ASecondOkReplacesTheFirstName) {
  Load(GridDocument(1));
  Widget dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  // A first name that no frame has taken yet.
  rec->SaveAsFile = MapStrdup("first.tif");
  size_t blocks = MapBlockCount();
  XmTextSetString(XmFileSelectionBoxGetChild(dialog, XmDIALOG_TEXT),
                  const_cast<char*>((TestDir() + "/second.tif").c_str()));
  XmFileSelectionBoxCallbackStruct ok{};
  ok.reason = XmCR_OK;
  ok.value = XmStringCreateLocalized(const_cast<char*>((TestDir() + "/second.tif").c_str()));
  XtCallCallbacks(dialog, XmNokCallback, &ok);
  XmStringFree(ok.value);
  // Nothing painted yet in between would have taken it; the old block went.
  ASSERT_NE(rec->SaveAsFile, nullptr);
  EXPECT_EQ(rec->SaveAsFile, TestDir() + "/second.tif");
  EXPECT_EQ(MapBlockCount(), blocks);
  ASSERT_TRUE(PumpUntil([&] { return FileExists("second.tif") && !rec->SaveSB; }));
  EXPECT_FALSE(FileExists("first.tif"));
}

TEST_F(SnapshotTest, OneDialogAtATimeAndNoneOutlivesTheInstance) {
  Load(GridDocument(1));
  Widget first = OpenDialog();
  ASSERT_NE(first, nullptr);
  Window firstShell = XtWindow(XtParent(first));
  Widget second = OpenDialog();
  ASSERT_NE(second, nullptr);
  Pump();
  EXPECT_FALSE(WindowExists(firstShell)) << "a new dialog replaces the open one";
  Window shell = XtWindow(XtParent(second));
  ASSERT_TRUE(WindowExists(shell));
  NPP_SetWindow(&npp, nullptr);
  NPP_Destroy(&npp, nullptr);
  rec = nullptr;
  Pump();
  EXPECT_FALSE(WindowExists(shell)) << "the instance's end destroys its dialog";
}
