// Time sensors and interpolators: registration of TimeSensor records, the sensors' clocks,
// and the write of interpolated values into Transform payloads.
// Writes MaxTimeSensor, the TimeSensor table and InterpolatorTransform; writes into a scene
// buffer only the target words of interpolators, and only after every offset has been
// checked against the records of the buffer that holds the sensor: the sensor's Header, its
// TimeSensor record and each Interpolator record start records of that buffer's converted
// part, the keys lie in their record, the target in one Transform payload of the same
// buffer. A record that fails is skipped with one "Quelmar: " line per sensor.
#include "nptimesensor.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "connection.h"
#include "critsect.h"
#include "npdraw.h"
#include "symqel.h"
#include "tools.h"

namespace {

// ---- The records of a buffer ------------------------------------------------------------

// The records of a scene buffer's converted part, by the offsets of their first bytes.
// Lookups start from the place of the one before of the same kind (`Near`): the records of
// one sensor and their targets usually follow one another, so most are found in a step.
class RecordIndex {
 public:
  // Where the lookups of one kind (Headers, sensors, interpolators, targets) left off.
  enum Near { HEADERS, SENSORS, INTERPOLATORS, TARGETS, KINDS };

  // `name` says which buffer it is in messages: "scene 1", "tool scene 3".
  RecordIndex(const SceneBuffer& b, const char* kind, int number) : buffer_(b) {
    snprintf(name_, sizeof name_, "%s %d", kind, number);
    if (!b.start || b.converted <= 0 || b.converted > b.size) return;
    const uint64_t limit = uint64_t(b.converted);
    uint64_t off = 0;
    uint32_t len;
    while (RecordComplete(b.start, limit, off, &len)) {
      starts_.push_back(uint32_t(off));  // converted <= size, an int
      off += QEL_HEADER_BYTES + len;
    }
  }
  const SceneBuffer& buffer() const { return buffer_; }
  const char* name() const { return name_; }

  // The record of `type` that starts at off, or null.
  RecordHeader* At(int64_t off, int type, Near near) {
    const int64_t r = Floor(off, hint_[near]);
    if (r < 0 || starts_[size_t(r)] != uint64_t(off)) return nullptr;
    auto* h = reinterpret_cast<RecordHeader*>(buffer_.start + off);
    return h->record_type == type ? h : nullptr;
  }
  // True when bytes [off, off + n) lie inside the payload of one record of `type`.
  bool InPayload(int64_t off, int64_t n, int type, Near near) {
    const int64_t r = n < 0 ? -1 : Floor(off, hint_[near]);
    if (r < 0) return false;
    const uint64_t rec = starts_[size_t(r)];
    const auto* h = reinterpret_cast<const RecordHeader*>(buffer_.start + rec);
    const uint64_t payload = rec + QEL_HEADER_BYTES;
    return h->record_type == type && uint64_t(off) >= payload &&
           uint64_t(off) + uint64_t(n) <= payload + RecordLength(h);
  }

 private:
  // The position of the last record that starts at or before off, -1 when none: galloping
  // from `hint` towards off, then a binary search in the range found.
  int64_t Floor(int64_t off, size_t& hint) const {
    const size_t n = starts_.size();
    if (off < 0 || n == 0 || uint64_t(off) < starts_[0]) return -1;
    if (uint64_t(off) > UINT32_MAX) off = UINT32_MAX;
    const uint32_t o = uint32_t(off);
    size_t lo = std::min(hint, n - 1), hi;  // then starts_[lo] <= o < starts_[hi] (or hi = n)
    if (starts_[lo] <= o) {
      hi = lo + 1;
      for (size_t step = 1; hi < n && starts_[hi] <= o; step *= 2) {
        lo = hi;
        hi = std::min(n, hi + step);
      }
    } else {
      hi = lo;
      for (size_t step = 1;; step *= 2) {
        size_t below = hi > step ? hi - step : 0;
        if (starts_[below] <= o) {
          lo = below;
          break;
        }
        hi = below;
      }
    }
    const auto first = starts_.begin();
    hint = size_t(std::upper_bound(first + ptrdiff_t(lo), first + ptrdiff_t(hi), o) - first) - 1;
    return int64_t(hint);
  }

