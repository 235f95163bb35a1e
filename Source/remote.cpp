// Cooperation between instances over TCP: message format and builders, the server and its
// peer slots, the upstream client, receiving with reassembly, forwarding and sending
// through a bounded queue per connection.
// Owns the Remote record of an instance (sockets, slots, links, queues); every received
// value is range-checked before it reaches the instance, and a refused message changes
// nothing.
#include "remote.h"

#include <Xm/List.h>
#include <Xm/Xm.h>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <iterator>
#include <string>

#include "GLquat.h"
#include "npcamera.h"
#include "npdraw.h"
#include "npdrawanno.h"
#include "npdrawcb.h"
#include "nplight.h"
#include "npxwinqep.h"
#include "symqel.h"
#include "tools.h"

// Local changes leave through the ...Remote senders, which build a message and hand it to
// Remote_Send for every open link. Incoming bytes go from ReadCSCW to Remote_Receive, which
// collects one message at a time and has it forwarded and then applied. Peers use slots 0 to
// REMOTE_PEERS - 1 and the server this instance joined uses REMOTE_UPSTREAM; all share the same
// link code. A failed write, a bad header or a foreign document URL closes a link deep inside
// these calls, so callers test the link again afterwards. The counter below numbers the headers of
// all instances in the process.
uint32_t Remote_Counter = 0;

namespace {

// ---- Descriptors a forked child must not keep -----------------------------------------

constexpr int kTrackedFds = QEL_MAX_INSTANCES * (REMOTE_LINKS + 1);
// Storing the descriptor plus one lets the zeroed array start out empty although 0 is itself a
// valid descriptor: descriptor 0 is kept as 1, descriptor 7 as 8.
int gTrackedFds[kTrackedFds];  // descriptor + 1; 0 is a free entry
// Entries in use or freed lie below this mark. It does not shrink when a descriptor is closed;
// TrackFd fills the gaps first.
int gTrackedCount = 0;

// Runs in the child right after a fork. The sockets are opened close-on-exec, which helps only
// once the child calls exec; until then it would hold the connections open after the parent closed
// them. Closing here drops the child's reference and leaves the parent's connection up.
void CloseTrackedInChild() {
  for (int i = 0; i < gTrackedCount; i++)
    if (gTrackedFds[i] > 0) close(gTrackedFds[i] - 1);
}

// Records a descriptor in the first freed entry, or behind the last one. The table has room for
// every link of every instance plus one listening socket each; when it is full the descriptor is
// left out and stays open in a forked child.
void TrackFd(int fd) {
  // Fork handlers add up and cannot be taken back, so a second registration would run the closing
  // loop twice in each child.
  static bool registered = false;
  if (!registered) {
    pthread_atfork(nullptr, nullptr, CloseTrackedInChild);
    registered = true;
  }
  for (int i = 0; i < gTrackedCount; i++) {
    if (gTrackedFds[i] == 0) {
      gTrackedFds[i] = fd + 1;
      return;
    }
  }
  if (gTrackedCount < kTrackedFds) gTrackedFds[gTrackedCount++] = fd + 1;
}

// Closes a cooperation descriptor and forgets it.
void CloseFd(int& fd) {
  // Setting the descriptor to -1 at the end makes a second call do nothing, so the closing paths
  // may overlap.
  if (fd < 0) return;
  // The entry goes before the close, because the system may give the same number to another file
  // at once, and a stale entry would make a forked child close that file.
  for (int i = 0; i < gTrackedCount; i++)
    if (gTrackedFds[i] == fd + 1) gTrackedFds[i] = 0;
  closesocket(fd);
  fd = -1;
}

// ---- Small helpers --------------------------------------------------------------------

PluginInstance* InstanceOf(WNDPROP* pWndProp) { return pWndProp ? pWndProp->This : nullptr; }

void ShowStatus(PluginInstance* This, const char* text) { NPN_Status(This->instance, text); }

// An id of 0 stands for no handler, so this may be called whether or not AddInput installed one,
// and more than once.
void RemoveInput(XtInputId& id) {
  if (id) XtRemoveInput(id);
  id = 0;
}

// A change of the connections: one log-area line and the status line.
void Tell(WNDPROP* pWndProp, const char* logLine, const char* status) {
  log_msg_to_logarea(pWndProp, "%s\n", logLine);
  ShowStatus(pWndProp->This, status);
}

// Closes a listening or upstream socket and forgets its bound pair and input handler.
void CloseEndpoint(int& fd, uint32_t& addr, uint16_t& port, XtInputId& input) {
  CloseFd(fd);
  addr = 0;
  port = 0;
  RemoveInput(input);
}

// The result 0 means that no handler was installed, which RemoveInput accepts. The window property
// is kept as the client data of the callback, so the handler has to be removed before that record
// goes away.
XtInputId AddInput(PluginInstance* This, int fd, XtPointer mask, XtInputCallbackProc proc,
                   WNDPROP* pWndProp) {
  // Without an application context (no window yet) the socket is driven by direct calls.
  if (!This->appContext) return 0;
  return XtAppAddInput(This->appContext, fd, mask, proc, pWndProp);
}

}  // namespace

// Shows a state in a toggle without running its callbacks, so a received or internal change is not
// taken for a user action and sent out again. A missing parent or an unknown widget name is passed
// over, since dialogs may not exist yet.
void SetToggle(Widget parent, const char* name, bool on) {
  if (!parent || !name) return;
  if (Widget w = XtNameToWidget(parent, name)) XtVaSetValues(w, XmNset, on ? True : False, NULL);
}

