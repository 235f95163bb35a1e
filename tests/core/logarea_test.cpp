// The log area: lines go to the end of the area of their own instance, time-stamped.
#include <string.h>

#include <string>

// GoogleTest goes first: Xlib defines macros (None, Bool) that clash with its names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include "npdraw.h"
#include "tools.h"

using ::testing::MatchesRegex;

namespace {
std::string Text(Widget w) {
  char* s = XmTextGetString(w);
  std::string r = s ? s : "";
  XtFree(s);
  return r;
}
}  // namespace

TEST(LogArea, EachInstanceAppendsToItsOwnArea) {
  int argc = 0;
  XtAppContext app;
  Widget top = XtVaOpenApplication(&app, "LogTest", nullptr, 0, &argc, nullptr, nullptr,
                                   applicationShellWidgetClass, XmNwidth, 300, XmNheight, 200,
                                   NULL);
  ASSERT_NE(top, nullptr);
  Widget form = XmCreateForm(top, const_cast<char*>("form"), nullptr, 0);
  XtManageChild(form);
  Widget areas[2];
  PluginInstance* recs[2];
  for (int i = 0; i < 2; i++) {
    Arg args[1];
    XtSetArg(args[0], XmNeditMode, XmMULTI_LINE_EDIT);
    areas[i] = XmCreateScrolledText(form, const_cast<char*>("log_area"), args, 1);
    XtManageChild(areas[i]);
    recs[i] = static_cast<PluginInstance*>(MapAlloc(sizeof(PluginInstance), -1));
    recs[i]->Inline.This = recs[i];
  }
  XtRealizeWidget(top);

  // Without a log area the line is dropped.
  log_msg_to_logarea(&recs[0]->Inline, "dropped %d\n", 1);
  recs[0]->InfoDialog.LogArea = areas[0];
  recs[1]->InfoDialog.LogArea = areas[1];
  log_msg_to_logarea(&recs[0]->Inline, "first of %s\n", "zero");
  log_msg_to_logarea(&recs[1]->Inline, "first of %s\n", "one");
  log_msg_to_logarea(&recs[0]->Inline, "second of %s\n", "zero");
  log_msg_to_logarea(&recs[0]->Inline, nullptr);

  EXPECT_THAT(Text(areas[0]),
              MatchesRegex("[0-9]+\\.[0-9]{6}: first of zero\n[0-9]+\\.[0-9]{6}: second of zero\n"));
  EXPECT_THAT(Text(areas[1]), MatchesRegex("[0-9]+\\.[0-9]{6}: first of one\n"));
  XmTextPosition pos = 0;
  XtVaGetValues(areas[0], XmNcursorPosition, &pos, NULL);
  EXPECT_EQ(pos, XmTextGetLastPosition(areas[0]));

  // A very long line is cut to what fits, never overflowing.
  std::string longText(5000, 'x');
  log_msg_to_logarea(&recs[1]->Inline, "%s", longText.c_str());
  EXPECT_LT(Text(areas[1]).size(), 2048u + 40u);
  XtDestroyWidget(top);
  for (PluginInstance* r : recs) MapFree(r, sizeof *r, -1);
}
