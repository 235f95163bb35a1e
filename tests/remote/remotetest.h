// Fixture of the cooperation tests: the plug-in started through NP_Initialize with a browser
// table that collects status lines, instances made by NPP_New, an Xt application context
// (no display needed) that serves the sockets' input handlers, and raw loopback peers.
#ifndef QEL_REMOTETEST_H
#define QEL_REMOTETEST_H

#include <stdint.h>

#include <functional>
#include <initializer_list>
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

// A port on the loopback interface that nothing listens on right now. Another program may
// take it at any time: code that binds it must retry (OpenServer) and a test that needs a
// port nobody answers on holds one (HoldPort in testutil.h).
int FreePort();
// Raw loopback peers: a blocking client connected to port, and a listening socket on an
// ephemeral port (its number in *port).
int ConnectTo(int port);
int ListenOn(int* port, int backlog = 5);
// ConnectTo, tried until a server listens on port, for at most ms milliseconds; -1 after.
int ConnectWhenListening(int port, int ms);
// Reads what arrives on fd within ms milliseconds until n bytes are there (n < 0: until
// the peer closes or time is up).
Bytes ReadBytes(int fd, int n, int ms);
// Reads what arrives on fd until nothing has come for quietMs milliseconds.
Bytes ReadUntilQuiet(int fd, int quietMs);
// True when the peer of fd has closed (reads end of file) within ms milliseconds.
bool PeerClosed(int fd, int ms);
void WriteAll(int fd, const Bytes& b);

// A raw message: header fields as given, payload as given (length from its size unless
// length >= 0).
Bytes RawMsg(uint8_t code, const Bytes& payload = {}, uint8_t hop = 5, uint32_t addr = 0x01020304,
             uint16_t port = 4242, int length = -1, uint8_t proto = 1);

// Payloads of big-endian 32-bit words: floats by their bits, integers, raw bit patterns.
Bytes FloatWords(std::initializer_list<float> values);
Bytes IntWords(std::initializer_list<int32_t> values);
Bytes BitWords(std::initializer_list<uint32_t> values);
// The whole messages of a byte stream (a cut-off rest is dropped), and their codes.
std::vector<Bytes> SplitMessages(const Bytes& stream);
std::vector<int> Codes(const std::vector<Bytes>& messages);

class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new instance of application/x-quelmar with its own Xt input handling; its server
  // port is set to a free port.
  PluginInstance* NewInstance();
  WNDPROP* Wp(PluginInstance* This);
  // Destroys every instance made so far (a process holds at most 64).
  void DestroyInstances();

  // Opens the instance's cooperation server as Remote_OpenServerSocket does; when another
  // program took the port meanwhile, again on another free port. Returns that call's
  // result; the server's port is This->Remote.Server.port.
  int OpenServer(PluginInstance* This);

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
  // next slot; returns the peer's descriptor. Each accept pushes the instance's state to
  // every connection; unless keepPush, that push is read away at every raw end of the
  // instance's connections made so far, so that tests see only what follows.
  int AddPeer(PluginInstance* This, bool keepPush = false);
  // Registers a raw end of one of the instance's connections made by the test itself.
  void TrackRawEnd(PluginInstance* This, int fd) { rawEnds_.push_back({This, fd}); }
  // Reads away what arrives at the raw ends of the instance until they are quiet.
  void DrainRawEnds(PluginInstance* This);

  XtAppContext app = nullptr;

 private:
  std::vector<NPP_t*> npps_;
  std::vector<std::pair<PluginInstance*, int>> rawEnds_;
};

#endif
