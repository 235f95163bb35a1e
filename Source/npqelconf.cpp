// The configuration file: search, defaults, parser and writer.
#include "npqelglobal.h"

// Minimal body until the configuration reader is built: the record keeps its zero state.
void InitQelConfig() {}

void BackgroundColor(const char*, float*, float*, float*) {}

void WallFrustum(qelFrustum*, qelWallCoord*) {}