namespace {

// Widget paths as XtNameToWidget takes them, relative to the shell of the Remote dialog. They have
// to match the names given when the dialog is built; a path that does not match leaves the toggle
// untouched.
constexpr const char* kActiveToggle = "remote_form.remote_frame1.remote_rowcol1.Active";
constexpr const char* kConnectedToggle = "remote_form.remote_client_frame.remote_rowcol2.Connected";

// The present flags are read first and written back with the new one added, so other status flags
// of the socket survive.
bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Messages are small and often single. Without this option TCP may hold one back while an earlier
// one is unacknowledged, and a dragged view would move in jerks at the peers.
bool SetNoDelay(int fd) {
  int one = 1;
  return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

// Takes the address in network byte order, as it stands in a socket address. A failed conversion
// gives an empty string.
std::string Dotted(uint32_t netAddr) {
  char text[INET_ADDRSTRLEN] = "";
  struct in_addr a;
  a.s_addr = netAddr;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// The first IPv4 address of a host name or dotted address; false with the resolver's text.
bool Resolve(const char* host, struct in_addr* out, std::string* error) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  // Asking for IPv4 alone is what allows the result to be read as a sockaddr_in below.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &res);
  if (rc != 0 || !res) {
    // For EAI_SYSTEM the resolver's own text says nothing useful; the real reason is in errno,
    // which has to be read before another call changes it.
    if (error) *error = rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc);
    if (res) freeaddrinfo(res);
    return false;
  }
  *out = reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

// ---- Connections by index -------------------------------------------------------------

bool LinkOpen(const PluginInstance* This, int slot) {
  // A peer slot counts as open only while the server is active too. Remote_ShutdownServer relies
  // on this: once it clears the active flag nothing more is sent to the peers, even though their
  // slots are closed one after another.
  const RemoteState& R = This->Remote;
  if (slot == REMOTE_UPSTREAM) return R.Client.connected != 0;
  return slot >= 0 && slot < REMOTE_PEERS && R.Server.active && R.Server.connected[slot];
}

// Does no range check: the slot must be REMOTE_UPSTREAM or a valid peer index, which callers
// establish with LinkOpen or a loop over the links.
int LinkSock(const PluginInstance* This, int slot) {
  return slot == REMOTE_UPSTREAM ? This->Remote.Client.sock : This->Remote.Server.sock[slot];
}

// Every failure on a link ends in the same full close as a user's disconnect, so list, toggle,
// handlers and queue are cleaned up in one place.
void CloseLink(WNDPROP* pWndProp, int slot) {
  if (slot == REMOTE_UPSTREAM)
    Remote_CloseClientSocket(pWndProp);
  else
    Remote_CloseServerSocket(pWndProp, slot);
}

void RemoveTimer(XtIntervalId& id) {
  if (id) XtRemoveTimeOut(id);
  id = 0;
}

// Forgets a connection's partial message and queued bytes.
void ResetLink(RemoteLink& L) {
  RemoveInput(L.writeInput);
  RemoveTimer(L.partialTimer);
  // The next byte read is then the first of a header. Without this a reused slot would join the
  // old connection's fragment to the new one's first message.
  L.fill = 0;
  L.qhead = L.qlen = 0;
}

// Declared ahead because FlushLink installs this handler and the handler calls FlushLink.
void WriteReady(XtPointer client_data, int* fd, XtInputId* id);

// Writes what the socket takes now of n bytes at p: the count written, or -1 when the
// connection failed (it is closed then).
int WriteSome(WNDPROP* pWndProp, int slot, const uint8_t* p, int n) {
  // The descriptor is taken once, before the loop; after a failure the link is closed and its
  // descriptor must not be used again.
  int fd = LinkSock(pWndProp->This, slot);
  int done = 0;
  while (done < n) {
    // MSG_NOSIGNAL turns a write to a vanished peer into an error instead of a SIGPIPE, which
    // would end the whole process by default. MSG_DONTWAIT keeps this one call from blocking
    // whatever the socket's flags are.
    ssize_t r = send(fd, p + done, size_t(n - done), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    // A full socket buffer is no failure: the loop ends and the caller learns how much was taken,
    // possibly 0.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (r <= 0) {
      log_msg_to_logarea(pWndProp, "Remote_Send: write failed for connection %d: %s\n", slot,
                         r < 0 ? strerror(errno) : "no progress");
      // The link is reset before -1 is returned, so a caller may not queue the rest or install a
      // handler afterwards.
      CloseLink(pWndProp, slot);
      return -1;
    }
    done += int(r);
  }
  return done;
}

// Writes as much of the queue as the socket takes; what is left waits for the socket to
// become writable. False when the connection failed (it is closed then).
bool FlushLink(WNDPROP* pWndProp, int slot) {
  PluginInstance* This = pWndProp->This;
  RemoteLink& L = This->Remote.Link[slot];
  // With an empty queue this writes nothing and returns 0, and the branch below then just removes
  // the write handler.
  int n = WriteSome(pWndProp, slot, L.queue + L.qhead, L.qlen);
  if (n < 0) return false;
  // The sent bytes are skipped rather than moved. With 1000 bytes queued at position 0 and 600
  // taken, the queue is 400 bytes from position 600, and the handler waits for the rest.
  L.qhead += n;
  L.qlen -= n;
  if (L.qlen == 0) {
    L.qhead = 0;
    // An idle socket is nearly always writable, so a handler left in place with nothing to send
    // would be called without pause.
    RemoveInput(L.writeInput);
  } else if (!L.writeInput) {
    L.writeInput =
        AddInput(This, LinkSock(This, slot), XtPointer(XtInputWriteMask), WriteReady, pWndProp);
  }
  return true;
}

// Finds the slot again from the descriptor, since the connection may have been closed since the
// handler was installed; a descriptor that is no longer known gives -1 and nothing is written.
void WriteReady(XtPointer client_data, int* fd, XtInputId*) {
  auto* pWndProp = static_cast<WNDPROP*>(client_data);
  if (!InstanceOf(pWndProp) || !fd) return;
  int slot = Remote_SocketIndex(pWndProp, *fd);
  if (slot >= 0 && LinkOpen(pWndProp->This, slot)) FlushLink(pWndProp, slot);
}

// Appends bytes behind what is queued; false when the queue cannot take them.
bool Enqueue(RemoteLink& L, const uint8_t* p, int n) {
  // Compared with the free space of the whole buffer, in front of the queued bytes as well as
  // behind them. Passing this test guarantees that the bytes fit after the move below.
  if (n > REMOTE_SENDQ_SIZE - L.qlen) return false;
  // The queue is one straight run of bytes, not a ring. In a buffer of 100 with 30 bytes queued at
  // 60, another 20 would end at 110, so the 30 move to the front and the 20 follow at 30. The
  // areas may overlap, hence memmove.
  if (L.qhead + L.qlen + n > REMOTE_SENDQ_SIZE) {
    memmove(L.queue, L.queue + L.qhead, size_t(L.qlen));
    L.qhead = 0;
  }
  memcpy(L.queue + L.qhead + L.qlen, p, size_t(n));
  L.qlen += n;
  return true;
}

// Sends one message on one connection: straight to the socket while nothing waits, the
// rest behind what is queued. False when the connection failed and was closed.
bool SendOn(WNDPROP* pWndProp, int slot, const uint8_t* msg, int len) {
  PluginInstance* This = pWndProp->This;
  RemoteLink& L = This->Remote.Link[slot];
  // Writing past a waiting queue would put this message in front of older bytes, perhaps in the
  // middle of a message already partly sent, and the receiver would lose the message boundaries.
  int done = L.qlen == 0 ? WriteSome(pWndProp, slot, msg, len) : 0;
  if (done < 0) return false;
  if (done < len) {
    // Of a 64 byte message the socket may have taken 20, leaving 44 to queue. If these do not fit,
    // the stream cannot be continued correctly, so the connection is closed instead of the rest
    // being dropped.
    if (!Enqueue(L, msg + done, len - done)) {
      log_msg_to_logarea(pWndProp, "Remote_Send: send queue of connection %d full\n", slot);
      CloseLink(pWndProp, slot);
      return false;
    }
    // Tries the socket once more and, when bytes remain, installs the write handler. Without it
    // the queue would wait until the next message.
    if (!FlushLink(pWndProp, slot)) return false;
  }
  log_msg_to_logarea(pWndProp, "Remote_Send: sent %d bytes on connection %d\n", len, slot);
  return true;
}

// ---- Builders -------------------------------------------------------------------------

// Builds one message of a header and n payload bytes and sends it on every connection.
void SendMessage(WNDPROP* pWndProp, uint8_t code, const void* payload, size_t n) {
  // The payload must fit behind the header in this buffer, which is not checked here. SendWords
  // passes at most 20 bytes and Remote_StringMsg tests the length before it calls.
  uint8_t buf[REMOTE_MAX_MSG];
  Remote_Header(pWndProp, reinterpret_cast<Remote_Cmd*>(buf), code, uint16_t(n));
  if (n) memcpy(buf + REMOTE_HEADER_SIZE, payload, n);
  Remote_Send(pWndProp, buf, int(REMOTE_HEADER_SIZE + n), -1);
}

// The conversion to unsigned keeps the bit pattern, so negative values survive: -1 travels as
// FFFFFFFF and Payload::i turns it back into -1.
uint32_t NetInt(int32_t v) { return htonl(uint32_t(v)); }

// Builds and sends a message whose payload is the given words (already in network order),
// logging "<builder>: length <n> bytes".
void SendWords(WNDPROP* pWndProp, uint8_t code, const char* builder,
               std::initializer_list<uint32_t> words) {
  if (!InstanceOf(pWndProp)) return;
  // Five words are the largest payload of the numeric builders, a quaternion with its tool number.
  // A longer list would be cut to five.
  uint32_t payload[5];
  size_t n = std::min(words.size(), std::size(payload));
  std::copy_n(words.begin(), n, payload);
  log_msg_to_logarea(pWndProp, "%s: length %d bytes\n", builder,
                     int(REMOTE_HEADER_SIZE + n * sizeof(uint32_t)));
  SendMessage(pWndProp, code, payload, n * sizeof(uint32_t));
}

}  // namespace

// ---- Message format -------------------------------------------------------------------

uint32_t htonf(float f) { return htonl(std::bit_cast<uint32_t>(f)); }
// The bits are carried over, not the value: 1.0f is 3F800000 and travels as the bytes 3F 80 00 00.
// Both ends must therefore use the same 32-bit float format.
float ntohf(uint32_t netword) { return std::bit_cast<float>(ntohl(netword)); }

// Gives the address and port, in host byte order, that mark messages as this instance's own. Each
// is taken from the server when set there, else from the upstream client. A running server has
// address 0, so one listening on port 5000 without an upstream link gives 0 and 5000; with a link,
// the address is the link's local one and the port stays 5000.
void Remote_Origin(WNDPROP* pWndProp, uint32_t* addr, uint16_t* port) {
  *addr = 0;
  *port = 0;
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This) return;
  const RemoteState& R = This->Remote;
  *addr = R.Server.l_addr ? R.Server.l_addr : R.Client.l_addr;
  *port = R.Server.l_port ? R.Server.l_port : R.Client.l_port;
}

// Fills in a header for a new message; len counts the payload alone. Each call with a record to
// fill uses up one number of the counter, whether or not the message is then sent to anyone.
void Remote_Header(WNDPROP* pWndProp, Remote_Cmd* msg, uint8_t code, uint16_t len) {
  if (!msg) return;
  // Clears the whole record first, so no byte of it goes out with leftover memory contents.
  memset(msg, 0, sizeof *msg);
  msg->code = code;
  msg->proto = REMOTE_PROTO;
  msg->hopcount = REMOTE_HOPCOUNT;
  msg->length = htons(len);
  uint32_t addr;
  uint16_t port;
  Remote_Origin(pWndProp, &addr, &port);
  msg->addr = htonl(addr);
  msg->port = htons(port);
  msg->unused = 0;
  msg->count = htonl(Remote_Counter);
  Remote_Counter++;
}

void Remote_Msg(WNDPROP* pWndProp, uint8_t code) {
  // One record can serve all calls because Remote_Send has written or queued a copy of the bytes
  // by the time it returns.
  static Remote_Cmd msg;
  if (!InstanceOf(pWndProp)) return;
  Remote_Header(pWndProp, &msg, code, 0);
  log_msg_to_logarea(pWndProp, "Remote_Msg: code %d, length %d bytes\n", code, REMOTE_HEADER_SIZE);
  Remote_Send(pWndProp, &msg, REMOTE_HEADER_SIZE, -1);
}

// Sends a text with its final NUL; null is sent as an empty text, which is a payload of one byte.
// A text that is too long is refused whole, not cut.
void Remote_StringMsg(WNDPROP* pWndProp, uint8_t code, const char* string) {
  if (!InstanceOf(pWndProp)) return;
  if (!string) string = "";
  // The search stops at REMOTE_MAX_PAYLOAD, so a longer text gives exactly one more than that and
  // fails the test below. The longest text that passes has REMOTE_MAX_PAYLOAD - 1 characters.
  size_t n = strnlen(string, REMOTE_MAX_PAYLOAD) + 1;  // with its NUL
  if (n > size_t(REMOTE_MAX_PAYLOAD)) {
    log_msg_to_logarea(pWndProp, "Remote_Msg: code %d: text longer than %d bytes, not sent\n", code,
                       REMOTE_MAX_PAYLOAD - 1);
    return;
  }
  log_msg_to_logarea(pWndProp, "Remote_Msg: code %d, length %d bytes\n", code,
                     int(REMOTE_HEADER_SIZE + n));
  SendMessage(pWndProp, code, string, n);
}

void Remote_Int1Msg(WNDPROP* pWndProp, uint8_t code, int32_t i) {
  SendWords(pWndProp, code, "Remote_Int1Msg", {NetInt(i)});
}

// The words travel in the order of the arguments, and the receiver reads them by position: x is
// word 0 and y is word 1.
void Remote_Int2Msg(WNDPROP* pWndProp, uint8_t code, int32_t x, int32_t y) {
  SendWords(pWndProp, code, "Remote_Int2Msg", {NetInt(x), NetInt(y)});
}

void Remote_Float1Msg(WNDPROP* pWndProp, uint8_t code, float x) {
  SendWords(pWndProp, code, "Remote_Float1Msg", {htonf(x)});
}

void Remote_Float2Msg(WNDPROP* pWndProp, uint8_t code, float x, float y) {
  SendWords(pWndProp, code, "Remote_Float2Msg", {htonf(x), htonf(y)});
}

void Remote_Float3Msg(WNDPROP* pWndProp, uint8_t code, float x, float y, float z) {
  SendWords(pWndProp, code, "Remote_Float3Msg", {htonf(x), htonf(y), htonf(z)});
}

void Remote_Float4Msg(WNDPROP* pWndProp, uint8_t code, float x, float y, float z, float w) {
  SendWords(pWndProp, code, "Remote_Float4Msg", {htonf(x), htonf(y), htonf(z), htonf(w)});
}

// Used for an object rotation, whose tool number travels as the fifth float so that the payload is
// of one type.
void Remote_Float5Msg(WNDPROP* pWndProp, uint8_t code, float x, float y, float z, float w,
                      float v) {
  SendWords(pWndProp, code, "Remote_Float5Msg", {htonf(x), htonf(y), htonf(z), htonf(w), htonf(v)});
}

