// The streaming script: statements, failures and their messages, the stream buffers it
// maps, the timing it derives, and input beyond every limit of the record.
#include <arpa/inet.h>
#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>  // before the X headers, which define None

#include "connection.h"
#include "npdraw.h"
#include "streamtest.h"

namespace {

// The two blocks differ on purpose: the first gives a rate but no MAXBYTES, the second MAXBYTES
// but no rate, so ExpectExample sees both given values and defaults.
const char* kExample =
    "SCENES=2\nMED=TCP\nADR=rtsp://10.0.0.7/sim/run1\nFRAMES=250\nFRAMES_P_SEC=25\n"
    "SYNC_MASTER=1\nSCENEEND\nADR=rtsp://10.0.0.8/sim/run2\nMAXBYTES=4000000\nFRAMES=100\n"
    "SCENEEND\n";

// Puts a carriage return before each line feed, so the same script can be parsed with both kinds
// of line end.
std::string WithCrLf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The port is stored in network byte order, so it is converted before it is compared with a plain
// number.
int PortOf(const PluginInstance* This, int s, int c) { return ntohs(This->con.addr[s][c].sin_port); }

// Compares addresses as dotted text; an IPv4 address needs at most 16 bytes with its NUL, so 32
// are enough.
std::string AddrOf(const PluginInstance* This, int s, int c) {
  char text[32];
  inet_ntop(AF_INET, &This->con.addr[s][c].sin_addr, text, sizeof text);
  return text;
}

// Checks the whole record that kExample must produce, whichever line ends it was parsed with. A
// change to kExample has to be carried over to the numbers here.
void ExpectExample(const PluginInstance* This) {
  const Connection& con = This->con;
  EXPECT_EQ(This->SceneCount, 2);
  EXPECT_EQ(con.type, 1);
  EXPECT_EQ(con.qn_connect, &qn_connect_tcp);
  EXPECT_EQ(con.qn_read, &qn_read_tcp);
  EXPECT_STREQ(con.filename[0], "sim/run1");
  EXPECT_STREQ(con.filename[1], "sim/run2");
  EXPECT_STREQ(con.servername[0][0], "10.0.0.7");
  EXPECT_STREQ(con.servername[0][1], "10.0.0.7");
  EXPECT_STREQ(con.servername[1][1], "10.0.0.8");
  EXPECT_EQ(AddrOf(This, 1, 1), "10.0.0.8");
  // Index 0 and 1 of a stream are two addresses on the same host that differ in their port.
  EXPECT_EQ(PortOf(This, 0, 0), 1876);
  EXPECT_EQ(PortOf(This, 0, 1), 1877);
  EXPECT_EQ(con.addr[0][1].sin_family, AF_INET);
  EXPECT_EQ(con.maxframes[0], 250);
  EXPECT_EQ(con.maxframes[1], 100);
  EXPECT_FLOAT_EQ(con.frames_p_sec[0], 25.0f);
  // The second block names no rate and gets 10 frames a second.
  EXPECT_FLOAT_EQ(con.frames_p_sec[1], 10.0f);
  EXPECT_EQ(con.is_sync_master[0], 1);
  EXPECT_EQ(con.is_sync_master[1], 0);
  // 25 frames a second in the first stream beat the default 10 in the second.
  EXPECT_EQ(con.fastest_scene, 0);
  // 250 frames at 25 a second and 100 frames at 10 a second both last 10 s; the result is 10 and
  // not their sum, 20.
  EXPECT_FLOAT_EQ(con.playtime, 10.0f);
  EXPECT_FLOAT_EQ(con.endtime, 10.0f);
  EXPECT_EQ(con.cache_size, 400);
  EXPECT_EQ(This->list1[0].allocated, 1048576);
  EXPECT_EQ(This->list2[0].allocated, 1048576);
  // 4067328 is 993 * 4096, the smallest multiple of 4096 that holds 4000000 + 65536 bytes. The
  // first stream, without MAXBYTES, gets 1048576.
  EXPECT_EQ(This->list1[1].allocated, 4067328);
  for (int s = 0; s < 2; s++) {
    // A failed ASSERT leaves this function, which keeps the writes at the end of the loop from
    // going through a null pointer.
    ASSERT_NE(This->list1[s].start, nullptr);
    ASSERT_NE(This->list2[s].start, nullptr);
    EXPECT_NE(This->list1[s].start, This->list2[s].start);
    // After parsing, list stands on the first buffer of the pair and listr on the second, so the
    // two start out on separate memory.
    EXPECT_EQ(This->list[s].start, This->list1[s].start);
    EXPECT_EQ(This->listr[s].start, This->list2[s].start);
    EXPECT_EQ(This->listr[s].allocated, This->list2[s].allocated);
    EXPECT_EQ(This->listr[s].size, 0);
    // The whole block is usable.
    This->list1[s].start[This->list1[s].allocated - 1] = 1;
    This->list2[s].start[This->list2[s].allocated - 1] = 1;
  }
  // With SCENES=2 the third slot must stay without a buffer.
  EXPECT_EQ(This->list1[2].start, nullptr);
}

TEST(Script, ExampleWithLfAndCrLf) {
  for (const std::string& text : {std::string(kExample), WithCrLf(kExample)}) {
    StreamInstance inst;
    std::string msg;
    ASSERT_EQ(inst.Parse(text, &msg), 1) << msg;
    EXPECT_EQ(msg, "");
    ExpectExample(inst.get());
  }
}

TEST(Script, LastLineWithoutLineEnd) {
  StreamInstance inst;
  // The play time is worked out at SCENEEND, so 300 frames at the default 10 a second give 30 s
  // only if this unterminated last line was still read.
  ASSERT_EQ(inst.Parse("SCENES=1\nMED=TCP\nFRAMES=300\nSCENEEND"), 1);
  EXPECT_FLOAT_EQ(inst->con.playtime, 30.0f);
  EXPECT_FLOAT_EQ(inst->con.endtime, 30.0f);
}

// One row of a table for RunCases: a script, the result and message Parse must give, and an
// optional look at the record afterwards.
struct Case {
  const char* name;
  std::string script;
  int result;
  // Not a copy, so the text must live until RunCases returns. A temporary string built inside the
  // call's argument does, as it lasts to the end of that statement. Null is not allowed, because
  // it is compared with a std::string.
  const char* message;  // the parser's message; "" none
  // Left empty by nullptr, and then not called. It also runs for scripts that are refused, to
  // check what they leave in the record.
  std::function<void(const PluginInstance*)> check;
};

// Parses each script in an instance of its own, so no case sees the entries of another. The checks
// are EXPECTs, so one failing case does not hide the rest.
void RunCases(const std::vector<Case>& cases, int socketBufferSize = 0) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamInstance inst;
    // Has to be set before Parse, which derives the mtu and sockbufsize values from it.
    inst->SocketBufferSize = socketBufferSize;
    std::string msg;
    EXPECT_EQ(inst.Parse(c.script, &msg), c.result);
    EXPECT_EQ(msg, c.message);
    if (c.check) c.check(inst.get());
  }
}

