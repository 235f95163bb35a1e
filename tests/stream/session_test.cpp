// The control dialogue and the session operations against qnpserver processes: the request
// transcript of a whole session, the answers a server may give and the messages they end
// in, the parameters fetched, and the limits of the dialogue in time.
#include <gtest/gtest.h>  // before the X headers, which define None

#include <arpa/inet.h>
#include <string.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "../core/coretest.h"
#include "connection.h"
#include "npdraw.h"
#include "streamtest.h"
#include "testutil.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the wall time during a test cannot move the result across
// a bound.
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Puts the request line ahead of its header lines. Empty strings in rest are kept, because the
// transcript holds the blank lines of a request as lines of their own.
std::vector<std::string> Request(const std::string& first, const std::vector<std::string>& rest) {
  std::vector<std::string> r = {first};
  r.insert(r.end(), rest.begin(), rest.end());
  return r;
}

// Drives two streams through play, pause, seek and stop, then rebuilds the whole transcript line
// by line from the session identifiers and compares it with what the server logged. A request
// more, less or out of order fails it.
TEST(Session, RequestTranscriptFromSetupToTeardown) {
  Server server({"--frames", "1000"});
  ASSERT_TRUE(server.ok());
  StreamInstance inst;
  ASSERT_EQ(inst.Parse(ScriptFor(server, 2, "FRAMES=1000\n")), 1);
  // Only stream 1 is marked, so the sync_master value expected in PLAY equals the stream index, 0
  // and 1.
  inst->con.is_sync_master[1] = 1;
  testing::internal::CaptureStderr();
  PlayStream(inst.get());
  EXPECT_EQ(inst->con.status, STREAM_PLAYING);
  // The first PLAY is expected with the range 0-0; with npt_to at -1 afterwards, the second one
  // carries an open range, 12-.
  EXPECT_EQ(inst->con.npt_to, -1.0f);
  PauseStream(inst.get());
  EXPECT_EQ(inst->con.status, STREAM_PAUSED);
  inst->con.npt_from = 12.5f;  // a seek: pause, then play from the new position
  PlayStream(inst.get());
  EXPECT_EQ(inst->con.status, STREAM_PLAYING);
  // 12.5 s at the 10 frames/sec sent in SET_PARAMETER is frame 125.
  EXPECT_EQ(inst->con.frame[0], 125);
  // Copied before the stop, so the expected lines do not depend on what StopStream leaves in the
  // instance.
  std::string sid[2] = {inst->con.sessionid[0], inst->con.sessionid[1]};
  StopStream(inst.get());
  EXPECT_EQ(inst->con.status, STREAM_STOPPED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::string a = server.address();
  std::vector<std::string> expect;
  auto add = [&](const std::vector<std::string>& lines) {
    expect.insert(expect.end(), lines.begin(), lines.end());
  };
  // The streams take turns within each method: both SETUPs come before the first SET_PARAMETER,
  // and so on. That is why every step below has its own loop over s.
  for (int s = 0; s < 2; s++)
    add(Request("SETUP rtsp://" + a + "/run" + std::to_string(s) + " RTSP/1.0",
                {"CSeq: 1", "Transport: QNP/QNP/TCP", "Session: <own>", ""}));
  // Builds a request that follows SETUP: CSeq and Session come first, then the lines in more,
  // which must include the closing empty line. CSeq counts per session, so both streams use the
  // same number at the same step.
  auto req = [&](const std::string& m, int s, int cseq, std::vector<std::string> more) {
    std::vector<std::string> lines = {"CSeq: " + std::to_string(cseq), "Session: " + sid[s]};
    lines.insert(lines.end(), more.begin(), more.end());
    add(Request(m + " rtsp://" + a + "/run" + std::to_string(s) + " RTSP/1.0", lines));
  };
  // The first empty string ends the headers, the last one ends the body.
  for (int s = 0; s < 2; s++)
    req("SET_PARAMETER", s, 2,
        {"", "frames/sec: 10", "force_speed: 1", "reduce_complexity: 1", "autorepeat: 0",
         "sendmax: 1", "track_end: 0", ""});
  for (int s = 0; s < 2; s++) req("GET_PARAMETER", s, 3, {"", "throughput", "gui", ""});
  for (int s = 0; s < 2; s++)
    req("PLAY", s, 4, {"sync_master: " + std::to_string(s), "Range: npt=0-0", ""});
  for (int s = 0; s < 2; s++) req("PAUSE", s, 5, {""});
  // GET_PARAMETER is expected again between PAUSE and the next PLAY, SET_PARAMETER is not, so the
  // second PLAY has CSeq 7.
  for (int s = 0; s < 2; s++) req("GET_PARAMETER", s, 6, {"", "throughput", "gui", ""});
  // The range holds whole seconds: the start at 12.5 goes out as 12, although frame[0] is 125.
  for (int s = 0; s < 2; s++)
    req("PLAY", s, 7, {"sync_master: " + std::to_string(s), "Range: npt=12-", ""});
  for (int s = 0; s < 2; s++) req("TEARDOWN", s, 8, {""});

  std::vector<std::string> got = server.Transcript();
  // Has to stop the test on a mismatch, since the loop below indexes expect by the size of got.
  ASSERT_EQ(got.size(), expect.size());
  for (size_t i = 0; i < got.size(); i++) {
    // The identifier the plug-in makes up for SETUP is not known here, so only its form is
    // checked, 1 to 11 digits.
    if (expect[i] == "Session: <own>")
      EXPECT_TRUE(std::regex_match(got[i], std::regex("Session: [0-9]{1,11}"))) << got[i];
    else
      EXPECT_EQ(got[i], expect[i]) << "line " << i;
  }
  // The server's identifiers replaced the plug-in's own ones after SETUP.
  EXPECT_NE(got[3], "Session: " + sid[0]);
}

TEST(Session, WithoutASessionLineTheOwnIdentifierStays) {
  Server server({"--fault", "nosession"});
  ASSERT_TRUE(server.ok());
  StreamInstance inst;
  ASSERT_EQ(inst.Parse(ScriptFor(server, 1)), 1);
  PlayStream(inst.get());
  EXPECT_EQ(inst->con.status, STREAM_PLAYING);
  std::vector<std::string> t = server.Transcript();
  ASSERT_GT(t.size(), 8u);
  EXPECT_EQ(t[3], "Session: " + std::string(inst->con.sessionid[0]));
  EXPECT_EQ(t[7], t[3]);  // SET_PARAMETER carries the same identifier
}

TEST(Session, ParametersAndThroughputFromTheServer) {
  // Of the comma-separated values, the first arrives as type, the third as to, the fourth as val
  // and the last as name. The checks read type 2 through the float member f and the other property
  // through the integer member i.
  Server server({"--gui", "2,0,1,0.5,speed", "--gui", "1,0,10,3,steps"});
  ASSERT_TRUE(server.ok());
  StreamInstance inst;
  ASSERT_EQ(inst.Parse(ScriptFor(server, 1)), 1);
  // Drops lines collected earlier, which could otherwise satisfy the search for the throughput
  // line below.
  StatusLines().clear();
  PlayStream(inst.get());
  ASSERT_EQ(inst->con.status, STREAM_PLAYING);
  const auto& g = inst->con.gui;
  ASSERT_EQ(g.count, 2);
  EXPECT_STREQ(g.prop[0].name, "speed");
  EXPECT_EQ(g.prop[0].type, 2);
  EXPECT_FLOAT_EQ(g.prop[0].val.f, 0.5f);
  EXPECT_FLOAT_EQ(g.prop[0].to.f, 1.0f);
  EXPECT_STREQ(g.prop[1].name, "steps");
  EXPECT_EQ(g.prop[1].val.i, 3);
  EXPECT_EQ(g.prop[1].to.i, 10);
  bool shown = false;
  // The measured rate differs from run to run, so the pattern fixes only the text around it. It
  // must match a whole line, including the space at the end.
  for (const std::string& l : StatusLines())
    shown = shown || std::regex_match(l, std::regex("Throughput of 1 streams \\[Mbps\\]: [0-9.e+-]+ \\(0\\) "));
  EXPECT_TRUE(shown);
}

TEST(Session, PlayWhilePlayingSendsNothingAndRewinds) {
  Server server({});
  ASSERT_TRUE(server.ok());
  StreamInstance inst;
  ASSERT_EQ(inst.Parse(ScriptFor(server, 1, "FRAMES=100\n")), 1);
  PlayStream(inst.get());
  ASSERT_EQ(inst->con.status, STREAM_PLAYING);
  size_t lines = server.Transcript().size();
  // Moves the position away from the start; without this, the zeros checked below would not prove
  // a rewind.
  inst->con.frame[0] = 55;
  inst->con.time[0] = 5.5f;
  PlayStream(inst.get());
  EXPECT_EQ(inst->con.status, STREAM_PLAYING);
  EXPECT_EQ(inst->con.frame[0], 0);
  EXPECT_EQ(inst->con.time[0], 0.0f);
  EXPECT_EQ(server.Transcript().size(), lines);
  // Pause twice: the second does nothing.
  PauseStream(inst.get());
  // Counted anew, because the first pause does send a request.
  lines = server.Transcript().size();
  PauseStream(inst.get());
  EXPECT_EQ(server.Transcript().size(), lines);
  EXPECT_EQ(inst->con.status, STREAM_PAUSED);
}

TEST(Session, StartBeyondEveryStreamSetsNothingUp) {
  Server server({});
  ASSERT_TRUE(server.ok());
  StreamInstance inst;
  ASSERT_EQ(inst.Parse(ScriptFor(server, 2, "FRAMES=10\n")), 1);
  // Ten frames at the default 10 frames/sec last one second, so a start at 100 s lies far past the
  // end of both streams.
  inst->con.npt_from = 100.0f;
  testing::internal::CaptureStderr();
  PlayStream(inst.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(inst->con.status, STREAM_STOPPED);
  EXPECT_TRUE(AllInactive(inst.get()));
  EXPECT_TRUE(server.Transcript().empty());
  // A stop in that state sends no TEARDOWN.
  StopStream(inst.get());
  EXPECT_TRUE(server.Transcript().empty());
}

TEST(Session, EverySessionTakesTheDataPortOfItsAnswerAndReadsAFreshBuffer) {
  Server server({});
  ASSERT_TRUE(server.ok());
  StreamInstance inst;
  ASSERT_EQ(inst.Parse(ScriptFor(server, 1)), 1);
  // Bytes of an earlier connection would be read as the first answer line.
  strcpy(inst->con.rtsp_buf[0], "RTSP/1.0 404 Stale\r\n");
  // The length has to go with the text, as it tells how many bytes of the buffer count as
  // received.
  inst->con.rtsp_len[0] = int(strlen(inst->con.rtsp_buf[0]));
  int ports[2];
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(k);
    testing::internal::CaptureStderr();
    PlayStream(inst.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(inst->con.status, STREAM_PLAYING);
    ports[k] = ntohs(inst->con.addr[0][1].sin_port);
    // Compared as an unsigned 16-bit value, so that a port above 32767 matches even if the field
    // is signed.
    EXPECT_EQ(static_cast<unsigned short>(inst->con.port[0][1]), ports[k]);
    StopStream(inst.get());
    // Plants the stale answer again for the next round, as the session just ended has used the
    // buffer.
    strcpy(inst->con.rtsp_buf[0], "RTSP/1.0 404 Stale\r\n");
    inst->con.rtsp_len[0] = int(strlen(inst->con.rtsp_buf[0]));
  }
  EXPECT_NE(ports[0], 1877);
  // Both rounds use one instance and one server, so a data port kept from the first session would
  // show up here.
  EXPECT_NE(ports[0], ports[1]);
}

// One server answer and what it ends in.
struct AnswerCase {
  const char* name;
  std::vector<std::string> serverArgs;
  const char* message;  // after "Quelmar: "; %A the server's address; "" no message
  int status;           // after PlayStream
  bool inSetup;         // the failure comes during SETUP: no socket may stay open
  // Bounds on the duration of PlayStream, the lower inclusive and the upper exclusive. The
  // defaults suit cases that need no wait; a case that runs into a timeout sets its own.
  double minSeconds = 0, maxSeconds = 10;
};

// Each search starts again at the beginning of the string, so address must not contain %A itself
// or the loop would not end.
std::string Expand(std::string m, const std::string& address) {
  size_t at;
  while ((at = m.find("%A")) != std::string::npos) m.replace(at, 2, address);
  return m;
}

// Gives each case a new server and instance, so no session state passes from one to the next. A
// failed ASSERT leaves this function and skips the remaining cases.
void RunAnswers(const std::vector<AnswerCase>& cases) {
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(c.serverArgs);
    ASSERT_TRUE(server.ok());
    StreamInstance inst;
    ASSERT_EQ(inst.Parse(ScriptFor(server, 1)), 1);
    // Taken once the server runs and before stderr is captured, so that a difference at the end
    // comes from PlayStream alone.
    int fds = CountOpenFds();
    testing::internal::CaptureStderr();
    auto t0 = Clock::now();
    PlayStream(inst.get());
    double s = Since(t0);
    std::string err = testing::internal::GetCapturedStderr();
    // Without a message stderr must stay empty, prefix included; otherwise "Illegal Parameter" is
    // expected as "Quelmar: Illegal Parameter" and a newline.
    std::string expect = *c.message ? "Quelmar: " + Expand(c.message, server.address()) + "\n" : "";
    EXPECT_EQ(err, expect);
    EXPECT_EQ(inst->con.status, c.status);
    EXPECT_GE(s, c.minSeconds);
    EXPECT_LT(s, c.maxSeconds);
    if (c.inSetup) {
      EXPECT_TRUE(AllInactive(inst.get()));
      // Zero in fd means no socket; fd[1] belongs to the data connection.
      EXPECT_EQ(inst->con.fd[0][0], 0);
      EXPECT_EQ(inst->con.fd[1][0], 0);
      // Finds a socket whose entry was set to zero without being closed.
      EXPECT_EQ(CountOpenFds(), fds);
    }
  }
}

// All cases but the last are refused during SETUP and must leave nothing open. The last gets a
// valid answer in small pieces, which has to be put together and end in play.
TEST(Answers, Setup) {
  RunAnswers({
      {"404", {"--fault", "status:SETUP:404 Not Found"},
       "Error on RTSP-Server %A:\nRTSP/1.0 404 Not Found", STREAM_STOPPED, true},
      {"wrong CSeq", {"--fault", "cseq:SETUP"}, "Illegal request Number", STREAM_STOPPED, true},
      {"unsupported transport", {"--fault", "transport:QNP/QNP/UDP;server_port={port}"},
       "Unsupported Media", STREAM_STOPPED, true},
      {"client port", {"--fault", "transport:QNP/QNP/TCP;client_port=5000"}, "Illegal Parameter",
       STREAM_STOPPED, true},
      {"extra header", {"--fault", "header:SETUP:X-Extra: 1"}, "Illegal Parameter",
       STREAM_STOPPED, true},
      {"session too long", {"--fault", "oversize:session"}, "Illegal Parameter", STREAM_STOPPED,
       true},
      {"port out of range", {"--fault", "oversize:port"}, "Illegal Parameter", STREAM_STOPPED,
       true},
      {"transport too long", {"--fault", "oversize:transport"}, "Illegal Parameter",
       STREAM_STOPPED, true},
      {"header line over the buffer", {"--fault", "oversize:line"}, "Illegal Parameter",
       STREAM_STOPPED, true},
      {"trickled answers", {"--fault", "trickle:0"}, "", STREAM_PLAYING, false},
  });
}

// The sessions exist when these answers arrive, so inSetup is false and open sockets are not
// checked. A Session line is refused on PLAY though SETUP accepts one, and an additional line is
// tolerated in the SET_PARAMETER answer though not in the SETUP one.
TEST(Answers, AfterSetup) {
  RunAnswers({
      {"Session line on PLAY", {"--fault", "header:PLAY:Session: 77"}, "Illegal Parameter",
       STREAM_STOPPED, false},
      {"wrong CSeq on PLAY", {"--fault", "cseq:PLAY"}, "Illegal request Number", STREAM_STOPPED,
       false},
      {"500 on GET_PARAMETER", {"--fault", "status:GET_PARAMETER:500 Internal Server Error"},
       "Error on RTSP-Server %A:\nRTSP/1.0 500 Internal Server Error", STREAM_STOPPED, false},
      {"unknown body line", {"--fault", "body:GET_PARAMETER:colour: blue"},
       "Illegal Parameter:\ncolour: blue", STREAM_STOPPED, false},
      {"gui name too long", {"--gui", "1,0,9,1,n", "--fault", "oversize:gui"},
       "Illegal Parameter", STREAM_STOPPED, false},
      {"extra SET_PARAMETER answer line", {"--fault", "header:SET_PARAMETER:frames/sec: 10"}, "",
       STREAM_PLAYING, false},
  });
}

// The limits enclose one wait of about 3 s: giving up at once falls below 2.9, and a second full
// wait would pass 4.5.
TEST(Answers, SilenceInSetupAndPlay) {
  RunAnswers({
      {"silent SETUP", {"--fault", "silence:SETUP"}, "qn_setup: Timeout on RTSP-Server %A:1876",
       STREAM_STOPPED, true, 2.9, 4.5},
      {"silent PLAY", {"--fault", "silence:PLAY"}, "qn_play: Timeout on RTSP-Server %A:1876",
       STREAM_STOPPED, false, 2.9, 4.5},
  });
}

// The upper limit is wider here: 7.5 s has room for two waits of 2.9 s, which make 5.8, but not
// for three, which make 8.7.
TEST(Answers, SilenceInTheParameterRequests) {
  RunAnswers({
      {"GET_PARAMETER without its closing empty line", {"--fault", "noend:GET_PARAMETER"},
       "qn_getparameter: Timeout on RTSP-Server %A:1876", STREAM_STOPPED, false, 2.9, 7.5},
      {"silent SET_PARAMETER", {"--fault", "silence:SET_PARAMETER"},
       "qn_setparameter: Timeout on RTSP-Server %A:1876", STREAM_STOPPED, false, 2.9, 7.5},
  });
}

// The lower bound shows that the wait for the missing line runs out first; the headers received by
// then are still accepted. The same omission in a GET_PARAMETER answer ends the session instead.
TEST(Answers, SetupHeadersWithoutEmptyLineStillConnect) {
  RunAnswers({{"no empty line", {"--fault", "noend:SETUP"}, "", STREAM_PLAYING, false, 2.9, 4.5}});
}

TEST(Answers, TrickleWithoutEndMeetsTheAnswerDeadline) {
  // A byte every 0.4 s: no line wait runs out, the whole answer does after 30 s.
  RunAnswers({{"endless trickle", {"--fault", "trickle:400"},
               "qn_setup: Timeout on RTSP-Server %A:1876", STREAM_STOPPED, true,
               RTSP_ANSWER_WAIT_MS / 1000.0 - 0.5, RTSP_ANSWER_WAIT_MS / 1000.0 + 4}});
}

TEST(Answers, NoServerAndNoSocketFamily) {
  StreamInstance inst;
  HeldAddress gone;  // bound, not listening: nobody answers there
  ASSERT_TRUE(gone.ok());
  const std::string address = gone.address();
  ASSERT_EQ(inst.Parse("SCENES=1\nMED=TCP\nADR=rtsp://" + address + "/x\nSCENEEND\n"), 1);
  testing::internal::CaptureStderr();
  PlayStream(inst.get());
  std::string err = testing::internal::GetCapturedStderr();
  // Searched for rather than compared whole, so other output around the message does not matter.
  EXPECT_NE(err.find("Quelmar: Connect error on RTSP-Server " + address + "\n"), std::string::npos)
      << err;
  EXPECT_EQ(inst->con.status, STREAM_STOPPED);

  StreamInstance atm;
  // The parser accepts this medium; the failure comes only when PlayStream tries to connect.
  ASSERT_EQ(atm.Parse("SCENES=1\nMED=ATM\nADR=rtsp://" + address + "/x\nSCENEEND\n"), 1);
  testing::internal::CaptureStderr();
  PlayStream(atm.get());
  err = testing::internal::GetCapturedStderr();
  // A result of 0 from rfind means the output begins with this text. What follows the line break
  // is left open.
  EXPECT_EQ(err.rfind("Quelmar: Error on RTSP-Server " + address + ":\n", 0), 0u) << err;
  EXPECT_EQ(atm->con.status, STREAM_STOPPED);
}

TEST(Answers, FailedSetupOfALaterStreamClosesTheEarlierOnes) {
  Server good({});
  Server bad({"--fault", "status:SETUP:454 Session Not Found"});
  ASSERT_TRUE(good.ok() && bad.ok());
  // The message must name the failing server, which the comparison below can only tell if the
  // addresses differ.
  ASSERT_NE(good.address(), bad.address());
  StreamInstance inst;
  // The good server comes first, so its session is already set up when the second SETUP is
  // refused.
  std::string script = "SCENES=2\nMED=TCP\nADR=rtsp://" + good.address() + "/a\nSCENEEND\n" +
                       "ADR=rtsp://" + bad.address() + "/b\nSCENEEND\n";
  ASSERT_EQ(inst.Parse(script), 1);
  int fds = CountOpenFds();
  testing::internal::CaptureStderr();
  PlayStream(inst.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Quelmar: Error on RTSP-Server " + bad.address() + ":\nRTSP/1.0 454 Session Not Found\n");
  EXPECT_EQ(inst->con.status, STREAM_STOPPED);
  EXPECT_TRUE(AllInactive(inst.get()));
  // Equal counts mean that the first stream's sockets were closed along with those of the refused
  // one.
  EXPECT_EQ(CountOpenFds(), fds);
}

}  // namespace
