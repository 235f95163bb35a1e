// Cooperation state of an instance: the server with its five peer slots and the upstream
// client connection. The functions over it live in remote.cpp.
#ifndef QEL_REMOTE_H
#define QEL_REMOTE_H

#include <stdint.h>
#include <X11/Intrinsic.h>

constexpr int REMOTE_PEERS = 5;     // peer slots 0..4
constexpr int REMOTE_UPSTREAM = 5;  // connection index of the upstream server

struct RemoteServer {
  int active;  // 1 exactly while the server listens
  int connected[REMOTE_PEERS];
  int lsock;                  // listening socket, -1 when closed
  int sock[REMOTE_PEERS];     // -1 when the slot is free
  int port;                   // listening port
  char* c_host[REMOTE_PEERS]; // peer host names (in shared memory), null when free
  uint16_t c_port[REMOTE_PEERS];
  XtInputId acceptInput;
  XtInputId readInput[REMOTE_PEERS];
  uint32_t l_addr;
  uint16_t l_port;
};

struct RemoteClient {
  int connected;
  int sock;  // -1 when closed
  int port;
  XtInputId readInput;
  char host[128];
  uint32_t l_addr;
  uint16_t l_port;
};

struct RemoteState {
  RemoteServer Server;
  RemoteClient Client;
};

struct WNDPROP;
// Close the upstream connection / shut the server and its peers down.
int Remote_CloseClientSocket(WNDPROP* WndProp);
int Remote_ShutdownServer(WNDPROP* WndProp);

#endif
