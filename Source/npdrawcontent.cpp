// Quadric display lists and textures of the output targets.
#include "nptexture.h"

#include "npdraw.h"

// Minimal bodies until the quadric lists and the texture table are built.
void GenQuadrics(WNDPROP*) {}
void LoadNewTextures(WNDPROP*) {}
void GenTexture(WNDPROP*, int) {}
void ChangeTexturing(WNDPROP*, int) {}
void InfoTextureName(WNDPROP*, const char*) {}
