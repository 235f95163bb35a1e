// The time-sensor engine: advances the sensors and writes the interpolated values into the
// Transform records they drive.
#ifndef QEL_NPTIMESENSOR_H
#define QEL_NPTIMESENSOR_H

class PayloadView;
struct PluginInstance;
struct RecordHeader;
struct WNDPROP;

// mode 0 tick (after a painted frame), 1 reset, 2 stop, 3 play.
enum TimeSensorMode { SENSOR_TICK = 0, SENSOR_RESET = 1, SENSOR_STOP = 2, SENSOR_PLAY = 3 };

// Every call switches the instance to interpolated transforms (InterpolatorTransform = 1).
// Tick, reset and play move each registered sensor's clock and write the values of its
// interpolators at its fraction; stop disables sensor 0 and does nothing else. The clock is
// GetCurrentTime() x 0.001 s.
void UpdateInterpolators(PluginInstance* This, int mode);
// The same at the time `now`, in seconds on that clock.
void UpdateInterpolatorsAt(PluginInstance* This, int mode, double now);

// Registers the sensor of a TimeSensor record met in the target's walk (sensor number =
// topology), once: a number below the highest registered is never taken afterwards. The
// sensor keeps the target's last Header record as the base of its offsets, and points into
// the record's payload. A graphics-pipe child registers nothing: the instance is the browser
// process's.
void RegisterTimeSensor(WNDPROP* WndProp, RecordHeader* head, const PayloadView& v);

#endif
