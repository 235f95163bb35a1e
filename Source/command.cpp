// The RTSP control dialogue of the streaming client.
#include "connection.h"
#include "npdraw.h"

// Minimal body until the control dialogue is built.
int QN_Teardown(PluginInstance*) { return 1; }
