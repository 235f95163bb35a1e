// The browser side of the stream reader's pipe: any bytes the reader could have written
// (whole and cut messages, numbers past the streams or with other characters, the keywords
// in any order) reach datainputHandler through a real pipe, which it reads in whole
// messages, parses with MessageNumber, and turns into frame counters and play times
// (the frame-done messages), stream and session ends, frame counts and cache reports. The
// session's rates, frame counts, frame numbers and switches come from the input's first
// bytes, so the arithmetic meets zero, negative, huge and NaN rates. After every call the
// session is in one of its states, and a session the handler ended is stopped.
#include <fcntl.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "connection.h"
#include "fuzzutil.h"
#include "npdraw.h"
#include "tools.h"

namespace {

// Bytes taken one field at a time; a field past the end reads as zero.
struct Input {
  const uint8_t* p;
  size_t left;
  uint8_t Byte() {
    if (!left) return 0;
    left--;
    return *p++;
  }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; i++) w = w << 8 | Byte();
    return w;
  }
  float Float() {
    uint32_t w = Word();
    float f;
    memcpy(&f, &w, sizeof f);
    return f;
  }
};

// The session as the input sets it up; returns the flags byte (bit 0: the reader's end of
// the pipe stays open, so an empty pipe is not its end).
uint8_t SetUp(PluginInstance* This, Input& c) {
  Connection& con = This->con;
  This->SceneCount = c.Byte() % (CON_STREAMS + 2);
  const uint8_t flags = c.Byte();
  static constexpr int kStatus[] = {STREAM_STOPPED, STREAM_PAUSED, STREAM_PLAYING,
                                    STREAM_CACHE_PLAYING};
  con.status = kStatus[flags >> 1 & 3];
  con.force_speed = flags >> 3 & 1;
  con.writetiff = flags >> 4 & 1;
  con.enable_cache = flags >> 5 & 1;
  con.tiffcounter = c.Byte() % 12;
  con.npt_from = c.Float();
  con.fastest_scene = int8_t(c.Byte());
  for (int s = 0; s < CON_STREAMS; s++) {
    const uint8_t on = c.Byte();
    con.is_active[s] = on & 1;
    con.firstframe[s] = on >> 1 & 1;
    con.frames_p_sec[s] = c.Float();
    con.maxframes[s] = int32_t(c.Word());
    con.framenr[s] = int32_t(c.Word());
    con.frame[s] = int32_t(c.Word());
  }
  memcpy(con.tiff_name, "frame", 6);
  memcpy(con.tiff_end, ".tif", 5);
  return flags;
}

bool KnownStatus(int status) {
  return status == STREAM_STOPPED || status == STREAM_PAUSED || status == STREAM_PLAYING ||
         status == STREAM_CACHE_PLAYING;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // What one pipe holds without a reader.
  if (size > 60000) return 0;
  PluginInstance* This = FuzzRecord();
  memset(This, 0, sizeof *This);
  This->DoubleBufferCS.LockFileFD = -1;
  Input c{data, size};
  const uint8_t flags = SetUp(This, c);
  Connection& con = This->con;

  int p[2];
  Require(pipe2(p, O_NONBLOCK | O_CLOEXEC) == 0);
  Require(c.left == 0 || write(p[1], c.p, c.left) == ssize_t(c.left));
  if (!(flags & 1)) {
    close(p[1]);
    p[1] = -1;
  }
  con.tfd.in[0] = p[0];
  // Each call takes at most twelve messages; a pipe that has more keeps them for the next.
  for (size_t calls = 0; calls <= c.left / QEP_MESSAGE_SIZE + 2 && con.tfd.in[0] > 0; calls++) {
    datainputHandler(This, nullptr, nullptr);
    Require(KnownStatus(con.status));
    // A session the handler ended is stopped, with no reader and no pipe input left.
    if (con.tfd.in[0] == 0) Require(con.status == STREAM_STOPPED && con.kpid == 0 && !con.datainputid);
    if (This->SaveAsFile) Require(strnlen(This->SaveAsFile, 64) < 64);
  }
  // The handler closed its end when the session ended; otherwise it is ours to close.
  if (con.tfd.in[0] > 0) close(con.tfd.in[0]);
  con.tfd.in[0] = 0;
  if (p[1] >= 0) close(p[1]);
  MapStrFree(This->SaveAsFile);
  This->SaveAsFile = nullptr;
  free_cache(This);
  return 0;
}
