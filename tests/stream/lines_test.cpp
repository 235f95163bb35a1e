// Answer lines read from a real socket as they arrive in pieces, and the handlers of the
// answer headers.
#include <gtest/gtest.h>  // before the X headers, which define None

#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connection.h"

namespace {

using Clock = std::chrono::steady_clock;

// A control connection of stream 2 whose server side writes the given pieces, each
// arriving as a read of its own.
struct Wire {
  // Zeroed as a whole by the constructor, so the descriptors of the other streams are 0, which
  // get_event takes as no socket.
  std::unique_ptr<Connection> con = std::make_unique<Connection>();
  int peer = -1;
  std::thread writer;
  // The pieces are captured by value because the thread goes on using them after the constructor
  // has returned. Without the pause between writes, two pieces could reach the reader in one read,
  // and the cases about split lines would test nothing.
  Wire(std::vector<std::string> pieces, bool closeAfter, int pauseMs = 40) {
    memset(con.get(), 0, sizeof *con);
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    con->fd[0][2] = sv[0];
    // The memset left this pointer null, so the reading function has to be set after it.
    con->qn_read = qn_read_tcp;
    peer = sv[1];
    writer = std::thread([this, pieces, closeAfter, pauseMs] {
      for (size_t i = 0; i < pieces.size(); i++) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        ssize_t n = write(peer, pieces[i].data(), pieces[i].size());
        (void)n;
      }
      if (closeAfter) {
        // Gone at once: the last data and the hang-up are seen by the same wait.
        close(peer);
        peer = -1;
      }
    });
    // Joining here means that both the data and the hang-up are waiting before the first read. It
    // works because the pieces of such a case are short enough for the socket's buffer; a larger
    // write would block with nobody reading.
    if (closeAfter) writer.join();
  }
  // The join comes first because the thread still uses peer, and because a write after the reading
  // end is closed would raise SIGPIPE. A test that stops reading early therefore waits here for
  // the remaining pieces.
  ~Wire() {
    if (writer.joinable()) writer.join();
    if (peer >= 0) close(peer);
    close(con->fd[0][2]);
  }
  // Reads one line of stream 2 and returns its event with its text. The buffer is new for each
  // call, so whatever arrived behind a line end cannot be kept there between calls.
  std::pair<int, std::string> Next(int timeout = 1000) {
    std::vector<char> buf(RTSP_LINE_SIZE);
    int ev = get_event(con.get(), buf.data(), int(buf.size()), timeout, 2);
    return {ev, buf.data()};
  }
};

using Lines = std::vector<std::pair<int, std::string>>;

