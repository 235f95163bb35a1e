// Time sensors and interpolators.
#include "nptimesensor.h"

#include "npdraw.h"

// Minimal body until the time sensors are built.
void UpdateInterpolators(PluginInstance*, int) {}