TEST(Script, StatementsAndFailures) {
  const std::string head = "SCENES=1\nMED=TCP\n";
  // MED is matched by its beginning and in upper case: TCPX passes as type 1, tcp is refused.
  // SCENES and MED count only up to the first SCENEEND, so the later SCENES=5 and MED=XYZ change
  // nothing.
  RunCases({
      {"SCENES=0", "SCENES=0\nMED=TCP\n", 0, "Illegal values: SCENES=0",
       [](auto* t) { EXPECT_EQ(t->SceneCount, 0); }},
      {"SCENES=10", "MED=TCP\nSCENES=10\n", 0, "Illegal values: SCENES=10",
       [](auto* t) { EXPECT_EQ(t->SceneCount, 0); }},
      {"first block only", head + "SCENEEND\nSCENES=5\nMED=XYZ\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->SceneCount, 1); }},
      {"MED=TCPX", "SCENES=1\nMED=TCPX\n", 1, "", [](auto* t) { EXPECT_EQ(t->con.type, 1); }},
      {"MED=tcp", "SCENES=1\nMED=tcp\n", 0, "Illegal MED-Type", nullptr},
      {"MED=ATM", "SCENES=1\nMED=ATM\n", 1, "",
       [](auto* t) {
         EXPECT_EQ(t->con.type, 3);
         EXPECT_EQ(t->con.qn_write, &qn_write_atm);
       }},
      {"no MED line", "SCENES=1\nADR=rtsp://10.1.2.3/a\n", 0, "Illegal MED-Type", nullptr},
      {"empty script", "", 0, "Illegal MED-Type", nullptr},
      {"other scheme", head + "ADR=http://10.1.2.3/a\n", 0, "Illegal ADR-VALUE", nullptr},
      {"path and name", head + "ADR=rtsp://10.1.2.3/a/b\n", 1, "",
       [](auto* t) {
         EXPECT_STREQ(t->con.filename[0], "a/b");
         EXPECT_STREQ(t->con.servername[0][0], "10.1.2.3");
         EXPECT_STREQ(t->con.servername[0][1], "10.1.2.3");
         EXPECT_EQ(PortOf(t, 0, 0), 1876);
         EXPECT_EQ(PortOf(t, 0, 1), 1877);
       }},
      {"no path", head + "ADR=rtsp://10.1.2.3\n", 1, "",
       [](auto* t) { EXPECT_STREQ(t->con.filename[0], ""); }},
      {"host by name", head + "ADR=rtsp://localhost/x\n", 1, "",
       [](auto* t) {
         // The name is resolved for the address while servername keeps it as written. This needs a
         // machine on which localhost resolves to 127.0.0.1.
         EXPECT_EQ(AddrOf(t, 0, 0), "127.0.0.1");
         EXPECT_EQ(AddrOf(t, 0, 1), "127.0.0.1");
         EXPECT_STREQ(t->con.servername[0][0], "localhost");
       }},
      {"port in the host", head + "ADR=rtsp://localhost:554/x\n", 0,
       "Unknown host: localhost:554", nullptr},
      {"ADR before SCENES", "MED=TCP\nADR=rtsp://10.1.2.3/a\nSCENES=1\n", 1, "",
       [](auto* t) {
         // Before SCENES is known an ADR line is accepted but fills in no address, so the ports
         // stay 0.
         EXPECT_EQ(PortOf(t, 0, 0), 0);
         EXPECT_EQ(PortOf(t, 0, 1), 0);
       }},
      {"FRAMES=0", head + "FRAMES=5\nFRAMES=0\n", 0, "Illegal values: FRAMES=0",
       [](auto* t) { EXPECT_EQ(t->con.maxframes[0], 1); }},
      {"no SCENEEND", head + "FRAMES=100\n", 1, "",
       [](auto* t) {
         // Without a SCENEEND the 100 frames never enter the times.
         EXPECT_EQ(t->con.playtime, 0.0f);
         EXPECT_EQ(t->con.endtime, 0.0f);
       }},
      {"MAXBYTES", head + "MAXBYTES=5000000\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->list1[0].allocated, 5066752); }},
      {"equal rates", "SCENES=2\nMED=TCP\nFRAMES_P_SEC=25\nSCENEEND\nFRAMES_P_SEC=25\nSCENEEND\n",
       1, "", [](auto* t) { EXPECT_EQ(t->con.fastest_scene, 0); }},
      {"faster second", "SCENES=2\nMED=TCP\nSCENEEND\nFRAMES_P_SEC=30\nSCENEEND\n", 1, "",
       [](auto* t) {
         // 30 beats the first stream's default 10. With equal rates, as in the case before, the
         // lower index stays the fastest.
         EXPECT_EQ(t->con.fastest_scene, 1);
         EXPECT_FLOAT_EQ(t->con.fastest, 30.0f);
       }},
      {"rate 0 adds no play time",
       "SCENES=2\nMED=TCP\nFRAMES=500\nFRAMES_P_SEC=0\nSCENEEND\nFRAMES=40\nSCENEEND\n", 1, "",
       [](auto* t) {
         // A given 0 is kept and not replaced by the default 10. The 500 frames then add no time,
         // and the play time comes from the second stream: 40 / 10 = 4 s.
         EXPECT_FLOAT_EQ(t->con.frames_p_sec[0], 0.0f);
         EXPECT_FLOAT_EQ(t->con.playtime, 4.0f);
         EXPECT_FLOAT_EQ(t->con.endtime, 10.0f);
       }},
      {"rate 0 only", head + "FRAMES=500\nFRAMES_P_SEC=0\nSCENEEND\n", 1, "",
       [](auto* t) { EXPECT_FLOAT_EQ(t->con.playtime, 0.0f); }},
      {"gui lines",
       head + "GUI=4,1,2,3,x\nGUI=2\nGUI=2,0.5,8,1.5,viscosity\nGUI=3,0,1e3,10,damping extra\n"
              "GUI=1,0,10,5,steps\nGUI=1,0.5,8,1,bad\n",
       1, "",
       [](auto* t) {
         const auto& g = t->con.gui;
         // Three of the six lines count. Type 4, the line with no values and the integer type with
         // 0.5 as its lower bound are skipped without failing the script. The ASSERT stops here
         // rather than compare entries that were not filled.
         ASSERT_EQ(g.count, 3);
         EXPECT_STREQ(g.prop[0].name, "viscosity");
         EXPECT_EQ(g.prop[0].type, 2);
         // The type says which member holds the values: 1 the integer i, 2 the float f, 3 the
         // double d.
         EXPECT_FLOAT_EQ(g.prop[0].from.f, 0.5f);
         EXPECT_FLOAT_EQ(g.prop[0].to.f, 8.0f);
         EXPECT_FLOAT_EQ(g.prop[0].val.f, 1.5f);
         // The name ends at the first space, so "extra" is dropped.
         EXPECT_STREQ(g.prop[1].name, "damping");
         EXPECT_EQ(g.prop[1].type, 3);
         EXPECT_DOUBLE_EQ(g.prop[1].to.d, 1000.0);
         EXPECT_DOUBLE_EQ(g.prop[1].val.d, 10.0);
         EXPECT_EQ(g.prop[2].type, 1);
         EXPECT_EQ(g.prop[2].to.i, 10);
         EXPECT_EQ(g.prop[2].val.i, 5);
       }},
      {"audio slot",
       head + "SCENEEND\nAUDIO=1\nAUDIOADR=rtsp://127.0.0.1/snd\nSAMPLINGRATE=8000\nCHANNELS=2\n"
              "AUDIOEND\n",
       1, "",
       [](auto* t) {
         EXPECT_EQ(t->con.isaudio, 1);
         // Audio shares the per-stream arrays and sits at index 9, after the nine possible scenes.
         EXPECT_STREQ(t->con.filename[9], "snd");
         EXPECT_EQ(AddrOf(t, 9, 1), "127.0.0.1");
         EXPECT_STREQ(t->con.servername[9][0], "localhost");
         EXPECT_EQ(t->con.samplingrate, 8000);
         EXPECT_EQ(t->con.channels, 2);
         EXPECT_EQ(t->con.filename[0][0], '\0');
       }},
      {"audio without scheme", head + "AUDIO=1\nAUDIOADR=ftp://x/y\n", 0, "Illegal ADR-VALUE",
       nullptr},
  });
}

TEST(Script, SocketBufferSizeSetsSlackAndSocketBuffers) {
  RunCases({{"65536", "SCENES=2\nMED=TCP\n", 1, "",
             [](auto* t) {
               // The setting is 131072 here. Stream 1 gets it in both fields, while the audio slot
               // gets half of it as its mtu.
               EXPECT_EQ(t->con.mtu[1], 65536 * 2);
               EXPECT_EQ(t->con.sockbufsize[1], 65536 * 2);
               EXPECT_EQ(t->con.mtu[9], 65536);
               EXPECT_EQ(t->con.sockbufsize[9], 65536 * 2);
             }}},
           65536 * 2);
}

// Input beyond the limits of the line buffer and the record: skipped or refused, never
// written out of bounds (ASan watches the record's neighbours and the exact-size input).
TEST(Script, Limits) {
  const std::string head = "SCENES=1\nMED=TCP\n";
  // Fills a statement with trailing spaces up to an exact length, to hit both sides of the limit:
  // 511 characters are still read, 512 are skipped as a whole.
  auto padded = [](std::string line, size_t len) {
    line.resize(len, ' ');
    return line;
  };
  std::string elevenGui;
  // Names run from p0 to p10. Ten entries fit, and p9 in the last one shows that the eleventh line
  // was dropped and did not overwrite it.
  for (int i = 0; i < 11; i++) elevenGui += "GUI=1,0,9," + std::to_string(i) + ",p" + std::to_string(i) + "\n";
  std::string manyEnds;
  // More ends than there are slots: the index must stop at 9, where the FRAMES line that follows
  // lands.
  for (int i = 0; i < 14; i++) manyEnds += "SCENEEND\n";
  // 609 characters, too long for a line, so SCENES is never seen and the script passes with no
  // scenes. The shorter tooLong below is read, and its value 10 refused.
  std::string longScenes = "SCENES=" + std::string(600, '0') + "10";
  std::string tooLong = "SCENES=" + std::string(500, '0') + "10";  // 509 characters
  RunCases({
      {"line of 511", head + padded("FRAMES=7", 511) + "\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->con.maxframes[0], 7); }},
      {"line of 512 skipped", head + padded("FRAMES=7", 512) + "\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->con.maxframes[0], 1); }},
      {"overlong SCENES line skipped", longScenes + "\nMED=TCP\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->SceneCount, 0); }},
      {"gui name of 79", head + "GUI=1,0,9,1," + std::string(79, 'n') + "\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->con.gui.count, 1); }},
      {"gui name of 80 skipped", head + "GUI=1,0,9,1," + std::string(80, 'n') + "\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->con.gui.count, 0); }},
      {"eleventh gui line", head + elevenGui, 1, "",
       [](auto* t) {
         EXPECT_EQ(t->con.gui.count, 10);
         EXPECT_STREQ(t->con.gui.prop[9].name, "p9");
       }},
      {"SCENEEND past the audio slot", "SCENES=9\nMED=TCP\n" + manyEnds + "FRAMES=7\n", 1, "",
       [](auto* t) {
         EXPECT_EQ(t->con.maxframes[9], 7);
         EXPECT_EQ(t->con.maxframes[8], 1);
       }},
      {"SCENEEND after the audio block", head + "AUDIO=1\nSCENEEND\nSCENEEND\nFRAMES=3\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->con.maxframes[9], 3); }},
      {"host of 255", head + "ADR=rtsp://" + std::string(255, '9') + "/p\n", 0,
       ("Unknown host: " + std::string(255, '9')).c_str(), nullptr},
      {"host of 256", head + "ADR=rtsp://" + std::string(256, 'h') + "/p\n", 0,
       "Illegal ADR-VALUE", nullptr},
      {"path of 255", head + "ADR=rtsp://10.0.0.1/" + std::string(255, 'p') + "\n", 1, "",
       [](auto* t) { EXPECT_EQ(strlen(t->con.filename[0]), 255u); }},
      {"path of 256", head + "ADR=rtsp://10.0.0.1/" + std::string(256, 'p') + "\n", 0,
       "Illegal ADR-VALUE", nullptr},
      {"audio host of 300", head + "AUDIO=1\nAUDIOADR=rtsp://" + std::string(300, 'h') + "\n", 0,
       "Illegal ADR-VALUE", nullptr},
      {"MAXBYTES beyond 32 bits", head + "MAXBYTES=99999999999\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->con.maxbytes[0], 0); }},
      {"MAXBYTES at the cap", head + "MAXBYTES=2000000000\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->list1[0].allocated, STREAMBUFSIZE / 4096 * 4096); }},
      {"negative MAXBYTES", head + "MAXBYTES=-900000000\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->list1[0].allocated, 1048576); }},
      {"rate beyond float", head + "FRAMES_P_SEC=1e39\nSCENEEND\n", 1, "",
       [](auto* t) { EXPECT_FLOAT_EQ(t->con.frames_p_sec[0], 10.0f); }},
      {"rate without digits", head + "FRAMES_P_SEC=nan\nFRAMES=9\nSCENEEND\n", 1, "",
       [](auto* t) {
         // Text without digits reads as 0, not as the default 10, so 9 frames give no play time. A
         // rate too large for a float, in the case before, leaves the default.
         EXPECT_EQ(t->con.frames_p_sec[0], 0.0f);
         EXPECT_EQ(t->con.playtime, 0.0f);
       }},
      {"FRAMES beyond 32 bits", head + "FRAMES=4294967297\n", 1, "",
       [](auto* t) { EXPECT_EQ(t->con.maxframes[0], 1); }},
      {"NUL inside a line", head + std::string("FRAMES=4\0junk\n", 14) + "MAXBYTES=1\n", 1, "",
       [](auto* t) {
         // The number ends at the NUL and the rest of that line is ignored, yet the next line is
         // still read. The script's explicit length of 14 is what carries the text past the NUL.
         EXPECT_EQ(t->con.maxframes[0], 4);
         EXPECT_EQ(t->con.maxbytes[0], 1);
       }},
  });
  // The message that quotes a long line is cut to the caller's 512 bytes.
  StreamInstance inst;
  std::string msg;
  EXPECT_EQ(inst.Parse(tooLong + "\nMED=TCP\n", &msg), 0);
  // The prefix of 16 characters and the line of 509 would make 525; 511 and the terminating NUL
  // fill the 512 bytes.
  EXPECT_EQ(msg.size(), 511u);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message.
  EXPECT_EQ(msg.rfind("Illegal values: SCENES=000", 0), 0u);
}

// Parsing again in the same instance adds to the gui entries: "a" stays at index 0 and "b" follows
// at index 1.
TEST(Script, GuiEntriesSurviveAReparse) {
  StreamInstance inst;
  ASSERT_EQ(inst.Parse("SCENES=1\nMED=TCP\nGUI=1,0,9,1,a\n"), 1);
  ASSERT_EQ(inst.Parse("SCENES=1\nMED=TCP\nGUI=1,0,9,1,b\n"), 1);
  EXPECT_EQ(inst->con.gui.count, 2);
  EXPECT_STREQ(inst->con.gui.prop[1].name, "b");
}

}  // namespace