// Each case lists the events in the order in which successive calls must return them. The last
// three cases mark the length limit: 3 + 8187 = 8190 characters are still recognised by their
// prefix, while 3 + 8188 = 8191 come back as RTSP_EV_NONE although they begin with "gui". Of 9000
// characters without an end, the first 8191 are returned.
TEST(AnswerLines, PiecesBecomeLines) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool close;
    Lines expect;
  } cases[] = {
      {"one answer in one read",
       {"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"},
       false,
       {{RTSP_EV_OK, "RTSP/1.0 200 OK"}, {RTSP_EV_CSEQ, "CSeq: 1"}, {RTSP_EV_EMPTY, ""}}},
      {"a line over three reads",
       {"Sess", "ion: 12", "34\r\n"},
       false,
       {{RTSP_EV_SESSION, "Session: 1234"}}},
      {"CR last in one read, LF first in the next",
       {"Transport: X\r", "\nframes/sec: 3\r\n"},
       false,
       {{RTSP_EV_TRANSPORT, "Transport: X"}, {RTSP_EV_FRAMES, "frames/sec: 3"}}},
      {"a CR without LF stays in the line",
       {"ab\r", "c\r\n"},
       false,
       {{RTSP_EV_NONE, "ab\rc"}}},
      {"three lines in one read",
       {"gui: 1\r\nthroughput: 2\r\nforce_speed: 1\r\n"},
       false,
       {{RTSP_EV_GUI, "gui: 1"}, {RTSP_EV_THROUGHPUT, "throughput: 2"},
        {RTSP_EV_FORCE_SPEED, "force_speed: 1"}}},
      {"prefixes are case-sensitive",
       {"cseq: 1\r\nRTSP/1.0 404 Not Found\r\n"},
       false,
       {{RTSP_EV_NONE, "cseq: 1"}, {RTSP_EV_NONE, "RTSP/1.0 404 Not Found"}}},
      {"data and then the close",
       {"RTSP/1.0 200 OK\r\n"},
       true,
       {{RTSP_EV_OK, "RTSP/1.0 200 OK"}, {RTSP_EV_NONE, ""}}},
      {"line of 8190 characters",
       {"gui" + std::string(8187, 'x') + "\r\nCSeq: 2\r\n"},
       false,
       {{RTSP_EV_GUI, "gui" + std::string(8187, 'x')}, {RTSP_EV_CSEQ, "CSeq: 2"}}},
      {"line of 8191 characters",
       {"gui" + std::string(8188, 'x') + "\r\n"},
       false,
       {{RTSP_EV_NONE, std::string(8191, 'x').replace(0, 3, "gui")}}},
      {"line without end over the buffer",
       {std::string(9000, 'y')},
       false,
       {{RTSP_EV_NONE, std::string(8191, 'y')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wire w(c.pieces, c.close);
    // After a close the next call gives RTSP_EV_NONE with an empty text, not RTSP_EV_TIMEOUT, so a
    // caller can tell a lost connection from a silent one.
    for (const auto& e : c.expect) {
      auto got = w.Next();
      EXPECT_EQ(got.first, e.first);
      EXPECT_EQ(got.second, e.second);
    }
  }
}

TEST(AnswerLines, SilenceIsATimeOut) {
  Wire w({}, false);
  auto t0 = Clock::now();
  // The lower bound below is a little under the 300 ms asked for, to allow for rounding; the upper
  // one leaves room for a busy machine.
  EXPECT_EQ(w.Next(300).first, RTSP_EV_TIMEOUT);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GE(s, 0.25);
  EXPECT_LT(s, 2.0);
}

TEST(AnswerLines, TrickleEndsAtTheAnswerDeadline) {
  // One byte every 50 ms never lets a line wait run out; the answer's deadline does.
  std::vector<std::string> bytes(40, "z");
  Wire w(bytes, false, 50);
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The deadline is an absolute time in milliseconds of the monotonic clock. At 12 s and 345678901
  // ns, for example, it becomes 12000 + 345 + 600 = 12945.
  w.con->answer_deadline[2] = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + 600;
  auto t0 = Clock::now();
  EXPECT_EQ(w.Next(3000).first, RTSP_EV_TIMEOUT);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GE(s, 0.5);
  EXPECT_LT(s, 3.0);  // the trickle alone would last 2 s, and 3 s more would pass
}

TEST(AnswerLines, NoSocketIsNoLine) {
  Connection con;
  memset(&con, 0, sizeof con);
  // The old text shows that the buffer is emptied even when there is nothing to read, so a caller
  // never takes a former line for a new one.
  char buf[64] = "stale";
  EXPECT_EQ(get_event(&con, buf, sizeof buf, 100, 4), RTSP_EV_NONE);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(rtsppoll(&con, 10, 4), 0);
  EXPECT_EQ(get_event(&con, buf, sizeof buf, 100, 10), RTSP_EV_NONE);
}

TEST(AnswerLines, DrainStopsAtTheEmptyLine) {
  Wire w({"CSeq: 1\r\nSession: 2\r\n\r\nCSeq: 9\r\n"}, false);
  // The drain consumes the two headers and the empty line, and must leave the line after them for
  // the next call.
  EXPECT_EQ(read_on_error(w.con.get(), 2), RTSP_EV_EMPTY);
  EXPECT_EQ(w.Next().second, "CSeq: 9");
  // Any other line ends the drain as well.
  Wire other({"Other: 1\r\nCSeq: 8\r\n"}, false);
  EXPECT_EQ(read_on_error(other.con.get(), 2), RTSP_EV_NONE);
  EXPECT_EQ(other.Next().second, "CSeq: 8");
}

// A null transport or serverport in the table means that the field is not compared. Both fields
// take 49 characters and refuse 50, and a line is refused as a whole when a parameter other than
// server_port follows.
TEST(Handlers, Transport) {
  struct Case {
    std::string line;
    int result;
    const char* transport;
    const char* serverport;
  } cases[] = {
      {"Transport: QNP/QNP/TCP;server_port=5000", 1, "QNP/QNP/TCP", "5000"},
      {"Transport: QNP/QNP/UDP", 1, "QNP/QNP/UDP", ""},
      {"Transport: QNP/QNP/TCP;client_port=5000", 0, nullptr, nullptr},
      {"Transport:QNP/QNP/TCP", 0, nullptr, nullptr},
      {"Transport: " + std::string(49, 't'), 1, nullptr, ""},
      {"Transport: " + std::string(50, 't'), 0, nullptr, nullptr},
      {"Transport: A;server_port=" + std::string(49, '1'), 1, "A", nullptr},
      {"Transport: A;server_port=" + std::string(50, '1'), 0, nullptr, nullptr},
      {"Transport: A;server_port", 1, "A", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Connection con;
    memset(&con, 0, sizeof con);
    EXPECT_EQ(TransportHandler(&con, c.line.c_str(), 5), c.result);
    if (c.transport) {
      EXPECT_STREQ(con.transport[5], c.transport);
    }
    if (c.serverport) {
      EXPECT_STREQ(con.serverport[5], c.serverport);
    }
    // Checked for refused lines too: whatever the handler did, the field must still hold a
    // terminated string.
    EXPECT_LT(strlen(con.transport[5]), sizeof con.transport[5]);
  }
}

// An id may have 11 characters, and what follows the semicolon is not part of it. The 12
// characters of the third case are refused, not cut, and the stored id stays empty.
TEST(Handlers, SessionAndCseq) {
  struct Case {
    const char* line;
    int result;
    const char* id;
  } sessions[] = {
      {"Session: 4711", 1, "4711"},
      {"Session: 12345678901;timeout=60", 1, "12345678901"},
      {"Session: 123456789012", 0, ""},
      {"Session:4711", 0, ""},
  };
  for (const Case& c : sessions) {
    SCOPED_TRACE(c.line);
    Connection con;
    memset(&con, 0, sizeof con);
    EXPECT_EQ(SessionHandler(&con, c.line, 1), c.result);
    EXPECT_STREQ(con.next_sessionid[1], c.id);
  }
  struct CseqCase {
    const char* line;
    int result;
    int number;
  } cseqs[] = {{"CSeq: 7", 1, 7}, {"CSeq:7", 0, -5}, {"CSeq: 99999999999", 1, 0}, {"CSeq: x", 1, 0}};
  for (const CseqCase& c : cseqs) {
    SCOPED_TRACE(c.line);
    Connection con;
    memset(&con, 0, sizeof con);
    // The -5 tells a number left alone from one set to 0. "CSeq:7" without the blank leaves it,
    // while "x" and a number too large for an int are accepted and store 0.
    con.next_requestnr[1] = -5;
    EXPECT_EQ(CseqHandler(&con, c.line, 1), c.result);
    EXPECT_EQ(con.next_requestnr[1], c.number);
  }
}

TEST(Handlers, Gui) {
  Connection con;
  memset(&con, 0, sizeof con);
  auto& g = con.gui;
  // The first number selects the entry, counted from 1, so 2 fills prop[1]; the second is the
  // type. The result counts the fields read after these two: value, from, to and name make 4.
  EXPECT_EQ(GuiHandler(nullptr, &con, "gui: 2,2,0.5,0,1,speed", 0), 4);
  EXPECT_EQ(g.count, 2);
  EXPECT_EQ(g.prop[1].type, 2);
  EXPECT_FLOAT_EQ(g.prop[1].val.f, 0.5f);
  EXPECT_FLOAT_EQ(g.prop[1].from.f, 0.0f);
  EXPECT_FLOAT_EQ(g.prop[1].to.f, 1.0f);
  EXPECT_STREQ(g.prop[1].name, "speed");
  // A shorter line keeps the fields it does not reach.
  EXPECT_EQ(GuiHandler(nullptr, &con, "gui: 2,2,0.75", 0), 1);
  EXPECT_FLOAT_EQ(g.prop[1].val.f, 0.75f);
  EXPECT_FLOAT_EQ(g.prop[1].to.f, 1.0f);
  EXPECT_STREQ(g.prop[1].name, "speed");
  // Trailing blanks and control characters are not part of the name.
  EXPECT_EQ(GuiHandler(nullptr, &con, "gui: 1,3,2.5,1e-3,1e3,big name \t\x01", 0), 4);
  EXPECT_STREQ(g.prop[0].name, "big name");
  // Type 3 stores doubles, type 2 above stores floats and type 1 below stores ints, so each check
  // must read the member that belongs to the type.
  EXPECT_DOUBLE_EQ(g.prop[0].to.d, 1000.0);
  // Numbers outside the table are ignored.
  for (const char* line : {"gui: 11,1,1,1,1,x", "gui: 0,1,1,1,1,x", "gui: -3,1,1,1,1,x",
                           "gui: 99999999999,1,1,1,1,x"}) {
    SCOPED_TRACE(line);
    EXPECT_LT(GuiHandler(nullptr, &con, line, 0), 4);
    // The count is the highest entry number accepted so far, not the number of lines: the line for
    // entry 1 left it at 2, and entry 10 below raises it to 10.
    EXPECT_EQ(g.count, 2);
  }
  EXPECT_EQ(GuiHandler(nullptr, &con, "gui: 10,1,3,0,9,last", 0), 4);
  EXPECT_EQ(g.count, 10);
  EXPECT_EQ(g.prop[9].val.i, 3);
  // A name that does not fit its field is refused and leaves the name as it was.
  EXPECT_EQ(GuiHandler(nullptr, &con, ("gui: 10,1,3,0,9," + std::string(80, 'n')).c_str(), 0),
            RTSP_GUI_BAD_NAME);
  EXPECT_STREQ(g.prop[9].name, "last");
  // With 79 characters the name still fits, which puts the limit exactly between this line and the
  // refused one.
  EXPECT_EQ(GuiHandler(nullptr, &con, ("gui: 10,1,3,0,9," + std::string(79, 'n')).c_str(), 0), 4);
  EXPECT_EQ(strlen(g.prop[9].name), 79u);
  // A type outside 1 to 3 ends the line after the type.
  EXPECT_EQ(GuiHandler(nullptr, &con, "gui: 3,7,1,2,3,x", 0), 0);
  // The unknown type is stored all the same, so a reader of the table can meet a type outside 1 to
  // 3.
  EXPECT_EQ(g.prop[2].type, 7);
  EXPECT_EQ(GuiHandler(nullptr, &con, "gui:", 0), -1);
}

// Seeding twice with 42 makes the next rand() predictable. If GetSessionID drew from the same
// sequence, the two calls in between would have used up the expected value.
TEST(Handlers, SessionIdsComeFromAPrivateGenerator) {
  srand(42);
  int expected = rand();
  srand(42);
  std::string a = GetSessionID();
  std::string b = GetSessionID();
  EXPECT_EQ(rand(), expected);  // the process's sequence is untouched
  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    EXPECT_FALSE(id.empty());
    // The same 11 characters that SessionHandler accepts at most, so an id made here can be read
    // back from a Session line.
    EXPECT_LE(id.size(), 11u);
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  }
}

}  // namespace
