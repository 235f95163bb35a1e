// The illumination images of illuminated lines and their table entries, and the numbering
// of scene lights; no X server needed.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "npdraw.h"
#include "nplight.h"
#include "npqelglobal.h"
#include "scenetest.h"
#include "tools.h"

namespace {

constexpr int N = QEL_ILLUMINATION_SIZE;

struct Images {
  std::vector<GLubyte> diffuse = std::vector<GLubyte>(N * N, 0xEE);
  std::vector<GLubyte> specular = std::vector<GLubyte>(N * N, 0xEE);
  GLubyte d(int row) const { return diffuse[size_t(N) * row]; }
  GLubyte s(int row, int col) const { return specular[size_t(N) * row + col]; }
};

// A texture table as the quadric set-up leaves it: 100 zeroed entries in the arena with
// the two illumination entries.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = qelGlobal;
    This = inst.get();
    This->textureMaps =
        static_cast<TextureMap*>(MapAlloc(sizeof(TextureMap) * QEL_TEXTURE_SLOTS, -1));
    ASSERT_NE(This->textureMaps, nullptr);
    This->textureAllocated = QEL_TEXTURE_SLOTS;
    This->IlluminateLines = 1;
    This->AmbientLight = 1, This->AmbientLightIntensity = 20;
    This->HeadLight = 1, This->HeadLightIntensity = 50;
    This->SpecularLight = 1, This->SpecularLightIntensity = 100;
    SetupIlluminationEntries(This);
  }
  void TearDown() override {
    for (int k = 0; k < 2; k++)
      if (This->textureMaps[k].image) MapFree(This->textureMaps[k].image, N * N, -(k + 10));
    MapFree(This->textureMaps, sizeof(TextureMap) * QEL_TEXTURE_SLOTS, -1);
    This->textureMaps = nullptr;
    qelGlobal = saved;
  }
  GLubyte D(int row) const { return This->textureMaps[0].image[N * row]; }
  GLubyte S(int row, int col) const { return This->textureMaps[1].image[N * row + col]; }

  TestInstance inst;
  PluginInstance* This = nullptr;
  QelGlobalRecord saved{};
};

}  // namespace

// Known values of the two images (worked out apart from the code), and the edge cases:
// rows 0 and 127 hold the ambient term, the specular image is 1 on the anti-diagonal
// (tangent at equal and opposite angles to light and viewer) and 0 where d < 0.
TEST(IlluminationTextures, KnownValues) {
  Images im;
  IlluminationTextures(im.diffuse.data(), im.specular.data(), 0.2f, 0.5f, 1.0f, 64, 2, 1);
  EXPECT_EQ(im.d(0), 51);
  EXPECT_EQ(im.d(127), 51);
  EXPECT_EQ(im.d(32), 147);
  EXPECT_EQ(im.d(64), 178);
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) ASSERT_EQ(im.diffuse[size_t(N) * i + j], im.d(i)) << "row " << i;
  for (int i = 0; i < N; i++) EXPECT_EQ(im.s(i, N - 1 - i), 255) << "anti-diagonal " << i;
  EXPECT_EQ(im.s(63, 63), 253);
  EXPECT_EQ(im.s(0, 0), 0);
  EXPECT_EQ(im.s(127, 127), 0);
  EXPECT_EQ(im.s(64, 32), 0);

  Images half;
  IlluminationTextures(half.diffuse.data(), half.specular.data(), 0.2f, 0.5f, 0.5f, 64, 2, 1);
  EXPECT_EQ(half.s(10, 117), 128);
  EXPECT_EQ(half.s(63, 63), 126);

  // Terms beyond 1 are clamped.
  Images bright;
  IlluminationTextures(bright.diffuse.data(), bright.specular.data(), 0.9f, 1.0f, 3.0f, 64, 2, 1);
  EXPECT_EQ(bright.d(64), 255);
  EXPECT_EQ(bright.s(10, 117), 255);
}

TEST_F(TableTest, EntriesOfTheIlluminationImages) {
  const char* names[2] = {"isl0:", "isl1:"};
  for (int k = 0; k < 2; k++) {
    const TextureMap& t = This->textureMaps[k];
    EXPECT_STREQ(t.name, names[k]);
    EXPECT_EQ(t.components, 1);
    EXPECT_EQ(t.width, 128);
    EXPECT_EQ(t.height, 128);
    EXPECT_EQ(t.direct, 1);
    EXPECT_EQ(t.allocated, 16384);
    EXPECT_GE(MapBlockCapacity(t.image), 16384u);
  }
  EXPECT_EQ(This->textureCount, 2);
  EXPECT_EQ(D(64), 178) << "filled from the light settings";
  unsigned char* before = This->textureMaps[0].image;
  SetupIlluminationEntries(This);
  EXPECT_EQ(This->textureMaps[0].image, before) << "entries that have images keep them";
}