// Ones' complement sum of 16-bit words in the machine's byte order, folded and inverted. On a
// little-endian machine the bytes FF FF 01 00 give FFFF + 0001 = 10000, folded to 0001 and
// inverted to FFFE.
uint16_t inChksum(const uint16_t* msg, int len) {
  uint32_t sum = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
  int i = 0;
  for (; i + 1 < len; i += 2) {
    uint16_t w;
    // Copied bytewise, so the data need not be aligned for 16-bit access.
    memcpy(&w, bytes + i, sizeof w);
    sum += w;
  }
  if (i < len) sum += bytes[i];
  sum = (sum >> 16) + (sum & 0xFFFF);
  // The first fold can itself carry into bit 16; this second one brings that carry back in.
  sum += sum >> 16;
  return uint16_t(~sum & 0xFFFF);
}

// Prints the raw bytes in hex to standard error. The caller must pass a length that the buffer
// really holds.
void Remote_DumpMsg(const void* msg, int len) {
  if (!msg) return;
  const auto* p = static_cast<const uint8_t*>(msg);
  for (int i = 0; i < len; i++) fprintf(stderr, "%02x ", p[i]);
  fprintf(stderr, "\n");
}

// Plain close. CloseFd uses it for tracked sockets; Remote_Accept calls it directly for a
// connection it turns away before tracking it.
int closesocket(int s) { return close(s); }

// ---- Connections ----------------------------------------------------------------------

int Remote_SocketIndex(WNDPROP* pWndProp, int fd) {
  PluginInstance* This = InstanceOf(pWndProp);
  // Free slots hold -1, so a negative descriptor has to be refused here or it would match the
  // first unused one.
  if (!This || fd < 0) return -1;
  if (fd == This->Remote.Client.sock) return REMOTE_UPSTREAM;
  for (int i = 0; i < REMOTE_PEERS; i++)
    if (This->Remote.Server.sock[i] == fd) return i;
  return -1;
}

// Tells whether at least one peer slot is taken; the upstream link does not count.
int Remote_ServerConnected(WNDPROP* pWndProp) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This) return 0;
  for (int c : This->Remote.Server.connected)
    if (c) return 1;
  return 0;
}

// Compares the peer's address, in network byte order, with the addresses of the listed hosts. The
// names are resolved anew for each connection, so a changed address is picked up, at the price of
// a lookup that waits. An empty list admits nobody.
bool Remote_PeerAllowed(uint32_t addr) {
  // The count comes from the settings and is held within the array before it is used as a loop
  // bound.
  int count = std::clamp(qelGlobal.remoteAllowedHostCount, 0, QEL_REMOTE_HOSTS);
  for (int i = 0; i < count; i++) {
    char host[QEL_REMOTE_HOST_LEN];
    CopyString(host, sizeof host, qelGlobal.remoteAllowedHosts[i],
               sizeof qelGlobal.remoteAllowedHosts[i]);
    if (!host[0]) continue;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    // A name that does not resolve is skipped, so one bad entry does not shut out the hosts after
    // it.
    if (getaddrinfo(host, nullptr, &hints, &res) != 0) continue;
    bool match = false;
    // A host may have several addresses; the peer may use whichever of them.
    for (struct addrinfo* a = res; a && !match; a = a->ai_next)
      match = reinterpret_cast<struct sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == addr;
    freeaddrinfo(res);
    if (match) return true;
  }
  return false;
}

// Returns 0 when the server runs, including when it ran already, and -1 otherwise. Each failure
// after the socket was opened closes it again, so a later attempt starts afresh.
int Remote_OpenServerSocket(WNDPROP* pWndProp) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This) return -1;
  RemoteServer& S = This->Remote.Server;
  log_msg_to_logarea(pWndProp, "Remote_OpenServerSocket: Begin\n");
  if (S.active) {
    log_msg_to_logarea(pWndProp, "Remote_OpenServerSocket: Server already active, exiting\n");
    return 0;
  }
  // Remote_Accept recognises a free slot by a socket of -1, so each slot gets that value before
  // the first connection can arrive.
  for (int i = 0; i < REMOTE_PEERS; i++) {
    S.sock[i] = -1;
    S.connected[i] = 0;
    S.readInput[i] = 0;
    ResetLink(This->Remote.Link[i]);
  }
  // Tested before the cast to 16 bits, which would silently turn port 70000 into 4464.
  if (S.port <= 0 || S.port > 65535) return -1;
  S.lsock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (S.lsock < 0) {
    log_msg_to_logarea(pWndProp, "Remote_OpenServerSocket: socket failed\n");
    return -1;
  }
  TrackFd(S.lsock);
  int one = 1;
  // Lets the server be restarted on the same port while old connections still linger in TIME_WAIT.
  // A failure is only logged, since the bind may succeed all the same.
  if (setsockopt(S.lsock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    log_msg_to_logarea(pWndProp, "Remote_OpenServerSocket: Quelmar: setsockopt reuseaddr failed\n");
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(uint16_t(S.port));
  if (bind(S.lsock, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
    log_msg_to_logarea(pWndProp, "Remote_OpenServerSocket: bind failed\n");
    ShowStatus(This, "Could not start Remote Server. Address already in use.");
    CloseFd(S.lsock);
    return -1;
  }
  // The server listens on all interfaces and so has no single address; 0 makes Remote_Origin fall
  // back to the upstream link's address.
  S.l_addr = 0;
  S.l_port = uint16_t(S.port);
  if (listen(S.lsock, 5) != 0) {
    log_msg_to_logarea(pWndProp, "Remote_OpenServerSocket: listen failed\n");
    CloseFd(S.lsock);
    S.l_port = 0;
    return -1;
  }
  S.active = 1;
  // A peer may give up between the event and the accept. A blocking accept would then hold the
  // event loop until the next peer came.
  SetNonBlocking(S.lsock);
  S.acceptInput = AddInput(This, S.lsock, XtPointer(XtInputReadMask), Remote_Accept, pWndProp);
  SetToggle(This->RemoteDialog.Shell, kActiveToggle, true);
  // The status line says where the server listens.
  std::string status = StringPrintf("Remote Server activated at port %u.", unsigned(S.l_port));
  Tell(pWndProp, "Remote Server activated", status.c_str());
  return 0;
}

// Takes one connection per call; while others wait the listening socket stays readable and the
// handler runs again. The peer is checked, given a slot, set up and then sent this instance's
// state.
void Remote_Accept(XtPointer client_data, int* fd, XtInputId*) {
  auto* pWndProp = static_cast<WNDPROP*>(client_data);
  int lfd = fd ? *fd : -1;
  log_msg_to_logarea(pWndProp, "Remote_Accept: begin (%lx, %d)\n",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(client_data)), lfd);
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || lfd < 0) return;
  RemoteServer& S = This->Remote.Server;
  struct sockaddr_in peer;
  socklen_t plen = sizeof peer;
  // Both flags are set in the same call, so no fork and exec can slip in between and inherit the
  // socket.
  int s =
      accept4(lfd, reinterpret_cast<struct sockaddr*>(&peer), &plen, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      log_msg_to_logarea(pWndProp, "Remote_Accept: error accepting socket: %s\n", strerror(errno));
    return;
  }
  std::string dotted = Dotted(peer.sin_addr.s_addr);
  // Checked before a slot is taken and before a single byte is read or sent.
  if (peer.sin_family != AF_INET || !Remote_PeerAllowed(peer.sin_addr.s_addr)) {
    closesocket(s);
    std::string text = StringPrintf("Remote peer %s refused", dotted.c_str());
    Tell(pWndProp, text.c_str(), text.c_str());
    return;
  }
  int i = 0;
  while (i < REMOTE_PEERS && S.sock[i] != -1) i++;
  // With all slots in use the connection is closed at once, without a message to the peer or the
  // status line.
  if (i == REMOTE_PEERS) {
    closesocket(s);
    return;
  }
  log_msg_to_logarea(pWndProp, "Accepted client on slot %d\n", i);
  S.sock[i] = s;
  TrackFd(s);
  if (!SetNoDelay(s)) log_msg_to_logarea(pWndProp, "Remote_Accept: setsockopt TCP_NODELAY");
  SetNonBlocking(s);
  // The reverse lookup runs only for a peer that passed the check.
  char name[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<struct sockaddr*>(&peer), plen, name, sizeof name, nullptr, 0,
                  NI_NAMEREQD) != 0)
    snprintf(name, sizeof name, "???");
  unsigned port = ntohs(peer.sin_port);
  ShowStatus(
      This,
      StringPrintf("Remote Connection from host %s (%s), port %u", name, dotted.c_str(), port).c_str());
  // LinkOpen looks at this flag, so it has to be set before Remote_Init or the new peer would get
  // none of the state.
  S.connected[i] = 1;
  ResetLink(This->Remote.Link[i]);
  S.readInput[i] = AddInput(This, s, XtPointer(XtInputReadMask), ReadCSCW, pWndProp);
  // The slot owns this copy until Remote_CloseServerSocket frees it. Host and port are set before
  // the list entry is made from them, and before Remote_Init, whose failed write would close the
  // slot and look for that entry.
  S.c_host[i] = MapStrdup(name);
  S.c_port[i] = uint16_t(port);
  Remote_AddToList(pWndProp, i);
  // The state goes out through Remote_Send, so peers that were connected before receive it again,
  // and an upstream server gets all of it but the URL.
  Remote_Init(pWndProp);
}

// Serves peer slots and the upstream link alike; Remote_Receive tells them apart by the
// descriptor.
void ReadCSCW(XtPointer client_data, int* fd, XtInputId*) {
  if (!client_data || !fd) return;
  Remote_Receive(static_cast<WNDPROP*>(client_data), *fd);
}

