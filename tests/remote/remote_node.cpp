// One cooperating instance in a process of its own, for the topology tests. The plug-in is
// started through its entry points, the instance serves its sockets from an Xt application
// context (no display), and the test drives it with one command per line on standard input;
// each command answers one line on descriptor 3:
//   listen              opens the server on a free port          -> "port <n>" or "port -1"
//   connect <port>      connects upstream to 127.0.0.1:<port>    -> "connect <0|-1>"
//   move <kind> <hex>…  changes the scene's pose as navigation does and marks it, so the
//                       redraw handler sends it: kind object, camera or focal (4 words),
//                       translate (3), scale (1); words are the floats' bit patterns
//                                                               -> "ok"
//   home                the Home command                         -> "ok"
//   dump                -> "pose <16 hex words> links <6 flags> rx <bytes received>
//                           busy <n>"
//                       (object, camera, focal rotation, translation, scale of tool 0; the
//                       peer slots' and the upstream connection's state; bytes received on
//                       the open connections; work still to do: bytes received but not
//                       read, sent but not acknowledged, queued or held as a partial
//                       message on the open connections, connections waiting to be
//                       accepted, and pending timers)
//   quit                ends the process
#include <linux/tcp.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <sstream>
#include <string>
#include <vector>

#include "GLquat.h"
#include "npdraw.h"
#include "npupp.h"
#include "npxwin.h"
#include "remote.h"
#include "symqel.h"

namespace {

PluginInstance* gThis = nullptr;
NPP_t gNpp;
bool gQuit = false;
std::string gPending;

void Reply(const std::string& line) {
  std::string out = line + "\n";
  if (write(3, out.data(), out.size()) < 0) gQuit = true;
}

WNDPROP* Wp() { return gThis->WndProp; }

// Bytes of an open connection that are not through yet: unread, unacknowledged, queued
// for sending or held as the start of a message.
uint64_t Unsettled(int fd, const RemoteLink& link) {
  int inq = 0, outq = 0;
  if (fd >= 0) {
    ioctl(fd, SIOCINQ, &inq);
    ioctl(fd, SIOCOUTQ, &outq);
  }
  return uint64_t(inq) + uint64_t(outq) + uint64_t(link.qlen) + uint64_t(link.fill);
}

uint64_t BytesReceived(int fd) {
  struct tcp_info info;
  memset(&info, 0, sizeof info);
  socklen_t len = sizeof info;
  if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  return info.tcpi_bytes_received;
}

std::string Hex(float f) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08x", std::bit_cast<uint32_t>(f));
  return buf;
}

std::string Dump() {
  const PluginInstance* p = gThis;
  std::string out = "pose";
  for (const RotationRecord* r :
       {&p->Rotation.Object[0], &p->Rotation.Camera[0], &p->Rotation.Focal[0]})
    for (float f : r->quat.current) out += " " + Hex(f);
  const TranslationRecord& t = p->Translation.Object[0];
  for (float f : {t.x, t.y, t.z, p->Scale.Object[0].value}) out += " " + Hex(f);
  const RemoteState& R = p->Remote;
  out += " links";
  uint64_t rx = 0, busy = 0;
  for (int i = 0; i < REMOTE_PEERS; i++) {
    out += R.Server.connected[i] ? " 1" : " 0";
    if (R.Server.connected[i]) {
      rx += BytesReceived(R.Server.sock[i]);
      busy += Unsettled(R.Server.sock[i], R.Link[i]);
    }
  }
  out += R.Client.connected ? " 1" : " 0";
  if (R.Client.connected) {
    rx += BytesReceived(R.Client.sock);
    busy += Unsettled(R.Client.sock, R.Link[REMOTE_UPSTREAM]);
  }
  // Connections waiting to be accepted (for a listener the kernel reports them so).
  if (R.Server.active && R.Server.lsock >= 0) {
    struct tcp_info info;
    memset(&info, 0, sizeof info);
    socklen_t len = sizeof info;
    if (getsockopt(R.Server.lsock, IPPROTO_TCP, TCP_INFO, &info, &len) == 0) busy += info.tcpi_unacked;
  }
  for (XtIntervalId t : {p->DelayedRedrawTimer, p->DelayedSwapScenesTimer, p->AnimateObjectTimer,
                         p->AnimateCameraTimer, p->AnimateFocalTimer, p->AnimateWalkTimer})
    busy += t ? 1 : 0;
  return out + " rx " + std::to_string(rx) + " busy " + std::to_string(busy);
}

