// The time-sensor engine: advances the sensors and writes the interpolated values into the
// Transform records they drive.
#ifndef QEL_NPTIMESENSOR_H
#define QEL_NPTIMESENSOR_H

struct PluginInstance;

// mode 0 tick (after a painted frame), 1 reset, 2 stop, 3 play.
void UpdateInterpolators(PluginInstance* This, int mode);

#endif
