// The command line of nphost, after the X toolkit has taken its own options (-display,
// -geometry, -xrm, -name, ...). kOptions in options.cpp is the one list of nphost's options:
// the parser and the usage text both walk it.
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
  bool snapshotVisible = false;  // --snapshot-area visible: only what the window shows
  long settle = 500;      // --settle
  long exitAfter = 0;     // --exit-after, 0 for none
  bool help = false;      // --help, -h
  bool version = false;   // --version
  std::string document;  // the document to open, "" for an empty window
};

// Parses argv; returns "" or the usage error, one line.
std::string ParseOptions(int argc, char** argv, HostOptions* out);
// The option summary printed by --help.
std::string UsageText();

}  // namespace nphost

#endif
