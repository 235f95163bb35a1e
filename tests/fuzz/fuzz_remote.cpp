// The cooperation receiver over any byte stream, split at any points. Byte 0 chooses the
// connection the bytes arrive on (bit 0: the upstream connection, else peer slot 0) and the
// document check (bit 1); then each chunk is a length byte followed by that many bytes,
// written to the connection and read by Remote_Receive before the next one. At the end the
// sender closes. Whatever arrives, the receive buffer stays in bounds, every message that
// reaches the other connection is a forwarded one (well formed, with a hop count below the
// cap: no applier sends a message of its own), and what the appliers write stays in range.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "npdraw.h"
#include "npdrawanno.h"
#include "remote.h"
#include "tools.h"

namespace {

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

PluginInstance* Record() {
  static PluginInstance* p = [] {
    MapArenaInit();
    return static_cast<PluginInstance*>(MapAlloc(sizeof(PluginInstance), -1));
  }();
  return p;
}

// Reads what the instance forwarded and checks each complete message.
void DrainSink(int fd, std::vector<uint8_t>& pending) {
  uint8_t buf[8192];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    pending.insert(pending.end(), buf, buf + n);
  }
  size_t at = 0;
  while (pending.size() - at >= size_t(REMOTE_HEADER_SIZE)) {
    const uint8_t* m = pending.data() + at;
    Require(m[0] == REMOTE_PROTO);
    Require(m[2] < REMOTE_HOPCOUNT);
    size_t len = size_t(m[10]) << 8 | m[11];
    Require(len <= size_t(REMOTE_MAX_PAYLOAD));
    if (pending.size() - at < REMOTE_HEADER_SIZE + len) break;
    at += REMOTE_HEADER_SIZE + len;
  }
  pending.erase(pending.begin(), pending.begin() + long(at));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  PluginInstance* p = Record();
  Require(p != nullptr);
  memset(p, 0, sizeof *p);
  WNDPROP* wp = &p->Inline;
  p->Inline.This = p;
  p->WndProp = wp;
  RemoteState& R = p->Remote;
  R.Server.lsock = -1;
  for (int& s : R.Server.sock) s = -1;
  R.Client.sock = -1;
  R.Server.active = 1;
  R.Server.l_port = 4242;
  qelGlobal.checkRemoteURL = data[0] & 2 ? 1 : 0;

  int in[2], sink[2];
  Require(socketpair(AF_UNIX, SOCK_STREAM, 0, in) == 0);
  Require(socketpair(AF_UNIX, SOCK_STREAM, 0, sink) == 0);
  for (int fd : {in[0], sink[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const bool upstream = data[0] & 1;
  int inSlot = upstream ? REMOTE_UPSTREAM : 0;
  int sinkSlot = upstream ? 0 : 1;
  if (upstream) {
    R.Client.connected = 1;
    R.Client.sock = in[0];
    R.Client.l_addr = 0x7f000001;
    R.Client.l_port = 5555;
  } else {
    R.Server.connected[0] = 1;
    R.Server.sock[0] = in[0];
  }
  R.Server.connected[sinkSlot] = 1;
  R.Server.sock[sinkSlot] = sink[0];

  auto inOpen = [&] { return Remote_SocketIndex(wp, in[0]) == inSlot; };
  std::vector<uint8_t> forwarded;
  size_t at = 1;
  while (at < size && inOpen()) {
    size_t want = data[at++];
    size_t n = std::min(want, size - at);
    if (n && send(in[1], data + at, n, MSG_NOSIGNAL) != ssize_t(n)) break;
    at += n;
    Remote_Receive(wp, in[0]);
    Require(R.Link[inSlot].fill >= 0 && R.Link[inSlot].fill <= REMOTE_MAX_MSG);
    Require(p->Camera >= 0 && p->Camera <= QEL_MAX_CAMERAS);
    for (const char* label : qelxTheOverlayInfo.label) Require(strnlen(label, 64) < 64);
    DrainSink(sink[1], forwarded);
  }
  if (inOpen()) {
    shutdown(in[1], SHUT_WR);
    Remote_Receive(wp, in[0]);
    Require(!inOpen());  // the end of the stream closes the connection
    DrainSink(sink[1], forwarded);
  }
  Require(R.Server.connected[sinkSlot] == 1);

  // The instance has closed its end of the input connection; close what is left.
  Remote_CloseClientSocket(wp);
  Remote_ShutdownServer(wp);
  close(in[1]);
  close(sink[1]);
  return 0;
}
