// Stream intake into buffers: sizes and growth of the one block a stream fills, its content
// under any chunking, conversion of scene records as they complete, failures that keep what
// arrived, moves that drop the engine's references, and later streams that cut off earlier
// ones bound to the same slot.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "intaketest.h"
#include "npmeasure.h"
#include "tools.h"

using ::testing::HasSubstr;

namespace {

std::string Held(const char* start, int size) {
  return start && size > 0 ? std::string(start, size_t(size)) : std::string();
}

// Fills the arena with blocks, largest first, until no gap of `smallest` bytes is left.
std::vector<void*> FillArena(size_t smallest) {
  std::vector<void*> blocks;
  testing::internal::CaptureStderr();  // every refused size says so
  for (size_t cap = MapArenaSize() / 2; cap >= smallest; cap /= 2)
    while (void* p = MapAlloc(cap, 0)) blocks.push_back(p);
  testing::internal::GetCapturedStderr();
  return blocks;
}

void Release(std::vector<void*>& blocks) {
  for (void* p : blocks) MapFree(p, 0, 0);
  blocks.clear();
}

}  // namespace

// Announced length and piece sizes → the block sizes a stream goes through. The bytes are
// held in one block equal to the input; large blocks grow in place.
TEST_F(IntakeTest, ChunkTableGivesOneBlockHoldingTheInput) {
  struct Case {
    const char* name;
    size_t size;
    uint32 announced;
    std::vector<size_t> pieces;
    std::vector<size_t> allocations;
    bool inPlace;
  };
  const std::vector<Case> cases = {
      {"announced 3 MiB", 3 * MiB, uint32(3 * MiB), {64 << 10}, {3 * MiB}, true},
      {"unannounced 3 MiB", 3 * MiB, 0, {64 << 10}, {1 * MiB, 2 * MiB, 4 * MiB}, true},
      {"first piece of 2 MiB, unannounced", 2 * MiB, 0, {2 * MiB}, {2 * MiB}, true},
      {"piece over twice the block", 1024 + 5 * MiB, 0, {1024, 5 * MiB}, {1 * MiB, 8 * MiB}, true},
      {"first piece larger than announced", 5000, 1000, {5000}, {5000}, true},
      {"more than announced", 300000, 100000, {65536}, {100000, 200000, 400000}, false},
      {"announced beyond the cap", 10, 0xFFFFFFF0u, {10}, {size_t(STREAMBUFSIZE)}, true},
  };
  New("image/x-rgb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = Noise(c.size, unsigned(c.size));
    Stream s(npp(), "http://h/picture.rgb", c.announced);
    SceneBuffer& b = This->list[0];
    std::vector<size_t> allocations;
    char* first = nullptr;
    bool moved = false;
    s.Send(data, c.pieces, [&](size_t) {
      if (!first) first = b.start;
      moved |= b.start != first;
      if (allocations.empty() || allocations.back() != size_t(b.allocated))
        allocations.push_back(size_t(b.allocated));
      EXPECT_GE(MapBlockCapacity(b.start), size_t(b.allocated));
    });
    EXPECT_EQ(allocations, c.allocations);
    if (c.inPlace) {
      EXPECT_FALSE(moved);
    }
    ASSERT_EQ(b.size, int(c.size));
    EXPECT_TRUE(Held(b.start, b.size) == data) << "content differs";
    int from = This->measureSamples;
    s.End();
    EXPECT_THAT(Measures(from), ::testing::ElementsAre(std::pair(int(MD_DATA_READ), int(c.size)),
                                                       std::pair(int(MD_DESTROY), 0)));
  }
}

// Random piece sizes over a scene document: every byte arrives, and after each piece every
// complete record, and only those, is in host order exactly once.
TEST_F(IntakeTest, RandomPiecesOfASceneAreConvertedOnceAsRecordsComplete) {
  New();
  const std::string doc = SceneDocument(30000);  // about 600 KB
  const std::string expected = Converted(doc);
  const std::vector<size_t> offsets = RecordOffsets(doc);
  ASSERT_GT(offsets.size(), 30000u);
  for (unsigned seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<size_t> pieces;
    for (int k = 0; k < 400; k++) pieces.push_back(1 + rng() % (seed % 2 ? 9000 : 70));
    pieces.push_back(1 + rng() % 200000);
    const uint32 announced[] = {0, uint32(doc.size()), uint32(doc.size() / 3), 7};
    Stream s(npp(), "http://h/scene.qel", announced[seed % 4]);
    SceneBuffer& b = This->list[0];
    s.Send(doc, pieces, [&](size_t) {
      // The end of the last record that lies wholly inside what arrived.
      size_t end = 0;
      for (size_t i = 0; i < offsets.size(); i++) {
        size_t e = i + 1 < offsets.size() ? offsets[i + 1] : doc.size();
        if (e > size_t(b.size)) break;
        end = e;
      }
      ASSERT_EQ(size_t(b.converted), end) << "after " << b.size << " bytes";
    });
    ASSERT_EQ(b.size, int(doc.size()));
    EXPECT_TRUE(Held(b.start, b.size) == expected) << "content differs";
    s.End();
  }
}

