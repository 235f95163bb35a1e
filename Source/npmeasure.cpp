// The measurement log of an instance.
// The browser process and its children append to one shared log; each entry is claimed by
// an atomic compare-and-swap on the count, which never passes the end.
#include "npmeasure.h"

#include <sys/time.h>

#include <atomic>

#include "npdraw.h"

const char* const MD_EventString[32] = {
    "Nothing",     "New",           "Destroy",      "Update",
    "Redraw",      "RenderingOptimization", "OpenglVertexArray", "ExtVertexArray",
    "OpenglTextureObject", "ExtTextureObject", "DisplayList",  "PaintInit",
    "PaintStart",  "PaintEnd",      "PaintSwapped", "PolygonReset",
    "PolygonCount", "Play",         "DataInput",    "DataRead",
    "NewFrame",    "FrameStart",    "FrameEnd",     "EndOfSequence",
    "Play",        "Pause",         "TearDown",     "Write",
    "Block",       "DataPoll",      "CheckFrameEnd", ""};

const char* MeasureEventName(int event) {
  if (event < 0 || event >= MD_LAST) return "";
  return MD_EventString[event];
}

void AddMeasure(PluginInstance* This, MeasureEvent event, int prop) {
  if (!This) return;
  // The browser process and its children append to the same shared log. Each entry is
  // claimed with an atomic compare-and-swap on the count, which never passes the end.
  std::atomic_ref<int> count(This->measureSamples);
  int n = count.load(std::memory_order_relaxed);
  do {
    if (n < 0 || n >= MD_MAX_SAMPLES) return;
  } while (!count.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel));
  MeasureData& e = This->measureList[n];
  gettimeofday(&e.t, nullptr);
  e.event = event;
  e.prop = prop;
}
