// Lights and the illumination textures.
#include "nplight.h"

#include "npdraw.h"

// Minimal bodies until the lights are built.
void InitLights(PluginInstance*, int, int, int, int, int, int, int, int, int) {}
void UpdateIlluminationTextures(PluginInstance*) {}
