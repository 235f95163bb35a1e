// The decisions of picking without OpenGL: the hit records a selection pass leaves and the
// anchor they choose, and the URLs that are never opened.
#include <gtest/gtest.h>

#include <stdint.h>

#include <initializer_list>
#include <vector>

#include "nppick.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;  // the name below every anchor

// Hit records as OpenGL writes them: name count, minimum and maximum depth, the names.
struct Hit {
  // Depth as a fraction from 0 at the near plane to 1 at the far plane; Records scales it to the
  // full unsigned range.
  double zmin;
  std::vector<uint32_t> names;
};
std::vector<uint32_t> Records(std::initializer_list<Hit> hits) {
  std::vector<uint32_t> b;
  for (const Hit& h : hits) {
    b.push_back(uint32_t(h.names.size()));
    // The product must stay in double: 1.0 gives exactly 0xFFFFFFFF, while a float factor would
    // round up to 2^32 and no longer fit.
    b.push_back(uint32_t(h.zmin * 4294967295.0));
    // The maximum depth is the same in each record, so only zmin can decide between hits.
    b.push_back(0xFFFFFFFFu);
    b.insert(b.end(), h.names.begin(), h.names.end());
  }
  return b;
}

}  // namespace

// The smallest zmin wins and a tie keeps the earlier record. Within a record the name right after
// kNone is chosen, so {kNone, 10, 11} gives 10.
TEST(NearestAnchor, TheNearestHitTheFirstRecordAndTheOutermostAnchor) {
  struct Case {
    const char* what;
    std::vector<uint32_t> buffer;
    // The marker cannot be -1, which glRenderMode returns when the selection buffer overflows.
    int hits;  // as glRenderMode returns it; -2: the record count
    int chosen;
  } cases[] = {
      {"no hit", {}, 0, -1},
      {"geometry outside every anchor", Records({{0.3, {kNone}}}), -2, -1},
      {"one anchor", Records({{0.5, {kNone, 7}}}), -2, 7},
      {"the nearer of two", Records({{0.6, {kNone, 1}}, {0.4, {kNone, 2}}}), -2, 2},
      {"the first of two at one depth", Records({{0.4, {kNone, 3}}, {0.4, {kNone, 4}}}), -2, 3},
      {"nested: the outer anchor", Records({{0.5, {kNone, 10, 11}}}), -2, 10},
      {"nested nearer than a plain anchor", Records({{0.5, {kNone, 1}}, {0.2, {kNone, 5, 6}}}), -2,
       5},
      {"an unanchored hit nearer does not hide the anchor",
       Records({{0.1, {kNone}}, {0.5, {kNone, 8}}}), -2, 8},
      {"numbers beyond the table are no anchors", Records({{0.2, {kNone, 5000}}, {0.6, {kNone, 4999}}}),
       -2, 4999},
      {"a hit on the far plane", Records({{1.0, {kNone, 9}}}), -2, -1},
      {"an overflow picks nothing", Records({{0.5, {kNone, 7}}}), -1, -1},
      {"a count beyond the records", Records({{0.5, {kNone, 7}}}), 5, 7},
      {"a record longer than the buffer", {9, 0, 0, kNone, 3}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int hits = c.hits;
    if (hits == -2) {
      hits = 0;
      // A record takes three header words plus its names: two records of two names each start at 0
      // and 5, and the walk ends at 10.
      for (size_t i = 0; i < c.buffer.size(); i += 3 + c.buffer[i]) hits++;
    }
    // The buffer size has to bound the walk: a claimed count of 5 over one record still yields 7,
    // and a record claiming 9 names in 5 words yields -1.
    EXPECT_EQ(NearestAnchor(c.buffer.data(), hits, c.buffer.size()), c.chosen);
  }
}

// Case, leading blanks and control characters, and tabs or newlines inside the scheme make no
// difference, but the colon must directly follow the word.
TEST(ScriptUrl, JavascriptIsRefusedAsBrowsersReadIt) {
  struct Case {
    const char* url;
    bool script;
  } cases[] = {
      {"javascript:alert(1)", true},
      {"JavaScript:alert(1)", true},
      {"  javascript:x", true},
      {"\x01\x1fjavascript:x", true},
      {"java\tscript:x", true},
      {"jav\nascript:x", true},
      {"javascript:", true},
      {"javascript", false},
      {"http://example.org/javascript:x", false},
      {"javascripts:x", false},
      {"page.html", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url ? c.url : "(null)");
    EXPECT_EQ(IsScriptUrl(c.url), c.script);
  }
}
