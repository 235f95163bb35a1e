// The stream reader's frame scanner over any byte stream: the bytes arrive on a real socket in
// chunks whose sizes the first input byte picks, and every receive step scans, removes
// Steering records, grows both blocks, exchanges frames into the display buffer and fills
// the frame cache (the second byte switches the cache and the read cap). After every step
// the buffers are consistent and the display holds whole records in host order.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connection.h"
#include "fuzzutil.h"
#include "npdraw.h"
#include "symqel.h"
#include "tools.h"

namespace {

constexpr int kBlock = 4096;  // small blocks, so that inputs make them grow

struct Channel {
  int sock[2] = {-1, -1};
  int msg[2] = {-1, -1};
  Channel() {
    Require(socketpair(AF_UNIX, SOCK_STREAM, 0, sock) == 0 && pipe(msg) == 0);
    fcntl(msg[0], F_SETFL, O_NONBLOCK);
    fcntl(msg[1], F_SETFL, O_NONBLOCK);
    int size = 1 << 20;
    setsockopt(sock[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(sock[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
};

void DrainMessages(int fd) {
  char buf[QEP_MESSAGE_SIZE * 64];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    Require(n % QEP_MESSAGE_SIZE == 0);
    for (ssize_t k = 0; k < n; k += QEP_MESSAGE_SIZE) {
      const char* m = buf + k;
      Require(!strncmp(m, "FRAMEEND ", 9) || !strncmp(m, "SCENEEND ", 9) ||
              !strncmp(m, "CACHERES ", 9) || !strncmp(m, "MAXFRAMES", 9) ||
              !strncmp(m, "INCREASED", 9) || !strncmp(m, "BADFRAME ", 9));
    }
  }
}

void Check(PluginInstance* This) {
  const SceneBuffer& d = This->list[0];
  const SceneBuffer& r = This->listr[0];
  Require(r.size >= 0 && r.size <= r.allocated);
  Require(This->con.frame_start[0] >= 0 && This->con.frame_start[0] <= r.size);
  Require(d.size >= 0 && d.size <= d.allocated && d.converted == d.size);
  Require(d.allocated == r.allocated && d.start != r.start);
  Require((d.start == This->list1[0].start && r.start == This->list2[0].start) ||
          (d.start == This->list2[0].start && r.start == This->list1[0].start));
  if (d.size == 0) return;
  // The display is a run of whole records ending with an End record, none of them Steering.
  uint64_t off = 0, last = 0;
  uint32_t len;
  while (RecordComplete(d.start, uint64_t(d.size), off, &len)) {
    Require(uint8_t(d.start[off]) != QEL_STEERING);
    last = off;
    off += QEL_HEADER_BYTES + len;
  }
  Require(off == uint64_t(d.size));
  Require(uint8_t(d.start[last]) == QEL_END);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 18)) return 0;
  static Channel ch;
  PluginInstance* This = FuzzRecord();
  memset(This, 0, sizeof *This);
  This->DoubleBufferCS.LockFileFD = -1;
  This->SceneCount = 1;
  Connection& con = This->con;
  con.qn_read = qn_read_tcp;
  con.fd[1][0] = ch.sock[0];
  con.polling[0] = con.is_active[0] = 1;
  con.framenr[0] = -1;
  con.maxframes[0] = 1;
  con.tfd.in[1] = ch.msg[1];
  con.enable_cache = data[1] & 1;
  con.cache_size = data[1] >> 4;
  qelGlobal.socketBufferSize = data[1] & 2 ? 1 + data[0] : 0;
  for (SceneBuffer* b : {&This->list1[0], &This->list2[0]}) {
    b->start = static_cast<char*>(MapAlloc(kBlock, 0));
    Require(b->start != nullptr);
    b->allocated = kBlock;
  }
  This->list[0] = This->list1[0];
  This->listr[0] = This->list2[0];

  const size_t chunk = 1 + size_t(data[0]) * 64;
  const uint8_t* p = data + 2;
  size_t left = size - 2;
  while (left > 0 && con.polling[0]) {
    size_t n = left < chunk ? left : chunk;
    Require(write(ch.sock[1], p, n) == ssize_t(n));
    p += n;
    left -= n;
    // Every byte written is read before the next chunk, by as many receive steps as the
    // read cap needs.
    int queued = 1;
    while (queued > 0 && con.polling[0]) {
      ReadStreamData(This, 0);
      DrainMessages(ch.msg[0]);
      Check(This);
      Require(ioctl(ch.sock[0], FIONREAD, &queued) == 0);
    }
  }
  // Whatever the stream left unread goes before the next input.
  char sink[4096];
  int queued = 0;
  while (ioctl(ch.sock[0], FIONREAD, &queued) == 0 && queued > 0)
    if (read(ch.sock[0], sink, sizeof sink) <= 0) break;
  DrainMessages(ch.msg[0]);

  free_cache(This);
  for (SceneBuffer* b : {&This->list1[0], &This->list2[0]}) MapFree(b->start, size_t(b->allocated), 0);
  qelGlobal.socketBufferSize = 0;
  return 0;
}
