// The reading of sphere sets apart from OpenGL: the cursor over every flag combination with
// the meta filter off and on, hostile payloads at the end of a mapping, the alphas of
// polyline vertices, the segments a polyline is cut into and their order, the sort axis and
// the growth of the segment list.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "npdrawcb.h"
#include "npspheres.h"
#include "qelwrite.h"
#include "spheremodel.h"
#include "symqel.h"

namespace {

// Three spheres: the second has meta value 1 of 0.4, the others above 0.5; polylines of
// 2, 0 and 3 vertices (all of `fixed` vertices where the flags have no count words).
std::vector<ModelSphere> ThreeSpheres(uint8_t flags, int fixed) {
  auto n = [&](int own) { return (flags & 0x04) ? own : fixed; };
  return {
      {0.5f, {0.1f, 0.9f}, {255, 0, 0, 255}, {1, 2, 3}, Polyline(n(2), 1, 2, 3)},
      {0.25f, {0.8f, 0.4f}, {0, 255, 0, 128}, {-1, 0, 4}, Polyline(n(0), -1, 0, 4)},
      {2.0f, {0.6f, 0.7f}, {0, 0, 255, 64}, {7, -8, 9}, Polyline(n(3), 7, -8, 9)},
  };
}

struct Read {
  std::vector<SphereEntry> spheres;
  bool whole;
  int k;
};
Read ReadAll(const PayloadView& v, uint8_t flags, uint8_t topology) {
  SphereCursor c(v, flags, topology);
  Read r;
  SphereEntry s;
  while (c.Next(&s)) r.spheres.push_back(s);
  EXPECT_FALSE(c.Next(&s)) << "a stopped cursor stays stopped";
  r.whole = c.whole();
  r.k = c.metaCount();
  return r;
}

// What the cursor found for sphere i is what the model wrote.
void ExpectSphere(const PayloadView& v, const SphereCursor& c, const SphereEntry& e,
                  const ModelSphere& m, uint8_t flags, float firstRadius) {
  EXPECT_EQ(e.radius, (flags & 0x01) ? m.radius : firstRadius);
  for (int i = 0; i < 3; i++) EXPECT_EQ(v.f(e.centre + size_t(i)), m.centre[size_t(i)]);
  if (flags & 0x02) {
    ASSERT_GE(e.colour, 0);
    EXPECT_EQ(v.u(size_t(e.colour)), qelwrite::ColourWord(m.colour));
  } else {
    EXPECT_EQ(e.colour, -1);
  }
  ASSERT_EQ(e.count, int64_t(m.polyline.size()));
  for (int64_t i = 1; i <= e.count; i++) {
    const ModelVertex& mv = m.polyline[size_t(i - 1)];
    for (int a = 0; a < 3; a++) EXPECT_EQ(v.f(c.VertexPosition(e, i) + size_t(a)), mv.p[size_t(a)]);
    if (flags & 0x08) {
      EXPECT_EQ(v.u(c.VertexColour(e, i)), qelwrite::ColourWord(mv.c));
    }
  }
}

}  // namespace

// Every combination of the flags 0x01 to 0x20: each sphere is read where the producer put
// it; the filter (meta value 1 at least 0.5) drops the second sphere exactly when the set
// has meta words, and the spheres after it are read the same either way.
TEST(SphereCursor, EveryFlagCombination) {
  for (int flags = 0; flags < 0x40; flags++) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    const uint8_t f = uint8_t(flags);
    const int topology = 2, k = 2;
    std::vector<ModelSphere> model = ThreeSpheres(f, topology);
    qelwrite::Words w = SpherePayload(f, model, k);
    PayloadView v(w.words().data(), int(w.size()));
    Read r = ReadAll(v, f, topology);
    EXPECT_TRUE(r.whole);
    EXPECT_EQ(r.k, (f & 0x10) ? k : 0);
    ASSERT_EQ(r.spheres.size(), model.size());
    SphereCursor c(v, f, topology);
    EXPECT_EQ(c.vertexWords(), 3u + ((f & 0x08) ? 1 : 0) + ((f & 0x20) ? 1 : 0));
    for (size_t i = 0; i < model.size(); i++) {
      SCOPED_TRACE("sphere " + std::to_string(i));
      ExpectSphere(v, c, r.spheres[i], model[i], f, model[0].radius);
      bool shown = SphereVisible(v, r.spheres[i], r.k, 1, 0, 0.5f);
      EXPECT_EQ(shown, !(f & 0x10) || i != 1);
      EXPECT_TRUE(SphereVisible(v, r.spheres[i], r.k, -1, 0, 0.5f)) << "filter off";
    }
    EXPECT_EQ(r.spheres.back().end, w.size()) << "the last sphere ends the payload";
  }
}

