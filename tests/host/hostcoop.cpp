// nphost with the plug-in's cooperation server on a free port.
// clang-format off
#include "remotetest.h"  // GoogleTest before the X headers
// clang-format on

#include "hostcoop.h"

#include <unistd.h>

#include "hosttest.h"
#include "testutil.h"

// A port found free can be taken before the server binds it, so up to ten ports are tried.
pid_t StartNphostListening(const std::function<std::vector<std::string>(int port)>& args,
                           const std::string& statusLog, int* port) {
  const std::string inUse = "Could not start Remote Server. Address already in use.";
  const std::string log = TestDir() + "/" + statusLog;
  for (int attempt = 0; attempt < 10; attempt++) {
    *port = FreePort();
    const std::string listening = "Remote Server activated at port " + std::to_string(*port) + ".";
    // Otherwise the line of an earlier attempt could be taken for this one's.
    unlink(log.c_str());
    pid_t pid = StartNphost(args(*port));
    bool taken = false;
    bool ok = WaitForFile(log, [&](const std::string& text) {
      taken = text.find(inUse) != std::string::npos;
      return taken || text.find(listening) != std::string::npos;
    });
    if (ok && !taken) return pid;
    // Ends and reaps the failed process. Without the in-use line another port would not help, so
    // there is no retry.
    FinishNphost(pid, 1);
    if (!taken) return -1;
  }
  return -1;
}