// A negative offset or a piece past the cap fails the stream: the piece is not taken, what
// arrived stays, later pieces are dropped, and the end still hands over the data.
TEST_F(IntakeTest, PieceOutsideTheBufferFailsTheStreamAndKeepsWhatArrived) {
  const std::vector<std::pair<const char*, int64_t>> cases = {
      {"negative offset", -8}, {"past the cap", int64_t(STREAMBUFSIZE) - 10}};
  New("image/x-rgb");
  for (auto& [name, offset] : cases) {
    SCOPED_TRACE(name);
    std::string head = Noise(1000, 5);
    Stream s(npp(), "http://h/cut.rgb");
    s.Send(head, {400});
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.Write(offset, std::string(100, 'x')), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Quelmar: http://h/cut.rgb: "));
    EXPECT_THAT(err, HasSubstr("keeping the 1000 bytes received"));
    EXPECT_EQ(s.Write(1000, "later"), 5) << "dropped, not refused";
    EXPECT_EQ(This->list[0].size, 1000);
    EXPECT_TRUE(Held(This->list[0].start, This->list[0].size) == head);
    int from = This->measureSamples;
    s.End();
    EXPECT_THAT(Measures(from), ::testing::Contains(std::pair(int(MD_DATA_READ), 1000)));
  }
}

// A growth the arena has no room for fails the stream with a message; the block that was
// filled stays as it was, and the end hands it over.
TEST_F(IntakeTest, FailedGrowthKeepsWhatArrived) {
  New("image/x-rgb");
  Stream s(npp(), "http://h/huge.rgb");
  ASSERT_EQ(s.Write(0, Noise(1000, 2)), 1000);
  std::vector<void*> filler = FillArena(size_t(4) << 20);
  ASSERT_FALSE(filler.empty());
  std::string data = Noise(32 * MiB, 3);
  memcpy(data.data(), Noise(1000, 2).data(), 1000);
  SceneBuffer& b = This->list[0];
  int kept = -1;
  testing::internal::CaptureStderr();
  for (size_t at = 1000; at < data.size(); at += MiB) {
    std::string piece = data.substr(at, MiB);
    int32 taken = s.Write(int64_t(at), piece);
    if (taken == 0 && kept < 0) kept = b.size;
    if (kept >= 0) {
      EXPECT_EQ(b.size, kept);
      if (taken != 0) {
        EXPECT_EQ(taken, int32(piece.size())) << "later pieces are dropped";
      }
    }
  }
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_GT(kept, 1000) << "the arena should have run out before 32 MiB";
  EXPECT_THAT(err, HasSubstr("Quelmar: http://h/huge.rgb: no memory to grow the stream buffer; "
                             "keeping the " + std::to_string(kept) + " bytes received"));
  EXPECT_GE(MapBlockCapacity(b.start), size_t(kept));
  EXPECT_TRUE(Held(b.start, b.size) == data.substr(0, size_t(kept)));
  Release(filler);
  int from = This->measureSamples;
  s.End();
  EXPECT_THAT(Measures(from), ::testing::Contains(std::pair(int(MD_DATA_READ), kept)));
}