// The meta filter's operators and the numbers outside 0 to k - 1.
TEST(SphereCursor, MetaFilterRules) {
  std::vector<ModelSphere> model = ThreeSpheres(0x14, 0);
  qelwrite::Words w = SpherePayload(0x14, model, 2);
  PayloadView v(w.words().data(), int(w.size()));
  Read r = ReadAll(v, 0x14, 0);
  ASSERT_EQ(r.spheres.size(), 3u);
  struct Case {
    int number, op;
    float threshold;
    bool shown[3];
  } cases[] = {
      {1, 0, 0.5f, {true, false, true}},   {1, 1, 0.5f, {false, true, false}},
      {0, 0, 0.5f, {false, true, true}},   {0, 1, 0.1f, {true, false, false}},
      {1, 0, 0.9f, {true, false, false}},  {1, 2, 0.5f, {true, true, true}},
      {2, 0, 0.5f, {true, true, true}},    {-1, 0, 0.5f, {true, true, true}},
      {1, -1, 0.5f, {true, true, true}},
  };
  for (const Case& c : cases)
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(SphereVisible(v, r.spheres[size_t(i)], r.k, c.number, c.op, c.threshold), c.shown[i])
          << "number " << c.number << " op " << c.op << " threshold " << c.threshold
          << " sphere " << i;
}

// The written case: bindings 0x16, k = 2, MetaNumber 1, MetaOp 0, threshold 0.5: the sphere
// whose second value is 0.4 is skipped with its polyline and the next one is read right.
TEST(SphereCursor, SkippedSphereAndItsPolyline) {
  std::vector<ModelSphere> model = ThreeSpheres(0x16, 0);
  model[1].polyline = Polyline(5, -1, 0, 4);
  qelwrite::Words w = SpherePayload(0x16, model, 2);
  PayloadView v(w.words().data(), int(w.size()));
  SphereCursor c(v, 0x16, 0);
  std::vector<size_t> shown;
  SphereEntry s;
  for (size_t i = 0; c.Next(&s); i++)
    if (SphereVisible(v, s, c.metaCount(), 1, 0, 0.5f)) {
      shown.push_back(i);
      ExpectSphere(v, c, s, model[i], 0x16, model[0].radius);
    }
  EXPECT_EQ(shown, (std::vector<size_t>{0, 2}));
}

