// The status-line reports: transfer and render statistics, the OpenGL implementation.
#include "npqel.h"

// Minimal bodies until the status lines are built.
void ShowTransferStat(PluginInstance*) {}
void ShowRenderStat(PluginInstance*) {}
void ShowOpenGlInfo(PluginInstance*) {}
