// Fixture of the cooperation tests: the plug-in started through NP_Initialize with a browser
// table that collects status lines, instances made by NPP_New, an Xt application context
// (no display needed) that serves the sockets' input handlers, and raw loopback peers.
#ifndef QEL_REMOTETEST_H
#define QEL_REMOTETEST_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// GoogleTest before the X headers, whose macros (None, Bool, Status) it would meet.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Intrinsic.h>
// clang-format on

#include "npapi.h"

struct PluginInstance;
struct WNDPROP;

using Bytes = std::vector<uint8_t>;

// Status lines shown through NPN_Status, in order.
std::vector<std::string>& StatusLines();
bool HasStatus(const std::string& text);

// Sets the allowed cooperation peers (again after every instance creation, which reads the
// configuration).
void AllowHosts(const std::vector<const char*>& hosts);

// A port on the loopback interface that nothing listens on right now.
int FreePort();
// Raw loopback peers: a blocking client connected to port, and a listening socket on an
// ephemeral port (its number in *port).
int ConnectTo(int port);
int ListenOn(int* port, int backlog = 5);
// Reads what arrives on fd within ms milliseconds until n bytes are there (n < 0: until
// the peer closes or time is up).
Bytes ReadBytes(int fd, int n, int ms);
// True when the peer of fd has closed (reads end of file) within ms milliseconds.
bool PeerClosed(int fd, int ms);
void WriteAll(int fd, const Bytes& b);

// A raw message: header fields as given, payload as given (length from its size unless
// length >= 0).
Bytes RawMsg(uint8_t code, const Bytes& payload = {}, uint8_t hop = 5, uint32_t addr = 0x01020304,
             uint16_t port = 4242, int length = -1, uint8_t proto = 1);

class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new instance of application/x-quelmar with its own Xt input handling; its server
  // port is set to a free port.
  PluginInstance* NewInstance();
  WNDPROP* Wp(PluginInstance* This);

  // Serves Xt input until pred holds or ms milliseconds have passed; returns pred().
  bool PumpUntil(const std::function<bool()>& pred, int ms = 3000);
  void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
  }

  // Puts one end of a fresh local socket pair into connection slot (0..4 a peer, 5 the
  // upstream connection) as if it had been accepted or connected; returns the other end.
  int AttachPair(PluginInstance* This, int slot);

  // Connects the instance upstream to a raw server on loopback; returns the server's end of
  // the connection, and its listening socket in *listener.
  int AddUpstream(PluginInstance* This, int* listener);

  // Opens the instance's server and connects a raw peer that the server accepts into the
  // next slot; returns the peer's descriptor.
  int AddPeer(PluginInstance* This);

  XtAppContext app = nullptr;

 private:
  std::vector<NPP_t*> npps_;
};

#endif