namespace {

// Opens the upstream socket and connects it to the server at host and C.port; false, with
// the socket closed and the failure shown, when that cannot be done.
bool ConnectUpstream(WNDPROP* pWndProp, const char* host) {
  PluginInstance* This = InstanceOf(pWndProp);
  RemoteClient& C = This->Remote.Client;
  C.sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (C.sock < 0) {
    log_msg_to_logarea(pWndProp, "Remote_OpenClientSocket: socket failed\n");
    C.sock = -1;
    return false;
  }
  TrackFd(C.sock);
  struct in_addr addr;
  std::string error;
  if (!Resolve(host, &addr, &error)) {
    log_msg_to_logarea(pWndProp, "Remote_OpenClientSocket: gethostbyname failed: %s\n",
                       error.c_str());
    ShowStatus(This, StringPrintf("Remote Server %s unknown.", host).c_str());
    CloseFd(C.sock);
    return false;
  }
  // The connect is non-blocking and waited for with a deadline, so an unreachable host
  // cannot hold the browser for minutes.
  bool ok = C.port > 0 && C.port <= 65535 && SetNonBlocking(C.sock);
  // The test of the port is part of this condition, so the cast to 16 bits below sees values from
  // 1 to 65535.
  if (ok) {
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr = addr;
    a.sin_port = htons(uint16_t(C.port));
    ok = ConnectWithDeadline(C.sock, a, REMOTE_CONNECT_TIMEOUT_MS) == 0;
  }
  // A port out of range, a socket that cannot be made non-blocking and a failed or late connect
  // all end here with the same status line.
  if (!ok) {
    CloseFd(C.sock);
    ShowStatus(This,
               StringPrintf("Remote Server %s refused connection at port %d.", host, C.port).c_str());
    log_msg_to_logarea(pWndProp, "Remote_OpenClientSocket: connect failed\n");
    return false;
  }
  return true;
}

// The connected upstream link: its local address, no delay, and its input handler.
void StartUpstreamLink(WNDPROP* pWndProp) {
  PluginInstance* This = InstanceOf(pWndProp);
  RemoteClient& C = This->Remote.Client;
  struct sockaddr_in local;
  socklen_t llen = sizeof local;
  // The system picked the local address and port during the connect. They are kept in host byte
  // order as part of the origin that marks this instance's messages.
  if (getsockname(C.sock, reinterpret_cast<struct sockaddr*>(&local), &llen) == 0) {
    C.l_addr = ntohl(local.sin_addr.s_addr);
    C.l_port = ntohs(local.sin_port);
  }
  if (!SetNoDelay(C.sock))
    log_msg_to_logarea(pWndProp, "Remote_OpenClientSocket: setsockopt TCP_NODELAY failed\n");
  // Set before the input handler exists, because Remote_Receive refuses a link that is not open.
  C.connected = 1;
  ResetLink(This->Remote.Link[REMOTE_UPSTREAM]);
  C.readInput = AddInput(This, C.sock, XtPointer(XtInputReadMask), ReadCSCW, pWndProp);
}

// The recent-server list: this server moves to the front.
void RememberServer(const char* host, int port) {
  auto& hosts = qelGlobal.RemoteDestinationHost;
  auto& ports = qelGlobal.RemoteDestinationPort;
  // Starting from the last place makes an unknown server push out the oldest entry. A known one
  // only closes its own gap: with A, B, C in the list and C connected again, the order becomes C,
  // A, B.
  int found = QEL_REMOTE_HOSTS - 1;
  for (int i = 0; i < QEL_REMOTE_HOSTS; i++) {
    if (ports[i] == port && strncmp(hosts[i], host, sizeof hosts[i]) == 0) {
      found = i;
      break;
    }
  }
  // Runs from the back, so each entry is copied before it is overwritten.
  for (int i = found; i > 0; i--) {
    memcpy(hosts[i], hosts[i - 1], sizeof hosts[i]);
    ports[i] = ports[i - 1];
  }
  // The host text must not point into the list, whose rows were just shifted;
  // Remote_OpenClientSocket passes its own copy.
  CopyString(hosts[0], sizeof hosts[0], host);
  ports[0] = uint16_t(port);
}

// Logs the recent-server list.
void LogServerList(WNDPROP* pWndProp) {
  const auto& hosts = qelGlobal.RemoteDestinationHost;
  const auto& ports = qelGlobal.RemoteDestinationPort;
  // Collected into one text so that the whole list reaches the log area in a single call.
  std::string list;
  for (int i = 0; i < QEL_REMOTE_HOSTS; i++) {
    char entry[QEL_REMOTE_HOST_LEN];
    CopyString(entry, sizeof entry, hosts[i], sizeof hosts[i]);
    if (i == 0)
      list += StringPrintf("Remote Server List: %s:%d\n", entry, ports[i]);
    else
      list += StringPrintf("%31s%s:%d\n", "", entry, ports[i]);
  }
  log_msg_to_logarea(pWndProp, "%s", list.c_str());
}

}  // namespace

// Connects to the server named in the client record; 0 means connected, also when it was so
// before. Nothing is sent from here: the accepting server starts by pushing its own state.
int Remote_OpenClientSocket(WNDPROP* pWndProp) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This) return -1;
  RemoteClient& C = This->Remote.Client;
  log_msg_to_logarea(pWndProp, "Remote_OpenClientSocket: Begin\n");
  if (C.connected) return 0;  // one upstream connection at a time
  char host[sizeof C.host];
  CopyString(host, sizeof host, C.host, sizeof C.host);
  if (!ConnectUpstream(pWndProp, host)) return -1;
  StartUpstreamLink(pWndProp);
  // Reached only after a successful connect, so mistyped or unreachable servers do not crowd out
  // good ones.
  RememberServer(host, C.port);
  Tell(pWndProp, "Remote Client connected", "Remote Client connected.");
  LogServerList(pWndProp);
  return 0;
}

void Remote_CloseClientSocket(WNDPROP* pWndProp) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This) return;
  RemoteClient& C = This->Remote.Client;
  if (!C.connected) return;
  // Cleared first, so the link already counts as closed for everything called below and a second
  // close returns at once. Host and port stay in the record for the next connect.
  C.connected = 0;
  CloseEndpoint(C.sock, C.l_addr, C.l_port, C.readInput);
  ResetLink(This->Remote.Link[REMOTE_UPSTREAM]);
  SetToggle(This->RemoteDialog.Shell, kConnectedToggle, false);
  Tell(pWndProp, "Disconnected from Remote Server", "Disconnected from Remote Server");
}

// Frees one peer slot for the next connection; the server goes on listening. A slot that is not
// connected is left as it is.
void Remote_CloseServerSocket(WNDPROP* pWndProp, int i) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This) return;
  log_msg_to_logarea(pWndProp, "Remote_CloseServerSocket: Begin\n");
  if (i < 0 || i >= REMOTE_PEERS) return;
  RemoteServer& S = This->Remote.Server;
  if (!S.connected[i]) {
    log_msg_to_logarea(pWndProp, "Remote_CloseServerSocket: already disconnected\n");
    return;
  }
  // Has to come first: the list entry is found by its text, which is made from the host name and
  // port cleared below, and only for a slot still marked connected.
  Remote_DeleteFromList(pWndProp, i);
  S.connected[i] = 0;
  CloseFd(S.sock[i]);
  MapStrFree(S.c_host[i]);
  S.c_host[i] = nullptr;
  S.c_port[i] = 0;
  RemoveInput(S.readInput[i]);
  ResetLink(This->Remote.Link[i]);
  Tell(pWndProp, "Remote Server Socket closed.", "Remote Server Socket closed.");
}

void Remote_ShutdownServer(WNDPROP* pWndProp) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This) return;
  RemoteServer& S = This->Remote.Server;
  if (!S.active) return;
  // With the flag cleared LinkOpen reports all peers as closed, so nothing is forwarded to the
  // remaining ones while they are shut down in turn.
  S.active = 0;
  CloseEndpoint(S.lsock, S.l_addr, S.l_port, S.acceptInput);
  for (int i = 0; i < REMOTE_PEERS; i++) Remote_CloseServerSocket(pWndProp, i);
  SetToggle(This->RemoteDialog.Shell, kActiveToggle, false);
  Remote_DeleteAllFromList(pWndProp);
  Tell(pWndProp, "Remote Server stopped", "Remote Server stopped.");
}

// ---- Peer list ------------------------------------------------------------------------

namespace {
// Adding and deleting both build the row with this function, because the list finds a row by
// comparing its text. A host named alpha on port 40000 gives "alpha (40000)".
std::string PeerItem(const RemoteServer& S, int i) {
  return StringPrintf("%s (%u)", S.c_host[i] ? S.c_host[i] : "", unsigned(S.c_port[i]));
}
}  // namespace

void Remote_AddToList(WNDPROP* pWndProp, int i) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || i < 0 || i >= REMOTE_PEERS || !This->RemoteDialog.List) return;
  XmString item =
      XmStringCreateLocalized(const_cast<char*>(PeerItem(This->Remote.Server, i).c_str()));
  // Position 0 appends at the end. The list keeps its own copy of the item, so ours is freed right
  // after.
  XmListAddItemUnselected(This->RemoteDialog.List, item, 0);
  XmStringFree(item);
}

void Remote_DeleteFromList(WNDPROP* pWndProp, int i) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || i < 0 || i >= REMOTE_PEERS) return;
  const RemoteServer& S = This->Remote.Server;
  if (!S.connected[i] || !S.c_host[i] || !S.c_port[i]) return;
  std::string text = PeerItem(S, i);
  log_msg_to_logarea(pWndProp, "Deleting slot %d (%s) from list\n", i, text.c_str());
  Widget list = This->RemoteDialog.List;
  if (!list) return;
  XmString item = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
  // Motif prints a warning when asked to delete an item that is not there, hence the test.
  if (XmListItemExists(list, item)) XmListDeleteItem(list, item);
  XmStringFree(item);
}

void Remote_DeleteAllFromList(WNDPROP* pWndProp) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (This && This->RemoteDialog.List) XmListDeleteAllItems(This->RemoteDialog.List);
}

// ---- Receiving and sending ------------------------------------------------------------

namespace {

// Most messages taken from one connection per callback, so one busy peer cannot keep the
// event loop to itself; the rest is read on the next callback.
constexpr int kMessagesPerCall = 64;

// A peer that sends part of a message and then nothing would keep its slot for as long as
// it likes: a connection that has held an incomplete message for REMOTE_PARTIAL_TIMEOUT_MS
// since the read that left it incomplete is closed. Further bytes do not extend the time.
void PartialTimeout(XtPointer client_data, XtIntervalId* id) {
  auto* pWndProp = static_cast<WNDPROP*>(client_data);
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || !id) return;
  // The callback gets only the window property, so the link is found by comparing its stored timer
  // id with the one that fired.
  for (int slot = 0; slot < REMOTE_LINKS; slot++) {
    RemoteLink& L = This->Remote.Link[slot];
    if (L.partialTimer != *id) continue;
    // A timer that has fired is gone already; forgetting the id keeps RemoveTimer from being
    // called on it when the link is closed below.
    L.partialTimer = 0;
    if (!LinkOpen(This, slot) || L.fill == 0) return;
    log_msg_to_logarea(pWndProp,
                       "Remote_Receive: connection %d held an incomplete message for %d s, "
                       "closed\n",
                       slot, REMOTE_PARTIAL_TIMEOUT_MS / 1000);
    CloseLink(pWndProp, slot);
    return;
  }
}

