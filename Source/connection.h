// The streaming session of an instance: script values, control state, data streams and
// their buffers, steering parameters. Lives inside the instance record in shared memory,
// so the stream reader process and the browser process see each other's writes.
#ifndef QEL_CONNECTION_H
#define QEL_CONNECTION_H

#include <netinet/in.h>
#include <stdint.h>
#include <sys/time.h>
#include <X11/Intrinsic.h>

enum {
  STREAM_STOPPED = 0,
  STREAM_PAUSED = 1,
  STREAM_PLAYING = 2,
  STREAM_CACHE_PLAYING = 5
};

constexpr int CON_STREAMS = 10;  // streams 0..8 of the script, 9 the audio slot

// One frame-cache slot; its fields are the first four of SceneBuffer.
struct list_struct {
  int size;
  int allocated;
  char* start;
  char* current;
};

union SteeringValue {
  int i;
  float f;
  double d;
};

struct SteeringParameter {
  char name[80];
  int logscale;
  int log_enabled;
  int type;  // 1 integer, 2 float, 3 double
  SteeringValue from, to, val;
};

struct Connection_type;
typedef int (*qn_connect_fn)(Connection_type* con, int fd, int scene);
typedef int (*qn_close_fn)(Connection_type* con, int fd, int scene);
typedef int (*qn_read_fn)(Connection_type* con, char* buffer, int nbytes, int fd, int scene);
typedef int (*qn_write_fn)(Connection_type* con, const char* buffer, int nbytes, int fd,
                           int scene);

struct Connection_type {
  int type;  // 1 TCP, 3 ATM, 0 none yet
  int fd[2][CON_STREAMS];
  int mtu[CON_STREAMS];
  int sockbufsize[CON_STREAMS];
  int32_t maxbytes[CON_STREAMS];
  int reduce_complexity;
  int autorepeat;
  int sendmax;
  int track_end;
  char rtsp_buf[CON_STREAMS][256];
  int rtsp_len[CON_STREAMS];
  char servername[CON_STREAMS][2][256];
  char filename[CON_STREAMS][256];
  int status;
  char stransport[CON_STREAMS][50];
  char transport[CON_STREAMS][50];
  char serverport[CON_STREAMS][50];
  char sessionid[CON_STREAMS][12];
  char next_sessionid[CON_STREAMS][12];
  int requestnr[CON_STREAMS];
  int next_requestnr[CON_STREAMS];
  int force_speed;
  int is_sync_master[CON_STREAMS];
  float frames_p_sec[CON_STREAMS];
  float throughput[CON_STREAMS];
  Widget frames_p_sec_widget[CON_STREAMS];
  struct {
    int in[2];
    int out[2];
  } tfd;
  int kpid;
  int firstframe[CON_STREAMS];
  int32_t frame[CON_STREAMS];
  int32_t framenr[CON_STREAMS];
  float time[CON_STREAMS];
  struct timeval starttime[CON_STREAMS];
  int32_t maxframes[CON_STREAMS];
  float fastest;
  int fastest_scene;
  float npt_from;
  float npt_to;
  float playtime;
  float endtime;
  int is_active[CON_STREAMS];
  int rendered[CON_STREAMS];
  int polling[CON_STREAMS];
  Widget playbutton, pausebutton, stopbutton;
  int writetiff;
  char tiff_name[512];
  char tiff_end[512];
  int tiffcounter;
  int64_t aktual_cache_size;
  int cache_size;
  int enable_cache;
  Widget ec;
  XtIntervalId cachetimerid[CON_STREAMS];
  struct {
    int* is_cached;
    list_struct* listptr;
    int slots;  // entries of both arrays, fixed when they are made
  } c[CON_STREAMS];
  XtInputId datainputid;
  int sliderdrag;
  int isaudio;
  int audiofile_issaved;
  char audiofilename[250];
  int samplingrate, channels;
  short *soundstart, *soundptr, *soundend;
  XtInputId audioinputid;
  int audioexists;
  int audiofd;
  qn_connect_fn qn_connect;
  qn_close_fn qn_close;
  qn_read_fn qn_read;
  qn_write_fn qn_write;
  short port[CON_STREAMS][2];
  struct sockaddr_in addr[CON_STREAMS][2];
  struct {
    int count;
    int npaused;
    SteeringParameter prop[10];
  } gui;
  struct {
    int nr;
    int op;
    float threshold;
  } meta;
  // Monotonic time in ms by which the answer now being read on a control connection must
  // have ended; 0 while no answer is awaited (command.cpp).
  int64_t answer_deadline[CON_STREAMS];
  // Stream reader (eventqep.cpp). exchanges[s] counts every exchange or growth of stream
  // s's blocks (written by the reader under the lock, read through std::atomic_ref); the
  // browser process releases the engine's references into the blocks it saw before a walk
  // when the count moved past exchanges_seen[s] (ReleaseExchangedStreams).
  int32_t exchanges[CON_STREAMS];
  int32_t exchanges_seen[CON_STREAMS];
  char* seen_start[CON_STREAMS][2];
  int seen_allocated[CON_STREAMS][2];
  // Offset in listr[s] where the next frame begins: the bytes before it were exchanged
  // already and are dropped before the next read.
  int32_t frame_start[CON_STREAMS];
};
typedef Connection_type Connection;

