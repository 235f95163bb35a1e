// The fixture of the record-callback tests: an instance made as a browser makes it, its
// embedded target, a current Mesa context, and records handed to a callback as the walker
// hands them over.
#ifndef QEL_SHAPESTEST_H
#define QEL_SHAPESTEST_H

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

#include "coretest.h"
#include "feedback.h"
#include "gltestutil.h"
#include "npdraw.h"
#include "npview.h"
#include "qelwrite.h"
#include "symqel.h"

// One record as the walker hands it over: the header and the payload in host order.
struct Rec {
  RecordHeader h;
  std::vector<uint32_t> words;
};
inline Rec Make(uint8_t type, uint8_t topology, uint8_t bindings, const qelwrite::Words& w) {
  return Rec{{type, topology, bindings, QEL_FLAG_CONVERTED,
              __builtin_bswap32(uint32_t(w.size() * 4))},
             w.words()};
}
inline qelwrite::Words Floats(std::initializer_list<float> fs) {
  qelwrite::Words w;
  for (float f : fs) w.f(f);
  return w;
}

// The first record a writer wrote, as the walker hands it over: its words in host order.
inline Rec FirstRecord(const qelwrite::SceneWriter& w) {
  const std::vector<uint8_t>& d = w.data();
  Rec r{};
  memcpy(&r.h, d.data(), sizeof r.h);
  size_t n = RecordLength(&r.h) / 4;
  r.words.resize(n);
  memcpy(r.words.data(), d.data() + sizeof r.h, n * 4);
  for (uint32_t& x : r.words) x = __builtin_bswap32(x);
  r.h.flags |= QEL_FLAG_CONVERTED;
  return r;
}

class ShapesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    StartPlugin();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    r = Record(&npp);
    t = &r->Inline;
    r->RenderingActive = 1;
    t->CurrentMaterial = const_cast<float*>(default_material);
    t->CurrentColorMaterial = GL_AMBIENT_AND_DIFFUSE;
    t->CurrentEnableColorMaterial = 0;
    glDisable(GL_COLOR_MATERIAL);
    resolution = qelGlobal.quadricResolution;
  }
  void TearDown() override {
    qelGlobal.quadricResolution = resolution;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (r) NPP_Destroy(&npp, nullptr);
  }
  // Runs the record's callback and returns the primitives it added.
  int Call(QelRecordProc cb, Rec& rec) {
    int before = t->Primitives.sum;
    cb(t, &rec.h, reinterpret_cast<int32_t*>(rec.words.data()), int(rec.words.size()));
    return t->Primitives.sum - before;
  }
  Feedback Draw(QelRecordProc cb, Rec& rec, int* added = nullptr,
                const std::function<void()>& setup = {}) {
    int n = 0;
    Feedback f = Capture([&] { n = Call(cb, rec); }, setup);
    if (added) *added = n;
    return f;
  }

  GLTestWindow gl{kView, kView};
  NPP_t npp{};
  PluginInstance* r = nullptr;
  WNDPROP* t = nullptr;
  QuadricResolution resolution{};
};

#endif