// A payload placed so that its last word ends where an unreadable page begins.
class GuardedPayload {
 public:
  GuardedPayload() {
    page_ = size_t(sysconf(_SC_PAGESIZE));
    map_ = static_cast<unsigned char*>(
        mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (map_ != MAP_FAILED) mprotect(map_ + 3 * page_, page_, PROT_NONE);
  }
  ~GuardedPayload() {
    if (map_ != MAP_FAILED) munmap(map_, 4 * page_);
  }
  bool ok() const { return map_ != MAP_FAILED; }
  // The first `n` words of w at the end of the readable pages, converted as the walker
  // leaves them (host order).
  PayloadView Place(const qelwrite::Words& w, size_t n) {
    unsigned char* end = map_ + 3 * page_;
    memcpy(end - 4 * n, w.words().data(), 4 * n);
    return PayloadView(end - 4 * n, int(n));
  }
  // Words that are not a multiple of 4 bytes from the page: a misaligned payload.
  PayloadView PlaceMisaligned(const qelwrite::Words& w, size_t n) {
    unsigned char* end = map_ + 3 * page_ - 2;
    memcpy(end - 4 * n, w.words().data(), 4 * n);
    return PayloadView(end - 4 * n, int(n));
  }

 private:
  size_t page_ = 0;
  unsigned char* map_ = static_cast<unsigned char*>(MAP_FAILED);
};

// Cut after every word: only the spheres that end inside the cut come back, the cursor
// says the set was cut unless the cut falls between spheres, and cutting every polyline
// into segments and reading each segment's ends and colours stays inside the payload.
TEST(SphereCursor, CutSetsStopAtTheLastWholeSphere) {
  GuardedPayload g;
  ASSERT_TRUE(g.ok());
  for (uint8_t flags : {uint8_t(0x00), uint8_t(0x0F), uint8_t(0x16), uint8_t(0x3F)}) {
    std::vector<ModelSphere> model = ThreeSpheres(flags, 1);
    qelwrite::Words w = SpherePayload(flags, model, 2);
    PayloadView full(w.words().data(), int(w.size()));
    std::vector<SphereEntry> ends = ReadAll(full, flags, 1).spheres;
    ASSERT_EQ(ends.size(), 3u);
    for (size_t n = 4; n <= w.size(); n++) {
      SCOPED_TRACE("flags " + std::to_string(flags) + ", " + std::to_string(n) + " words");
      PayloadView v = n % 2 ? g.Place(w, n) : g.PlaceMisaligned(w, n);
      Read r = ReadAll(v, flags, 1);
      size_t fit = size_t(std::count_if(ends.begin(), ends.end(),
                                        [&](const SphereEntry& e) { return e.end <= n; }));
      EXPECT_EQ(r.spheres.size(), fit);
      bool boundary = std::any_of(ends.begin(), ends.end(),
                                  [&](const SphereEntry& e) { return e.end == n; });
      EXPECT_EQ(r.whole, boundary);
      SphereCursor c(v, flags, 1);
      for (const SphereEntry& s : r.spheres) {
        EXPECT_LE(s.end, n);
        std::vector<_SegmentList> list(size_t(s.count) + 1);
        CutPolyline(c, v, s, list.data());
        for (int64_t j = 0; j < s.count; j++) {
          const _SegmentList& e = list[size_t(j)];
          float p[3];
          for (ptrdiff_t off : {ptrdiff_t(0), e.offset, e.color1, e.color2})
            memcpy(p, e.coord + 4 * off, off == e.offset || off == 0 ? 12 : 4);
          EXPECT_EQ(SegmentCompareX(&e, &e), 0);
        }
      }
    }
  }
}

// Count words that are negative or larger than the words left, meta values that do not
// fit and a set that ends inside a centre: the spheres before are read, nothing after.
TEST(SphereCursor, HostileWords) {
  GuardedPayload g;
  ASSERT_TRUE(g.ok());
  auto centreAndCount = [](qelwrite::Words& w, int32_t count) { w.i(count).v(1, 2, 3); };
  struct Case {
    const char* name;
    uint8_t flags;
    qelwrite::Words words;
    size_t spheres;
  };
  std::vector<Case> cases;
  {
    qelwrite::Words w;
    w.f(1);
    centreAndCount(w, 0);
    centreAndCount(w, -1);
    w.v(4, 5, 6);
    cases.push_back({"a negative count", 0x04, w, 1});
  }
  {
    qelwrite::Words w;
    w.f(1);
    centreAndCount(w, 1);
    w.v(0, 0, 0);
    centreAndCount(w, 2);
    w.v(0, 0, 0);  // one vertex of the two
    cases.push_back({"a count beyond the words left", 0x04, w, 1});
  }
  {
    qelwrite::Words w;
    w.f(1);
    centreAndCount(w, INT32_MAX);
    w.v(0, 0, 0);
    cases.push_back({"the largest count", 0x04, w, 0});
  }
  {
    qelwrite::Words w;
    w.f(1).u(255u << 8);
    for (int i = 0; i < 10; i++) w.f(0.5f);
    cases.push_back({"255 meta values in 10 words", 0x10, w, 0});
  }
  {
    qelwrite::Words w;
    w.f(1).u(1u << 8).f(0.5f).v(1, 2, 3).f(0.5f).f(9).f(9);
    cases.push_back({"a centre cut off", 0x10, w, 1});
  }
  {
    qelwrite::Words w;
    w.f(1).v(1, 2, 3).v(4, 5, 6).f(2).f(7);
    cases.push_back({"a radius and no centre", 0x01, w, 2});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayloadView v = g.Place(c.words, c.words.size());
    Read r = ReadAll(v, c.flags, 0);
    EXPECT_EQ(r.spheres.size(), c.spheres);
    EXPECT_FALSE(r.whole);
    for (const SphereEntry& s : r.spheres) EXPECT_LE(s.end, c.words.size());
  }
}

// b = 4: the centre (0) to the last vertex (4) under the four modes; mode 0 keeps the
// colour's own alpha and so does a mode that is not one of them.
TEST(LineAlpha, ModesAlongAPolyline) {
  struct Case {
    int mode;
    int want[5];
  } cases[] = {{0, {77, 77, 77, 77, 77}},
               {1, {128, 128, 128, 128, 128}},
               {2, {0, 64, 128, 191, 255}},
               {3, {255, 191, 127, 64, 0}},
               {7, {77, 77, 77, 77, 77}}};
  for (const Case& c : cases)
    for (int i = 0; i <= 4; i++)
      EXPECT_EQ(int(LineAlpha(c.mode, 77, i, 4)), c.want[i]) << "mode " << c.mode << " i " << i;
  EXPECT_EQ(int(LineAlpha(2, 77, 1, 2)), 128) << "127.5 goes up";
  EXPECT_EQ(int(LineAlpha(2, 77, 0, 0)), 0) << "no polyline: no division";
}

// Segment j runs from vertex j (the centre for j = 0) to vertex j + 1; its colours come
// from the vertices' colour words, else from the sphere's, however far back that lies.
TEST(SegmentList, OffsetsAndColours) {
  for (uint8_t flags : {uint8_t(0x06), uint8_t(0x0E), uint8_t(0x04), uint8_t(0x26), uint8_t(0x2E)}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    std::vector<ModelSphere> model = {
        {1, {}, {9, 8, 7, 255}, {0, 0, 0}, Polyline(1, 5, 5, 5)},
        {1, {}, {200, 100, 50, 255}, {1, 2, 3}, Polyline(101, 1, 2, 3)}};
    qelwrite::Words w = SpherePayload(flags, model, 0);
    PayloadView v(w.words().data(), int(w.size()));
    SphereCursor c(v, flags, 0);
    SphereEntry s;
    ASSERT_TRUE(c.Next(&s));
    ASSERT_TRUE(c.Next(&s));
    ASSERT_EQ(s.count, 101);
    std::vector<_SegmentList> list(101);
    CutPolyline(c, v, s, list.data());
    auto word = [](const _SegmentList& e, ptrdiff_t off) {
      uint32_t u;
      memcpy(&u, e.coord + 4 * off, 4);
      return u;
    };
    auto at = [](const _SegmentList& e, ptrdiff_t off) {
      std::array<float, 3> p;
      memcpy(p.data(), e.coord + 4 * off, 12);
      return p;
    };
    for (int j : {0, 1, 100}) {
      SCOPED_TRACE("segment " + std::to_string(j));
      const _SegmentList& e = list[size_t(j)];
      EXPECT_EQ(e.nr, j);
      EXPECT_EQ(e.seglen, 101);
      EXPECT_EQ(at(e, 0), j == 0 ? model[1].centre : model[1].polyline[size_t(j - 1)].p);
      EXPECT_EQ(at(e, e.offset), model[1].polyline[size_t(j)].p);
      if (flags & 0x08) {
        uint32_t end = qelwrite::ColourWord(model[1].polyline[size_t(j)].c);
        EXPECT_EQ(word(e, e.color2), end);
        EXPECT_EQ(word(e, e.color1),
                  j == 0 ? end : qelwrite::ColourWord(model[1].polyline[size_t(j - 1)].c));
      } else if (flags & 0x02) {
        EXPECT_EQ(word(e, e.color1), qelwrite::ColourWord(model[1].colour));
        EXPECT_EQ(e.color2, 0);
      } else {
        EXPECT_EQ(e.color1, 0);
        EXPECT_EQ(e.color2, 0);
      }
    }
    if ((flags & 0x0A) == 0x02) {
      EXPECT_LT(list[100].color1, -128) << "past a signed char";
    }
  }
}

// qsort with the orderings, and SortSegments, put starts that differ by less than 1 in their order along each
// axis; equal starts compare equal.
TEST(SegmentList, OrderingsAlongEachAxis) {
  const float starts[5][3] = {
      {0.30f, 0.9f, -0.2f}, {0.10f, 0.7f, -0.6f}, {0.25f, 0.8f, -0.1f},
      {0.20f, 0.6f, -0.4f}, {0.15f, 0.95f, -0.3f}};
  int (*const compare[3])(const void*, const void*) = {SegmentCompareX, SegmentCompareY,
                                                       SegmentCompareZ};
  for (int axis = 0; axis < 3; axis++) {
    SCOPED_TRACE("axis " + std::to_string(axis));
    std::vector<_SegmentList> list(5);
    for (int i = 0; i < 5; i++) {
      list[size_t(i)] = {};
      list[size_t(i)].coord = reinterpret_cast<const unsigned char*>(starts[i]);
      list[size_t(i)].nr = i;
    }
    std::vector<_SegmentList> sorted = list;
    qsort(list.data(), list.size(), sizeof list[0], compare[axis]);
    for (size_t i = 1; i < list.size(); i++)
      EXPECT_LT(starts[list[i - 1].nr][axis], starts[list[i].nr][axis]);
    SortSegments(sorted.data(), sorted.size(), axis);
    for (size_t i = 0; i < list.size(); i++) EXPECT_EQ(sorted[i].nr, list[i].nr) << "as qsort";
    EXPECT_EQ(compare[axis](&list[0], &list[0]), 0);
    EXPECT_LT(compare[axis](&list[0], &list[1]), 0);
    EXPECT_GT(compare[axis](&list[1], &list[0]), 0);
  }
}

// The sort axis is the largest component of the view direction, the first on ties, and its
// sign is the walk's.
TEST(SegmentList, SortAxisFromTheView) {
  struct Case {
    float v[3];
    int dir;
  } cases[] = {{{0, 0, 1}, 3},        {{0, 0, -1}, -3},     {{1, 0, 0}, 1},
               {{-0.9f, 0.2f, 0.1f}, -1}, {{0.3f, -0.6f, 0.6f}, -2}, {{0.1f, 0.7f, -0.7f}, 2},
               {{0, 0, 0}, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(SortAxis(c.v), c.dir) << c.v[0] << " " << c.v[1] << " " << c.v[2];
}

// The list takes 100,000 entries at first and grows by half, or to what is needed; nothing
// beyond the limit.
TEST(SegmentList, Growth) {
  const size_t limit = size_t(1) << 25;
  struct Case {
    size_t capacity, needed, want;
  } cases[] = {{0, 1, 100000},           {0, 0, 0},
               {0, 250000, 250000},      {100000, 100000, 100000},
               {100000, 100001, 150000}, {150000, 400000, 400000},
               {200000, 250000, 300000}, {limit - 10, limit - 5, limit},
               {0, limit + 1, 0},        {100000, limit, limit}};
  for (const Case& c : cases)
    EXPECT_EQ(SegmentCapacity(c.capacity, c.needed, limit), c.want)
        << c.capacity << " for " << c.needed;
  EXPECT_EQ(SegmentCapacity(0, 10, 1000), 1000u) << "the first room within a small limit";
  EXPECT_EQ(SegmentCapacity(SIZE_MAX - 3, SIZE_MAX - 1, SIZE_MAX), SIZE_MAX) << "no wrap";
}
