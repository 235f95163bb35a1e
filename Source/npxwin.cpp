// The X/Motif side of an instance: output targets, the drawing widget, visual and context.
#include "npqel.h"

// Minimal bodies until the window layer is built.
void InitializeXWindows() {}
void ShutdownXWindows() {}
NPError PlatformSetWindow(PluginInstance* This, NPWindow* window) {
  This->fWindow = window;
  return NPERR_NO_ERROR;
}