int Listen() {
  RemoteServer& S = gThis->Remote.Server;
  for (int attempt = 0; attempt < 20; attempt++) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &len);
    close(s);
    S.port = ntohs(a.sin_port);
    if (Remote_OpenServerSocket(Wp()) == 0) return S.port;
  }
  return -1;
}

void Move(std::istringstream& in) {
  std::string kind;
  in >> kind;
  std::vector<float> v;
  for (std::string w; in >> w;) v.push_back(std::bit_cast<float>(uint32_t(strtoul(w.c_str(), nullptr, 16))));
  PluginInstance* p = gThis;
  auto rotate = [&](RotationRecord& r) {
    if (v.size() != 4) return;
    std::copy(v.begin(), v.end(), r.quat.current);
    build_rotmatrix(r.mat, r.quat.current);
    r.update = 1;
  };
  if (kind == "object") rotate(p->Rotation.Object[0]);
  if (kind == "camera") rotate(p->Rotation.Camera[0]);
  if (kind == "focal") rotate(p->Rotation.Focal[0]);
  if (kind == "translate" && v.size() == 3) {
    TranslationRecord& t = p->Translation.Object[0];
    t.x = v[0];
    t.y = v[1];
    t.z = v[2];
    t.update = 1;
  }
  if (kind == "scale" && v.size() == 1) {
    p->Scale.Object[0].value = v[0];
    p->Scale.Object[0].update = 1;
  }
  Redraw(Wp());
}

void Command(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "listen") {
    Reply("port " + std::to_string(Listen()));
  } else if (cmd == "connect") {
    int port = 0;
    in >> port;
    snprintf(gThis->Remote.Client.host, sizeof gThis->Remote.Client.host, "127.0.0.1");
    gThis->Remote.Client.port = port;
    Reply("connect " + std::to_string(Remote_OpenClientSocket(Wp())));
  } else if (cmd == "move") {
    Move(in);
    Reply("ok");
  } else if (cmd == "home") {
    HomeViewCB(nullptr, gThis, nullptr);
    Reply("ok");
  } else if (cmd == "dump") {
    Reply(Dump());
  } else if (cmd == "quit") {
    gQuit = true;
  } else {
    Reply("unknown " + cmd);
  }
}

void CommandInput(XtPointer, int* fd, XtInputId*) {
  char buf[4096];
  ssize_t n = read(*fd, buf, sizeof buf);
  if (n <= 0) {
    gQuit = true;
    return;
  }
  gPending.append(buf, size_t(n));
  for (size_t nl; (nl = gPending.find('\n')) != std::string::npos;) {
    std::string line = gPending.substr(0, nl);
    gPending.erase(0, nl + 1);
    Command(line);
  }
}

void NoStatus(NPP, const char*) {}

}  // namespace

int main() {
  static NPNetscapeFuncs browser;
  memset(&browser, 0, sizeof browser);
  browser.size = sizeof browser;
  browser.version = 19;
  browser.status = NoStatus;
  NPPluginFuncs funcs;
  memset(&funcs, 0, sizeof funcs);
  funcs.size = sizeof funcs;
  if (NP_Initialize(&browser, &funcs) != NPERR_NO_ERROR) return 2;
  memset(&gNpp, 0, sizeof gNpp);
  char type[] = "application/x-quelmar";
  if (NPP_New(type, &gNpp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) return 3;
  gThis = static_cast<PluginInstance*>(gNpp.pdata);
  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  gThis->appContext = app;
  XtAppAddInput(app, 0, XtPointer(XtInputReadMask), CommandInput, nullptr);
  while (!gQuit) XtAppProcessEvent(app, XtIMTimer | XtIMAlternateInput);
  NPP_Destroy(&gNpp, nullptr);
  NP_Shutdown();
  return 0;
}
