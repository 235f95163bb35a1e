// Cooperation between instances over TCP.
#include "remote.h"

#include "npdraw.h"

// Minimal bodies until cooperation is built.
int Remote_CloseClientSocket(WNDPROP*) { return 0; }
int Remote_ShutdownServer(WNDPROP*) { return 0; }