void ArmPartialTimer(WNDPROP* pWndProp, RemoteLink& L) {
  PluginInstance* This = pWndProp->This;
  // A running timer is left alone, which is what fixes the deadline at the first incomplete read.
  // Without an application context there is no timer at all.
  if (L.partialTimer || !This->appContext) return;
  L.partialTimer =
      XtAppAddTimeOut(This->appContext, REMOTE_PARTIAL_TIMEOUT_MS, PartialTimeout, pWndProp);
}

// True when a message carries this instance's own origin, meaning it has come back around a loop
// of connections.
bool IsOwnOrigin(WNDPROP* pWndProp, const Remote_Cmd& h) {
  uint32_t addr;
  uint16_t port;
  Remote_Origin(pWndProp, &addr, &port);
  return ntohl(h.addr) == addr && ntohs(h.port) == port;
}

// Routes one complete message: the drop rules, the hop count, forwarding, applying.
// Returns the payload length, or -1 for a dropped message.
int HandleMessage(WNDPROP* pWndProp, int slot, int fd, uint8_t* msg, int len) {
  auto* h = reinterpret_cast<Remote_Cmd*>(msg);
  // A forged hop count cannot make a message travel further than a new one.
  if (h->hopcount > REMOTE_HOPCOUNT) h->hopcount = REMOTE_HOPCOUNT;
  // Such a message is neither applied nor passed on, which is what ends its travel through a ring
  // of instances.
  if (h->hopcount == 0 || IsOwnOrigin(pWndProp, *h)) return -1;
  // Lowered before forwarding: a message arriving with count 1 is applied here and passed on with
  // 0, and the next instance drops it.
  h->hopcount--;
  // Forwarded before it is applied, since applying a URL can close links. The sender's descriptor
  // is left out so the message does not go straight back.
  Remote_Send(pWndProp, msg, len, fd);
  Remote_Apply(pWndProp, slot, msg, len);
  return len - REMOTE_HEADER_SIZE;
}

// Copied out bytewise because the buffer is plain bytes without a promise of alignment. The value
// is the peer's claim, up to 65535, until Remote_Receive has compared it with the limit.
uint16_t PayloadLength(const uint8_t* msg) {
  uint16_t n;
  memcpy(&n, msg + offsetof(Remote_Cmd, length), sizeof n);
  return ntohs(n);
}

}  // namespace

// Reads until the socket is empty, the link closes or the message limit is reached. The result
// comes from the last step: the payload length of a handled message, -1 for a dropped one, the
// bytes of a partial read, 0 when the peer closed, or -1 when nothing could be read.
int Remote_Receive(WNDPROP* pWndProp, int fd) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This) return -1;
  int slot = Remote_SocketIndex(pWndProp, fd);
  if (slot < 0 || !LinkOpen(This, slot)) return -1;
  RemoteLink& L = This->Remote.Link[slot];
  int result = -1;
  for (int handled = 0; handled < kMessagesPerCall;) {
    // Asks for the header first and then for exactly the rest of this message, so the buffer never
    // holds bytes of the next one. For a payload of 20 the target is the header size, then the
    // header size plus 20.
    int need = L.fill < REMOTE_HEADER_SIZE ? REMOTE_HEADER_SIZE
                                           : REMOTE_HEADER_SIZE + PayloadLength(L.recv);
    ssize_t n = recv(fd, L.recv + L.fill, size_t(need - L.fill), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The bytes so far stay in the link and the next callback goes on from there. The timer runs
      // only when a message has been started.
      if (L.fill > 0) ArmPartialTimer(pWndProp, L);
      return result;
    }
    if (n <= 0) {
      // Saved at once, because the calls that follow may change errno.
      int err = errno;
      if (n < 0)
        log_msg_to_logarea(pWndProp,
                           L.fill < REMOTE_HEADER_SIZE
                               ? "Remote_Receive: read header failed: %s\n"
                               : "Remote_Receive: read payload failed: %s\n",
                           strerror(err));
      else if (L.fill == 0)
        log_msg_to_logarea(pWndProp, "Remote_Receive: connection %d closed by peer\n", slot);
      else if (L.fill < REMOTE_HEADER_SIZE)
        log_msg_to_logarea(pWndProp, "Remote_Receive: msg header too short: %d bytes\n", L.fill);
      else
        log_msg_to_logarea(pWndProp,
                           "Remote_Receive: code %d: msg payload too short: %d bytes received, "
                           "expected %d bytes\n",
                           L.recv[1], L.fill - REMOTE_HEADER_SIZE, need - REMOTE_HEADER_SIZE);
      CloseLink(pWndProp, slot);
      return int(n);
    }
    L.fill += int(n);
    result = int(n);
    // Reached once per message, when the last header byte is in and before payload is read. The
    // length test here keeps later reads within the buffer.
    if (L.fill == REMOTE_HEADER_SIZE) {
      if (L.recv[0] != REMOTE_PROTO) {
        log_msg_to_logarea(pWndProp, "Remote_Receive: wrong protocol version\n");
        CloseLink(pWndProp, slot);
        return -1;
      }
      if (PayloadLength(L.recv) > REMOTE_MAX_PAYLOAD) {
        log_msg_to_logarea(pWndProp, "Remote_Receive: code %d: msg payload too long: %d bytes\n",
                           L.recv[1], PayloadLength(L.recv));
        CloseLink(pWndProp, slot);
        return -1;
      }
    }
    // A message without payload is complete with its header and passes at once. Otherwise the next
    // recv would ask for 0 bytes, and its result 0 would look like a close by the peer.
    if (L.fill < REMOTE_HEADER_SIZE || L.fill < REMOTE_HEADER_SIZE + PayloadLength(L.recv))
      continue;
    // A whole message: handle a copy, since handling may close this connection. Bytes a
    // short payload lacks read as zero.
    uint8_t msg[REMOTE_MAX_MSG] = {};
    int len = L.fill;
    memcpy(msg, L.recv, size_t(len));
    // Emptied, and the timer stopped, before the message is handled: handling can close the link,
    // and afterwards its fields may no longer be touched on behalf of this message.
    L.fill = 0;
    RemoveTimer(L.partialTimer);
    handled++;
    result = HandleMessage(pWndProp, slot, fd, msg, len);
    // Applying the message may have closed this connection, so the descriptor must still belong to
    // the same slot before another byte is read from it.
    if (Remote_SocketIndex(pWndProp, fd) != slot || !LinkOpen(This, slot)) return result;
  }
  if (L.fill > 0) ArmPartialTimer(pWndProp, L);
  return result;
}

// Sends one complete message, header included, on every open link except the one given by
// excludefd; -1 excludes none. The result is 0 even if a link failed, since SendOn has then closed
// that link and the others still get the message.
int Remote_Send(WNDPROP* pWndProp, const void* msg, int len, int excludefd) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || !msg || len < REMOTE_HEADER_SIZE) return -1;
  const auto* bytes = static_cast<const uint8_t*>(msg);
  for (int slot = 0; slot < REMOTE_LINKS; slot++) {
    // Asked again for each slot, because a failed send earlier in the loop closes its link.
    if (!LinkOpen(This, slot)) continue;
    // A document URL never goes upstream.
    if (slot == REMOTE_UPSTREAM && bytes[1] == RC_URL) continue;
    int fd = LinkSock(This, slot);
    if (excludefd >= 0 && fd == excludefd) continue;
    SendOn(pWndProp, slot, bytes, len);
  }
  return 0;
}

// ---- Appliers ------------------------------------------------------------------------

