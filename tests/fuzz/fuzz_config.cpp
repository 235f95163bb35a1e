// The configuration parser over any text, from a trusted or an untrusted file (first byte),
// parsed on top of the defaults: qelGlobal must stay within its limits, and the file the
// writer makes of the result must read back to the same numbers.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzzutil.h"
#include "npqelconf.h"

namespace {

template <size_t N>
void RequireText(const char (&s)[N]) {
  Require(memchr(s, 0, N) != nullptr);
}

// The fields that survive a write and a reading unchanged whatever was read.
struct Numbers {
  int maxTool, textureQuality, dualHead, socketBufferSize, fastrakHemisphere[3];
  unsigned short ownPort, destinationPorts[QEL_REMOTE_HOSTS];
  bool operator==(const Numbers&) const = default;
};

Numbers Take(const QelGlobalRecord& g) {
  Numbers n{g.maxTool, g.textureQuality, g.dualHead, g.socketBufferSize, {}, g.RemoteOwnPort, {}};
  memcpy(n.fastrakHemisphere, g.fastrakHemisphere, sizeof n.fastrakHemisphere);
  memcpy(n.destinationPorts, g.RemoteDestinationPort, sizeof n.destinationPorts);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QelGlobalRecord& g = qelGlobal;
  SetQelConfigDefaults();
  const std::string commands[2] = {g.setmonStereo, g.setmonDefault};
  bool trusted = data[0] & 1;
  ParseQelConfig(reinterpret_cast<const char*>(data + 1), size - 1, trusted);

  Require(g.maxTool >= 0 && g.maxTool <= QEL_MAX_TOOLS);
  Require(g.pipeCount >= 0 && g.pipeCount <= QEL_MAX_PIPES);
  RequireText(g.multiPipe);
  for (int i = 0; i < QEL_MAX_PIPE_NAMES; i++) {
    const char* p = g.pipeNames[i];
    if (!p) continue;
    // dualHead makes pipeCount 2 and leaves the names, so names may stand past the count.
    Require(p >= g.multiPipe && p < g.multiPipe + sizeof g.multiPipe);
    Require(*p != '\0' && *p != ' ' && *p != '\t');
  }
  for (const auto& h : g.RemoteDestinationHost) RequireText(h);
  Require(g.remoteAllowedHostCount >= 1 && g.remoteAllowedHostCount <= QEL_REMOTE_HOSTS);
  for (const auto& h : g.remoteAllowedHosts) RequireText(h);
  RequireText(g.monitorProfile);
  RequireText(g.backgroundColor);
  RequireText(g.setmonStereo);
  RequireText(g.setmonDefault);
  RequireText(g.logiDevice);
  RequireText(g.fastrakDevice);
  if (!trusted) {
    Require(commands[0] == g.setmonStereo && commands[1] == g.setmonDefault);
    Require(g.remoteAllowedHostCount == 1 && !strcmp(g.remoteAllowedHosts[0], "localhost"));
  }
  for (int w = 0; w < QEL_MAX_WALLS; w++) {
    if (!g.wall[w].set) continue;
    for (float x : g.frustum[w].matrix) Require(isfinite(x));
    Require(g.frustum[w].half_width > 0 && g.frustum[w].half_height > 0);
  }

  Numbers before = Take(g);
  std::string text = QelConfigText("fuzz");
  SetQelConfigDefaults();
  ParseQelConfig(text.data(), text.size(), trusted);
  Require(Take(g) == before);
  return 0;
}
