// Cooperation between instances over TCP: the message format, the server with its five peer
// slots and the upstream client connection, receiving, forwarding and sending. The record
// lives inside the instance in shared memory, so everything in it is plain data.
#ifndef QEL_REMOTE_H
#define QEL_REMOTE_H

#include <X11/Intrinsic.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <type_traits>

constexpr int REMOTE_PEERS = 5;     // peer slots 0..4
constexpr int REMOTE_UPSTREAM = 5;  // connection index of the upstream server
constexpr int REMOTE_LINKS = 6;     // peer slots and the upstream connection

constexpr int REMOTE_PROTO = 1;     // protocol version in every header
constexpr int REMOTE_HOPCOUNT = 5;  // hop count of a new message, and its cap on receipt
constexpr int REMOTE_HEADER_SIZE = 16;
constexpr int REMOTE_MAX_MSG = 1024;                                     // header and payload
constexpr int REMOTE_MAX_PAYLOAD = REMOTE_MAX_MSG - REMOTE_HEADER_SIZE;  // 1008
constexpr int REMOTE_SENDQ_SIZE = 32768;  // bytes a connection may have waiting to be written
constexpr int REMOTE_CONNECT_TIMEOUT_MS = 3000;
// A connection that has held an incomplete message this long is closed.
constexpr int REMOTE_PARTIAL_TIMEOUT_MS = 10000;

// Message codes.
enum RemoteCode : uint8_t {
  RC_NOP = 0,
  RC_SET_QUAT_OBJECT = 1,
  RC_SET_QUAT_CAMERA = 2,
  RC_SET_QUAT_FOCAL = 3,
  RC_SET_TRANSLATION = 4,
  RC_SET_SCALE = 5,
  RC_VIEW_HOME = 6,
  RC_VIEW_NEXT_CAM = 7,
  RC_VIEW_NEXT_SUB_CAM = 8,
  RC_VIEW_PREV_CAM = 9,
  RC_VIEW_CAM = 10,
  RC_TOGGLE_LIGHTING = 11,
  RC_TOGGLE_HEAD_LIGHT = 12,
  RC_HEAD_LIGHT_INTENSITY = 13,
  RC_TOGGLE_SCENE_LIGHT = 14,
  RC_SCENE_LIGHT_INTENSITY = 15,
  RC_TOGGLE_AMBIENT_LIGHT = 16,
  RC_AMBIENT_LIGHT_INTENSITY = 17,
  RC_LOOP_CAMERAS = 18,
  RC_INTERPOLATE_CAMERAS = 19,
  RC_URL = 20,
  RC_TOGGLE_BACKGROUND = 21,
  RC_BACKGROUND_INTENSITY = 22,
  RC_PLAY_STREAM = 23,
  RC_STOP_STREAM = 24,
  RC_PAUSE_STREAM = 25,
  RC_TOGGLE_COMPLEXITY = 26,
  RC_FRAMERATE = 27,
  RC_TOGGLE_FORCE_SPEED = 28,
  RC_TOGGLE_SPECULAR_LIGHT = 29,
  RC_SPECULAR_LIGHT_INTENSITY = 30,
  RC_ANNOTATE_WITH_TEXT = 31,
  RC_FRAME_NUMBER = 32
};

// The 16-byte message header; multi-byte fields are big-endian on the wire.
struct Remote_Cmd {
  uint8_t proto;     // REMOTE_PROTO
  uint8_t code;      // RemoteCode
  uint8_t hopcount;  // hops the message may still travel
  uint8_t unused;    // always 0
  uint32_t addr;     // origin address
  uint16_t port;     // origin port
  uint16_t length;   // payload bytes after the header
  uint32_t count;    // Remote_Counter when the header was made
};
static_assert(sizeof(Remote_Cmd) == REMOTE_HEADER_SIZE);
static_assert(offsetof(Remote_Cmd, addr) == 4 && offsetof(Remote_Cmd, port) == 8 &&
              offsetof(Remote_Cmd, length) == 10 && offsetof(Remote_Cmd, count) == 12);

// Payloads of two to five big-endian 32-bit words; received payloads are copied into them
// (memcpy), since a payload need not be aligned.
struct Remote_Int_2 {
  uint32_t x, y;
};
struct Remote_Float_2 {
  uint32_t x, y;
};
struct Remote_Float_3 {
  uint32_t x, y, z;
};
struct Remote_Float_4 {
  uint32_t x, y, z, w;
};
struct Remote_Float_5 {
  uint32_t x, y, z, w, v;
};

// What one connection has of the message it is receiving, and the bytes it has not been
// able to write yet (kept in order; the socket is non-blocking).
struct RemoteLink {
  int fill;                      // bytes of the current message received so far
  uint8_t recv[REMOTE_MAX_MSG];  // header, then payload
  int qhead, qlen;               // queued bytes are queue[qhead .. qhead + qlen)
  uint8_t queue[REMOTE_SENDQ_SIZE];
  XtInputId writeInput;  // registered exactly while bytes are queued
  XtIntervalId partialTimer;  // pending from the first byte of a message until its last
};