struct PluginInstance;
// Frame cache, session teardown and the stream reader: completed by the streaming client.
void free_cache(PluginInstance* This);
int QN_Teardown(PluginInstance* This);
void QEPKillThread(PluginInstance* This);
// Starts the stream reader unless one runs. Returns null when a reader runs afterwards,
// else the text of the failure ("error creating pipe", "error creating fork"), which the
// caller reports through disp_error.
const char* QEPInitThread(PluginInstance* This);

// ---- Reader process, framing, buffer exchange and frame cache (eventqep.cpp) ----
// A computed frame number or slider position as an int32: truncated, saturating at the
// ends of the range, 0 for NaN.
inline int32_t QepToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}
// Pipe messages from the reader are QEP_MESSAGE_SIZE bytes: a keyword and six digits at
// QEP_MESSAGE_NUMBER. The number is the stream index, except for "INCREASED", where it is
// the new size of the stream's blocks in KiB.
constexpr int QEP_MESSAGE_SIZE = 15;
constexpr int QEP_MESSAGE_NUMBER = 9;
constexpr int QEP_STOP_BYTE = 1;
constexpr int QEP_STOP_WAIT_MS = 1000;  // for the reader to end before it is killed
// The largest block a stream buffer grows to; a frame that cannot fit ends its stream, and
// the reader's "BADFRAME" message before its "SCENEEND" ends the session with a message.
constexpr int64_t QEP_BLOCK_CAP = 0x0FFFF000;

// The reader process's loop: returns when the reader is to end.
void datainput(PluginInstance* This);
// The receive step of stream `scene`: one read from its data connection, then every frame
// completed by it is exchanged and reported. Returns 1 while the stream goes on, 0 when it
// ended (SCENEEND sent, polling cleared), -1 when the stop byte arrived meanwhile.
int ReadStreamData(PluginInstance* This, int scene);
// 0 no complete frame, 1 a frame was exchanged, 2 exchanged and the cache became full,
// -1 the frame being received cannot fit the largest buffer (the stream is to end).
int CheckFrameEnd(PluginInstance* This, int scene);
// Exchanges the frame that begins at con.frame_start[scene] and ends at `current` in the
// receive buffer holding `size` bytes; 1 when the cache became full, else 0.
int ChangeBuffer(PluginInstance* This, char* current, int size, int scene);
int cache_frame(PluginInstance* This, int scene);
int is_in_cache(PluginInstance* This);
// Xt input callback of the reader's pipe in the browser process; client data the instance.
void datainputHandler(XtPointer client_data, int* fdAdr, XtInputId* idAdr);
void PlayCacheCB(XtPointer client_data, XtIntervalId* idAdr);
// Builds the TIFF file name of frame i into a new arena string in *filename (releasing the
// one still there) and shows "Frame Nr. %d: %s" on the status line.
void MakeFilename(PluginInstance* This, Connection* con, char** filename, int i);
// Browser process, before every walk: drops the engine's references into the blocks of
// every stream whose exchange count changed since the last call. Takes the lock itself
// (a process may take it again while holding it).
void ReleaseExchangedStreams(PluginInstance* This);

// ---- Player dialog updates from the reader's messages (npxwinqep.cpp) ----
// Each acts only while the Player dialog exists and finds its widgets by name below its
// shell ("slider", the texts "Frame" and "Frames"); a missing widget is skipped.
// After a frame of stream `scene`: the slider to its play time, the Frame field to its frame.
void PlayerShowFrame(PluginInstance* This, int scene);
// After a new frame count: the slider's range and position, the Frames field.
void PlayerShowRange(PluginInstance* This);
// The slider to `seconds`, unless the user holds it.
void PlayerMoveSlider(PluginInstance* This, float seconds);

// ---- Script parser and stream timing (connection.cpp) ----

// Parses len bytes of script text into This->con and This->SceneCount and maps the stream
// buffers. Returns 1 on success, 0 on failure with the message in error (512 bytes).
int GetConParameter(PluginInstance* This, char* buffer, int len, char* error);
// Releases the two blocks of stream s, wherever they are held now (list1/list2 after
// parsing, list/listr once the reader exchanges them), and empties all four records.
void ReleaseStreamBlocks(PluginInstance* This, int s);
// Fastest stream and play time from the streams' rates and frame counts.
void CalculateScenes(PluginInstance* This);