// A block that cannot grow in place moves; the camera, texture name and resume point that
// pointed into the old block are dropped, and the data and their conversion come along.
TEST_F(IntakeTest, GrowthThatMovesDropsReferencesIntoTheOldBlock) {
  New();
  TextureTable({nullptr, nullptr, "placeholder"});
  const std::string doc = SceneDocument(600);
  Stream s(npp(), "http://h/moving.qel", 100);
  s.Send(doc.substr(0, 100), {100});
  SceneBuffer& b = This->list[0];
  char* old = b.start;
  ASSERT_NE(old, nullptr);
  size_t cap = MapBlockCapacity(old);
  ASSERT_LT(cap, doc.size()) << "the first block must be too small for the document";
  // A neighbour right after the block keeps it from growing in place.
  std::vector<void*> neighbours;
  while (MapBlockCapacity(old + cap) == 0 && neighbours.size() < 512)
    neighbours.push_back(MapAlloc(4096, 0));
  ASSERT_GT(MapBlockCapacity(old + cap), 0u);
  This->MaxCamera = 1;
  This->Cameras[1].name = old + 40;
  CopyString(Slot(2).name, sizeof Slot(2).name, old + 60);
  const std::string name = Slot(2).name;
  This->Inline.resume[0] = old + 28;
  s.Send(doc.substr(100), {1000});
  EXPECT_NE(b.start, old);
  EXPECT_EQ(MapBlockCapacity(old), 0u) << "the old block was released";
  EXPECT_EQ(This->Cameras[1].name, nullptr);
  EXPECT_EQ(Slot(2).name, name) << "a texture name is a copy: it outlives the old block";
  EXPECT_EQ(This->Inline.resume[0], nullptr);
  EXPECT_EQ(b.converted, int(doc.size()));
  EXPECT_TRUE(Held(b.start, b.size) == Converted(doc)) << "content differs";
  Release(neighbours);
}

// A second stream bound to a slot that an open stream still fills takes the slot: the
// first one's block goes through the release hook, its later pieces are dropped and its end
// does nothing; the slot ends up with the second stream's data only.
TEST_F(IntakeTest, SecondStreamToAReceivingSlotCutsTheFirstOff) {
  struct Case {
    const char* name;
    const char* url;
    bool texture;
  };
  for (const Case& c : {Case{"scene buffer", "http://h/doc.rgb", false},
                        Case{"texture slot", "http://h/t/wood.rgb", true}}) {
    SCOPED_TRACE(c.name);
    New("image/x-rgb");
    TextureTable({nullptr, nullptr, "wood.rgb"});
    char** start = c.texture ? &Slot(2).start : &This->list[0].start;
    int* size = c.texture ? &Slot(2).size : &This->list[0].size;
    const std::string first = Noise(300000, 7), second = Noise(200000, 8);
    Stream a(npp(), c.url);
    a.Send(first.substr(0, 100000), {30000});
    char* aBlock = *start;
    This->MaxCamera = 1;
    This->Cameras[1].name = aBlock + 16;
    size_t blocks = MapBlockCount();

    Stream b(npp(), c.url);
    EXPECT_EQ(*start, nullptr) << "the first stream's block is released";
    if (!c.texture) {
      EXPECT_EQ(This->Cameras[1].name, nullptr);
    }
    b.Send(second.substr(0, 50000), {20000});
    testing::internal::CaptureStderr();
    EXPECT_EQ(a.Write(100000, first.substr(100000)), int32(first.size() - 100000));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr(std::string("Quelmar: ") + c.url + " cut off"));
    b.Send(second.substr(50000), {20000});
    EXPECT_TRUE(Held(*start, *size) == second) << "only the second stream's data";
    EXPECT_EQ(MapBlockCount(), blocks);

    int from = This->measureSamples;
    a.End();
    EXPECT_TRUE(Measures(from).empty()) << "the cut-off stream's end does nothing";
    EXPECT_EQ(This->transferInProgress, 1);
    b.End();
    EXPECT_THAT(Measures(from),
                ::testing::ElementsAre(std::pair(int(MD_DATA_READ), int(second.size())),
                                       std::pair(int(MD_DESTROY), c.texture ? 3 : 0)));
    EXPECT_EQ(NPP_Destroy(npp(), nullptr), NPERR_NO_ERROR);
    This = nullptr;
  }
}

// Pieces for an instance whose record is gone are refused; its streams' ends release only
// their own binding.
TEST_F(IntakeTest, StreamsOfAnInstanceWithoutRecord) {
  New();
  Stream s(npp(), "http://h/doc.qel");
  ASSERT_NE(s.binding(), nullptr);
  ASSERT_EQ(s.Write(0, SceneDocument(3)), int32(SceneDocument(3).size()));
  void* record = npp()->pdata;
  npp()->pdata = nullptr;
  EXPECT_EQ(s.Write(100, "more"), 0);
  EXPECT_EQ(s.End(), NPERR_NO_ERROR);
  EXPECT_EQ(s.binding(), nullptr) << "the binding is freed";
  npp()->pdata = record;
  EXPECT_EQ(This->transferInProgress, 1) << "the record was not touched";
  EXPECT_EQ(NPP_DestroyStream(nullptr, nullptr, NPRES_DONE), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_Write(nullptr, nullptr, 0, 4, nullptr), 0);
  EXPECT_EQ(NPP_WriteReady(npp(), nullptr), STREAMBUFSIZE);
}
