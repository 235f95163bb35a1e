// The popup menu of streaming documents.
#include "npdraw.h"
#include "npxwin.h"

// Minimal body until the streaming popup menu is built.
Widget CreatePopupMenuQEP(PluginInstance*, Widget) { return nullptr; }
