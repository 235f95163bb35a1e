/*
 * Drives frame requests and their arrival by hand. URLs the plug-in asks for collect in one shared
 * list; Requested drains it and remembers the newest, and Arrive streams a document to the
 * instance under that name. The free helpers build documents and fill scene buffers directly, with
 * no stream involved.
 */
#include "sequencetest.h"

#include <string.h>

#include "../core/coretest.h"
#include "npsequence.h"
#include "qelwrite.h"
#include "symqel.h"
#include "tools.h"

std::vector<std::string> TakeRequests() {
  std::vector<std::string> r;
  r.swap(RequestLines());
  return r;
}

bool RequestsWaiting() { return !RequestLines().empty(); }

void SequenceTest::SetUp() {
  IntakeTest::SetUp();
  StartRecordingBrowser();
  StatusLines().clear();
}

PluginInstance* SequenceTest::Open(const std::vector<std::pair<const char*, const char*>>& params) {
  EXPECT_EQ(NewInstance(npp(), "application/x-quelmar", params), NPERR_NO_ERROR);
  This = Record(npp());
  EXPECT_NE(This, nullptr);
  return This;
}

std::vector<std::string> SequenceTest::Requested() {
  std::vector<std::string> r = TakeRequests();
  // An empty drain keeps the earlier URL, so a test can check Requested first and still call
  // Arrive afterwards.
  if (!r.empty()) last_ = r.back();
  return r;
}

void SequenceTest::Answer(NPError e) { AnswerRequests(e); }

void SequenceTest::Arrive(const std::string& doc) {
  // Picks up requests not yet drained: with "a" then "b" waiting, the document arrives as "b" and
  // both leave the list.
  Requested();
  ASSERT_FALSE(last_.empty()) << "no frame was asked for";
  Stream s(npp(), "http://h/seq/" + last_);
  s.Send(doc, {1000});
}

void SequenceTest::ArriveAndSwap(const std::string& doc) {
  Arrive(doc);
  SwapScenes(This);
}

void SequenceTest::Walk() {
  This->transferedAndExposed = 1;  // every walk from the first record
  RenderQEL(This->WndProp, 0, 0);
}

void Place(SceneBuffer& b, const std::string& doc) {
  b = SceneBuffer{};
  b.start = static_cast<char*>(MapAlloc(doc.size(), 0));
  ASSERT_NE(b.start, nullptr);
  memcpy(b.start, doc.data(), doc.size());
  b.size = b.allocated = int(doc.size());
  ConvertSceneBuffer(&b);
}

std::string CubeFrame(float size) {
  qelwrite::SceneWriter w;
  w.Header();
  w.Cube(size, size, size);
  return w.str();
}

std::vector<float> FloatsAt(const char* data, size_t offset, int count) {
  std::vector<float> v(static_cast<size_t>(count));
  memcpy(v.data(), data + offset, sizeof(float) * size_t(count));
  return v;
}