struct RemoteServer {
  int active;  // 1 exactly while the server listens
  int connected[REMOTE_PEERS];
  int lsock;                   // listening socket, -1 when closed
  int sock[REMOTE_PEERS];      // -1 when the slot is free
  int port;                    // listening port
  char* c_host[REMOTE_PEERS];  // peer host names (in shared memory), null when free
  uint16_t c_port[REMOTE_PEERS];
  XtInputId acceptInput;
  XtInputId readInput[REMOTE_PEERS];
  uint32_t l_addr;  // bound address (host order; the wildcard address 0)
  uint16_t l_port;  // bound port (host order)
};

struct RemoteClient {
  int connected;
  int sock;  // -1 when closed
  int port;
  XtInputId readInput;
  char host[128];
  uint32_t l_addr;  // local address of the upstream connection (host order), 0 when closed
  uint16_t l_port;  // its local port (host order), 0 when closed
};

struct RemoteState {
  RemoteServer Server;
  RemoteClient Client;
  RemoteLink Link[REMOTE_LINKS];  // by connection index: peer slots 0..4, upstream 5
};
static_assert(std::is_standard_layout_v<RemoteState> && std::is_trivially_copyable_v<RemoteState>);

struct WNDPROP;

// ---- Message format -------------------------------------------------------------------

// Process-wide message counter; each header takes its value and increments it.
extern uint32_t Remote_Counter;

// A single as its 32-bit pattern in network order, and back; no float ever holds the
// swapped bits, so every pattern (NaNs included) survives.
uint32_t htonf(float f);
float ntohf(uint32_t netword);

// Fills msg: version, code, hop count 5, this instance's origin pair, length, counter.
void Remote_Header(WNDPROP* pWndProp, Remote_Cmd* msg, uint8_t code, uint16_t len);
// The pair this instance writes into its headers (host order).
void Remote_Origin(WNDPROP* pWndProp, uint32_t* addr, uint16_t* port);

// Builders: make one message and send it on every open connection. A text that would make
// the payload longer than REMOTE_MAX_PAYLOAD is not sent (one log line).
void Remote_Msg(WNDPROP* pWndProp, uint8_t code);
void Remote_StringMsg(WNDPROP* pWndProp, uint8_t code, const char* string);
void Remote_Int1Msg(WNDPROP* pWndProp, uint8_t code, int32_t i);
void Remote_Int2Msg(WNDPROP* pWndProp, uint8_t code, int32_t x, int32_t y);
void Remote_Float1Msg(WNDPROP* pWndProp, uint8_t code, float x);
void Remote_Float2Msg(WNDPROP* pWndProp, uint8_t code, float x, float y);
void Remote_Float3Msg(WNDPROP* pWndProp, uint8_t code, float x, float y, float z);
void Remote_Float4Msg(WNDPROP* pWndProp, uint8_t code, float x, float y, float z, float w);
void Remote_Float5Msg(WNDPROP* pWndProp, uint8_t code, float x, float y, float z, float w, float v);

// Internet checksum (RFC 1071) over len bytes of host-order 16-bit words.
uint16_t inChksum(const uint16_t* msg, int len);
// Writes the len bytes as "%02x " and a newline to standard error.
void Remote_DumpMsg(const void* msg, int len);
int closesocket(int s);

// ---- Connections ----------------------------------------------------------------------

// 0 when listening (or already listening), -1 on failure.
int Remote_OpenServerSocket(WNDPROP* pWndProp);
void Remote_ShutdownServer(WNDPROP* pWndProp);
// 0 when connected (or already connected), -1 on failure; waits at most
// REMOTE_CONNECT_TIMEOUT_MS for the connect.
int Remote_OpenClientSocket(WNDPROP* pWndProp);
void Remote_CloseClientSocket(WNDPROP* pWndProp);
void Remote_CloseServerSocket(WNDPROP* pWndProp, int i);
// Xt input callbacks: the listening socket, and a readable connection.
void Remote_Accept(XtPointer client_data, int* fd, XtInputId* id);
void ReadCSCW(XtPointer client_data, int* fd, XtInputId* id);
// Connection index of fd: 5 upstream, 0..4 a peer slot, -1 none.
int Remote_SocketIndex(WNDPROP* pWndProp, int fd);
// 1 while any peer slot is connected.
int Remote_ServerConnected(WNDPROP* pWndProp);
// True when addr (network order) is one that an entry of qelGlobal.remoteAllowedHosts
// resolves to.
bool Remote_PeerAllowed(uint32_t addr);

// Sets the toggle found by the name path below parent (a menu or dialog shell) through its
// "set" resource, which runs no callback; a missing parent, name or widget is skipped. The
// receiver and the menus' light commands keep their entries in step with it.
void SetToggle(Widget parent, const char* name, bool on);

