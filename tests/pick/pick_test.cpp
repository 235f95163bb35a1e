// Picking in-process on the private X server, with a browser that records its URL requests:
// anchored squares of distinct colours, found in the picture and picked there.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "../present/presenttest.h"
#include "npdraw.h"
#include "npqel.h"
#include "npxwin.h"
#include "qelwrite.h"
#include "symqel.h"

namespace {

// The pick scene: on white, a large blue square (anchor "far.html" in frame "farframe")
// with a red one nearer in front of its left part ("near.html", "nearframe"); a green
// square inside two nested anchors ("outer.html" without target, around "inner.html" in
// "innerframe"); a yellow one without anchor; a magenta one whose anchor would run a
// script; a cyan stack of 300 anchored squares; last, a grey square whose anchor has no URL.
std::string PickScene() {
  qelwrite::SceneWriter w;
  w.Header();
  w.Anchor("far.html", "farframe");
  Square(w, 0, 0, 255, -3.0f, 2.0f, 0.0f, 3.2f);
  w.AnchorEnd();
  w.Anchor("near.html", "nearframe");
  Square(w, 255, 0, 0, -3.8f, 2.0f, 1.0f, 1.2f);
  w.AnchorEnd();
  w.Anchor("outer.html");
  w.Anchor("inner.html", "innerframe");
  Square(w, 0, 255, 0, 3.0f, 2.0f, 0.0f, 2.4f);
  w.AnchorEnd();
  w.AnchorEnd();
  Square(w, 255, 255, 0, -3.0f, -2.4f, 0.0f, 2.4f);
  w.Anchor("javascript:alert(document.cookie)");
  Square(w, 255, 0, 255, 0.4f, -2.4f, 0.0f, 2.0f);
  w.AnchorEnd();
  for (int i = 0; i < 300; i++) {
    w.Anchor("stack.html");
    Square(w, 0, 255, 255, 0.4f, 0.0f, float(i) * 0.001f, 1.2f);
    w.AnchorEnd();
  }
  w.Anchor("");
  Square(w, 96, 96, 96, 3.6f, -2.4f, 0.0f, 1.6f);
  w.AnchorEnd();
  return w.str();
}

class PickTest : public PresentTest {
 protected:
  void Show(const std::string& config = "", const std::vector<std::pair<const char*, const char*>>&
                                                params = {}) {
    Open(config, 240, 180, params);
    Load(PickScene());
    ASSERT_TRUE(WaitFor([&] { return Find(Embedded(), '-').x >= 0; }));
  }

  // Picks the middle of a hue of the embedded picture (white: a point left of the middle,
  // between the rows of squares) and returns the requests made.
  std::vector<Request> PickHue(char hue) {
    Picture shown = Settled([&] { return Embedded(); });
    Point p = hue == 'w' ? Point{3, shown.height / 2} : Find(shown, hue);
    EXPECT_GE(p.x, 0) << "hue " << hue << " is not shown";
    Requests().clear();
    if (p.x >= 0) Pick(rec->WndProp, p.x, p.y);
    return Requests();
  }
};

}  // namespace

