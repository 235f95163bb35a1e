// Starts the plug-in through its exported entry point, as a browser does, for benchmarks
// that create instances; once per process.
#ifndef QEL_BENCHPLUGIN_H
#define QEL_BENCHPLUGIN_H

#include <string.h>

#include "npupp.h"

inline void StartPluginForBench() {
  static bool started = false;
  if (started) return;
  started = true;
  static NPNetscapeFuncs browser;
  memset(&browser, 0, sizeof browser);
  browser.size = sizeof browser;
  browser.version = 19;
  browser.status = [](NPP, const char*) {};
  static NPPluginFuncs funcs;
  memset(&funcs, 0, sizeof funcs);
  funcs.size = sizeof funcs;
  NP_Initialize(&browser, &funcs);
}

#endif
