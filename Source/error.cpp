// Session control of the streaming client (play, pause, stop), its single error exit, and
// the placeholders of the audio slot.
// A failed request has already ended the session through disp_error, so each step checks
// con.status before it sends the next request.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include <Xm/ToggleB.h>

#include "connection.h"
#include "npdraw.h"

namespace {

int StreamCount(const PluginInstance* This) { return std::clamp(This->SceneCount, 0, CON_STREAMS - 1); }

int32_t FrameAt(float seconds, float rate) {
  double f = double(seconds) * double(rate);
  if (!(f > -2147483648.0)) return f != f ? 0 : INT32_MIN;
  if (f >= 2147483648.0) return INT32_MAX;
  return int32_t(f);
}

// Every stream's frame number and play time at the start position.
void SetStartPosition(PluginInstance* This) {
  Connection& con = This->con;
  for (int s = 0; s < StreamCount(This); s++) {
    con.frame[s] = FrameAt(con.npt_from, con.frames_p_sec[s]);
    con.time[s] = con.npt_from;
  }
}

void SetToggle(Widget w, bool on) {
  if (w) XmToggleButtonSetState(w, on ? True : False, False);
}

}  // namespace

void SetSequenceToggles(PluginInstance* This) {
  if (!This) return;
  Connection& con = This->con;
  SetToggle(con.stopbutton, con.status == STREAM_STOPPED);
  SetToggle(con.playbutton, con.status == STREAM_PLAYING);
  SetToggle(con.pausebutton, con.status == STREAM_PAUSED);
}

int AllInactive(PluginInstance* This) {
  if (!This) return 1;
  for (int s = 0; s < StreamCount(This); s++)
    if (This->con.is_active[s]) return 0;
  return 1;
}

void PlayStream(PluginInstance* This) {
  if (!This) return;
  Connection& con = This->con;
  SetStartPosition(This);
  if (con.status == STREAM_STOPPED && QN_Setup(This) && !AllInactive(This)) {
    con.status = STREAM_PAUSED;
    // Each request that fails has ended the session (disp_error): nothing further is sent.
    if (QN_Setparameter(This) && con.status == STREAM_PAUSED) QN_Getparameter(This);
    if (con.status == STREAM_PAUSED) {
      // A session whose frames nobody reads is not played.
      if (const char* failure = QEPInitThread(This)) disp_error(This, failure);
    }
  }
  if (con.status == STREAM_PAUSED) {
    SetStartPosition(This);
    con.status = QN_Play(This) ? STREAM_PLAYING : STREAM_STOPPED;
  }
  if (con.npt_to == 0.0f) con.npt_to = -1.0f;
}

void PauseStream(PluginInstance* This) {
  if (!This) return;
  Connection& con = This->con;
  if (con.status == STREAM_PLAYING) {
    if (QN_Pause(This)) {
      con.status = STREAM_PAUSED;
      QN_Getparameter(This);
    }
  } else if (con.status == STREAM_CACHE_PLAYING) {
    con.status = STREAM_PAUSED;
  }
}

void StopStream(PluginInstance* This) {
  if (!This) return;
  Connection& con = This->con;
  if (con.status == STREAM_PAUSED || con.status == STREAM_PLAYING) {
    QN_Teardown(This);
    QEPKillThread(This);
  }
  con.status = STREAM_STOPPED;
}

void disp_error(PluginInstance* This, const char* buffer) {
  fprintf(stderr, "Quelmar: %s\n", buffer ? buffer : "");
  if (!This) return;
  Connection& con = This->con;
  // The reader goes first: it may still be copying a frame into the cache.
  if (con.status == STREAM_PAUSED || con.status == STREAM_PLAYING || con.kpid != 0)
    QEPKillThread(This);
  free_cache(This);
  for (XtIntervalId& id : con.cachetimerid) {
    if (id) XtRemoveTimeOut(id);
    id = 0;
  }
  if (con.isaudio) {
    if (con.audioinputid) XtRemoveInput(con.audioinputid);
    con.audioinputid = 0;
    if (con.audiofd > 0) close(con.audiofd);
    con.audiofd = 0;
    // The name is only ever set by the plug-in itself, never from a script or a server.
    if (con.audiofile_issaved && con.audiofilename[0]) unlink(con.audiofilename);
    con.audiofile_issaved = 0;
  }
  con.status = STREAM_STOPPED;
  SetSequenceToggles(This);
}

// The audio slot is parsed and cleaned up, but no audio is set up, played or recorded.
int OpenAudioDevice(PluginInstance*) { return 0; }
int AudioTest(PluginInstance*) { return 0; }
int AudioOpen(PluginInstance*) { return 0; }
void AudioInputCB(XtPointer, int*, XtInputId*) {}
void AudioUpdate(PluginInstance*) {}