TEST_F(PickTest, TheAnchorUnderThePointerOpensInItsTarget) {
  Show("", {{"TARGET", "main"}});
  CaptureErrors();
  struct Case {
    const char* what;
    char hue;
    std::vector<Request> requests;
  } cases[] = {
      {"the nearer of two anchored squares", 'r', {{"near.html", "nearframe"}}},
      {"the farther where it is alone", 'b', {{"far.html", "farframe"}}},
      {"nested anchors: the outer, in the instance's target", 'g', {{"outer.html", "main"}}},
      {"geometry without an anchor", 'y', {}},
      {"an anchor that would run a script", 'm', {}},
      {"an anchor without URL", '-', {}},
      {"more hits than the selection buffer holds", 'c', {}},
      {"the background", 'w', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PickHue(c.hue), c.requests);
    EXPECT_EQ(rec->Pick.active, 0);
  }
  std::string err = Errors();
  EXPECT_NE(err.find("Quelmar: hyperlink not opened, it would run a script: "
                     "\"javascript:alert(document.cookie)\"\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(rec->Anchor, 306) << "every anchor record took a number";
}

TEST_F(PickTest, WithoutATargetParameterLinksOpenInTheDefaultTarget) {
  Show();
  EXPECT_EQ(PickHue('g'), (std::vector<Request>{{"outer.html", "_self"}}));
}

TEST_F(PickTest, APickInFullScreenEndsItOnlyWhenItOpensALink) {
  Show();
  FullScreenMonoCB(nullptr, rec, nullptr);
  Pump();
  ASSERT_EQ(rec->WndProp, &rec->fullScreen);
  std::vector<Window> fs = NamedTopLevels(display, 0, "stereo_shell");
  ASSERT_EQ(fs.size(), 1u);
  ASSERT_TRUE(WaitFor([&] { return Find(OnScreen(display, fs[0]), 'y').x >= 0; }));
  Picture full = Settled([&] { return OnScreen(display, fs[0]); });

  Point plain = Find(full, 'y');
  Pick(rec->WndProp, plain.x, plain.y);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(rec->FullScreen, 1) << "nothing opened: full screen goes on";

  Point link = Find(full, 'b');
  Pick(rec->WndProp, link.x, link.y);
  EXPECT_EQ(Requests(), (std::vector<Request>{{"far.html", "farframe"}}));
  EXPECT_EQ(rec->FullScreen, 0);
  EXPECT_EQ(rec->WndProp, &rec->Inline);
  Pump();
  EXPECT_TRUE(NamedTopLevels(display, 0, "stereo_shell").empty());
}

TEST_F(PickTest, APickDuringATransferLeavesItsPictureAndStatisticsAlone) {
  Open("", 240, 180);
  std::string doc = PickScene();
  // The first half: the blue, red and green squares and part of the stack.
  Send(doc, long(doc.size() / 2), 200);
  ASSERT_TRUE(WaitFor([&] { return rec->nPaints > 0 && !rec->DelayedRedrawTimer; }));
  ASSERT_EQ(rec->transferInProgress, 1);
  ASSERT_NE(rec->Inline.resume[0], nullptr);

  Point p = Find(Settled([&] { return Embedded(); }), 'b');
  ASSERT_GE(p.x, 0) << "the first half is drawn";
  ASSERT_EQ(rec->DelayedRedrawTimer, XtIntervalId(0));
  const WNDPROP before = rec->Inline;
  const int samples = rec->measureSamples, paints = rec->nPaints;
  Pick(rec->WndProp, p.x, p.y);
  EXPECT_EQ(Requests(), (std::vector<Request>{{"far.html", "farframe"}}));
  EXPECT_EQ(memcmp(rec->Inline.resume, before.resume, sizeof before.resume), 0)
      << "the records drawn stay drawn";
  EXPECT_EQ(memcmp(&rec->Inline.Primitives, &before.Primitives, sizeof before.Primitives), 0);
  EXPECT_EQ(rec->Inline.CurrentMaterial, before.CurrentMaterial);
  EXPECT_EQ(rec->measureSamples, samples) << "the pick is no frame";
  EXPECT_EQ(rec->nPaints, paints);

  // The rest continues the picture from where the transfer stood, in the state it left: the
  // result is the picture of the whole document drawn at once.
  Send(doc, -1, 200);
  End();
  ASSERT_TRUE(WaitFor([&] { return rec->transferedAndExposed == 1; }));
  Picture continued = Settled([&] { return Embedded(); });
  EXPECT_GE(Find(continued, '-').x, 0) << "the second half is drawn";
  Redraw(&rec->Inline);
  ASSERT_TRUE(WaitFor([&] { return !rec->DelayedRedrawTimer; }));
  Pump();
  EXPECT_TRUE(Settled([&] { return Embedded(); }).px == continued.px);
}