// Peer list of the Remote Configuration dialog; each does nothing without the list widget.
void Remote_AddToList(WNDPROP* pWndProp, int i);
void Remote_DeleteFromList(WNDPROP* pWndProp, int i);
void Remote_DeleteAllFromList(WNDPROP* pWndProp);

// Every cooperation descriptor of the process is closed in a child made by fork (graphics
// pipes, the stream reader) as soon as it starts; the child's records are not touched.

// ---- Receiving and sending ------------------------------------------------------------

// Reads what fd has (messages may arrive split over several reads), forwards each complete
// message to the other connections and applies it. Returns the last read's count, 0 when
// the peer closed, or -1 (null pWndProp, refused or dropped message, nothing to read).
int Remote_Receive(WNDPROP* pWndProp, int fd);
// Writes msg to every open connection except excludefd's (negative: none); what a socket
// does not take now waits in that connection's queue. Returns 0, or -1 for null arguments.
int Remote_Send(WNDPROP* pWndProp, const void* msg, int len, int excludefd);
// Applies one received message that arrived on connection slot: len bytes of header and
// payload. Payload words the message lacks read as zero; tools, cameras, streams, label
// slots and frame numbers outside their tables make it write nothing. No applier sends;
// the home view marks the home poses, which the next redraw sends.
void Remote_Apply(WNDPROP* pWndProp, int slot, const uint8_t* msg, int len);

// Appliers of received poses: each writes the values into the pose of tool nr (camera and
// focal rotation: record 0), without marking it for sending, and requests a redraw. Each
// does nothing unless count is the number of values it takes (4, 4, 4, 3, 1) and nr names
// a tool (0..38).
void SetQuatObject(WNDPROP* pWndProp, const float* v, int count, int nr);
void SetQuatCamera(WNDPROP* pWndProp, const float* v, int count);
void SetQuatFocal(WNDPROP* pWndProp, const float* v, int count);
void SetTranslation(WNDPROP* pWndProp, const float* v, int count, int nr);
void SetScale(WNDPROP* pWndProp, const float* v, int count, int nr);
// The home view of the instance; it marks the home poses, so the next redraw sends them.
void ResetView(WNDPROP* pWndProp);

// Pushes the instance's shared state to every connection; run when a peer is accepted.
void Remote_Init(WNDPROP* pWndProp);

// ---- Senders --------------------------------------------------------------------------
// Each sends one message to every connection while the instance has any (FrameNumberRemote:
// while a peer is connected), and does nothing otherwise. The pose senders of the redraw
// handler are declared in npdrawcb.h.

void ViewHomeRemote(WNDPROP* pWndProp);
void ViewNextCamRemote(WNDPROP* pWndProp);
void ViewNextSubCamRemote(WNDPROP* pWndProp);
void ViewPrevCamRemote(WNDPROP* pWndProp);
void ViewCamRemote(WNDPROP* pWndProp, int camera);
void ToggleLightingRemote(WNDPROP* pWndProp, int set);
void ToggleHeadLightRemote(WNDPROP* pWndProp, int set);
void HeadLightIntensityRemote(WNDPROP* pWndProp, int value);
void ToggleSceneLightRemote(WNDPROP* pWndProp, int set);
void SceneLightIntensityRemote(WNDPROP* pWndProp, int value);
void ToggleAmbientLightRemote(WNDPROP* pWndProp, int set);
void AmbientLightIntensityRemote(WNDPROP* pWndProp, int value);
void LoopCamerasRemote(WNDPROP* pWndProp, int set);
void InterpolateCamerasRemote(WNDPROP* pWndProp, int set);
void ToggleBackgroundRemote(WNDPROP* pWndProp, int set);
void BackgroundIntensityRemote(WNDPROP* pWndProp, int value);
void PlayStreamRemote(WNDPROP* pWndProp);
void StopStreamRemote(WNDPROP* pWndProp);
void PauseStreamRemote(WNDPROP* pWndProp);
void ToggleComplexityRemote(WNDPROP* pWndProp, int set);
void FramerateRemote(WNDPROP* pWndProp, int stream, int fps);
void ToggleForceSpeedRemote(WNDPROP* pWndProp, int set);
void ToggleSpecularLightRemote(WNDPROP* pWndProp, int set);
void SpecularLightIntensityRemote(WNDPROP* pWndProp, int value);
// A text label for slot: features are lifetime, family, size, style and options, color
// red, green and blue. A label whose message text would not fit a payload is not sent (one
// log line).
void AnnotateWithTextRemote(WNDPROP* pWndProp, int slot, const char* text,
                            const int32_t features[5], const float color[3]);
void FrameNumberRemote(WNDPROP* pWndProp, int frame);

// The text of a label message, and back: slot, the five features, the three colours with
// eight decimals and the label text, separated by single blanks. ParseLabelText is false
// (and writes nothing) when the numbers cannot be read; *label then points into text.
std::string FormatLabelText(int slot, const char* text, const int32_t features[5],
                            const float color[3]);
bool ParseLabelText(const char* text, int* slot, int32_t features[5], float color[3],
                    const char** label);

#endif
