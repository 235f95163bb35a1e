// The stream reader process and the frame cache.
#include "connection.h"
#include "npdraw.h"

// Minimal bodies until the streaming client is built.
void free_cache(PluginInstance*) {}
void QEPKillThread(PluginInstance*) {}
