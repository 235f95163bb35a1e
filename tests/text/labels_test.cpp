// Storing labels sent by cooperation peers: slots and texts are checked before anything
// changes, the marker scenes of the label tools are cloned, and each slot keeps its fields.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "coretest.h"
#include "npdraw.h"
#include "npdrawanno.h"
#include "testutil.h"
#include "tools.h"

namespace {

// The time that stored labels are stamped with. SetUp does not reset it, so a test that changes it
// must put 1000 back for the others.
time_t gNow = 1000;
time_t TestClock() { return gNow; }

// Runs against a started plugin and a real instance, because storing a label also copies marker
// scenes into the instance's tools.
class Labels : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration and the marker file are in place before the plugin starts and the instance
    // is made. The marker's text is no real scene; the tests only compare its bytes.
    WriteConfig("maxTool: 20\n");
    WriteFile(TestDir() + "/qeltool15.qel", "marker scene");
    StartPlugin();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    This = Record(&npp);
    // The label table is global, so labels left by an earlier test are wiped here.
    memset(&qelxTheOverlayInfo, 0, sizeof qelxTheOverlayInfo);
    SetLabelClock(TestClock);
  }
  void TearDown() override {
    SetLabelClock(nullptr);
    NPP_Destroy(&npp, nullptr);
  }
  // Label tools (tool scene n is held in tool[n - 1]) that hold a copy of the marker.
  std::string Cloned() {
    // Returns the tool numbers in rising order, each followed by a space: copies in tools 17 and
    // 18 give "17 18 ".
    std::string s;
    for (int t = 17; t <= 20; t++) {
      const SceneBuffer& b = This->tool[t - 1];
      // The length comes from the size field, so the comparison does not depend on a terminating
      // zero.
      if (b.start && std::string(b.start, size_t(b.size)) == "marker scene")
        s += std::to_string(t) + " ";
    }
    return s;
  }
  NPP_t npp;
  PluginInstance* This = nullptr;
};

// In order: lifetime, family, size, style and options. The five values differ, so a mix-up of two
// fields would show.
const int32_t kFeatures[5] = {10, 1, 80, 9, 6};
const float kColour[3] = {0.5f, 0.25f, 1.0f};

TEST_F(Labels, SlotsAndTextsAreCheckedBeforeAnythingChanges) {
  // Here ok is the expected return value and stored tells whether the label table changes. Slot n
  // clones tools 17 to 16 + n, so slot 3 ends at 19; slot 7 would end at 23 but stops at the
  // configured 20. The longest text accepted is 63 characters, which with its terminating zero
  // makes 64.
  struct Case {
    const char* name;
    int type, slot;
    std::string text;
    bool ok, stored;
    const char* cloned;
  } cases[] = {
      {"slot -1", 1, -1, "x", false, false, ""},
      {"slot 8", 1, 8, "x", false, false, ""},
      {"a text of 100 characters", 1, 3, std::string(100, 'y'), false, false, ""},
      {"a text of 64 characters", 1, 3, std::string(64, 'y'), false, false, ""},
      {"a text of 63 characters", 1, 3, std::string(63, 'y'), true, true, "17 18 19 "},
      {"slot 0 clones nothing", 1, 0, "first", true, true, ""},
      {"slot 3 clones tools 17 to 19", 1, 3, "fourth", true, true, "17 18 19 "},
      {"slot 7 clones up to the configured tools", 1, 7, "last", true, true, "17 18 19 20 "},
      {"another type clones and stores nothing", 2, 2, "other", true, false, "17 18 "},
  };
  for (const Case& c : cases) {
    memset(&qelxTheOverlayInfo, 0, sizeof qelxTheOverlayInfo);
    // Indexes 16 to 19 hold tools 17 to 20. Without the release, copies from the previous case
    // would be counted in this one.
    for (int t = 16; t < 20; t++) ReleaseToolSlot(This, t);
    QELX_NPDRAW_OVERLAY_INFO before = qelxTheOverlayInfo;
    EXPECT_EQ(AddAugmentedInfo(&This->Inline, c.type, c.slot, c.text.c_str(), kFeatures, kColour),
              c.ok)
        << c.name;
    EXPECT_EQ(Cloned(), c.cloned) << c.name;
    if (!c.stored) {
      // Compares the whole table, so a write to a neighbouring slot is caught as well.
      EXPECT_EQ(memcmp(&before, &qelxTheOverlayInfo, sizeof before), 0) << c.name;
      continue;
    }
    const QELX_NPDRAW_OVERLAY_INFO& o = qelxTheOverlayInfo;
    EXPECT_EQ(std::string(o.label[c.slot]), c.text) << c.name;
    EXPECT_EQ(o.timeStamp[c.slot], 1000) << c.name;
    EXPECT_EQ(o.maxTime[c.slot], 10);
    EXPECT_EQ(o.family[c.slot], 1);
    EXPECT_EQ(o.size[c.slot], 80);
    EXPECT_EQ(o.style[c.slot], 9);
    EXPECT_EQ(o.options[c.slot], 6);
    EXPECT_EQ(o.color[c.slot][2], 1.0f);
  }
}

TEST_F(Labels, SettingASlotAgainOverwritesItAndRestartsItsLifetime) {
  // The first text is longer than its replacement, so leftover characters would show if the new
  // text were not terminated.
  ASSERT_TRUE(AddAugmentedInfo(&This->Inline, 1, 2, "a long first text", kFeatures, kColour));
  gNow = 2000;
  const int32_t other[5] = {0, 2, 40, 0, 0};
  const float black[3] = {0, 0, 0};
  ASSERT_TRUE(AddAugmentedInfo(&This->Inline, 1, 2, "short", other, black));
  const QELX_NPDRAW_OVERLAY_INFO& o = qelxTheOverlayInfo;
  EXPECT_STREQ(o.label[2], "short");
  EXPECT_EQ(o.timeStamp[2], 2000);
  EXPECT_EQ(o.maxTime[2], 0);
  EXPECT_EQ(o.family[2], 2);
  EXPECT_EQ(o.size[2], 40);
  EXPECT_EQ(o.options[2], 0);
  EXPECT_EQ(o.color[2][0], 0.0f);
  EXPECT_EQ(o.label[3][0], '\0') << "other slots keep theirs";
  // The slot test expects a time stamp of 1000, whichever test runs first.
  gNow = 1000;
}

TEST_F(Labels, AnEmptyTextIsALabelThatShowsOnlyItsMarker) {
  // A null text is accepted and stored as an empty one, and the marker for slot 1, tool 17, is
  // still cloned.
  ASSERT_TRUE(AddAugmentedInfo(&This->Inline, 1, 1, nullptr, kFeatures, kColour));
  EXPECT_EQ(qelxTheOverlayInfo.label[1][0], '\0');
  EXPECT_EQ(qelxTheOverlayInfo.size[1], 80);
  EXPECT_EQ(Cloned(), "17 ");
}

}  // namespace
