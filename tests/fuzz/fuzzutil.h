// Small helpers of the fuzz targets and their seed programs.
#ifndef QEL_FUZZUTIL_H
#define QEL_FUZZUTIL_H

#include <stdio.h>

#include <string>
#include <vector>

#include "npdraw.h"
#include "tools.h"

// Ends the run as a crash when a property of the result does not hold.
inline void Require(bool ok) {
  if (!ok) __builtin_trap();
}

// One instance record in the shared arena, made on first use and reused for every input.
inline PluginInstance* FuzzRecord() {
  static PluginInstance* p = [] {
    MapArenaInit();
    return static_cast<PluginInstance*>(MapAlloc(sizeof(PluginInstance), -1));
  }();
  return p;
}

// The main of a seed program: writes each seed as dir/<prefix>_<n>, dir being argv[1].
// Returns the program's exit status.
inline int WriteSeeds(int argc, char** argv, const char* prefix,
                      const std::vector<std::string>& seeds) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
    return 2;
  }
  int n = 0;
  for (const std::string& s : seeds) {
    std::string path = std::string(argv[1]) + "/" + prefix + "_" + std::to_string(n++);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
      perror(path.c_str());
      return 1;
    }
    bool ok = fwrite(s.data(), 1, s.size(), f) == s.size();
    if (fclose(f) != 0 || !ok) {
      perror(path.c_str());
      return 1;
    }
  }
  return 0;
}

#endif
