// Seeds for fuzz_rtsp: the answers of a whole session of one stream (SETUP, SET_PARAMETER,
// GET_PARAMETER with steering lines and throughput, PLAY, PAUSE, TEARDOWN), the same in a
// different order and with faults (error status, wrong sequence number, long fields).
#include <string>
#include <vector>

#include "fuzzutil.h"

namespace {
std::string Ok(int cseq, const std::string& more = "") {
  return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n" + more + "\r\n";
}
}  // namespace

int main(int argc, char** argv) {
  std::string session =
      Ok(1, "Transport: QNP/QNP/TCP;server_port=5000\r\nSession: 4711\r\n") + Ok(2) +
      Ok(3) + "throughput: 12.5\r\ngui: 1,2,0.5,0,1,speed\r\ngui: 2,1,3,0,10,steps\r\n\r\n" +
      Ok(4) + Ok(5) + Ok(6);
  std::vector<std::string> seeds = {
      std::string("\0\0", 2) + session,
      std::string("\1\1", 2) + session + session,
      std::string("\0\0", 2) + "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n",
      std::string("\0\0", 2) + Ok(2, "Transport: QNP/QNP/UDP\r\n"),
      std::string("\0\0", 2) + Ok(1, "Session: " + std::string(40, '7') + "\r\n"),
      std::string("\2\2", 2) + Ok(1) + Ok(2) + Ok(3) + "gui: 11,1,1,1,1,x\r\ngui: 3,3,1e300,0,1," +
          std::string(100, 'n') + "\r\n\r\n",
  };
  return WriteSeeds(argc, argv, "rtsp", seeds);
}