namespace {

// The tool of a float payload word: range-checked while still a float (NaN fails), then
// truncated toward zero.
bool ToolOf(float f, int* nr) {
  // Fractions are accepted: 2.9 gives tool 2 and -0.5 gives tool 0, while -1 and QEL_TOOL_SLOTS
  // are refused. Testing first matters, as converting a float outside the integer range is
  // undefined.
  if (!(f > -1.0f && f < float(QEL_TOOL_SLOTS))) return false;
  *nr = int(f);
  return true;
}

bool ToolInRange(int nr) { return nr >= 0 && nr < QEL_TOOL_SLOTS; }

// Quaternion and matrix describe the same rotation, so the matrix is rebuilt whenever the
// quaternion is replaced.
void WriteQuat(WNDPROP* pWndProp, RotationRecord& r, const float* v) {
  std::copy_n(v, 4, r.quat.current);
  build_rotmatrix(r.mat, r.quat.current);
  Redraw(pWndProp);
}

// A received pose stops the spins, including a step already pending: that step would move
// the received pose on and send it back out.
void StopSpins(PluginInstance* This) {
  This->AnimateObject = This->AnimateCamera = This->AnimateFocal = 0;
  for (XtIntervalId* t :
       {&This->AnimateObjectTimer, &This->AnimateCameraTimer, &This->AnimateFocalTimer}) {
    if (*t) XtRemoveTimeOut(*t);
    *t = 0;
  }
}

// Moves a scale to a received value held within the scale's own limits: 150 on a scale from 0 to
// 100 shows as 100.
void SetScaleValue(Widget parent, const char* name, int value) {
  if (!parent) return;
  Widget w = XtNameToWidget(parent, name);
  if (!w) return;
  int lo = 0, hi = 0;
  XtVaGetValues(w, XmNminimum, &lo, XmNmaximum, &hi, NULL);
  // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
  // does not allow.
  XtVaSetValues(w, XmNvalue, std::clamp(value, lo, std::max(lo, hi)), NULL);
}

// The dialogs whose widgets show received values; null while a dialog does not exist.
Widget IntensitiesShell(const PluginInstance* This) { return This->IntensitiesDialog.Shell; }
Widget ViewsShell(const PluginInstance* This) { return This->ViewsDialog.Shell; }
Widget PlayerShell(const PluginInstance* This) { return This->PlayerDialog.Shell; }

// A received switch or value written into one integer field of the instance: the widgets
// that show it are set (running no callback), and then, while `onlyWhile` (when given) is
// on, the illumination textures are refreshed where the local command does so and a
// redraw is requested.
struct IntApplier {
  // The key of the table; FindIntApplier returns the first row with it, so a code should stand in
  // one row.
  uint8_t code;
  const char* log;  // log format, with one %d for the value unless it has none
  // A function instead of a member pointer, because some of the values lie inside the nested
  // connection record.
  int& (*field)(PluginInstance*);
  const char* lightsToggle;  // below the Lights pulldown
  Widget (*dialog)(const PluginInstance*);
  const char* dialogWidget;
  bool scale;                 // dialogWidget is a scale, else a toggle
  // For an intensity this names the switch of the same light. While the switch is off the value is
  // stored and shown but nothing is drawn.
  int PluginInstance::*onlyWhile;
  bool illumination;
  bool streamParameters;  // the streaming servers get the new settings while a session runs
};

// A lambda without captures converts to the function pointer the table needs, so the whole table
// stays constant data.
#define FIELD(expr) [](PluginInstance* p) -> int& { return p->expr; }
// Remote_Apply searches this table before its own switch, so a code with a row here does not reach
// that switch. A further single-integer command needs just a row here and a sender.
constexpr IntApplier kIntAppliers[] = {
    {RC_TOGGLE_LIGHTING, "Remote_Receive: ToggleLighting(%d)\n", FIELD(Lighting), "Lighting",
     nullptr, nullptr, false, nullptr, false, false},
    {RC_TOGGLE_HEAD_LIGHT, "Remote_Receive: ToggleHeadLight(%d)\n", FIELD(HeadLight),
     "headLight", IntensitiesShell, "intensities_rowcol0.headlight", false, nullptr, true, false},
    {RC_HEAD_LIGHT_INTENSITY, "Remote_Receive: HeadLightIntensity(%d)\n",
     FIELD(HeadLightIntensity), nullptr, IntensitiesShell, "intensities_rowcol0.HeadlightScale",
     true, &PluginInstance::HeadLight, true, false},
    {RC_TOGGLE_SCENE_LIGHT, "Remote_Receive: ToggleSceneLight(%d)\n", FIELD(SceneLight),
     "sceneLight", IntensitiesShell, "intensities_rowcol0.scenelight", false, nullptr, false,
     false},
    {RC_SCENE_LIGHT_INTENSITY, "Remote_Receive: SceneLightIntensity(%d)\n",
     FIELD(SceneLightIntensity), nullptr, IntensitiesShell, "intensities_rowcol0.ScenelightScale",
     true, &PluginInstance::SceneLight, false, false},
    {RC_TOGGLE_AMBIENT_LIGHT, "Remote_Receive: ToggleAmbientLight(%d)\n", FIELD(AmbientLight),
     "ambientLight", IntensitiesShell, "intensities_rowcol0.ambientlight", false, nullptr, true,
     false},
    {RC_AMBIENT_LIGHT_INTENSITY, "Remote_Receive: AmbientLightIntensity(%d)\n",
     FIELD(AmbientLightIntensity), nullptr, IntensitiesShell,
     "intensities_rowcol0.AmbientlightScale", true, &PluginInstance::AmbientLight, true, false},
    {RC_LOOP_CAMERAS, "Remote_Receive: LoopCameras(%d)\n", FIELD(LoopCameras), nullptr,
     ViewsShell, "views_col.views_rowcol.LoopCameras", false, nullptr, false, false},
    {RC_INTERPOLATE_CAMERAS, "Remote_Receive: InterpolateCameras(%d)\n",
     FIELD(InterpolateCameras), nullptr, ViewsShell, "views_col.views_rowcol.InterpolateCameras",
     false, nullptr, false, false},
    {RC_TOGGLE_BACKGROUND, "Remote_Receive: ToggleBackground(%d)\n", FIELD(Background), nullptr,
     IntensitiesShell, "intensities_rowcol0.background", false, nullptr, false, false},
    {RC_BACKGROUND_INTENSITY, "Remote_Receive: BackgroundIntensity(%d)\n",
     FIELD(BackgroundIntensity), nullptr, IntensitiesShell, "intensities_rowcol0.BackgroundScale",
     true, &PluginInstance::Background, false, false},
    {RC_TOGGLE_COMPLEXITY, "Remote_Receive: ToggleComplexity\n", FIELD(con.reduce_complexity),
     nullptr, PlayerShell, "*reduce_complexity", false, nullptr, false, true},
    {RC_TOGGLE_FORCE_SPEED, "Remote_Receive: ToggleForceSpeed\n", FIELD(con.force_speed), nullptr,
     PlayerShell, "*force_speed", false, nullptr, false, false},
    {RC_TOGGLE_SPECULAR_LIGHT, "Remote_Receive: ToggleSpecularLight(%d)\n", FIELD(SpecularLight),
     "specularLight", IntensitiesShell, "intensities_rowcol0.specularlight", false, nullptr, true,
     false},
    {RC_SPECULAR_LIGHT_INTENSITY, "Remote_Receive: SpecularLightIntensity(%d)\n",
     FIELD(SpecularLightIntensity), nullptr, IntensitiesShell,
     "intensities_rowcol0.SpecularlightScale", true, &PluginInstance::SpecularLight, true, false},
};
#undef FIELD

const IntApplier* FindIntApplier(uint8_t code) {
  for (const IntApplier& a : kIntAppliers)
    if (a.code == code) return &a;
  return nullptr;
}

void ApplyInt(WNDPROP* pWndProp, const IntApplier& a, int32_t value) {
  PluginInstance* This = pWndProp->This;
  // Some formats take no number; the surplus argument is then ignored.
  log_msg_to_logarea(pWndProp, a.log, value);
  a.field(This) = value;
  if (a.lightsToggle) SetToggle(This->Popup.Lights, a.lightsToggle, value != 0);
  if (a.dialog) {
    if (a.scale)
      SetScaleValue(a.dialog(This), a.dialogWidget, value);
    else
      SetToggle(a.dialog(This), a.dialogWidget, value != 0);
  }
  // Comes after the field is stored, so the streaming side finds the new setting in the instance.
  if (a.streamParameters && This->con.status != STREAM_STOPPED) QN_Setparameter(This);
  // A headlight intensity received with the headlight off ends here, after field and scale were
  // set, so switching the light on later uses the new value.
  if (a.onlyWhile && !(This->*a.onlyWhile)) return;
  if (a.illumination) UpdateIlluminationTextures(This);
  Redraw(pWndProp);
}

// The transport commands of a peer: the local Play, Stop and Pause commands called without
// call data, so they send nothing back. Play starts from this instance's own Player slider
// when the dialog exists; each leaves the Sequence toggles showing the new state.
void ApplyTransport(PluginInstance* This, uint8_t code) {
  switch (code) {
    case RC_PLAY_STREAM:
      return PlayCB(nullptr, This, nullptr);
    case RC_STOP_STREAM:
      return StopCB(nullptr, This, nullptr);
    case RC_PAUSE_STREAM:
      return PauseCB(nullptr, This, nullptr);
    default:
      return;
  }
}

// The one way a value is refused: a log line and no change. Returning its result lets a caller
// refuse and leave in one statement.
void RefuseRange(WNDPROP* pWndProp, uint8_t code, const char* what) {
  log_msg_to_logarea(pWndProp, "Remote_Receive: code %d: %s out of range, ignored\n", code, what);
}

// Reads payload words as they arrive; words beyond the payload read as zero.
class Payload {
 public:
  // Does not copy: the bytes must outlive this object. A negative length counts as no payload.
  Payload(const uint8_t* p, int n) : p_(p), n_(std::max(n, 0)) {}
  uint32_t word(int k) const {
    uint32_t w = 0;
    // The whole word must lie inside the payload. With 10 bytes, words 0 and 1 are read, while
    // word 2 would need 12 and reads as zero.
    if (4 * k + 4 <= n_) memcpy(&w, p_ + 4 * k, sizeof w);
    return w;
  }
  int32_t i(int k) const { return int32_t(ntohl(word(k))); }
  float f(int k) const { return ntohf(word(k)); }
  // The text of the payload: it ends at its NUL or with the payload.
  std::string text() const {
    // One byte larger than the largest payload, so a text that fills the payload without a NUL can
    // still be terminated.
    char buf[REMOTE_MAX_PAYLOAD + 1];
    CopyString(buf, sizeof buf, reinterpret_cast<const char*>(p_), size_t(n_));
    return buf;
  }

 private:
  const uint8_t* p_;
  int n_;
};

void ApplyPose(WNDPROP* pWndProp, uint8_t code, const Payload& in) {
  PluginInstance* This = pWndProp->This;
  float v[5];
  // All five words are read whatever the code; those a short payload lacks are 0. A scale message
  // without its second word therefore applies to tool 0.
  for (int k = 0; k < 5; k++) v[k] = in.f(k);
  int nr = 0;
  switch (code) {
    case RC_SET_QUAT_OBJECT:
      // The tool is tested before the spins are stopped, so a refused message leaves a running
      // animation alone.
      if (!ToolOf(v[4], &nr)) return RefuseRange(pWndProp, code, "tool");
      log_msg_to_logarea(pWndProp, "Remote_Receive: SetQuatObject(%f, %f, %f, %f, %d)\n", v[0],
                         v[1], v[2], v[3], nr);
      StopSpins(This);
      // The setters change this instance and send nothing. Calling a sender here would return the
      // pose to the peer it came from.
      SetQuatObject(pWndProp, v, 4, nr);
      return;
    case RC_SET_QUAT_CAMERA:
    case RC_SET_QUAT_FOCAL:
      log_msg_to_logarea(pWndProp,
                         code == RC_SET_QUAT_CAMERA
                             ? "Remote_Receive: SetQuatCamera(%f, %f, %f, %f)\n"
                             : "Remote_Receive: SetQuatFocal(%f, %f, %f, %f)\n",
                         v[0], v[1], v[2], v[3]);
      StopSpins(This);
      if (code == RC_SET_QUAT_CAMERA)
        SetQuatCamera(pWndProp, v, 4);
      else
        SetQuatFocal(pWndProp, v, 4);
      return;
    case RC_SET_TRANSLATION:
      if (!ToolOf(v[3], &nr)) return RefuseRange(pWndProp, code, "tool");
      log_msg_to_logarea(pWndProp, "Remote_Receive: SetTranslation(%f, %f, %f, %d)\n", v[0], v[1],
                         v[2], nr);
      StopSpins(This);
      SetTranslation(pWndProp, v, 3, nr);
      return;
    case RC_SET_SCALE:
      if (!ToolOf(v[1], &nr)) return RefuseRange(pWndProp, code, "tool");
      log_msg_to_logarea(pWndProp, "Remote_Receive: SetScale(%f, %d)\n", v[0], nr);
      StopSpins(This);
      SetScale(pWndProp, v, 1, nr);
      return;
    default:
      return;
  }
}

void ApplyLabel(WNDPROP* pWndProp, const Payload& in) {
  // The label found by the parser points into this string, which has to live until the label has
  // been added.
  std::string text = in.text();
  int slot = 0;
  int32_t features[5];
  float color[3];
  const char* label = nullptr;
  // A text that does not parse is ignored without a log line.
  if (!ParseLabelText(text.c_str(), &slot, features, color, &label)) return;
  if (slot < 0 || slot >= QELX_LABELS) return RefuseRange(pWndProp, RC_ANNOTATE_WITH_TEXT, "label slot");
  if (AddAugmentedInfo(pWndProp, 1, slot, label, features, color)) Redraw(pWndProp);
}

// Code 32: the frame counter of every stream that has one, where the frame exists.
void ApplyFrameNumber(WNDPROP* pWndProp, int32_t frame) {
  PluginInstance* This = pWndProp->This;
  log_msg_to_logarea(pWndProp, "Remote_Receive: FrameNumber\n");
  Connection& con = This->con;
  // Held within the array, whatever the scene count says.
  int streams = std::clamp(This->SceneCount, 0, CON_STREAMS);
  // With frame 50 received, a stream of 40 frames keeps its position and one of 100 jumps to 50; a
  // stream whose counter is 0 is not touched.
  for (int s = 0; s < streams; s++)
    if (con.frame[s] != 0 && frame >= 0 && frame < con.maxframes[s]) con.frame[s] = frame;
  Redraw(pWndProp);
}

}  // namespace

