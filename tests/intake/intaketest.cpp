/*
 * Drives the plug-in's NPP entry points as a browser would, and builds the scene documents fed
 * through them. A test creates an instance first, then opens streams on it; TextureTable and
 * UseTimers write into that instance, so they need it to exist. A stream sends chunks from a
 * running offset and is ended by its destructor if the test has not done so. The document helpers
 * work on bytes alone, without the instance.
 */
#include "intaketest.h"

#include <string.h>
#include <sys/time.h>

#include <algorithm>
#include <random>

#include "../core/coretest.h"
#include "qelwrite.h"
#include "tools.h"

// s_.url points into url_'s own buffer, so url_ has to live, unchanged, as long as the stream.
Stream::Stream(NPP npp, std::string url, uint32 end, const char* type)
    : npp_(npp), url_(std::move(url)) {
  s_.url = url_.c_str();
  s_.end = end;
  uint16 stype = NP_NORMAL;
  opened_ = NPP_NewStream(npp_, const_cast<char*>(type), &s_, 0, &stype);
  EXPECT_EQ(stype, NP_NORMAL);
}

Stream::~Stream() {
  if (!ended_ && opened_ == NPERR_NO_ERROR) End();
}

int32 Stream::Write(int64_t offset, const std::string& data) {
  std::string copy = data;  // the plug-in must not keep the browser's buffer
  int32 taken = NPP_Write(npp_, &s_, int32(offset), int32(copy.size()), copy.data());
  next_ = offset + int64_t(data.size());
  return taken;
}

void Stream::Send(const std::string& data, const std::vector<size_t>& pieces,
                  const std::function<void(size_t)>& after) {
  size_t at = 0, k = 0;
  while (at < data.size()) {
    // With pieces {7}, 13 bytes go out as 7 and then 6. The list must not be empty, and a last
    // size of 0 would never finish.
    size_t n = std::min(pieces[std::min(k, pieces.size() - 1)], data.size() - at);
    ASSERT_EQ(Write(next_, data.substr(at, n)), int32(n)) << "piece " << k << " at " << at;
    at += n;
    if (after) after(k);
    k++;
  }
}

NPError Stream::End() {
  ended_ = true;
  return NPP_DestroyStream(npp_, &s_, NPRES_DONE);
}

void IntakeTest::SetUp() {
  StartPlugin();
}

void IntakeTest::TearDown() {
  // A test that destroys the instance itself sets This to null, which prevents a second
  // NPP_Destroy here.
  if (This) {
    EXPECT_EQ(NPP_Destroy(&npp_, nullptr), NPERR_NO_ERROR);
    This = nullptr;
  }
  if (app_) XtDestroyApplicationContext(app_);
  app_ = nullptr;
}

PluginInstance* IntakeTest::New(const char* type) {
  EXPECT_EQ(NewInstance(&npp_, type), NPERR_NO_ERROR);
  This = Record(&npp_);
  EXPECT_NE(This, nullptr);
  return This;
}

void IntakeTest::TextureTable(const std::vector<const char*>& names) {
  ASSERT_NE(This, nullptr);
  ASSERT_EQ(This->textureMaps, nullptr);
  This->textureMaps =
      static_cast<TextureMap*>(MapAlloc(sizeof(TextureMap) * QEL_TEXTURE_SLOTS, -1));
  ASSERT_NE(This->textureMaps, nullptr);
  This->textureAllocated = QEL_TEXTURE_SLOTS;
  This->textureCount = int(names.size());
  for (size_t i = 0; i < names.size(); i++) {
    if (names[i]) CopyString(This->textureMaps[i].name, QEL_TEXTURE_NAME_SIZE, names[i]);
  }
}

void IntakeTest::UseTimers() {
  if (!app_) {
    XtToolkitInitialize();
    app_ = XtCreateApplicationContext();
  }
  This->appContext = app_;
}

double IntakeTest::MsUntilCleared(XtIntervalId& field, int limitMs) {
  struct timeval t0, t;
  gettimeofday(&t0, nullptr);
  bool expired = false;
  // XtAppProcessEvent blocks until a timer is due, so this guard also wakes the loop when nothing
  // else would. Once it has fired Xt has dropped it, hence it is removed only on the other path.
  XtIntervalId guard = XtAppAddTimeOut(
      app_, (unsigned long)limitMs,
      [](XtPointer p, XtIntervalId*) { *static_cast<bool*>(p) = true; }, &expired);
  while (field && !expired) XtAppProcessEvent(app_, XtIMTimer);
  gettimeofday(&t, nullptr);
  if (expired) return -1;
  XtRemoveTimeOut(guard);
  return GetTimeDiff(t0, t) * 1000.0;
}

std::vector<std::pair<int, int>> IntakeTest::Measures(int from) const {
  std::vector<std::pair<int, int>> out;
  for (int i = from; i < This->measureSamples; i++)
    out.emplace_back(This->measureList[i].event, This->measureList[i].prop);
  return out;
}

std::string SceneDocument(int records) {
  qelwrite::SceneWriter w;
  w.Header();
  for (int i = 0; i < records; i++) {
    w.Cube(float(i), 2.0f + float(i) / 8, 0.5f);
    if (i == records / 2) w.CameraName("Middle camera");
  }
  return w.str();
}

std::vector<size_t> RecordOffsets(const std::string& doc) {
  std::vector<size_t> out;
  size_t at = 0;
  // A record is 8 bytes plus the payload length held in bytes 4 to 7. SceneDocument(2) gives 0, 8,
  // 28 and 48; an incomplete last record is left out.
  while (at + 8 <= doc.size()) {
    auto b = [&](size_t k) { return uint32_t(uint8_t(doc[at + k])); };
    uint32_t len = b(4) << 24 | b(5) << 16 | b(6) << 8 | b(7);
    if (at + 8 + len > doc.size()) break;
    out.push_back(at);
    at += 8 + len;
  }
  return out;
}

std::string Converted(const std::string& doc) {
  std::string out = doc;
  for (size_t at : RecordOffsets(doc)) {
    out[at + 3] = char(uint8_t(out[at + 3]) | 0x80);
    auto b = [&](size_t k) { return uint32_t(uint8_t(doc[at + k])); };
    uint32_t len = b(4) << 24 | b(5) << 16 | b(6) << 8 | b(7);
    // Words are read from doc and written to out, so no word is swapped twice. The 8 header bytes
    // keep their order, and a tail shorter than 4 bytes is copied as it is.
    for (size_t w = at + 8; w + 4 <= at + 8 + len; w += 4) {
      uint32_t v = uint32_t(uint8_t(doc[w])) << 24 | uint32_t(uint8_t(doc[w + 1])) << 16 |
                   uint32_t(uint8_t(doc[w + 2])) << 8 | uint32_t(uint8_t(doc[w + 3]));
      memcpy(&out[w], &v, 4);  // host order
    }
  }
  return out;
}

std::string Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  if (n >= 2) s[0] = 'Q', s[1] = 'L';  // no image reader's signature
  return s;
}