// Number reading shared by the script and the server's answers: a decimal prefix after
// leading white space. *p is moved past the characters read.
enum QnNumber { QN_NUM_NONE = 0, QN_NUM_OK = 1, QN_NUM_RANGE = 2 };
QnNumber qn_read_int(const char** p, int32_t* value);
QnNumber qn_read_real(const char** p, double* value);

// ---- Stream transport (connection.cpp) ----
constexpr int QN_CONNECT_TIMEOUT_MS = 3000;  // deadline of one connect attempt
constexpr int QN_CONNECT_ATTEMPTS = 4;
int ignore_sigpipe();
int qn_connect_tcp(Connection* con, int fd, int scene);
int qn_close_tcp(Connection* con, int fd, int scene);
int qn_read_tcp(Connection* con, char* buffer, int nbytes, int fd, int scene);
int qn_write_tcp(Connection* con, const char* buffer, int nbytes, int fd, int scene);
int qn_connect_atm(Connection* con, int fd, int scene);
int qn_close_atm(Connection* con, int fd, int scene);
int qn_read_atm(Connection* con, char* buffer, int nbytes, int fd, int scene);
int qn_write_atm(Connection* con, const char* buffer, int nbytes, int fd, int scene);
// One diagnostic line, without prefix, on the terminal device; dropped when there is none.
void qn_tty(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- RTSP control dialect (command.cpp) ----
enum RtspEvent {
  RTSP_EV_NONE = 0,
  RTSP_EV_OK = 14,
  RTSP_EV_EMPTY = 16,
  RTSP_EV_TIMEOUT = 17,
  RTSP_EV_TRANSPORT = 18,
  RTSP_EV_CSEQ = 19,
  RTSP_EV_SESSION = 20,
  RTSP_EV_FRAMES = 21,
  RTSP_EV_FORCE_SPEED = 22,
  RTSP_EV_GUI = 23,
  RTSP_EV_THROUGHPUT = 24
};
constexpr int RTSP_LINE_WAIT_MS = 3000;     // one answer line
constexpr int RTSP_ANSWER_WAIT_MS = 30000;  // a whole answer, from its first line wait
constexpr int RTSP_LINE_SIZE = 8192;        // callers' line buffer
constexpr int RTSP_MESSAGE_SIZE = 512;      // messages and request lines
constexpr int RTSP_GUI_BAD_NAME = -2;       // GuiHandler: the name does not fit its field

int get_event(Connection* con, char* bufr, int bufrsize, int timeout, int scene);
int rtsppoll(Connection* con, int timeout, int scene);
int read_on_error(Connection* con, int scene);
char* GetSessionID();

int QN_Setup(PluginInstance* This);
int QN_Play(PluginInstance* This);
int QN_Pause(PluginInstance* This);
int QN_Setparameter(PluginInstance* This);
int QN_Getparameter(PluginInstance* This);
int QN_SetupAudio(PluginInstance* This);
int QN_PlayAudio(PluginInstance* This);

// Line writers: 1 when the whole line was written, 0 when it does not fit or the write
// failed.
int SendSetup(Connection* con, int scene);
int SendPlay(Connection* con, int scene);
int SendPause(Connection* con, int scene);
int SendTeardown(Connection* con, int scene);
int SendGetparameter(Connection* con, int scene);
int SendSetparameter(Connection* con, int scene);
int SendCseq(Connection* con, int scene);
int SendSession(Connection* con, int scene);
int SendTransport(Connection* con, int scene);
int SendSync(Connection* con, int scene);
int SendRange(Connection* con, int scene);
int SendParameter(Connection* con, int scene);
int SendEmptyline(Connection* con, int scene);

int TransportHandler(Connection* con, const char* buf, int scene);
int CseqHandler(Connection* con, const char* buf, int scene);
int SessionHandler(Connection* con, const char* buf, int scene);
int ThroughputHandler(PluginInstance* This, Connection* con, const char* buf, int scene);
int GuiHandler(PluginInstance* This, Connection* con, const char* buf, int scene);

// ---- Session control and errors (error.cpp) ----
void PlayStream(PluginInstance* This);
void PauseStream(PluginInstance* This);
void StopStream(PluginInstance* This);
int AllInactive(PluginInstance* This);
void disp_error(PluginInstance* This, const char* buffer);
// Sets the streaming popup's Sequence toggles that exist from con.status, without their
// callbacks.
void SetSequenceToggles(PluginInstance* This);
int OpenAudioDevice(PluginInstance* This);
int AudioTest(PluginInstance* This);
int AudioOpen(PluginInstance* This);
void AudioInputCB(XtPointer client_data, int* source, XtInputId* id);
void AudioUpdate(PluginInstance* This);

#endif
