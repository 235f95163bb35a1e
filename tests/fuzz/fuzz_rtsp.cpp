// The control dialogue over any server answers: after two option bytes (bit 0 of the first:
// two streams; the second: the metadata line) the input is everything the server sends on
// the control connection, after which it closes. A whole session
// runs over it (SETUP, SET_PARAMETER, GET_PARAMETER, PLAY, PAUSE, TEARDOWN), so get_event,
// the answer checks and every header handler see the bytes in every order and split. The
// record stays in bounds and every text field terminated.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connection.h"
#include "npdraw.h"
#include "fuzzutil.h"
#include "tools.h"

namespace {

int gControl = -1;  // the plug-in's end of the control connection
int gData = -1;

int FakeConnect(Connection* con, int fd, int scene) {
  con->fd[fd][scene] = fd == 0 ? gControl : gData;
  return 1;
}

int FakeClose(Connection* con, int fd, int scene) {
  con->fd[fd][scene] = 0;
  return 0;
}

void CheckRecord(const Connection& con) {
  Require(con.gui.count >= 0 && con.gui.count <= 10);
  for (int s = 0; s < CON_STREAMS; s++) {
    Require(con.rtsp_len[s] >= 0 && con.rtsp_len[s] < 256);
    Require(strnlen(con.transport[s], 50) < 50);
    Require(strnlen(con.serverport[s], 50) < 50);
    Require(strnlen(con.sessionid[s], 12) < 12);
    Require(strnlen(con.next_sessionid[s], 12) < 12);
  }
  for (int i = 0; i < 10; i++) Require(strnlen(con.gui.prop[i].name, 80) < 80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 60000) return 0;  // the answers must fit the socket buffer at once
  PluginInstance* This = FuzzRecord();
  memset(This, 0, sizeof *This);
  Connection& con = This->con;
  This->SceneCount = (data[0] & 1) ? 2 : 1;
  for (int s = 0; s < CON_STREAMS; s++) {
    strcpy(con.stransport[s], "QNP/QNP/TCP");
    strcpy(con.servername[s][0], "server");
    strcpy(con.servername[s][1], "server");
    strcpy(con.filename[s], "path");
    con.maxframes[s] = 100;
    con.frames_p_sec[s] = 10;
  }
  con.meta.nr = data[1] % 3 - 1;
  con.qn_connect = FakeConnect;
  con.qn_close = FakeClose;
  con.qn_read = qn_read_tcp;
  con.qn_write = qn_write_tcp;

  int control[2], sink[2];
  Require(socketpair(AF_UNIX, SOCK_STREAM, 0, control) == 0);
  Require(socketpair(AF_UNIX, SOCK_STREAM, 0, sink) == 0);
  int big = 1 << 20;
  setsockopt(control[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  setsockopt(control[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  gControl = control[0];
  gData = sink[0];
  size_t done = 2;
  while (done < size) {
    ssize_t n = write(control[1], data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  shutdown(control[1], SHUT_WR);  // the server has said all it says

  if (QN_Setup(This)) {
    CheckRecord(con);
    QN_Setparameter(This);
    QN_Getparameter(This);
    QN_Play(This);
    QN_Pause(This);
    QN_Teardown(This);
  }
  CheckRecord(con);
  close(control[0]);
  close(control[1]);
  close(sink[0]);
  close(sink[1]);
  return 0;
}
