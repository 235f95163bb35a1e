// The decisions of the presentations without X: graphics-pipe names, which pipes a start
// gives which slots, and the call-data rule of the presentation callbacks.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include <Xm/ToggleB.h>

#include "npqelglobal.h"
#include "npxpresent.h"

TEST(PipeName, PrefixDisplayAndRefusals) {
  struct Case {
    const char* name;  // null: a configured pipe without a name (dual head)
    bool valid, stereo;
    const char* display;  // for valid names
    const char* checked;  // what the error message shows
  } cases[] = {
      {"S:0.1", true, true, ":0.1", ":0.1"},
      {"s:0.1", true, true, ":0.1", ":0.1"},
      {":0.2", true, false, ":0.2", ":0.2"},
      {"x:0.3", true, false, ":0.3", ":0.3"},
      {"host:0.0", false, false, nullptr, "ost:0.0"},
      {"", false, false, nullptr, ""},
      {"s", false, false, nullptr, ""},
      {nullptr, false, false, nullptr, ""},
      {"ss:0.1", false, false, nullptr, "s:0.1"},
      {":", true, false, ":", ":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(no name)");
    std::string copy = c.name ? c.name : "";
    PipeName n = ParsePipeName(c.name ? copy.data() : nullptr);
    EXPECT_EQ(n.valid, c.valid);
    ASSERT_NE(n.checked, nullptr);
    EXPECT_STREQ(n.checked, c.checked);
    if (!c.valid) continue;
    EXPECT_EQ(n.stereo, c.stereo);
    ASSERT_NE(n.display, nullptr);
    EXPECT_STREQ(n.display, c.display);
    // The display name is the configured text from its ":" on, not a copy.
    EXPECT_EQ(n.display, copy.data() + (copy[0] == ':' ? 0 : 1));
  }
}

TEST(PipePlan, SlotsOfEachStart) {
  struct Case {
    const char* what;
    int pipeCount, external;
    int firstPipe, slots;
  } cases[] = {
      {"no pipes", 0, 1, 0, 0},
      {"one pipe: only a redraw", 1, 0, 0, 0},
      {"one pipe, external", 1, 1, 0, 0},
      {"integral leaves pipe 0 to full screen", 3, 0, 1, 2},
      {"external takes every pipe", 3, 1, 0, 3},
      {"dual head, integral", 2, 0, 1, 1},
      {"the most pipes a file gives, external", QEL_MAX_PIPES, 1, 0, QEL_MAX_PIPES},
      {"the most pipes a file gives, integral", QEL_MAX_PIPES, 0, 1, QEL_MAX_PIPES - 1},
      // pipeCount is capped when the file is read; a larger count still fits the slots.
      {"32 names", 32, 1, 0, QEL_MAX_PIPES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipePlan p = PlanPipes(c.pipeCount, c.external);
    EXPECT_EQ(p.firstPipe, c.firstPipe);
    EXPECT_EQ(p.slots, c.slots);
    EXPECT_LE(p.slots, QEL_MAX_PIPES) << "slots 1 to 31 exist";
  }
}

TEST(PresentationCallbacks, RadioEntriesActOnlyWhenSet) {
  XmToggleButtonCallbackStruct set{}, unset{}, indeterminate{};
  set.set = XmSET;
  unset.set = XmUNSET;
  indeterminate.set = XmINDETERMINATE;
  EXPECT_TRUE(PresentationActs(nullptr)) << "a plain call always acts";
  EXPECT_TRUE(PresentationActs(&set));
  EXPECT_FALSE(PresentationActs(&unset)) << "the entry that is left";
  EXPECT_FALSE(PresentationActs(&indeterminate));
}
