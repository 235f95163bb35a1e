// The statistics line of a scene stream in the information dialog's Transfer field: a real
// Motif text field on the private X server.
#include <stdio.h>
#include <sys/time.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "intaketest.h"
#include "tools.h"

#include <X11/Shell.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

namespace {

class DialogTest : public IntakeTest {
 protected:
  void SetUp() override {
    IntakeTest::SetUp();
    // One display for the whole process, as a browser has: Motif keeps per-display state
    // that does not survive its display being closed and another one opened.
    static XtAppContext context = nullptr;
    static Display* display = [] {
      XtToolkitInitialize();
      context = XtCreateApplicationContext();
      int argc = 0;
      return XtOpenDisplay(context, nullptr, "intaketest", "IntakeTest", nullptr, 0, &argc,
                           nullptr);
    }();
    ASSERT_NE(display, nullptr) << "no X server";
    app_ = context;
    top_ = XtVaAppCreateShell("intaketest", "IntakeTest", applicationShellWidgetClass, display,
                              XmNwidth, 400, XmNheight, 60, NULL);
    field_ = XmCreateTextField(top_, const_cast<char*>("transferTime"), nullptr, 0);
    XtManageChild(field_);
    XtRealizeWidget(top_);
  }
  void TearDown() override {
    if (This) This->InfoDialog = {};  // the shell is the test's, not the instance's
    app_ = nullptr;                   // the process's context stays
    IntakeTest::TearDown();
    if (top_) XtDestroyWidget(top_);
    top_ = field_ = nullptr;
  }
  void ShowDialog() {
    This->InfoDialog.Shell = top_;
    This->InfoDialog.TransferTime = field_;
  }
  std::string Field() {
    char* s = XmTextFieldGetString(field_);
    std::string r = s ? s : "";
    XtFree(s);
    return r;
  }
  // Streams `bytes` bytes from `url`, dated to have started `seconds` before its end;
  // returns the seconds that passed besides, between the dating and the end.
  double Transfer(const std::string& url, size_t bytes, int seconds) {
    Stream s(npp(), url);
    s.Send(Noise(bytes), {65536});
    timeval t, now;
    gettimeofday(&t, nullptr);
    timeval dated = t;
    dated.tv_sec -= seconds;
    s.binding()->startTime = dated;
    s.End();
    gettimeofday(&now, nullptr);
    return GetTimeDiff(t, now);
  }

  Widget top_ = nullptr;
  Widget field_ = nullptr;
};

}  // namespace

TEST_F(DialogTest, StatisticsLineShowsSizeTimeAndRate) {
  New("image/x-rgb");
  Transfer("http://h/early.rgb", 100, 1);
  EXPECT_EQ(Field(), "") << "without the dialog nothing is shown";
  ShowDialog();
  double besides = Transfer("http://h/doc.rgb", 1000000, 2);
  std::string line = Field();
  double seconds = 0, rate = 0;
  char tail = 0;
  ASSERT_EQ(sscanf(line.c_str(), "http://h/doc.rgb [0] - 1000000 - %lf s (%lf Mbit/s%c", &seconds,
                   &rate, &tail),
            3)
      << line;
  EXPECT_EQ(tail, ')');
  EXPECT_GE(seconds, 2.0);
  EXPECT_LE(seconds, 2.0 + besides + 1e-6);
  EXPECT_NEAR(rate, 8.0 / seconds, 0.0006) << line;
  EXPECT_THAT(line, ::testing::MatchesRegex(".* - [0-9]+\\.[0-9]{6} s \\([0-9]+\\.[0-9]{3} Mbit/s\\)"));
  EXPECT_FLOAT_EQ(This->TransferTime, float(seconds));
}

TEST_F(DialogTest, LongUrlIsCutSoThatTheFiguresFit) {
  New("image/x-rgb");
  ShowDialog();
  const std::string url = "http://h/" + std::string(400, 'u') + ".rgb";
  Transfer(url, 1000, 1);
  std::string line = Field();
  EXPECT_LE(line.size(), 255u);
  EXPECT_EQ(line.compare(0, 20, url, 0, 20), 0) << line;
  EXPECT_THAT(line, ::testing::MatchesRegex("http://h/u+ \\[0\\] - 1000 - 1\\.[0-9]{6} s \\([0-9.]+ Mbit/s\\)"));
}
