// Slider scales of the Steering dialog: the conversions between a slider position (0 to
// 100) and a real parameter on a linear or logarithmic range, and the decisions behind a
// row's slider, value field and messages, apart from X so they can be tested.
// Invariant: a scale made from a parameter always has its maximum above its minimum and its
// value inside, and no conversion result that reaches a slider is NaN.
#ifndef QEL_LOGSCALE_H
#define QEL_LOGSCALE_H

#include <stddef.h>

struct SteeringParameter;

// The position s (0 to 100) on a logarithmic scale from..to: exp(ln from + (ln to - ln
// from) * 0.01 * s). A range with a bound of 0 or less has no logarithmic scale: the
// linear value from + (to - from) * 0.01 * s.
double slider2logscale(double from, double to, double slider);
// The position of x on a linear scale from..to; x itself when from equals to.
double linear2slider(double from, double to, double x);
// The position of x on a logarithmic scale from..to; x itself when from equals to, from is
// 0 or less or to is 0 or less. A value of 0 or less lies at the start (position 0).
double logscale2slider(double from, double to, double x);

// Rows the Steering dialog builds and addresses: the table's size and one digit of the
// widget names.
constexpr int QEL_STEERING_ROWS = 10;

// A row's slider: an integer parameter on its own range, a real one on 0 to 100, any other
// type on 0 to 100 at 0. A range that is empty or reversed (or not finite) gives an
// insensitive scale whose maximum is still above its minimum.
struct SteeringScale {
  int minimum, maximum, value;
  bool sensitive;
};
SteeringScale SteeringSliderScale(const SteeringParameter& p);
// A position clamped into lo..hi and rounded down; NaN gives lo.
int ClampPosition(double position, int lo, int hi);
// Whether a real parameter may be shown on a logarithmic scale: both bounds above 0.
bool SteeringLogPossible(const SteeringParameter& p);

// The value and messages of row i. Each writes the steering line ("gui: ...\r\n") into msg
// and returns true when one is to be sent; false (msg empty) otherwise.
// The slider moved to position: val changes; text gets the value field's new text.
bool SteeringFromSlider(SteeringParameter& p, int i, int position, char* msg, size_t msgSize,
                        char* text, size_t textSize);
// The value field's text was entered: read as a real (types 2, 3) or an integer (type 1),
// text that is no number reads as 0; nothing changes and nothing is sent when the value is
// the current one.
bool SteeringFromText(SteeringParameter& p, int i, const char* typed, char* msg,
                      size_t msgSize);
// The logscale toggle of a parameter went to `on`: false (nothing changes) while the
// parameter has no logarithmic scale; else logscale is set and *position is the slider's
// new position; out gets from, to, the value and that position.
bool SteeringSwitchScale(SteeringParameter& p, bool on, double out[4]);

#endif
