// Slider scales of the Steering dialog and the decisions behind its rows: positions, values
// and the steering lines they send. Pure functions; the dialog itself is in npxwinqep.cpp.
// Every position that reaches a scale goes through ClampPosition, so no NaN, no value
// outside the scale and no maximum at or below the minimum ever reaches Motif.
#include "logscale.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "connection.h"

double slider2logscale(double from, double to, double slider) {
  if (!(from > 0) || !(to > 0)) return from + (to - from) * 0.01 * slider;
  return exp(log(from) + (log(to) - log(from)) * 0.01 * slider);
}

double linear2slider(double from, double to, double x) {
  if (from == to) return x;
  return (x - from) * 100.0 / (to - from);
}

double logscale2slider(double from, double to, double x) {
  if (from == to || !(from > 0) || !(to > 0)) return x;
  if (!(x > 0)) return 0;
  return (log(x) - log(from)) * 100.0 / (log(to) - log(from));
}

int ClampPosition(double position, int lo, int hi) {
  if (!(position == position)) return lo;
  if (position <= double(lo)) return lo;
  if (position >= double(hi)) return hi;
  return int(position);
}

namespace {

// The bounds and value of a real parameter as doubles.
struct RealRange {
  double from, to, val;
};
RealRange RealOf(const SteeringParameter& p) {
  if (p.type == 2) return {p.from.f, p.to.f, p.val.f};
  return {p.from.d, p.to.d, p.val.d};
}

bool IsReal(const SteeringParameter& p) { return p.type == 2 || p.type == 3; }

// Writes a whole line into out; false (out empty) when it does not fit.
template <typename... A>
bool Line(char* out, size_t size, const char* fmt, A... a) {
  if (!out || size == 0) return false;
  int n = snprintf(out, size, fmt, a...);
  if (n < 0 || size_t(n) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

// A typed real: text that is no (finite) number reads as 0.
double TypedReal(const char* typed) {
  if (!typed) return 0;
  char* end = nullptr;
  double v = strtod(typed, &end);
  if (end == typed || !isfinite(v)) return 0;
  return v;
}

// A typed integer as atoi reads it, saturating at the ends of int; no number reads as 0.
int TypedInt(const char* typed) {
  if (!typed) return 0;
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(typed, &end, 10);
  if (end == typed) return 0;
  return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace

bool SteeringLogPossible(const SteeringParameter& p) {
  if (!IsReal(p)) return false;
  RealRange r = RealOf(p);
  return r.from > 0 && r.to > 0 && isfinite(r.from) && isfinite(r.to);
}

SteeringScale SteeringSliderScale(const SteeringParameter& p) {
  if (p.type == 1) {
    const int from = p.from.i, to = p.to.i;
    if (to > from) return {from, to, std::clamp(p.val.i, from, to), true};
    // Empty or reversed: a scale of one step that cannot be moved.
    const int lo = from == INT_MAX ? from - 1 : from;
    return {lo, lo + 1, lo, false};
  }
  if (IsReal(p)) {
    RealRange r = RealOf(p);
    if (!(r.to > r.from) || !isfinite(r.to - r.from)) return {0, 100, 0, false};
    return {0, 100, ClampPosition((r.val - r.from) * 100.0 / (r.to - r.from) + 0.5, 0, 100), true};
  }
  return {0, 100, 0, true};
}

bool SteeringFromSlider(SteeringParameter& p, int i, int position, char* msg, size_t msgSize,
                        char* text, size_t textSize) {
  if (msg && msgSize) msg[0] = '\0';
  if (p.type == 1) {
    p.val.i = position;
    Line(text, textSize, "%d", position);
    return Line(msg, msgSize, "gui: %d,%d,%d\r\n", i, 1, position);
  }
  if (!IsReal(p)) return false;
  RealRange r = RealOf(p);
  double v = p.logscale ? slider2logscale(r.from, r.to, position)
                        : r.from + position * 0.01 * (r.to - r.from);
  if (!isfinite(v)) v = r.from;
  if (p.type == 2) {
    p.val.f = float(v);
    const double f = p.val.f;
    Line(text, textSize, "%f", f);
    return Line(msg, msgSize, "gui: %d,%d,%f\r\n", i, 2, f);
  }
  p.val.d = v;
  Line(text, textSize, "%g", v);
  return Line(msg, msgSize, "gui: %d,%d,%g\r\n", i, 3, v);
}

bool SteeringFromText(SteeringParameter& p, int i, const char* typed, char* msg,
                      size_t msgSize) {
  if (msg && msgSize) msg[0] = '\0';
  if (p.type == 1) {
    const int v = TypedInt(typed);
    if (v == p.val.i) return false;
    p.val.i = v;
    return Line(msg, msgSize, "gui: %d,%d,%d\r\n", i, 1, v);
  }
  if (p.type == 2) {
    double d = TypedReal(typed);
    float v = fabs(d) <= 3.4028234663852886e38 ? float(d) : 0.0f;
    if (v == p.val.f) return false;
    p.val.f = v;
    return Line(msg, msgSize, "gui: %d,%d,%g\r\n", i, 2, double(v));
  }
  if (p.type == 3) {
    const double v = TypedReal(typed);
    if (v == p.val.d) return false;
    p.val.d = v;
    return Line(msg, msgSize, "gui: %d,%d,%g\r\n", i, 3, v);
  }
  return false;
}

bool SteeringSwitchScale(SteeringParameter& p, bool on, double out[4]) {
  if (!p.log_enabled || !IsReal(p)) return false;
  RealRange r = RealOf(p);
  p.logscale = on ? 1 : 0;
  out[0] = r.from;
  out[1] = r.to;
  out[2] = r.val;
  out[3] = on ? logscale2slider(r.from, r.to, r.val) : linear2slider(r.from, r.to, r.val);
  return true;
}
