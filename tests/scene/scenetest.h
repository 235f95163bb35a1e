// Fixtures of the scene tests: an instance record with scene buffers that can grow without
// moving, and a record table that records what the walker hands to the callbacks.
#ifndef QEL_SCENETEST_H
#define QEL_SCENETEST_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "npdraw.h"
#include "symqel.h"

// An instance as creation leaves it for a scene document, without window or X.
class TestInstance {
 public:
  explicit TestInstance(const char* type = "application/x-quelmar");
  ~TestInstance();
  PluginInstance* get() { return This_; }
  PluginInstance* operator->() { return This_; }
  WNDPROP* target() { return &This_->Inline; }
  // Scene s holds `bytes`; later appends never move the buffer.
  void SetScene(int s, const std::string& bytes);
  void Append(int s, const std::string& bytes);
  // Tool scene t (1 to 38) holds `bytes`.
  void SetTool(int t, const std::string& bytes);
  // Entries of the measurement log with this event.
  int Measured(int event) const;

 private:
  PluginInstance* This_;
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::string type_;
};

// What the walker handed to a callback.
struct SeenRecord {
  int type;
  uint8_t topology, bindings, flags;
  size_t offset;  // of the header, from the walk's data start
  int nwords;
  std::vector<uint32_t> words;  // the payload as the callback saw it
};
// A copy of qelxCb whose callbacks append to Seen(); offsets count from `base`.
const CallProc* RecordingTable(const char* base);
std::vector<SeenRecord>& Seen();

// Big-endian bytes of one record header.
std::string HeaderBytes(uint8_t type, uint32_t length, uint8_t topology = 0,
                        uint8_t bindings = 0, uint8_t flags = 0);

#endif