  const SceneBuffer& buffer_;
  char name_[24];
  std::vector<uint32_t> starts_;
  size_t hint_[KINDS] = {};
};

// The buffers of the instance, indexed when first asked for.
class Buffers {
 public:
  // Room for every buffer, so that an index handed out never moves.
  explicit Buffers(PluginInstance* This) : This_(This) {
    indexes_.reserve(QEL_SCENES + QEL_MAX_TOOLS);
  }
  // The index of the buffer whose converted part holds p, or null.
  RecordIndex* Holding(const char* p) {
    for (RecordIndex& r : indexes_)
      if (Inside(r.buffer(), p)) return &r;
    auto look = [&](const SceneBuffer& b, const char* kind, int number) -> RecordIndex* {
      if (!Inside(b, p)) return nullptr;
      indexes_.emplace_back(b, kind, number);
      return &indexes_.back();
    };
    for (int s = 0; s < std::clamp(This_->SceneCount, 0, QEL_SCENES); s++)
      if (RecordIndex* r = look(This_->list[s], "scene", s)) return r;
    for (int t = 0; t < QEL_MAX_TOOLS; t++)
      if (RecordIndex* r = look(This_->tool[t], "tool scene", t + 1)) return r;
    return nullptr;
  }

 private:
  static bool Inside(const SceneBuffer& b, const char* p) {
    return b.start && p >= b.start && b.converted > 0 && b.converted <= b.size &&
           p < b.start + b.converted;
  }
  PluginInstance* This_;
  std::vector<RecordIndex> indexes_;  // the buffers that hold sensors, usually one
};

// ---- Keys ---------------------------------------------------------------------------------

// The g values of K keys (key time, g values) from word `first` of the payload at fraction F:
// the first key's values up to its time, the last key's from its time on, between them the
// linear interpolation of the two keys around F. The search stops at key K - 1, also when
// key times that are not numbers let no key exceed F. False when a value is not finite.
bool Evaluate(const PayloadView& v, uint64_t first, int64_t K, int g, float F, float* out) {
  auto time = [&](int64_t u) { return v.f(size_t(first + uint64_t(u) * uint64_t(g + 1))); };
  auto value = [&](int64_t u, int c) {
    return v.f(size_t(first + uint64_t(u) * uint64_t(g + 1) + 1 + uint64_t(c)));
  };
  int64_t pick = -1;
  if (K == 1 || time(0) >= F) pick = 0;
  else if (F >= time(K - 1)) pick = K - 1;
  if (pick >= 0) {
    for (int c = 0; c < g; c++) out[c] = value(pick, c);
  } else {
    int64_t u = 1;
    while (u < K - 1 && !(time(u) > F)) u++;
    const float B = time(u - 1), T = time(u);
    for (int c = 0; c < g; c++) {
      const float A = value(u - 1, c);
      out[c] = A + (F - B) / (T - B) * (value(u, c) - A);
    }
  }
  for (int c = 0; c < g; c++)
    if (!std::isfinite(out[c])) return false;
  return true;
}

// ---- One sensor ----------------------------------------------------------------------------

// One sensor at work: its entry, its number, and the buffer that holds its records.
struct Sensor {
  PluginInstance* This;
  TimeSensorEntry& t;
  int number;
  RecordIndex* index;

