// Quadric display lists and textures of the output targets.
#include "npdraw.h"

// Minimal body until the quadric lists and the texture table are built.
void GenQuadrics(WNDPROP*) {}
