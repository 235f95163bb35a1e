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
};
typedef Connection_type Connection;

struct PluginInstance;
// Frame cache, session teardown and the stream reader: completed by the streaming client.
void free_cache(PluginInstance* This);
int QN_Teardown(PluginInstance* This);
void QEPKillThread(PluginInstance* This);

#endif