  // One line per sensor, the first time one of its records is refused (interpolator j from 1,
  // 0 for the sensor itself).
  void Refuse(const char* why, int64_t j = 0) const {
    uint8_t& said = This->TimeSensorReported[number];
    if (said) return;
    said = 1;
    const char* where = index ? index->name() : "no scene";
    if (j > 0)
      fprintf(stderr, "Quelmar: time sensor %d of %s, interpolator %lld: %s; skipped\n", number,
              where, static_cast<long long>(j), why);
    else
      fprintf(stderr, "Quelmar: time sensor %d of %s: %s; skipped\n", number, where, why);
  }
};

// Writes the values of interpolator j, whose record lies `off` bytes into the buffer; the
// sensor's Header is at `base`.
void DriveInterpolator(const Sensor& s, int64_t j, int64_t base, int64_t off) {
  RecordIndex& index = *s.index;
  const RecordHeader* h = index.At(off, QEL_INTERPOLATOR, RecordIndex::INTERPOLATORS);
  if (!h) return s.Refuse("its offset names no Interpolator record of the scene", j);
  if (h->topology > 1) return;  // an inert interpolator
  const int g = h->topology == 0 ? 3 : 4;
  const PayloadView v = PayloadView::Of(h);
  const int64_t K = int64_t(v.words() / size_t(g + 1)) - 1;
  if (K <= 0) return;
  const int64_t first = int64_t(v.i(0)) + g + 2;
  if (first < 0 || !v.has(uint64_t(first), uint64_t(K) * uint64_t(g + 1)))
    return s.Refuse("its keys do not lie in its record", j);
  const int64_t target = base + int64_t(v.i(1));
  if (!index.InPayload(target, 4 * g, QEL_TRANSFORM, RecordIndex::TARGETS))
    return s.Refuse("its target is no field of a Transform record", j);
  float values[4];
  if (!Evaluate(v, uint64_t(first), K, g, s.t.fraction, values))
    return s.Refuse("its keys give no finite value", j);
  memcpy(index.buffer().start + target, values, size_t(4 * g));
}

void DriveSensor(PluginInstance* This, Buffers& buffers, int number) {
  TimeSensorEntry& t = This->TimeSensor[number];
  if (!t.head || !t.forwards) return;
  const Sensor s{This, t, number, buffers.Holding(t.head)};
  if (!s.index) return s.Refuse("its Header record lies in no scene buffer");
  const char* start = s.index->buffer().start;
  const int64_t base = t.head - start;
  const int64_t at = reinterpret_cast<const char*>(t.forwards) - int64_t(QEL_HEADER_BYTES) - start;
  const RecordHeader* record = s.index->At(at, QEL_TIMESENSOR, RecordIndex::SENSORS);
  if (!record || !s.index->At(base, QEL_HEADER, RecordIndex::HEADERS))
    return s.Refuse("its record and its Header record lie in different scenes");
  const PayloadView v = PayloadView::Of(record);
  const int64_t k = v.i(0);
  if (k < 0 || !v.has(0, uint64_t(k) + 3)) return s.Refuse("its interpolator count");
  for (int64_t j = 1; j <= k; j++) DriveInterpolator(s, j, base, base + int64_t(v.i(size_t(j))));
}

// ---- Clocks --------------------------------------------------------------------------------

// The cycle re-based so that `now` lies `fraction` into it, in whole seconds (truncated); a
// start that is no number of the clock's range keeps the one before.
void Rebase(TimeSensorEntry& t, double now) {
  const double start = now - double(t.fraction) * double(t.cycleInterval);
  if (!std::isfinite(start) || start <= double(INT32_MIN) || start >= double(INT32_MAX) + 1.0)
    return;
  t.cycleTime = int32_t(start);
}

void AdvanceClock(TimeSensorEntry& t, int mode, double now) {
  switch (mode) {
    case SENSOR_TICK:  // every registered sensor, enabled or not
      if (t.cycleInterval != 0.0f)
        t.fraction = float((now - double(t.cycleTime)) / double(t.cycleInterval));
      break;
    case SENSOR_RESET:
      Rebase(t, now);
      break;
    case SENSOR_PLAY:
      t.enabled = 1;
      Rebase(t, now);
      break;
    default:
      break;
  }
  if (t.fraction > 1.0f) {
    if (t.loop) {
      t.fraction -= 1.0f;
      Rebase(t, now);
    } else {
      t.fraction = 1.0f;
      t.enabled = 0;
    }
  }
}

}  // namespace

void RegisterTimeSensor(WNDPROP* WndProp, RecordHeader* head, const PayloadView& v) {
  if (!WndProp || !WndProp->This || !head || WndProp->forked || v.words() == 0) return;
  PluginInstance* This = WndProp->This;
  const int64_t k = v.i(0);
  if (k < 0 || !v.has(0, uint64_t(k) + 3)) return;
  const int sensor = head->topology;
  if (This->MaxTimeSensor >= sensor + 1) return;
  This->MaxTimeSensor = sensor + 1;
  TimeSensorEntry& t = This->TimeSensor[sensor];
  t.head = WndProp->Head;
  t.forwards = reinterpret_cast<int32_t*>(const_cast<unsigned char*>(v.data()));
  t.cycleInterval = v.f(size_t(k) + 2);
  t.loop = head->bindings & 1;
  t.fraction = 0.0f;
  t.enabled = 0;
  This->TimeSensorReported[sensor] = 0;
}

void UpdateInterpolatorsAt(PluginInstance* This, int mode, double now) {
  if (!This) return;
  This->InterpolatorTransform = 1;
  if (mode == SENSOR_STOP) {
    if (This->MaxTimeSensor > 0) This->TimeSensor[0].enabled = 0;
    return;
  }
  // The stream reader may have exchanged buffers since the last frame: their sensors go
  // before anything is written.
  EnterCritSection(&This->DoubleBufferCS);
  ReleaseExchangedStreams(This);
  const int sensors = std::clamp(This->MaxTimeSensor, 0, QEL_MAX_TIMESENSORS);
  Buffers buffers(This);
  for (int i = 0; i < sensors; i++) {
    AdvanceClock(This->TimeSensor[i], mode, now);
    DriveSensor(This, buffers, i);
  }
  LeaveCritSection(&This->DoubleBufferCS);
  Redraw(This->WndProp);
}

void UpdateInterpolators(PluginInstance* This, int mode) {
  UpdateInterpolatorsAt(This, mode, double(GetCurrentTime()) * 0.001);
}
