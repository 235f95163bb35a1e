/*
 * Builds a zeroed plugin instance around scene bytes supplied by a test, and logs the records a
 * walk passes to its callbacks. RecordingTable has to run before the walk, because it sets the
 * base for offsets and empties the log that Seen returns. Log, base and table are shared by the
 * whole process, so a second call drops the records of the first.
 */
#include "scenetest.h"

#include <stdlib.h>
#include <string.h>

#include <stdexcept>

#include "npmeasure.h"

namespace {
constexpr size_t kCapacity = 1 << 20;
std::vector<SeenRecord> gSeen;
const char* gBase = nullptr;
CallProc gTable[QEL_RECORD_TYPES];

void Recorder(WNDPROP*, RecordHeader* h, int32_t* ml, int n) {
  SeenRecord r{h->record_type, h->topology, h->bindings, h->flags,
               size_t(reinterpret_cast<const char*>(h) - gBase), n, {}};
  PayloadView v(ml, n);
  // Copies the words out, so the log stays readable after the scene buffer changes or is freed.
  for (size_t k = 0; k < v.words(); k++) r.words.push_back(v.u(k));
  gSeen.push_back(r);
}
}  // namespace

std::vector<SeenRecord>& Seen() { return gSeen; }

const CallProc* RecordingTable(const char* base) {
  gBase = base;
  gSeen.clear();
  for (int t = 0; t < QEL_RECORD_TYPES; t++) gTable[t] = {Recorder, qelxCb[t].type, qelxCb[t].name};
  return gTable;
}

std::string HeaderBytes(uint8_t type, uint32_t length, uint8_t topology, uint8_t bindings,
                        uint8_t flags) {
  std::string h;
  h += char(type);
  h += char(topology);
  h += char(bindings);
  h += char(flags);
  // Most significant byte first: length 0x0102 gives 00 00 01 02, which completes an 8-byte
  // header.
  for (int shift = 24; shift >= 0; shift -= 8) h += char((length >> shift) & 0xFF);
  return h;
}

TestInstance::TestInstance(const char* type) : type_(type) {
  This_ = static_cast<PluginInstance*>(calloc(1, sizeof(PluginInstance)));
  if (!This_) throw std::bad_alloc();
  // Points into type_, which therefore must stay unmodified while the instance is in use.
  This_->pluginType = type_.data();
  This_->Inline.This = This_;
  This_->fullScreen.This = This_;
  This_->WndProp = &This_->Inline;
  This_->SceneCount = 1;
  This_->RenderingActive = 1;
  for (int& r : This_->con.rendered) r = 1;
}

TestInstance::~TestInstance() { free(This_); }

void TestInstance::SetScene(int s, const std::string& bytes) {
  // A replaced buffer stays in buffers_ until destruction, so pointers into the old scene remain
  // valid.
  buffers_.emplace_back(new char[kCapacity]());
  SceneBuffer& b = This_->list[s];
  b = SceneBuffer{};
  b.start = buffers_.back().get();
  b.allocated = int(kCapacity);
  Append(s, bytes);
}

void TestInstance::Append(int s, const std::string& bytes) {
  SceneBuffer& b = This_->list[s];
  // Checked before the copy, so a throw leaves the scene unchanged; filling the buffer exactly is
  // allowed.
  if (size_t(b.size) + bytes.size() > kCapacity) throw std::length_error("test buffer full");
  memcpy(b.start + b.size, bytes.data(), bytes.size());
  b.size += int(bytes.size());
}

void TestInstance::SetTool(int t, const std::string& bytes) {
  buffers_.emplace_back(new char[bytes.size() + 1]());
  // Tool scenes count from 1, so t = 1 uses tool[0].
  SceneBuffer& b = This_->tool[t - 1];
  b = SceneBuffer{};
  b.start = buffers_.back().get();
  memcpy(b.start, bytes.data(), bytes.size());
  b.size = b.allocated = int(bytes.size());
}

int TestInstance::Measured(int event) const {
  int n = 0;
  // The second bound ends the scan at MD_MAX_SAMPLES even when measureSamples is larger.
  for (int i = 0; i < This_->measureSamples && i < MD_MAX_SAMPLES; i++)
    n += This_->measureList[i].event == event;
  return n;
}
