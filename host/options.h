// The command line of nphost.
#ifndef NPHOST_OPTIONS_H
#define NPHOST_OPTIONS_H

#include <string>
#include <utility>
#include <vector>

namespace nphost {

struct HostOptions {
  std::string plugin;  // --plugin: "" for the default search
  std::string type;    // --type: the type of a full-page document whose extension names none
  int width = 800;     // --geometry: size of the document area
  int height = 600;
  std::vector<std::pair<std::string, std::string>> params;  // --param NAME=VALUE
  long chunk = 0;         // --chunk: most bytes per NPP_Write, 0 for the default
  long interval = 0;      // --interval: milliseconds between two writes of a stream
  bool noLength = false;  // --no-length
  std::string statusLog;  // --status-log
  std::string pagesDir;   // --pages-dir
  std::string snapshot;   // --snapshot
  long settle = 500;      // --settle
  long exitAfter = 0;     // --exit-after, 0 for none
  bool help = false;
  std::string document;  // the document to open, "" for an empty window
};

// Parses argv; returns "" or the usage error.
std::string ParseOptions(int argc, char** argv, HostOptions* out);
// The option summary printed by --help and after usage errors.
const char* UsageText();

}  // namespace nphost

#endif
