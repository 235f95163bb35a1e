// Fixtures of the stream intake tests: an instance made through the plug-in's entry points,
// browser streams driven through NPP_NewStream, NPP_Write and NPP_DestroyStream, a texture
// table, an Xt application context for the instance's timers, and scene documents.
#ifndef QEL_INTAKETEST_H
#define QEL_INTAKETEST_H

#include <stdint.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Intrinsic.h>

#include "npapi.h"
#include "npdraw.h"

// One browser stream.
class Stream {
 public:
  Stream(NPP npp, std::string url, uint32 end = 0, const char* type = "application/x-quelmar");
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  NPError opened() const { return opened_; }
  // The intake's binding (null when the stream is unbound or ended).
  StreamData* binding() const { return static_cast<StreamData*>(s_.pdata); }
  // One NPP_Write at `offset`; the next Send continues after it.
  int32 Write(int64_t offset, const std::string& data);
  // Writes data after the last chunk in pieces of the given sizes (the last size repeats);
  // every piece must be taken. after(k) runs after the k-th piece when given.
  void Send(const std::string& data, const std::vector<size_t>& pieces,
            const std::function<void(size_t)>& after = nullptr);
  NPError End();

 private:
  NPP npp_;
  std::string url_;
  NPStream s_{};
  NPError opened_;
  int64_t next_ = 0;
  bool ended_ = false;
};

class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the instance of the test.
  PluginInstance* New(const char* type = "application/x-quelmar");
  NPP npp() { return &npp_; }

  // A texture table whose slots 0 .. names.size() - 1 carry these names (null: no name).
  void TextureTable(const std::vector<const char*>& names);
  TextureMap& Slot(int i) { return This->textureMaps[i]; }

  // Gives the instance an Xt application context (no display) for its timers.
  void UseTimers();
  // Runs the timers until `field` is 0; the milliseconds that took, or -1 after limitMs.
  double MsUntilCleared(XtIntervalId& field, int limitMs = 2000);

  // Entries of the measurement log, as (event, property) pairs, from entry `from` on.
  std::vector<std::pair<int, int>> Measures(int from = 0) const;

  PluginInstance* This = nullptr;
  XtAppContext app_ = nullptr;

 private:
  NPP_t npp_{};
};

// A scene document of `records` Cube records behind a Header record (each record 20 bytes
// but the header's 8), with a camera name record in the middle.
std::string SceneDocument(int records);
// The same document as the plug-in holds it once converted: every payload word in host
// order and flag bit 7 set. Written from the file format, independently of the plug-in.
std::string Converted(const std::string& doc);
// Offsets of the records of a document (from the big-endian lengths).
std::vector<size_t> RecordOffsets(const std::string& doc);

// Bytes that are no document of any kind, `n` of them, from a seed.
std::string Noise(size_t n, unsigned seed = 1);

constexpr size_t MiB = size_t(1) << 20;

#endif
