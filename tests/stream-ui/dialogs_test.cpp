// The Player and Steering dialogs as real Motif widgets on the private X server: their trees,
// rate fields, seeks, the Rendered toggle (pixels read back from the window), the TIFF name
// field, steering lines as the server receives them, the logscale switch, and the end of an
// instance with every dialog and a torn-off pulldown open.
#include <gtest/gtest.h>  // before the X headers, which define None

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "connection.h"
#include "npdraw.h"
#include "npxwinqep.h"
#include "streamuitest.h"
#include "testutil.h"

namespace {

// The resource hands back a pointer to the parent's own child list, which changes as widgets come
// and go, so the list is copied. A widget without children, or one that is no composite, leaves
// kids null and n zero and gives an empty vector.
std::vector<Widget> Children(Widget w) {
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(w, XmNchildren, &kids, XmNnumChildren, &n, NULL);
  return std::vector<Widget>(kids, kids + n);
}

// Every descendant of root named name, depth first.
void Named(Widget root, const char* name, std::vector<Widget>& out) {
  // A match is added before its children are searched, so at(0) on the result is the first match
  // from the top of the tree. Popup shells are not in the child list and are not reached here.
  if (!strcmp(XtName(root), name)) out.push_back(root);
  if (!XtIsComposite(root)) return;
  for (Widget k : Children(root)) Named(k, name, out);
}
std::vector<Widget> Named(Widget root, const char* name) {
  std::vector<Widget> out;
  // A null root gives an empty vector, on which at(0) throws and fails the test instead of reading
  // a bad pointer.
  if (root) Named(root, name, out);
  return out;
}

// Whether a widget of that name is left in the tree, popups included.
bool AnyNamed(Widget w, const char* name) {
  if (!strcmp(XtName(w), name)) return true;
  // A gadget has a name but no core part, so this check has to come before num_popups and
  // popup_list are read.
  if (!XtIsWidget(w)) return false;
  for (Cardinal i = 0; i < w->core.num_popups; i++)
    if (AnyNamed(w->core.popup_list[i], name)) return true;
  if (XtIsComposite(w))
    for (Widget k : Children(w))
      if (AnyNamed(k, name)) return true;
  return false;
}

std::string TextOf(Widget w) {
  // XmTextGetString returns a copy that the caller frees with XtFree, which accepts null. A null
  // widget thus reads as an empty string.
  char* s = w ? XmTextGetString(w) : nullptr;
  std::string r = s ? s : "";
  XtFree(s);
  return r;
}

// The read goes through untyped varargs into an int, so only int resources such as XmNvalue,
// XmNminimum and XmNmaximum may be asked for.
int Value(Widget scale, const char* resource = XmNvalue) {
  int v = 0;
  XtVaGetValues(scale, resource, &v, NULL);
  return v;
}

// What a piece of code writes to standard output.
class StdoutCapture {
 public:
  StdoutCapture() {
    // Text still buffered from before the capture is written to the real output first; otherwise
    // it would end up in the file and in the compared string.
    fflush(stdout);
    saved_ = dup(1);
    path_ = TestDir() + "/stdout.txt";
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  // The flush must come while descriptor 1 still points at the file, or the captured text would go
  // to the real output after the switch back. Setting saved_ to -1 marks the capture as finished,
  // so the destructor doesn't restore a second time.
  std::string Take() {
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    return ReadFile(path_);
  }
  ~StdoutCapture() {
    // A test that leaves early, before calling Take, still gets its standard output back here.
    if (saved_ >= 0) Take();
  }

 private:
  int saved_ = -1;
  std::string path_;
};

TEST_F(StreamUi, PlayerOpenedTwiceIsBuiltOnce) {
  Serve(1, "FRAMES=100\nFRAMES_P_SEC=10\n");
  PopupPlayer(rec);
  Widget shell = rec->PlayerDialog.Shell;
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(XtName(shell), std::string("playerDialog"));
  // Counted once the dialog exists, so that a second PopupPlayer that built anything at all would
  // raise the number.
  const int widgets = CountWidgets();
  PopupPlayer(rec);
  EXPECT_EQ(rec->PlayerDialog.Shell, shell);
  EXPECT_EQ(CountWidgets(), widgets);
  char* title = nullptr;
  XtVaGetValues(shell, XmNtitle, &title, NULL);
  EXPECT_STREQ(title, "Player-Info");
  // The record names its widgets.
  EXPECT_EQ(rec->PlayerDialog.Slider, Descendant(shell, "*slider"));
  EXPECT_EQ(rec->PlayerDialog.Frame, Descendant(shell, "*Row.Frame"));
  EXPECT_EQ(rec->PlayerDialog.MaxFrames, Descendant(shell, "*Frames"));
  // The slider counts milliseconds: 100 frames at 10 a second last 10 s, hence 10000.
  EXPECT_EQ(Value(rec->PlayerDialog.Slider, XmNmaximum), 10000);
  EXPECT_EQ(TextOf(rec->PlayerDialog.MaxFrames), "100");
  EXPECT_EQ(TextOf(rec->PlayerDialog.Frame), "1");
  for (const char* name : {"*PLAY", "*STOP", "*PAUSE", "*create_tiff_fn", "*cache size",
                           "*force_speed", "*reduce_complexity", "*track_end"})
    Descendant(shell, name);
  // Closing the window only hides it.
  unsigned char response = 0;
  // XmNdeleteResponse is an unsigned char and XtVaGetValues writes just that size, so a variable
  // of a wider type would be read back wrongly on some machines.
  XtVaGetValues(shell, XmNdeleteResponse, &response, NULL);
  EXPECT_EQ(response, XmUNMAP);
}

TEST_F(StreamUi, PlayerShowsTheAudioLineThenEveryStream) {
  // The server has to exist before the script is written, because the stream addresses in the
  // script are made from it.
  server = std::make_unique<Server>(std::vector<std::string>{});
  ASSERT_TRUE(server->ok());
  Script(ScriptFor(*server, 3, "FRAMES=50\n") + "AUDIO=1\nAUDIOADR=rtsp://127.0.0.1/sound\nAUDIOEND\n");
  PopupPlayer(rec);
  Widget lines = Descendant(rec->PlayerDialog.Shell, "player_rowcol.player_frame.Row0.player_frame.player_rowcol");
  ASSERT_NE(lines, nullptr);
  std::vector<std::string> labels, texts;
  for (Widget row : Children(lines)) {
    ASSERT_EQ(XtName(row), std::string("player_rowcol2"));
    Widget form = Children(row).at(0);
    labels.push_back(LabelOf(Named(form, "info_label").at(0)));
    texts.push_back(TextOf(Named(form, "info_text").at(0)));
  }
  // One audio line and three streams. This is an ASSERT because the checks below index into the
  // vectors.
  ASSERT_EQ(labels.size(), 4u);
  const char* expected[] = {"Audio", "Data 0", "Data 1", "Data 2"};
  // Searching with rfind from position 0 can only match at the very start, so this tests for a
  // prefix and lets the label carry further text.
  for (size_t k = 0; k < 4; k++)
    EXPECT_EQ(labels[k].rfind(expected[k], 0), 0u) << labels[k];
  // The audio line takes index 0, so stream s stands at s + 1: texts[1] belongs to run0 and
  // texts[3] to run2.
  EXPECT_EQ(texts[1], "rtsp://" + server->address() + "/run0");
  EXPECT_EQ(texts[3], "rtsp://" + server->address() + "/run2");
  // Each stream line: its address, its rate field and its Rendered toggle.
  for (int s = 0; s < 3; s++) {
    EXPECT_NE(rec->con.frames_p_sec_widget[s], nullptr);
    EXPECT_EQ(TextOf(rec->con.frames_p_sec_widget[s]), "10");
    EXPECT_EQ(Named(Children(lines)[size_t(s) + 1], "Rendered").size(), 1u);
  }
}

TEST_F(StreamUi, RateFieldsTakeOnlyRatesAboveZero) {
  Serve(1, "FRAMES=100\nFRAMES_P_SEC=10\n");
  PopupPlayer(rec);
  Widget slider = rec->PlayerDialog.Slider, rate = rec->con.frames_p_sec_widget[0];
  ASSERT_TRUE(slider && rate);
  // The maximum is the play time in milliseconds, frames / rate * 1000. At 100 a second that is
  // 1000, so a slider at 8000 is pulled back to 1000; at 12.5 it is 8000, and the slider just
  // fits. Input that gives no rate above zero is replaced by 1, in the record and in the field
  // alike.
  struct Case {
    const char* typed;
    float rate;
    const char* shown;
    int maximum, value;  // of the slider afterwards, from 8000 before
  } cases[] = {
      {"0", 1, "1", 100000, 8000},    // 100 frames at 1 a second
      {"abc", 1, "1", 100000, 8000},
      {"-4", 1, "1", 100000, 8000},
      {"100", 100, "100", 1000, 1000},  // the play time shrinks below the slider: to its end
      {"12.5", 12.5f, "12.5", 8000, 8000},
  };
  for (const Case& c : cases) {
    // The maximum is raised before the value is set, since the case before may have left it at
    // 1000, where 8000 would be out of range.
    XtVaSetValues(slider, XmNmaximum, 100000, NULL);
    XmScaleSetValue(slider, 8000);
    Enter(rate, c.typed);
    EXPECT_EQ(rec->con.frames_p_sec[0], c.rate) << c.typed;
    EXPECT_EQ(TextOf(rate), c.shown) << c.typed;
    EXPECT_EQ(Value(slider, XmNmaximum), c.maximum) << c.typed;
    EXPECT_EQ(Value(slider), c.value) << c.typed;
  }
}

// A seek: stopped it only sets the start; paused it plays from there; playing it pauses and
// plays on from there.
TEST_F(StreamUi, SeeksInEveryState) {
  // 4000 frames at 20 a second last 200 s, so the seeks to 4, 9 and 15 s all lie inside the
  // stream.
  Serve(1, "FRAMES=4000\nFRAMES_P_SEC=20\n");
  BuildMenu();
  PopupPlayer(rec);
  Widget slider = rec->PlayerDialog.Slider;
  ASSERT_NE(slider, nullptr);

  Slide(slider, 4000);
  EXPECT_EQ(rec->con.npt_from, 4.0f);
  EXPECT_EQ(rec->con.status, STREAM_STOPPED);
  EXPECT_TRUE(Lines("SETUP ").empty()) << "a seek while stopped sends nothing";

  PlayCB(nullptr, rec, nullptr);
  ASSERT_EQ(rec->con.status, STREAM_PLAYING);
  EXPECT_TRUE(WaitLines("Range: npt=4-", 1));
  PauseCB(nullptr, rec, nullptr);
  ASSERT_EQ(rec->con.status, STREAM_PAUSED);
  // Taken before the seek, so that the paused seek can be shown to send no further PAUSE and the
  // playing one exactly the next.
  const size_t pauses = Lines("PAUSE ").size();
  // Set as it would be during a drag; the finished seek must clear it.
  rec->con.sliderdrag = 1;
  Slide(slider, 9000);
  EXPECT_EQ(rec->con.status, STREAM_PLAYING);
  EXPECT_EQ(rec->con.sliderdrag, 0);
  EXPECT_TRUE(WaitLines("Range: npt=9-", 1)) << "paused: plays from the new position";
  EXPECT_EQ(Lines("PAUSE ").size(), pauses);
  EXPECT_EQ(Toggles(), "play");

  Slide(slider, 15000);
  EXPECT_EQ(rec->con.status, STREAM_PLAYING);
  EXPECT_TRUE(WaitLines("PAUSE ", pauses + 1)) << "playing: pauses first";
  EXPECT_TRUE(WaitLines("Range: npt=15-", 1));
  EXPECT_EQ(Toggles(), "play");
}

// Pixels of the drawing window that differ from its corner (the background).
int Drawn(const Picture& p) {
  // The corner pixel stands for the background, so the count holds only while nothing is drawn in
  // that corner. A window of one colour gives 0.
  int n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      for (int c = 0; c < 3; c++)
        if (p.at(x, y, c) != p.at(0, 0, c)) {
          // Leaves just the loop over the colour channels, so a pixel that differs in several of
          // them counts once.
          n++;
          break;
        }
  return n;
}

TEST_F(StreamUi, RenderedOffHidesTheStreamAtTheNextFrame) {
  // At 25 frames a second 100000 frames last over an hour, so the stream cannot run out while the
  // window is compared.
  Serve(1, "FRAMES=100000\nFRAMES_P_SEC=25\n");
  PopupPlayer(rec);
  Widget rendered = Named(rec->PlayerDialog.Shell, "Rendered").at(0);
  PlayCB(nullptr, rec, nullptr);
  ASSERT_EQ(rec->con.status, STREAM_PLAYING);
  // Waits until the frame number is at least three beyond f. One step would not do, as a frame
  // already under way when the toggle changed could still show the old state.
  auto frameAfter = [&](int32_t f) { return PumpUntil([&] { return rec->con.frame[0] > f + 2; }); };
  ASSERT_TRUE(frameAfter(rec->con.frame[0]));
  RunFor(100);
  EXPECT_GT(Drawn(FrameTest::Shown()), 100) << "the stream's cube shows";
  XmToggleButtonSetState(rendered, False, True);  // as a click: the callback runs
  EXPECT_EQ(rec->con.rendered[0], 0);
  ASSERT_TRUE(frameAfter(rec->con.frame[0]));
  RunFor(100);
  EXPECT_EQ(Drawn(FrameTest::Shown()), 0) << "the stream is no longer drawn";
  // Switching back on shows that hiding the stream did not stop it: frames went on counting, and
  // the cube returns without a new play command.
  XmToggleButtonSetState(rendered, True, True);
  ASSERT_TRUE(frameAfter(rec->con.frame[0]));
  RunFor(100);
  EXPECT_GT(Drawn(FrameTest::Shown()), 100);
}

TEST_F(StreamUi, TiffNameField) {
  Serve(1);
  PopupPlayer(rec);
  Widget field = Descendant(rec->PlayerDialog.Shell, "*create_tiff_fn");
  ASSERT_NE(field, nullptr);
  int maxLength = 0;
  XtVaGetValues(field, XmNmaxLength, &maxLength, NULL);
  // The same limit as in SplitTiffTemplate, which takes 511 characters and refuses 512.
  EXPECT_EQ(maxLength, 511);
  // The steps build on each other. "movie" has no star and keeps the ".tif" of the step before; a
  // refused name leaves all three fields as they were. The last member tells whether the message
  // is expected, which is false for the second refusal in a row.
  struct Step {
    const char* typed;
    const char* name;
    int counter;
    const char* end;
    bool refused;
  } steps[] = {
      {"frame***.tif", "frame", 3, ".tif", false},
      {"movie", "movie", 0, ".tif", false},
      {"shot%s*.tif", "movie", 0, ".tif", true},
      {"shot%s**.tif", "movie", 0, ".tif", false},  // refused as well, said once
      {"a*b", "a", 1, "b", false},
  };
  for (const Step& s : steps) {
    // Captured afresh for each step, so that a message from one refusal is not taken for the next.
    testing::internal::CaptureStderr();
    XmTextSetString(field, const_cast<char*>(s.typed));
    Pump();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(rec->con.tiff_name, s.name) << s.typed;
    EXPECT_EQ(rec->con.tiffcounter, s.counter) << s.typed;
    EXPECT_STREQ(rec->con.tiff_end, s.end) << s.typed;
    EXPECT_EQ(err.find("Quelmar: TIFF name template refused") != std::string::npos, s.refused)
        << s.typed << ": " << err;
  }
  Widget create = Descendant(rec->PlayerDialog.Shell, "*Create TIFF");
  XmToggleButtonSetState(create, True, True);
  EXPECT_EQ(rec->con.writetiff, 1);
  Widget cache = Descendant(rec->PlayerDialog.Shell, "*cache size");
  // The value-changed callback runs inside XmTextSetString, so the record can be checked straight
  // away, without handling events first.
  XmTextSetString(cache, const_cast<char*>("12"));
  EXPECT_EQ(rec->con.cache_size, 12);
  XmTextSetString(cache, const_cast<char*>("x"));
  EXPECT_EQ(rec->con.cache_size, 0) << "taken as typed; no number reads as 0";
  EXPECT_EQ(rec->con.ec, Descendant(rec->PlayerDialog.Shell, "*Cache size (MB)"));
}

// The fields are type, lower bound, upper bound, starting value and name, where type 1 is an
// integer, 2 a float and 3 a double. The second range lies above 0 and may be logarithmic; the
// third starts at 0 and may not.
const char* kSteeringScript =
    "GUI=1,1,64,8,count\n"
    "GUI=2,1,100,10,viscosity\n"
    "GUI=3,0,8,2,damping\n";

TEST_F(StreamUi, SteeringRowsAndLinesToTheServer) {
  Serve(1, "FRAMES=100000\nFRAMES_P_SEC=20\n", kSteeringScript);
  PopupSteering(rec);
  Widget shell = rec->SteeringDialog.Shell;
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(XtName(shell), std::string("steeringDialog"));
  ASSERT_EQ(Named(shell, "steering_frame").size(), 3u);
  const int widgets = CountWidgets();
  PopupSteering(rec);
  EXPECT_EQ(CountWidgets(), widgets) << "built once";
  Widget count = rec->SteeringDialog.Slider[0];
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(Value(count, XmNminimum), 1);
  EXPECT_EQ(Value(count, XmNmaximum), 64);
  EXPECT_EQ(Value(count), 8);
  EXPECT_EQ(TextOf(rec->SteeringDialog.Value[1]), "10");

  // Stopped: the table changes, nothing is sent (and no data connection exists).
  Slide(count, 20);
  EXPECT_EQ(rec->con.gui.prop[0].val.i, 20);

  PlayCB(nullptr, rec, nullptr);
  ASSERT_EQ(rec->con.status, STREAM_PLAYING);
  Pump();
  // A click into the trough beside the slider moves it a page: exactly one line.
  Widget bar = ScrollBarOf(count);
  ASSERT_NE(bar, nullptr);
  // Near the right end of the bar and at half its height, which is clear of the slider standing at
  // 20 on 1..64.
  ClickAt(bar, 0.97, 0.5);
  ASSERT_TRUE(PumpUntil([&] { return Value(count) != 20; }));
  // The page size is left to the widget: the line and the field are checked against wherever the
  // slider landed.
  const int moved = Value(count);
  // The doubled backslashes make this end in the visible characters \r\n, the form in which the
  // server's log shows the line end.
  const std::string line = "steering: gui: 0,1," + std::to_string(moved) + "\\r\\n";
  ASSERT_TRUE(WaitLines("steering: ", 1));
  EXPECT_EQ(Lines("steering: "), std::vector<std::string>{line});
  EXPECT_EQ(TextOf(rec->SteeringDialog.Value[0]), std::to_string(moved));

  // The current value again sends nothing; 2.5e1 sends 25.
  Enter(rec->SteeringDialog.Value[2], "2");
  // 25 lies beyond the range 0..8, yet it is stored and sent as typed; the bounds limit the
  // slider, not the text field.
  Enter(rec->SteeringDialog.Value[2], "2.5e1");
  ASSERT_TRUE(WaitLines("steering: ", 2));
  EXPECT_EQ(Lines("steering: ").back(), "steering: gui: 2,3,25\\r\\n");
  EXPECT_EQ(rec->con.gui.prop[2].val.d, 25.0);
  // The slider of a double runs from 0 to 100, so position 25 on 0..8 means 0 + 8 * 25 / 100 = 2.
  Slide(rec->SteeringDialog.Slider[2], 25);
  ASSERT_TRUE(WaitLines("steering: ", 3));
  EXPECT_EQ(Lines("steering: ").back(), "steering: gui: 2,3,2\\r\\n");
  EXPECT_EQ(TextOf(rec->SteeringDialog.Value[2]), "2");
  // The condition never holds, so this waits out its full time and gives a surplus line the chance
  // to arrive before the count.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(Lines("steering: ").size(), 3u);
}

TEST_F(StreamUi, LogscaleSwitch) {
  Serve(1, "", kSteeringScript);
  PopupSteering(rec);
  Widget log = rec->SteeringDialog.Logscale[1], slider = rec->SteeringDialog.Slider[1];
  ASSERT_TRUE(log && slider);
  EXPECT_EQ(XtName(log), std::string("logscale1"));
  EXPECT_EQ(rec->con.gui.prop[1].log_enabled, 1);
  // Must be in place before the toggle is set, because the callback prints while
  // XmToggleButtonSetState is still running.
  StdoutCapture out;
  XmToggleButtonSetState(log, True, True);
  // The last number is the new slider position: 10 lies halfway between 1 and 100 in powers of
  // ten, so 100 * log(10) / log(100) = 50.
  EXPECT_EQ(out.Take(), "From, to, value: 1 100 10 50\n");
  EXPECT_EQ(Value(slider), 50);
  EXPECT_EQ(rec->con.gui.prop[1].logscale, 1);
  // On the logarithmic scale the slider's middle is 10.
  Slide(slider, 50);
  EXPECT_FLOAT_EQ(rec->con.gui.prop[1].val.f, 10.0f);
  EXPECT_EQ(TextOf(rec->SteeringDialog.Value[1]), "10.000000");

  // A range from 0 keeps its linear scale, though the toggle shows the click.
  Widget log2 = rec->SteeringDialog.Logscale[2];
  const int before = Value(rec->SteeringDialog.Slider[2]);
  // Uses the same file as the first capture and empties it. That is possible because the first one
  // was already taken; two open at once would write over each other.
  StdoutCapture none;
  XmToggleButtonSetState(log2, True, True);
  EXPECT_EQ(none.Take(), "");
  EXPECT_EQ(rec->con.gui.prop[2].logscale, 0);
  EXPECT_EQ(Value(rec->SteeringDialog.Slider[2]), before);
}

TEST_F(StreamUi, EmptyAndReversedRangesGiveInsensitiveScales) {
  // An integer range of one value, a reversed integer range and a reversed float range. A Motif
  // scale needs a maximum above its minimum, so each gets a substitute range and is made
  // insensitive.
  Serve(1, "", "GUI=1,5,5,5,fixed\nGUI=1,9,2,4,backwards\nGUI=2,3,1,2,reversed\n");
  PopupSteering(rec);
  for (int i = 0; i < 3; i++) {
    Widget s = rec->SteeringDialog.Slider[i];
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(XtIsSensitive(s)) << i;
    EXPECT_GT(Value(s, XmNmaximum), Value(s, XmNminimum)) << i;
    EXPECT_GE(Value(s), Value(s, XmNminimum)) << i;
    EXPECT_LE(Value(s), Value(s, XmNmaximum)) << i;
  }
}

TEST_F(StreamUi, ElevenParametersBuildTen) {
  std::string gui;
  for (int i = 0; i < 11; i++) gui += "GUI=1,0,10," + std::to_string(i % 10) + ",p" + std::to_string(i) + "\n";
  // Started before Serve, since the message about the surplus parameter comes while the script is
  // read.
  testing::internal::CaptureStderr();
  Serve(1, "", gui);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rec->con.gui.count, 10);
  size_t lines = 0;
  // Stepping one past each match lets the search go on to the next; at the end find gives npos and
  // the loop stops.
  for (size_t at = 0; (at = err.find("Quelmar: ", at)) != std::string::npos; at++) lines++;
  EXPECT_EQ(lines, 1u) << err;
  EXPECT_NE(err.find("p10"), std::string::npos) << err;
  PopupSteering(rec);
  EXPECT_EQ(Named(rec->SteeringDialog.Shell, "steering_frame").size(), 10u);
  EXPECT_NE(rec->SteeringDialog.Slider[9], nullptr);
  EXPECT_EQ(XtName(rec->SteeringDialog.Slider[9]), std::string("steering_text9"));
}

// The instance ends with both dialogs and a torn-off Sequence pulldown open: every widget
// that names it goes, no callback of it is left to run, and the toggles' fields are clear.
TEST_F(StreamUi, InstanceEndWithDialogsAndATornOffPulldown) {
  Serve(1, "FRAMES=100000\nFRAMES_P_SEC=20\n", kSteeringScript);
  Widget menu = OpenPath({"sequence"});
  ASSERT_NE(menu, nullptr);
  ReleaseOn(XmGetTearOffControl(menu));
  ASSERT_TRUE(PumpUntil([&] { return IsShown(menu); })) << "the torn-off pulldown shows";
  Widget play = rec->con.playbutton;
  ASSERT_NE(play, nullptr);
  PopupPlayer(rec);
  PopupSteering(rec);
  PlayCB(nullptr, rec, nullptr);
  ASSERT_EQ(rec->con.status, STREAM_PLAYING);
  Pump();
  // The window ids are fetched now, because after NPP_Destroy neither the record nor its widgets
  // may be touched to ask for them.
  Window player = XtWindow(rec->PlayerDialog.Shell), steering = XtWindow(rec->SteeringDialog.Shell);
  Window torn = XtWindow(XtParent(menu));
  // The window is taken away before the instance is destroyed, the order in which a browser ends a
  // plugin instance.
  NPP_SetWindow(&npp, nullptr);
  ASSERT_EQ(NPP_Destroy(&npp, nullptr), NPERR_NO_ERROR);
  rec = nullptr;
  Pump();
  for (Window w : {player, steering, torn}) EXPECT_FALSE(WindowExists(w));
  // The search starts at top, which outlives the instance. It has to follow the popup lists, since
  // dialog and pulldown shells are not ordinary children.
  for (const char* name : {"playerDialog", "steeringDialog", "Quelmar Pulldown", "QuelmarS Popup"})
    EXPECT_FALSE(AnyNamed(top, name)) << name << " is left";
  // Events of a while run no callback of the released instance.
  RunFor(300);
}

}  // namespace
