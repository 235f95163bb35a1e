// The streaming script parser over any text. Every address is pointed at the loopback
// address first, so that no name is looked up while fuzzing, and MAXBYTES values are kept
// below a million, so that the buffers of an iteration stay small (the cap of large ones
// has its unit test); the paths, the limits and every other statement are the input's own. Whatever the text, the parser stays inside
// the record, maps at most nine streams' buffers, and leaves every text field terminated.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "connection.h"
#include "npdraw.h"
#include "fuzzutil.h"
#include "tools.h"

namespace {

// Replaces the host of every ADR= and AUDIOADR= line by 127.0.0.1 and cuts MAXBYTES values.
std::string WithLoopbackHosts(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size), out;
  size_t at = 0;
  while (at < in.size()) {
    size_t lf = in.find('\n', at);
    std::string line = in.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    at = lf == std::string::npos ? in.size() : lf + 1;
    if (line.compare(0, 9, "MAXBYTES=") == 0) line = line.substr(0, 15);
    for (const char* key : {"ADR=rtsp://", "AUDIOADR=rtsp://"}) {
      size_t k = strlen(key);
      if (line.compare(0, k, key) == 0) {
        size_t slash = line.find('/', k);
        line = std::string(key) + "127.0.0.1" + (slash == std::string::npos ? "" : line.substr(slash));
        break;
      }
    }
    out += line;
    if (lf != std::string::npos) out += '\n';
  }
  return out;
}

void ReleaseBuffers(PluginInstance* This) {
  for (int s = 0; s < QEL_SCENES; s++) {
    for (SceneBuffer* b : {&This->list1[s], &This->list2[s]})
      if (b->start) MapFree(b->start, size_t(b->allocated), 0);
    This->list1[s] = This->list2[s] = This->list[s] = This->listr[s] = SceneBuffer{};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PluginInstance* This = FuzzRecord();
  memset(This, 0, sizeof *This);
  This->SocketBufferSize = size > 0 ? data[0] * 1024 : 0;
  std::string text = WithLoopbackHosts(data, size);
  char error[512];
  memset(error, 'Z', sizeof error);
  int r = GetConParameter(This, text.data(), int(text.size()), error);
  Require(memchr(error, '\0', sizeof error) != nullptr);
  Connection& con = This->con;
  Require(This->SceneCount >= 0 && This->SceneCount <= 9);
  Require(con.gui.count >= 0 && con.gui.count <= 10);
  for (int s = 0; s < CON_STREAMS; s++) {
    Require(strnlen(con.filename[s], sizeof con.filename[s]) < sizeof con.filename[s]);
    for (int c = 0; c < 2; c++)
      Require(strnlen(con.servername[s][c], sizeof con.servername[s][c]) <
              sizeof con.servername[s][c]);
  }
  for (int i = 0; i < con.gui.count; i++)
    Require(strnlen(con.gui.prop[i].name, sizeof con.gui.prop[i].name) < sizeof con.gui.prop[i].name);
  if (r == 1) {
    for (int s = 0; s < This->SceneCount; s++) {
      Require(This->list1[s].start && This->list2[s].start);
      Require(This->list1[s].allocated >= 0x100000 && This->list1[s].allocated <= STREAMBUFSIZE);
      This->list1[s].start[This->list1[s].allocated - 1] = 1;
      Require(This->list[s].start == This->list1[s].start);
    }
  }
  ReleaseBuffers(This);
  return 0;
}
