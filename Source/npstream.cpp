// Stream intake: binding browser streams to scene buffers and texture slots.
#include <string.h>

#include "npqel.h"

// Minimal bodies until stream intake is built.
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream*, NPBool, uint16*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  if (type && !strcmp(type, "text/html")) return NPERR_INVALID_URL;
  return NPERR_NO_ERROR;
}
int32 NPP_WriteReady(NPP, NPStream*) { return STREAMBUFSIZE; }
int32 NPP_Write(NPP, NPStream*, int32, int32 len, void*) { return len; }
NPError NPP_DestroyStream(NPP instance, NPStream*, NPReason) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}
