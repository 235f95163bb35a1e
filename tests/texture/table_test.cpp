// The texture table apart from OpenGL: how it is made, which entry a name takes, which names
// are requested, the upload sizes, what instance destruction releases, and when the scene is
// drawn again as images come in or fail. Runs without an X server (and under the sanitizers).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "../intake/intaketest.h"
#include "npdraw.h"
#include "nplight.h"
#include "nptexture.h"
#include "testutil.h"
#include "textest.h"
#include "tools.h"

namespace {

class TextureTableTest : public IntakeTest {
 protected:
  // An instance with the table the quadric set-up makes.
  void NewWithTable() {
    New();
    ASSERT_TRUE(CreateTextureTable(This));
  }
  // An image for entry i, as the intake leaves a decoded one.
  void GiveImage(int i, size_t bytes) {
    TextureMap& t = Slot(i);
    t.image = static_cast<unsigned char*>(MapAlloc(bytes, -(i + 10)));
    ASSERT_NE(t.image, nullptr);
    t.allocated = int(bytes);
  }
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

}  // namespace

TEST_F(TextureTableTest, MadeOnceWithTheIlluminationEntries) {
  New();
  This->IlluminateLines = 1;
  ASSERT_EQ(This->textureMaps, nullptr) << "a new instance has no table";
  ASSERT_TRUE(CreateTextureTable(This));
  TextureMap* table = This->textureMaps;
  EXPECT_EQ(This->textureAllocated, QEL_TEXTURE_SLOTS);
  EXPECT_EQ(This->textureCount, 2);
  EXPECT_GE(MapBlockCapacity(table), sizeof(TextureMap) * QEL_TEXTURE_SLOTS);
  const char* names[2] = {"isl0:", "isl1:"};
  for (int k = 0; k < 2; k++) {
    const TextureMap& t = Slot(k);
    EXPECT_STREQ(t.name, names[k]);
    EXPECT_EQ(t.components, 1);
    EXPECT_EQ(t.width, QEL_ILLUMINATION_SIZE);
    EXPECT_EQ(t.height, QEL_ILLUMINATION_SIZE);
    EXPECT_EQ(t.direct, 1);
    EXPECT_EQ(t.allocated, QEL_ILLUMINATION_SIZE * QEL_ILLUMINATION_SIZE);
    ASSERT_NE(t.image, nullptr);
  }
  EXPECT_NE(Slot(0).image[64 * QEL_ILLUMINATION_SIZE], 0) << "the diffuse image is computed";
  for (int i = 2; i < QEL_TEXTURE_SLOTS; i++) {
    ASSERT_EQ(Slot(i).name[0], '\0') << i;
    ASSERT_EQ(Slot(i).image, nullptr) << i;
  }
  unsigned char* images[2] = {Slot(0).image, Slot(1).image};
  ASSERT_TRUE(CreateTextureTable(This));
  EXPECT_EQ(This->textureMaps, table) << "a second call makes no second table";
  EXPECT_EQ(Slot(0).image, images[0]);
  EXPECT_EQ(Slot(1).image, images[1]);
}

// Names are copied into the entries from entry 2 on; a name that does not fit an entry, an
// empty name and a full table take none; an instance without a table takes none.
TEST_F(TextureTableTest, WhichEntryANameTakes) {
  New();
  EXPECT_EQ(AddTextureEntry(This, "a.rgb"), -1) << "no table";
  EXPECT_EQ(FindTextureEntry(This, "a.rgb"), -1);
  ASSERT_TRUE(CreateTextureTable(This));

  std::string fits = Repeat('f', QEL_TEXTURE_NAME_SIZE - 1);
  std::string tooLong = Repeat('l', QEL_TEXTURE_NAME_SIZE);
  struct Step {
    const char* what;
    std::string name;
    int added;  // AddTextureEntry's result
    int count;  // textureCount afterwards
  } steps[] = {
      {"the first scene name", "images/a.rgb", 2, 3},
      {"a second one", "b.tif", 3, 4},
      {"the longest name that fits", fits, 4, 5},
      {"one character more", tooLong, -1, 5},
      {"an empty name", "", -1, 5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    char copy[QEL_TEXTURE_NAME_SIZE + 1];
    CopyString(copy, sizeof copy, s.name.c_str());
    EXPECT_EQ(AddTextureEntry(This, copy), s.added);
    EXPECT_EQ(This->textureCount, s.count);
    if (s.added < 0) continue;
    memset(copy, 'x', strlen(copy));  // the scene's text may change or go
    EXPECT_EQ(Slot(s.added).name, s.name) << "the entry holds its own copy";
    EXPECT_EQ(FindTextureEntry(This, s.name.c_str()), s.added);
  }
  EXPECT_EQ(FindTextureEntry(This, "b.ti"), -1) << "exact comparison";
  EXPECT_EQ(FindTextureEntry(This, "isl1:"), 1);

  // A table that counted no entries (as releasing a context once left it) still keeps the
  // illumination entries for themselves.
  This->textureCount = 0;
  EXPECT_EQ(AddTextureEntry(This, "c.rgb"), 2);
  EXPECT_STREQ(Slot(0).name, "isl0:");
  EXPECT_STREQ(Slot(1).name, "isl1:");

  for (int i = This->textureCount; i < QEL_TEXTURE_SLOTS; i++)
    ASSERT_EQ(AddTextureEntry(This, ("fill" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(This->textureCount, QEL_TEXTURE_SLOTS);
  EXPECT_EQ(AddTextureEntry(This, "one.more"), -1) << "the table never grows";
  EXPECT_EQ(This->textureCount, QEL_TEXTURE_SLOTS);
}

// The texture Info record's table work where it stops before any drawing: no table, no
// texturing, a graphics-pipe child, or a name already known (which only selects its object).
TEST_F(TextureTableTest, InfoRecordsThatAddNoEntry) {
  New();
  WNDPROP& w = This->Inline;
  w.This = This;
  InfoTextureName(&w, "a.rgb");
  EXPECT_EQ(This->textureMaps, nullptr) << "only the quadric set-up makes the table";

  ASSERT_TRUE(CreateTextureTable(This));
  This->Texturing = 0;
  InfoTextureName(&w, "a.rgb");
  EXPECT_EQ(This->textureCount, 2) << "texturing off";
  This->Texturing = 1;

  WNDPROP& child = This->multiPipe[3];
  child.This = This;
  child.pipe = 3;
  child.forked = 1;
  InfoTextureName(&child, "a.rgb");
  EXPECT_EQ(This->textureCount, 2) << "a graphics-pipe child adds no entry";

  InfoTextureName(&w, "");
  EXPECT_EQ(This->textureCount, 2) << "an empty name";

  int i = AddTextureEntry(This, "known.rgb");
  Slot(i).dl[0] = 41;
  Slot(i).dl[3] = 43;
  InfoTextureName(&w, "known.rgb");
  InfoTextureName(&child, "known.rgb");
  EXPECT_EQ(w.textureDL, 41);
  EXPECT_EQ(child.textureDL, 43) << "each pipe binds its own object";
  EXPECT_EQ(This->textureCount, 3);
}

TEST(TextureNames, WhichNamesAreRequested) {
  struct Case {
    const char* name;
    bool fetched;
  } cases[] = {
      {"wood.rgb", true},
      {"images/wood.rgb", true},
      {"../up/wood.rgb", true},
      {"/abs/wood.rgb", true},
      {"//host/wood.rgb", true},
      {"dir/a:b.rgb", true},  // a colon after a slash starts no scheme
      {"http://h/wood.rgb", true},
      {"HTTPS://h/wood.rgb", true},
      {"ftp://h/wood.rgb", true},
      {"file:///tmp/wood.rgb", true},
      {"javascript:alert(1)", false},
      {"data:image/png;base64,AAAA", false},
      {"mailto:someone@example.org", false},
      {"about:blank", false},
      {"httpx://h/wood.rgb", false},
      {" javascript:alert(1)", false},   // browsers drop the blank
      {"java\tscript:alert(1)", false},  // and the tab
      {"wood\n.rgb", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FetchableTextureName(c.name), c.fetched) << c.name;
}

// The power-of-two side of a rescaled upload: the next power of two at or above the size,
// within the configured maximum and OpenGL's.
TEST(TextureSides, PowerOfTwoWithinBothMaxima) {
  struct Case {
    int size, configured, gl, side;
  } cases[] = {
      {300, 1024, 16384, 512}, {200, 1024, 16384, 256},   {3000, 1024, 16384, 1024},
      {100, 1024, 16384, 128}, {256, 1024, 16384, 256},   {257, 1024, 16384, 512},
      {1, 1024, 16384, 1},     {3000, 1000, 16384, 512},  // the largest power of two within 1000
      {300, 1024, 256, 256},   {3000, 16384, 2048, 2048}, {300, 0, 16384, 1},
      {300, -5, 16384, 1},     {0, 256, 16384, 1},        {300, 256, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextureSide(c.size, c.configured, c.gl), c.side)
        << c.size << " within " << c.configured << " and " << c.gl;
}

// Instance destruction releases every image of the table (scene textures, the illumination
// images, the placeholder), stream data still arriving, and the table; nothing else.
TEST_F(TextureTableTest, DestructionReleasesEveryImageAndTheTable) {
  size_t before = MapBlockCount();
  void* bystander = MapAlloc(100, 0);
  ASSERT_NE(bystander, nullptr);
  NewWithTable();
  int placeholder = AddTextureEntry(This, "raru:");
  GiveImage(placeholder, 1);
  int decoded = AddTextureEntry(This, "wood.rgb");
  GiveImage(decoded, 3 * 37 * 23);
  AddTextureEntry(This, "late.rgb");
  Stream arriving(npp(), "http://h/t/late.rgb");
  arriving.Send(std::string(5000, 'x'), {5000});
  std::vector<void*> blocks = {This->textureMaps,       Slot(0).image,       Slot(1).image,
                               Slot(placeholder).image, Slot(decoded).image, Slot(4).start};
  for (void* b : blocks) ASSERT_GT(MapBlockCapacity(b), 0u);

  ASSERT_EQ(NPP_Destroy(npp(), nullptr), NPERR_NO_ERROR);
  This = nullptr;
  for (size_t k = 0; k < blocks.size(); k++)
    EXPECT_EQ(MapBlockCapacity(blocks[k]), 0u) << "block " << k << " released";
  EXPECT_GT(MapBlockCapacity(bystander), 0u) << "nothing else is released";
  EXPECT_EQ(MapBlockCount(), before + 1) << "the instance left no block behind";
  MapFree(bystander, 100, 0);
}

// The scene is drawn again from its first record once no image is still to come: an image
// that cannot be decoded, or a file the browser cannot find, must not keep the others from
// being shown.
TEST_F(TextureTableTest, FailedImagesDoNotHoldBackTheFullRedraw) {
  const std::string png = TestDir() + "/q.png";
  MakeQuadrants(png, 8, 8, 3);
  const std::string sgi = TestDir() + "/q.rgb";
  MakeWith({"/usr/bin/convert", png, "sgi:" + sgi});
  const std::string good = ReadFile(sgi);
  struct Case {
    const char* what;
    std::string firstUrl, firstType, firstBytes;
    bool redrawAfterSecond;
  } cases[] = {
      {"the first image does not decode", "http://h/a.rgb", "image/x-rgb",
       std::string("\xFF\xD8", 2) + Noise(3000), true},
      {"the first file is missing", "http://h/a.rgb", "text/html", "", true},
      {"the first is no image at all", "http://h/a.rgb", "image/x-rgb", Noise(3000), true},
      {"the first image is still to come", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewWithTable();
    UseTimers();
    int a = AddTextureEntry(This, "a.rgb"), b = AddTextureEntry(This, "b.rgb");
    if (!c.firstUrl.empty()) {
      Stream first(npp(), c.firstUrl, 0, c.firstType.c_str());
      if (!c.firstBytes.empty()) first.Send(c.firstBytes, {c.firstBytes.size()});
      first.End();
      EXPECT_EQ(Slot(a).image, nullptr);
      EXPECT_EQ(Slot(a).failed, 1);
    }
    EXPECT_EQ(This->DelayedRedrawTimer, 0u) << "the second image is still to come";
    Stream second(npp(), "http://h/b.rgb", 0, "image/x-rgb");
    second.Send(good, {good.size()});
    second.End();
    ASSERT_NE(Slot(b).image, nullptr);
    EXPECT_EQ(This->DelayedRedrawTimer != 0, c.redrawAfterSecond);

    if (!c.firstUrl.empty()) {
      // A later stream for the failed entry may still bring its image.
      Stream retry(npp(), "http://h/a.rgb", 0, "image/x-rgb");
      EXPECT_EQ(Slot(a).failed, 0);
      retry.Send(good, {good.size()});
      retry.End();
      EXPECT_NE(Slot(a).image, nullptr);
    }
    TearDown();
  }
}