// The setters take the number of values as a check: a wrong count, a null pointer or a tool out of
// range makes the call do nothing.
void SetQuatObject(WNDPROP* pWndProp, const float* v, int count, int nr) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || !v || count != 4 || !ToolInRange(nr)) return;
  WriteQuat(pWndProp, This->Rotation.Object[nr], v);
}

void SetQuatCamera(WNDPROP* pWndProp, const float* v, int count) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || !v || count != 4) return;
  WriteQuat(pWndProp, This->Rotation.Camera[0], v);
}

void SetQuatFocal(WNDPROP* pWndProp, const float* v, int count) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || !v || count != 4) return;
  WriteQuat(pWndProp, This->Rotation.Focal[0], v);
}

// Sets the position of one tool outright; it is not added to the present one.
void SetTranslation(WNDPROP* pWndProp, const float* v, int count, int nr) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || !v || count != 3 || !ToolInRange(nr)) return;
  TranslationRecord& t = This->Translation.Object[nr];
  t.x = v[0];
  t.y = v[1];
  t.z = v[2];
  Redraw(pWndProp);
}

void SetScale(WNDPROP* pWndProp, const float* v, int count, int nr) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || !v || count != 1 || !ToolInRange(nr)) return;
  This->Scale.Object[nr].value = v[0];
  Redraw(pWndProp);
}

void ResetView(WNDPROP* pWndProp) {
  if (PluginInstance* This = InstanceOf(pWndProp)) ViewHome(This);
}

// Carries out one message on this instance. The slot matters for the URL alone; every other
// command is applied the same way from a peer or from the upstream server.
void Remote_Apply(WNDPROP* pWndProp, int slot, const uint8_t* msg, int len) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This || !msg || len < REMOTE_HEADER_SIZE) return;
  const Payload in(msg + REMOTE_HEADER_SIZE, len - REMOTE_HEADER_SIZE);
  const uint8_t code = msg[1];
  if (const IntApplier* a = FindIntApplier(code)) return ApplyInt(pWndProp, *a, in.i(0));
  switch (code) {
    case RC_SET_QUAT_OBJECT:
    case RC_SET_QUAT_CAMERA:
    case RC_SET_QUAT_FOCAL:
    case RC_SET_TRANSLATION:
    case RC_SET_SCALE:
      return ApplyPose(pWndProp, code, in);
    case RC_VIEW_HOME:
      log_msg_to_logarea(pWndProp, "Remote_Receive: ViewHome()\n");
      return ResetView(pWndProp);
    case RC_VIEW_NEXT_CAM:
      log_msg_to_logarea(pWndProp, "Remote_Receive: ViewNextCam()\n");
      return ViewNextCamera(This);
    case RC_VIEW_NEXT_SUB_CAM:
      log_msg_to_logarea(pWndProp, "Remote_Receive: ViewNextSubCam()\n");
      return ViewNextSubCamera(This);
    case RC_VIEW_PREV_CAM:
      log_msg_to_logarea(pWndProp, "Remote_Receive: ViewPrevCam()\n");
      return ViewPreviousCamera(This);
    case RC_VIEW_CAM: {
      // A number beyond this scene's cameras is clamped by the selection, as a local one.
      int32_t camera = in.i(0);
      if (camera < 0) return RefuseRange(pWndProp, code, "camera");
      log_msg_to_logarea(pWndProp, "Remote_Receive: ViewCameraNr(%d)\n", camera);
      return ViewCameraNr(This, camera);
    }
    case RC_URL: {
      std::string url = in.text();
      log_msg_to_logarea(pWndProp, "Remote_Receive: Url is %s\n", url.c_str());
      // Only the upstream server's document decides; from a peer slot it was only forwarded.
      if (slot != REMOTE_UPSTREAM || !This->Remote.Client.connected) return;
      // An instance without a URL compares as an empty text. Closing here happens in the middle of
      // Remote_Receive, which tests the link again before it reads on.
      if (qelGlobal.checkRemoteURL && url != (This->URL ? This->URL : ""))
        Remote_CloseClientSocket(pWndProp);
      return;
    }
    case RC_PLAY_STREAM:
      // The start time of the peer is only logged; it is not passed on to the Play command.
      log_msg_to_logarea(pWndProp, "Remote_Receive: PlayStream(%f)\n", in.f(0));
      return ApplyTransport(This, code);
    case RC_STOP_STREAM:
      log_msg_to_logarea(pWndProp, "Remote_Receive: StopStream\n");
      return ApplyTransport(This, code);
    case RC_PAUSE_STREAM:
      log_msg_to_logarea(pWndProp, "Remote_Receive: PauseStream\n");
      return ApplyTransport(This, code);
    case RC_FRAMERATE: {
      int32_t stream = in.i(0);
      // The number becomes an array index below, so it is tested against the array size and not
      // against the streams in use.
      if (stream < 0 || stream >= CON_STREAMS) return RefuseRange(pWndProp, code, "stream");
      // The rate divides the play time: only a rate above 0 is taken.
      const int32_t rate = in.i(1);
      if (rate <= 0) return RefuseRange(pWndProp, code, "frame rate");
      log_msg_to_logarea(pWndProp, "Remote_Receive: Framerate\n");
      This->con.frames_p_sec[stream] = float(rate);
      return Redraw(pWndProp);
    }
    case RC_ANNOTATE_WITH_TEXT:
      return ApplyLabel(pWndProp, in);
    case RC_FRAME_NUMBER:
      return ApplyFrameNumber(pWndProp, in.i(0));
    default:
      // Code 0 and codes above 32 are forwarded and otherwise ignored.
      return;
  }
}

// ---- Senders --------------------------------------------------------------------------

namespace {

// Every sender but the frame number asks this first, so without a connection nothing is logged,
// built or counted.
bool Connected(WNDPROP* pWndProp) {
  PluginInstance* This = InstanceOf(pWndProp);
  return This && (This->Remote.Client.connected || Remote_ServerConnected(pWndProp));
}

// A command without payload: "<name>()".
void SendCommand(WNDPROP* pWndProp, const char* name, uint8_t code) {
  if (!Connected(pWndProp)) return;
  log_msg_to_logarea(pWndProp, "%s()\n", name);
  Remote_Msg(pWndProp, code);
}

// A command with one integer: "<name>(<value>)".
void SendInt(WNDPROP* pWndProp, const char* name, uint8_t code, int value) {
  if (!Connected(pWndProp)) return;
  log_msg_to_logarea(pWndProp, "%s(%d)\n", name, value);
  Remote_Int1Msg(pWndProp, code, value);
}

}  // namespace

void SetQuatObjectRemote(WNDPROP* pWndProp, int nr) {
  if (!Connected(pWndProp) || !ToolInRange(nr)) return;
  const float* q = pWndProp->This->Rotation.Object[nr].quat.current;
  log_msg_to_logarea(pWndProp, "SetObjectRemote(%f, %f, %f, %f, %d)\n", q[0], q[1], q[2], q[3],
                     nr);
  // The tool number travels as a float and is turned back by ToolOf; numbers this small are exact
  // in a float.
  Remote_Float5Msg(pWndProp, RC_SET_QUAT_OBJECT, q[0], q[1], q[2], q[3], float(nr));
}

// The camera and focal rotations always go out as record 0, whatever the tool.
void SetQuatCameraRemote(WNDPROP* pWndProp, int) {
  if (!Connected(pWndProp)) return;
  const float* q = pWndProp->This->Rotation.Camera[0].quat.current;
  log_msg_to_logarea(pWndProp, "SetFocalCamera(%f, %f, %f, %f)\n", q[0], q[1], q[2], q[3]);
  Remote_Float4Msg(pWndProp, RC_SET_QUAT_CAMERA, q[0], q[1], q[2], q[3]);
}

void SetQuatFocalRemote(WNDPROP* pWndProp, int) {
  if (!Connected(pWndProp)) return;
  const float* q = pWndProp->This->Rotation.Focal[0].quat.current;
  log_msg_to_logarea(pWndProp, "SetFocalRemote(%f, %f, %f, %f)\n", q[0], q[1], q[2], q[3]);
  Remote_Float4Msg(pWndProp, RC_SET_QUAT_FOCAL, q[0], q[1], q[2], q[3]);
}

void SetTranslationRemote(WNDPROP* pWndProp, int nr) {
  if (!Connected(pWndProp) || !ToolInRange(nr)) return;
  const TranslationRecord& t = pWndProp->This->Translation.Object[nr];
  log_msg_to_logarea(pWndProp, "SetTranslationRemote(%f, %f, %f, %d)\n", t.x, t.y, t.z, nr);
  // The tool is the fourth word, where ApplyPose looks for it with this code; for a scale it is
  // the second.
  Remote_Float4Msg(pWndProp, RC_SET_TRANSLATION, t.x, t.y, t.z, float(nr));
}

void SetScaleRemote(WNDPROP* pWndProp, int nr) {
  if (!Connected(pWndProp) || !ToolInRange(nr)) return;
  float value = pWndProp->This->Scale.Object[nr].value;
  log_msg_to_logarea(pWndProp, "SetScaleRemote(%f,%d)\n", value, nr);
  Remote_Float2Msg(pWndProp, RC_SET_SCALE, value, float(nr));
}