// The light settings drive the images; VL follows the head light's direction.
TEST_F(TableTest, LightSettingsDriveTheImages) {
  struct Case {
    const char* what;
    int hor, vert, specular, illuminate;
    int row64, specularTexel;  // diffuse row 64, specular (10, 117)
  };
  const Case cases[] = {
      {"head light ahead", 0, 0, 1, 1, 178, 128},
      {"head light at 60 degrees", 60, 0, 1, 1, 115, 128},
      {"head light sideways: VL 0, the ambient term", 90, 0, 1, 1, 51, 128},
      {"head light behind: VL clamped to 0", 120, 0, 1, 1, 51, 128},
      {"head light up", 0, 90, 1, 1, 51, 128},
      {"specular off", 0, 0, 0, 1, 178, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    This->HeadLightDirHor = c.hor;
    This->HeadLightDirVert = c.vert;
    This->SpecularLight = c.specular;
    UpdateIlluminationTextures(This);
    EXPECT_EQ(D(64), c.row64);
    EXPECT_EQ(D(0), 51);
    EXPECT_EQ(S(10, 117), c.specularTexel);
    if (!c.specular) {
      for (int k = 0; k < N * N; k++) ASSERT_EQ(This->textureMaps[1].image[k], 0) << k;
    }
  }
  // Illuminated lines off: nothing is recomputed.
  This->IlluminateLines = 0;
  This->HeadLightDirHor = 0;
  This->SpecularLight = 1;
  UpdateIlluminationTextures(This);
  EXPECT_EQ(S(10, 117), 0);
}

// Every pipe 0 to pipeCount uploads the images again; the marks end at 32 pipes.
TEST_F(TableTest, UploadMarksOfThePipes) {
  for (int pipeCount : {0, 3, 31, 40}) {
    SCOPED_TRACE("pipeCount " + std::to_string(pipeCount));
    qelGlobal.pipeCount = pipeCount;
    for (int k = 0; k < 3; k++) {
      TextureMap& t = This->textureMaps[k];
      for (int& l : t.loaded) l = 1;
      for (unsigned& d : t.dl) d = 77;
    }
    UpdateIlluminationTextures(This);
    for (int k = 0; k < 2; k++) {
      const TextureMap& t = This->textureMaps[k];
      for (int p = 0; p < QEL_PIPE_SLOTS; p++)
        EXPECT_EQ(t.loaded[p], p <= pipeCount ? 0 : 1) << "entry " << k << " pipe " << p;
      for (unsigned d : t.dl) EXPECT_EQ(d, 77u) << "texture objects untouched";
    }
    for (int l : This->textureMaps[2].loaded) EXPECT_EQ(l, 1) << "other entries untouched";
  }
}

// A table without usable illumination entries is left alone.
TEST_F(TableTest, TablesWithoutTheEntries) {
  TextureMap saved0 = This->textureMaps[0];
  This->textureMaps[0].allocated = 100;  // not an illumination image
  This->textureMaps[1].loaded[0] = 1;
  UpdateIlluminationTextures(This);
  EXPECT_EQ(This->textureMaps[1].loaded[0], 1);
  This->textureMaps[0] = saved0;
  This->textureAllocated = 1;
  UpdateIlluminationTextures(This);
  EXPECT_EQ(This->textureMaps[1].loaded[0], 1);
  This->textureAllocated = QEL_TEXTURE_SLOTS;
  TextureMap* table = This->textureMaps;
  This->textureMaps = nullptr;
  UpdateIlluminationTextures(This);
  SetupIlluminationEntries(This);
  This->textureMaps = table;
}

TEST(SceneLights, NumbersAndOpenGLLights) {
  struct Case {
    int headLight, number, maxLights, light;
  };
  const Case cases[] = {
      {1, 1, 8, 1},  {0, 1, 8, 0},  {1, 7, 8, 7},   {1, 8, 8, -1},   {0, 8, 8, 7},  {0, 9, 8, -1},
      {1, 0, 8, -1}, {0, 0, 8, -1}, {1, -3, 8, -1}, {0, 255, 8, -1}, {1, 1, 0, -1}, {1, 1, 2, 1},
      {1, 2, 2, -1}, {5, 1, 8, 1},  {-1, 7, 8, 7},  // any switched-on head light shifts by one
  };
  for (const Case& c : cases)
    EXPECT_EQ(SceneLightIndex(c.headLight, c.number, c.maxLights), c.light)
        << "head " << c.headLight << " number " << c.number << " of " << c.maxLights;
}