// The senders from here on pair a name for the log with a message code. They send what they are
// given and do not change this instance, so the caller makes the local change itself.
void ViewHomeRemote(WNDPROP* pWndProp) { SendCommand(pWndProp, "ViewHomeRemote", RC_VIEW_HOME); }
void ViewNextCamRemote(WNDPROP* pWndProp) {
  SendCommand(pWndProp, "ViewNextCamRemote", RC_VIEW_NEXT_CAM);
}
void ViewNextSubCamRemote(WNDPROP* pWndProp) {
  SendCommand(pWndProp, "ViewNextSubCamRemote", RC_VIEW_NEXT_SUB_CAM);
}
void ViewPrevCamRemote(WNDPROP* pWndProp) {
  SendCommand(pWndProp, "ViewPrevCamRemote", RC_VIEW_PREV_CAM);
}
void ViewCamRemote(WNDPROP* pWndProp, int camera) {
  SendInt(pWndProp, "ViewCamRemote", RC_VIEW_CAM, camera);
}
// The receiver writes this number into its field as it is and shows any value other than 0 as a
// set toggle.
void ToggleLightingRemote(WNDPROP* pWndProp, int set) {
  SendInt(pWndProp, "ToggleLightingRemote", RC_TOGGLE_LIGHTING, set);
}
void ToggleHeadLightRemote(WNDPROP* pWndProp, int set) {
  SendInt(pWndProp, "ToggleHeadLightRemote", RC_TOGGLE_HEAD_LIGHT, set);
}
void HeadLightIntensityRemote(WNDPROP* pWndProp, int value) {
  SendInt(pWndProp, "HeadLightIntensityRemote", RC_HEAD_LIGHT_INTENSITY, value);
}
void ToggleSceneLightRemote(WNDPROP* pWndProp, int set) {
  SendInt(pWndProp, "ToggleSceneLightRemote", RC_TOGGLE_SCENE_LIGHT, set);
}
void SceneLightIntensityRemote(WNDPROP* pWndProp, int value) {
  SendInt(pWndProp, "SceneLightIntensityRemote", RC_SCENE_LIGHT_INTENSITY, value);
}
void ToggleAmbientLightRemote(WNDPROP* pWndProp, int set) {
  SendInt(pWndProp, "ToggleAmbientLightRemote", RC_TOGGLE_AMBIENT_LIGHT, set);
}
void AmbientLightIntensityRemote(WNDPROP* pWndProp, int value) {
  SendInt(pWndProp, "AmbientLightIntensityRemote", RC_AMBIENT_LIGHT_INTENSITY, value);
}
void LoopCamerasRemote(WNDPROP* pWndProp, int set) {
  SendInt(pWndProp, "LoopCamerasRemote", RC_LOOP_CAMERAS, set);
}
void InterpolateCamerasRemote(WNDPROP* pWndProp, int set) {
  SendInt(pWndProp, "InterpolateCamerasRemote", RC_INTERPOLATE_CAMERAS, set);
}
void ToggleBackgroundRemote(WNDPROP* pWndProp, int set) {
  SendInt(pWndProp, "ToggleBackgroundRemote", RC_TOGGLE_BACKGROUND, set);
}
void BackgroundIntensityRemote(WNDPROP* pWndProp, int value) {
  SendInt(pWndProp, "BackgroundIntensityRemote", RC_BACKGROUND_INTENSITY, value);
}
// The start time is read from the connection record, so the caller has to store it there before
// this call.
void PlayStreamRemote(WNDPROP* pWndProp) {
  if (!Connected(pWndProp)) return;
  float from = pWndProp->This->con.npt_from;
  log_msg_to_logarea(pWndProp, "PlayStreamRemote(%f)\n", from);
  Remote_Float1Msg(pWndProp, RC_PLAY_STREAM, from);
}
void StopStreamRemote(WNDPROP* pWndProp) {
  SendCommand(pWndProp, "StopStreamRemote", RC_STOP_STREAM);
}
void PauseStreamRemote(WNDPROP* pWndProp) {
  SendCommand(pWndProp, "PauseStreamRemote", RC_PAUSE_STREAM);
}
void ToggleComplexityRemote(WNDPROP* pWndProp, int set) {
  SendInt(pWndProp, "ToggleComplexityRemote", RC_TOGGLE_COMPLEXITY, set);
}
// Word 0 is the stream and word 1 the rate; the receiving side refuses a rate of 0 or less.
void FramerateRemote(WNDPROP* pWndProp, int stream, int fps) {
  if (!Connected(pWndProp)) return;
  log_msg_to_logarea(pWndProp, "FramerateRemote(%d, %d)\n", stream, fps);
  Remote_Int2Msg(pWndProp, RC_FRAMERATE, stream, fps);
}
void ToggleForceSpeedRemote(WNDPROP* pWndProp, int set) {
  SendInt(pWndProp, "ToggleForceSpeedRemote", RC_TOGGLE_FORCE_SPEED, set);
}
void ToggleSpecularLightRemote(WNDPROP* pWndProp, int set) {
  SendInt(pWndProp, "ToggleSpecularLightRemote", RC_TOGGLE_SPECULAR_LIGHT, set);
}
void SpecularLightIntensityRemote(WNDPROP* pWndProp, int value) {
  SendInt(pWndProp, "SpecularLightIntensityRemote", RC_SPECULAR_LIGHT_INTENSITY, value);
}

// Writes the slot, five features and three colour values, each followed by a blank, and then the
// text itself. ParseLabelText reads the same order, so both must change together. A null text
// gives an empty label.
std::string FormatLabelText(int slot, const char* text, const int32_t features[5],
                            const float color[3]) {
  // Ample even for extreme values: six integers of up to 11 characters, three floats of up to 49
  // and nine blanks come to 222.
  char numbers[512];
  snprintf(numbers, sizeof numbers, "%d %d %d %d %d %d %.8f %.8f %.8f ", slot, features[0],
           features[1], features[2], features[3], features[4], double(color[0]),
           double(color[1]), double(color[2]));
  return std::string(numbers) + (text ? text : "");
}

// Reads what FormatLabelText wrote: "3 1 0 0 2 0 1.0 0.5 0.0 Hello" gives slot 3, features 1 0 0 2
// 0, three colour values and the label "Hello". The results are written at the very end, so a
// refused text leaves the caller's variables alone. The label points into the given text and is
// valid as long as that is.
bool ParseLabelText(const char* text, int* slot, int32_t features[5], float color[3],
                    const char** label) {
  if (!text) return false;
  const char* p = text;
  int32_t ints[6];
  for (int32_t& v : ints) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would make a good
    // number look bad.
    errno = 0;
    long n = strtol(p, &end, 10);
    // No digits, a number too large for long and one too large for 32 bits are all refused; the
    // last needs its own test where long has 64 bits.
    if (end == p || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return false;
    v = int32_t(n);
    p = end;
  }
  float rgb[3];
  for (float& c : rgb) {
    char* end = nullptr;
    c = strtof(p, &end);
    if (end == p) return false;
    p = end;
  }
  // Just one blank is skipped, the one the writer added, so blanks that belong to the label are
  // kept.
  if (*p == ' ') p++;  // the blank before the label text
  *slot = ints[0];
  std::copy_n(ints + 1, 5, features);
  std::copy_n(rgb, 3, color);
  *label = p;
  return true;
}

void AnnotateWithTextRemote(WNDPROP* pWndProp, int slot, const char* text,
                            const int32_t features[5], const float color[3]) {
  if (!Connected(pWndProp) || !features || !color) return;
  // A text that does not fit one payload is refused by the builder with a log line.
  Remote_StringMsg(pWndProp, RC_ANNOTATE_WITH_TEXT,
                   FormatLabelText(slot, text, features, color).c_str());
}

void FrameNumberRemote(WNDPROP* pWndProp, int frame) {
  // Asks for a connected peer, not just any link: an instance that is merely a client of another
  // sends no frame numbers.
  if (!Remote_ServerConnected(pWndProp)) return;
  log_msg_to_logarea(pWndProp, "FrameNumberRemote(%d)\n", frame);
  Remote_Int1Msg(pWndProp, RC_FRAME_NUMBER, frame);
}

// ---- State push -----------------------------------------------------------------------

void Remote_Init(WNDPROP* pWndProp) {
  PluginInstance* This = InstanceOf(pWndProp);
  if (!This) return;
  // The URL goes first, so a client that insists on the same document can disconnect before it has
  // taken over any of the state below.
  Remote_StringMsg(pWndProp, RC_URL, This->URL ? This->URL : "");
  LoopCamerasRemote(pWndProp, This->LoopCameras);
  InterpolateCamerasRemote(pWndProp, This->InterpolateCameras);
  ViewCamRemote(pWndProp, This->Camera);
  ToggleLightingRemote(pWndProp, This->Lighting);
  // Each light's switch goes before its intensity, because the receiver redraws for an intensity
  // only while it has the switch on.
  ToggleHeadLightRemote(pWndProp, This->HeadLight);
  HeadLightIntensityRemote(pWndProp, This->HeadLightIntensity);
  ToggleSceneLightRemote(pWndProp, This->SceneLight);
  SceneLightIntensityRemote(pWndProp, This->SceneLightIntensity);
  ToggleAmbientLightRemote(pWndProp, This->AmbientLight);
  AmbientLightIntensityRemote(pWndProp, This->AmbientLightIntensity);
  ToggleSpecularLightRemote(pWndProp, This->SpecularLight);
  SpecularLightIntensityRemote(pWndProp, This->SpecularLightIntensity);
  ToggleBackgroundRemote(pWndProp, This->Background);
  BackgroundIntensityRemote(pWndProp, This->BackgroundIntensity);
  // Every tool's pose, and at least the scene's, so that a new peer always learns the view.
  int tools = std::clamp(This->MaxTool, 1, QEL_TOOL_SLOTS);
  for (int i = 0; i < tools; i++) {
    SetQuatObjectRemote(pWndProp, i);
    SetTranslationRemote(pWndProp, i);
    SetScaleRemote(pWndProp, i);
    SetQuatCameraRemote(pWndProp, i);
    SetQuatFocalRemote(pWndProp, i);
  }
  ToggleComplexityRemote(pWndProp, This->con.reduce_complexity);
  ToggleForceSpeedRemote(pWndProp, This->con.force_speed);
}
