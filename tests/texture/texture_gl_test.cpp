// Textures and quadric lists in real OpenGL contexts on the test's X server: the upload
// table (sizes OpenGL reports and texels drawn) through each kind of texture object, the
// texturing switch, the texture Info record with a browser that records its requests, and
// the quadric lists of one and of two contexts.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

// After gtest: X's headers define None.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coretest.h"
#include "gltestutil.h"
#include "npdraw.h"
#include "nplight.h"
#include "npqelglobal.h"
#include "nptexture.h"
#include "npupp.h"
#include "npview.h"
#include "testutil.h"
#include "textest.h"
#include "tools.h"

namespace {

constexpr int S = 128;  // side of the picture the textured quad fills

// ---- What the recording browser was asked ----

int Count(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const std::string& l : lines) n += l == line;
  return n;
}

// ---- Feedback ----

// What a drawing reports in feedback mode: polygons, their area counted in triangles (a
// quadrilateral is two, however OpenGL passes it on), points, and the distinct vertices.
struct Drawn {
  int polygons = 0, triangles = 0, points = 0;
  std::set<std::array<long, 3>> vertices;
};

// Feedback of a drawing under a tilted view, so that no face of a unit shape is seen
// edge-on; `tilt` false looks down the z axis. (Mesa's feedback loses, or crashes on, the
// quadrilateral strips of a display list: shapes are fed back as they are drawn, and lists
// are compared with them by their pictures.)
Drawn Feedback(const std::function<void()>& draw, GLenum cull = 0, bool tilt = true) {
  std::vector<GLfloat> buf(1 << 18);
  glFeedbackBuffer(GLsizei(buf.size()), GL_3D, buf.data());
  glRenderMode(GL_FEEDBACK);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-2, 2, -2, 2, -2, 2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (tilt) {
    glRotatef(35, 1, 0, 0);
    glRotatef(20, 0, 1, 0);
  }
  glDisable(GL_LIGHTING);
  if (cull) {
    glEnable(GL_CULL_FACE);
    glCullFace(cull);
  } else {
    glDisable(GL_CULL_FACE);
  }
  draw();
  int n = glRenderMode(GL_RENDER);
  glDisable(GL_CULL_FACE);
  glLoadIdentity();
  Drawn d;
  for (int i = 0; i < n;) {
    GLenum token = GLenum(buf[size_t(i++)]);
    if (token == GL_POLYGON_TOKEN) {
      int k = int(buf[size_t(i++)]);
      d.polygons++;
      d.triangles += k - 2;
      for (int v = 0; v < k; v++, i += 3)
        d.vertices.insert({lround(buf[size_t(i)] * 100), lround(buf[size_t(i) + 1] * 100),
                           lround(buf[size_t(i) + 2] * 10000)});
    } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
               token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
      d.points += token == GL_POINT_TOKEN;
      i += 3;
    } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      i += 6;
    } else {
      i += 1;  // pass-through
    }
  }
  return d;
}
Drawn FeedbackOfList(GLuint list, GLenum cull = 0, bool tilt = true) {
  return Feedback([list] { glCallList(list); }, cull, tilt);
}

// ---- The fixture: an instance, its target on pipe 0, a context and a framebuffer ----

class TextureGL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    saved = qelGlobal;
    StartRecordingBrowser();
    ASSERT_EQ(NewInstance(&npp, "application/x-quelmar"), NPERR_NO_ERROR);
    This = Record(&npp);
    w = &This->Inline;
    w->This = This;
    w->pipe = 0;
    UseObjects(1, 0);
    GenQuadrics(w);
    ASSERT_NE(This->textureMaps, nullptr);
  }
  void TearDown() override {
    ReleaseTargetTextures(w);
    if (fbo) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
      glDeleteRenderbuffers(1, &rb);
    }
    if (This) NPP_Destroy(&npp, nullptr);
    qelGlobal = saved;
    gTextureSizeCap = 0;
  }
  void UseObjects(int core, int ext) {
    qelGlobal.OpenglTextureObject = core;
    qelGlobal.ExtTextureObject = ext;
  }
  bool HasExtensionObjects() {
    const char* e = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return e && strstr(e, "GL_EXT_texture_object") &&
           glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glBindTextureEXT"));
  }

  // An entry with this image, as the intake leaves a decoded one.
  int Entry(const std::string& name, const std::vector<uint8_t>& image, int width, int height,
            int components, bool direct = false) {
    int i = AddTextureEntry(This, name.c_str());
    EXPECT_GE(i, 2) << name;
    if (i < 0) return i;
    TextureMap& t = This->textureMaps[i];
    t.image = static_cast<unsigned char*>(MapAlloc(image.size(), -(i + 10)));
    memcpy(t.image, image.data(), image.size());
    t.allocated = int(image.size());
    t.width = width;
    t.height = height;
    t.components = components;
    t.direct = direct;
    return i;
  }

  // Binds entry i for the target as a textured primitive would.
  void Bind(int i) {
    w->textureDL = int(This->textureMaps[i].dl[0]);
    w->CurrentTexturing = 0;
    w->CurrentTextureDL = -1;
    ChangeTexturing(w, 1);
  }
  void LevelSize(int level, int* width, int* height) {
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, height);
  }

  // Runs draw into an S x S framebuffer cleared to black; returns the pixels, rows from the
  // bottom, RGBA.
  std::vector<uint8_t> Render(const std::function<void()>& draw) {
    if (!fbo) {
      glGenFramebuffers(1, &fbo);
      glGenRenderbuffers(1, &rb);
      glBindRenderbuffer(GL_RENDERBUFFER, rb);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, S, S);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, S, S);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    draw();
    std::vector<uint8_t> px(size_t(S) * S * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, S, S, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }

  // The bound texture over the whole framebuffer, replacing the colour, blended over black.
  std::vector<uint8_t> DrawQuad() {
    return Render([] {
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glOrtho(0, 1, 0, 1, -1, 1);
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      glBegin(GL_QUADS);
      glTexCoord2f(0, 0), glVertex2f(0, 0);
      glTexCoord2f(1, 0), glVertex2f(1, 0);
      glTexCoord2f(1, 1), glVertex2f(1, 1);
      glTexCoord2f(0, 1), glVertex2f(0, 1);
      glEnd();
      glDisable(GL_BLEND);
    });
  }

  // A unit shape in white under a tilted view.
  std::vector<uint8_t> Silhouette(const std::function<void()>& draw) {
    return Render([&] {
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glOrtho(-2, 2, -2, 2, -2, 2);
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      glRotatef(35, 1, 0, 0);
      glRotatef(20, 0, 1, 0);
      glColor3f(1, 1, 1);
      draw();
      glLoadIdentity();
    });
  }

  // The centres of the four quadrants show the picture's colours there.
  void ExpectQuadrants(const std::vector<uint8_t>& px, const Picture& p, int components) {
    for (const Quadrant& q : kQuadrants) {
      int x = q.fx * S / 4, y = S - q.fy * S / 4;
      const uint8_t* got = &px[(size_t(y) * S + x) * 4];
      int px0 = q.fx * p.width / 4, py0 = q.fy * p.height / 4;
      int a = components == 4 ? p.at(px0, py0, 3) : 255;
      for (int c = 0; c < 3; c++) {
        int want = p.at(px0, py0, components == 1 ? 0 : c) * a / 255;
        EXPECT_NEAR(got[c], want, 2) << "quadrant " << q.colour << " channel " << c;
      }
    }
  }

  // A quadrant picture made by ImageMagick, and the texture image of it; made once.
  const Picture& Quadrants(int width, int height, int channels) {
    std::string key =
        std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(channels);
    auto it = pictures.find(key);
    if (it != pictures.end()) return it->second;
    std::string path = TestDir() + "/" + key + ".png";
    MakeQuadrants(path, width, height, channels);
    return pictures[key] = ReferenceDecode(path);
  }

  GLTestWindow gl{S, S};
  QelGlobalRecord saved;
  NPP_t npp{};
  PluginInstance* This = nullptr;
  WNDPROP* w = nullptr;
  GLuint fbo = 0, rb = 0;
  std::map<std::string, Picture> pictures;
};

}  // namespace

// ---- Uploads ----

// Image size and configuration against the size OpenGL reports for the uploaded texture and
// the texels a nearest-filtered quad shows, through core texture objects, the extension's
// objects and display lists.
TEST_F(TextureGL, UploadTable) {
  struct Case {
    const char* what;
    int width, height, components;
    bool direct, mipmaps;
    int maxWidth, maxHeight, cap;  // configuration; cap lowers OpenGL's maximum
    int levelWidth, levelHeight;   // level 0 as OpenGL reports it
    int level1Width;               // 0: no level 1
  } cases[] = {
      {"256 square RGB, unscaled", 256, 256, 3, false, false, 1024, 1024, 0, 256, 256, 0},
      {"300x200 RGB to 512x256", 300, 200, 3, false, false, 1024, 1024, 0, 512, 256, 0},
      {"3000x100 grey to 1024x128", 3000, 100, 1, false, false, 1024, 1024, 0, 1024, 128, 0},
      {"300x200 RGBA within 256", 300, 200, 4, false, false, 256, 256, 0, 256, 256, 0},
      {"OpenGL's maximum below the configured one", 300, 200, 3, false, false, 1024, 1024, 128, 128,
       128, 0},
      {"direct RGB at its own size", 37, 23, 3, true, false, 256, 256, 0, 37, 23, 0},
      {"direct grey at its own size", 37, 23, 1, true, false, 256, 256, 0, 37, 23, 0},
      {"mipmaps from the image at its own size", 300, 200, 3, false, true, 1024, 1024, 0, 256, 256,
       128},
      {"mipmaps of an RGBA image", 64, 64, 4, false, true, 16, 16, 0, 64, 64, 32},
  };
  struct Path {
    const char* name;
    int core, ext;
  };
  std::vector<Path> paths = {{"core texture objects", 1, 0}, {"display lists", 0, 0}};
  if (HasExtensionObjects())
    paths.push_back({"the extension's texture objects", 0, 1});
  else
    ADD_FAILURE() << "no GL_EXT_texture_object: its path is not checked";

  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    UseObjects(path.core, path.ext);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      qelGlobal.useMipMap = c.mipmaps;
      qelGlobal.maxTextureWidth = c.maxWidth;
      qelGlobal.maxTextureHeight = c.maxHeight;
      gTextureSizeCap = c.cap;
      This->TextureQuality = 0;
      const Picture& p = Quadrants(c.width, c.height, c.components);
      int i = Entry(std::string(path.name) + c.what, TextureImage(p, c.components), c.width,
                    c.height, c.components, c.direct);
      ASSERT_GE(i, 0);
      LoadNewTextures(w);
      const TextureMap& t = This->textureMaps[i];
      ASSERT_NE(t.dl[0], 0u);
      EXPECT_EQ(t.loaded[0], 1);
      if (!path.core && !path.ext) {
        EXPECT_GT(t.dl[0], 11u) << "texture lists never take the fixed list numbers";
        EXPECT_TRUE(glIsList(t.dl[0]));
      }
      Bind(i);
      int lw = 0, lh = 0, l1w = 0, l1h = 0;
      LevelSize(0, &lw, &lh);
      LevelSize(1, &l1w, &l1h);
      EXPECT_EQ(lw, c.levelWidth);
      EXPECT_EQ(lh, c.levelHeight);
      EXPECT_EQ(l1w, c.level1Width);
      ExpectQuadrants(DrawQuad(), p, c.components);
      ChangeTexturing(w, 0);
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    ReleaseTargetTextures(w);
  }
}

// Uploads wait while the scene's display list records (they would land in it), and a
// texture's objects are per pipe: another pipe's marks and objects are left alone.
TEST_F(TextureGL, UploadsWaitOutsideARecordingList) {
  const Picture& p = Quadrants(16, 16, 3);
  for (int core : {1, 0}) {
    SCOPED_TRACE(core ? "texture objects" : "display lists");
    UseObjects(core, 0);
    int i = Entry(std::string("late") + char('0' + core), TextureImage(p, 3), 16, 16, 3);
    This->textureMaps[i].dl[5] = 77;
    glNewList(1, GL_COMPILE);
    LoadNewTextures(w);
    glEndList();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "no list inside a list";
    EXPECT_EQ(This->textureMaps[i].loaded[0], 0);
    LoadNewTextures(w);
    EXPECT_EQ(This->textureMaps[i].loaded[0], 1);
    EXPECT_EQ(This->textureMaps[i].dl[5], 77u);
    EXPECT_EQ(This->textureMaps[i].loaded[5], 0);
    This->textureMaps[i].dl[5] = 0;
    ReleaseTargetTextures(w);
  }
}

// With texturing off nothing is made or uploaded; a failed scaled copy is reported and the
// entry marked loaded, so it is not tried every frame.
TEST_F(TextureGL, NothingWithTexturingOffAndAnImageThatDoesNotHoldItsSize) {
  const Picture& p = Quadrants(16, 16, 3);
  int i = Entry("off.rgb", TextureImage(p, 3), 16, 16, 3);
  This->Texturing = 0;
  LoadNewTextures(w);
  EXPECT_EQ(This->textureMaps[i].dl[0], 0u);
  EXPECT_EQ(This->textureMaps[i].loaded[0], 0);
  This->Texturing = 1;

  int j = Entry("short.rgb", TextureImage(p, 3), 16, 16, 3);
  This->textureMaps[j].height = 17;  // one row more than the image holds
  testing::internal::CaptureStderr();
  LoadNewTextures(w);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Quelmar: texture short.rgb"), std::string::npos) << err;
  EXPECT_EQ(This->textureMaps[j].loaded[0], 1);
  EXPECT_EQ(This->textureMaps[i].loaded[0], 1);
}

// ---- The texturing switch ----

TEST_F(TextureGL, TexturingSwitchMaterialsBindingAndMatrix) {
  const Picture& p = Quadrants(8, 8, 3);
  int a = Entry("a.rgb", TextureImage(p, 3), 8, 8, 3),
      b = Entry("b.rgb", TextureImage(p, 3), 8, 8, 3);
  LoadNewTextures(w);
  GLuint objA = This->textureMaps[a].dl[0], objB = This->textureMaps[b].dl[0];
  const float own[17] = {0.1f, 0.2f, 0.3f, 1, 0.4f, 0.5f, 0.6f, 1, 0, 0, 0, 1, 0, 0, 0, 1, 7};
  const float matrix[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1};
  auto diffuse = [] {
    float d[4];
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, d);
    return d[1];
  };
  auto bound = [] {
    GLint n = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &n);
    return GLuint(n);
  };

  // Texture mode 3: textured geometry takes the texture material, and the material in force
  // comes back when texturing goes off.
  This->TextureMode = 3;
  This->TextureQuality = 2;
  w->CurrentMaterial = const_cast<float*>(own);
  memcpy(w->TextureMatrix, matrix, sizeof w->TextureMatrix);
  w->CurrentTexturing = 0;
  w->CurrentTextureDL = -1;
  w->textureDL = int(objA);
  glMatrixMode(GL_MODELVIEW);
  ChangeTexturing(w, 1);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FLOAT_EQ(diffuse(), 1.0f) << "texture material";
  EXPECT_EQ(bound(), objA);
  EXPECT_EQ(w->CurrentTextureDL, int(objA));
  GLint mode = 0, min = 0, wrap = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW) << "back to the model view";
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
  EXPECT_EQ(min, GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(wrap, GL_REPEAT);
  float m[16];
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  for (int k = 0; k < 16; k++) EXPECT_FLOAT_EQ(m[k], matrix[k]) << k;

  // The same texture again binds nothing; another one binds it with the filters of now.
  glBindTexture(GL_TEXTURE_2D, 0);
  ChangeTexturing(w, 1);
  EXPECT_EQ(bound(), 0u) << "no bind while textureDL stays";
  This->TextureQuality = 0;
  w->textureDL = int(objB);
  memcpy(w->TextureMatrix, identity, sizeof w->TextureMatrix);  // as every pass starts
  ChangeTexturing(w, 1);
  EXPECT_EQ(bound(), objB);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  EXPECT_EQ(min, GL_NEAREST);
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  EXPECT_FLOAT_EQ(m[12], 0.0f);

  ChangeTexturing(w, 0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FLOAT_EQ(diffuse(), 0.5f) << "the material in force again";

  // Texture mode 0 leaves the material; with texturing off nothing changes at all.
  This->TextureMode = 0;
  ChangeTexturing(w, 1);
  EXPECT_FLOAT_EQ(diffuse(), 0.5f);
  ChangeTexturing(w, 0);
  This->Texturing = 0;
  ChangeTexturing(w, 1);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(w->CurrentTexturing, 0);
  This->Texturing = 1;

  // Every pass starts without a known binding: its first textured geometry binds textureDL,
  // whatever an upload or an earlier pass left bound.
  w->textureDL = int(objA);
  ChangeTexturing(w, 1);
  ChangeTexturing(w, 0);
  glBindTexture(GL_TEXTURE_2D, objB);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  w->width = S, w->height = S;
  InitView(w, 0, 0, 0, 1, 0);
  EXPECT_EQ(w->CurrentTextureDL, -1);
  ChangeTexturing(w, 1);
  EXPECT_EQ(bound(), objA);
  ChangeTexturing(w, 0);
}

// ---- The texture Info record ----

// One request per name, none for the placeholder "raru:" or a name that is no fetchable URL;
// a second record of a name only selects its object.
TEST_F(TextureGL, InfoRecordsRequestEachNameOnce) {
  int before = This->textureCount;
  InfoTextureName(w, "images/wood.rgb");
  InfoTextureName(w, "images/wood.rgb");
  EXPECT_EQ(RequestLines(), std::vector<std::string>{"images/wood.rgb"});
  EXPECT_EQ(Count(StatusLines(), "Loading texture images/wood.rgb"), 1);
  int wood = FindTextureEntry(This, "images/wood.rgb");
  ASSERT_EQ(wood, before);
  EXPECT_NE(This->textureMaps[wood].dl[0], 0u) << "its object exists before its image";
  EXPECT_EQ(w->textureDL, int(This->textureMaps[wood].dl[0]));

  InfoTextureName(w, "raru:");
  InfoTextureName(w, "javascript:alert(1)");
  EXPECT_EQ(RequestLines().size(), 1u) << "neither is requested";
  EXPECT_EQ(Count(StatusLines(), "Loading texture raru:"), 0);
  EXPECT_EQ(Count(StatusLines(), "Loading texture javascript:alert(1)"), 0);
  int raru = FindTextureEntry(This, "raru:");
  ASSERT_GE(raru, 0);
  const TextureMap& r = This->textureMaps[raru];
  ASSERT_NE(r.image, nullptr) << "a one-byte placeholder";
  EXPECT_EQ(r.allocated, 1);
  LoadNewTextures(w);
  EXPECT_EQ(r.loaded[0], 1);
  Bind(raru);
  int width = -1, height = -1;
  LevelSize(0, &width, &height);
  EXPECT_EQ(width, 0) << "bound but never filled";
  ChangeTexturing(w, 0);
  int js = FindTextureEntry(This, "javascript:alert(1)");
  ASSERT_GE(js, 0);
  EXPECT_EQ(This->textureMaps[js].failed, 1);

  AnswerRequests(NPERR_GENERIC_ERROR);
  InfoTextureName(w, "refused.rgb");
  InfoTextureName(w, "refused.rgb");
  EXPECT_EQ(RequestLines().size(), 2u) << "a failed request is not repeated by the next record";
  EXPECT_EQ(This->textureMaps[FindTextureEntry(This, "refused.rgb")].failed, 1);
  AnswerRequests(NPERR_NO_ERROR);

  // A full table adds nothing and asks for nothing.
  while (AddTextureEntry(This, ("filler" + std::to_string(This->textureCount)).c_str()) >= 0) {
  }
  InfoTextureName(w, "one.more.rgb");
  EXPECT_EQ(RequestLines().size(), 2u);
  EXPECT_EQ(FindTextureEntry(This, "one.more.rgb"), -1);
}

// ---- Quadric lists ----

// Lists 2 to 11 with the shapes' numbers, list 1 reserved; a second call in the same context
// shows ten status lines and keeps every list.
TEST_F(TextureGL, QuadricListsAndASecondCall) {
  const QuadricOptions* shapes[5] = {&This->Sphere, &This->Cylinder, &This->Disk, &This->Cone,
                                     &This->DiskSphere};
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(shapes[k]->DL.LQ, 2 + 2 * k);
    EXPECT_EQ(shapes[k]->DL.HQ, 3 + 2 * k);
  }
  for (GLuint l = 1; l <= 11; l++) EXPECT_TRUE(glIsList(l)) << l;
  for (int k : {0, 1}) EXPECT_NE(This->textureMaps[k].dl[0], 0u) << "entry " << k;

  glNewList(2, GL_COMPILE);  // a list of our own in place of the LQ sphere
  glBegin(GL_POINTS);
  glVertex3f(0, 0, 0);
  glEnd();
  glEndList();
  TextureMap* table = This->textureMaps;
  unsigned char* images[2] = {table[0].image, table[1].image};
  int count = This->textureCount;
  GLuint objects[2] = {table[0].dl[0], table[1].dl[0]};
  StatusLines().clear();
  GenQuadrics(w);
  EXPECT_EQ(StatusLines(),
            (std::vector<std::string>{
                "GenQuadrics: Sphere LQ already exists", "GenQuadrics: Sphere HQ already exists",
                "GenQuadrics: Cylinder LQ already exists",
                "GenQuadrics: Cylinder HQ already exists", "GenQuadrics: Disk LQ already exists",
                "GenQuadrics: Disk HQ already exists", "GenQuadrics: Cone LQ already exists",
                "GenQuadrics: Cone HQ already exists", "GenQuadrics: DiskSphere LQ already exists",
                "GenQuadrics: DiskSphere HQ already exists"}));
  Drawn d = FeedbackOfList(2);
  EXPECT_EQ(d.points, 1);
  EXPECT_EQ(d.polygons, 0) << "list 2 was not recorded again";
  EXPECT_EQ(This->textureMaps, table);
  EXPECT_EQ(This->textureCount, count);
  for (int k : {0, 1}) {
    EXPECT_EQ(table[k].image, images[k]);
    EXPECT_EQ(table[k].dl[0], objects[k]) << "entry " << k << " keeps its object";
  }
}

// A second context (a graphics pipe's) gets lists of its own and its own objects for the
// illumination entries; the table is not made again and pipe 0's marks stay.
TEST_F(TextureGL, ASecondContextGetsItsOwnListsAndObjects) {
  This->IlluminateLines = 1;
  UpdateIlluminationTextures(This);
  LoadNewTextures(w);
  TextureMap* table = This->textureMaps;
  unsigned char* images[2] = {table[0].image, table[1].image};
  GLuint objects[2] = {table[0].dl[0], table[1].dl[0]};
  ASSERT_EQ(table[0].loaded[0], 1);
  GLXContext first = glXGetCurrentContext();
  {
    GLTestWindow second(S, S);
    ASSERT_TRUE(second.ok());
    for (GLuint l = 2; l <= 11; l++) ASSERT_FALSE(glIsList(l)) << "a context of its own";
    WNDPROP& pipe = This->multiPipe[1];
    pipe.This = This;
    pipe.pipe = 1;
    StatusLines().clear();
    GenQuadrics(&pipe);
    EXPECT_TRUE(StatusLines().empty()) << StatusLines().front();
    for (GLuint l = 1; l <= 11; l++) EXPECT_TRUE(glIsList(l)) << l;
    EXPECT_EQ(This->textureMaps, table) << "the table is made once";
    for (int k : {0, 1}) {
      EXPECT_EQ(table[k].image, images[k]);
      EXPECT_NE(table[k].dl[1], 0u);
    }
    LoadNewTextures(&pipe);
    for (int k : {0, 1}) {
      EXPECT_EQ(table[k].loaded[1], 1);
      EXPECT_EQ(table[k].loaded[0], 1) << "pipe 0's marks are its own";
      EXPECT_EQ(table[k].dl[0], objects[k]);
    }
    glBindTexture(GL_TEXTURE_2D, table[0].dl[1]);
    int width = 0, height = 0;
    LevelSize(0, &width, &height);
    EXPECT_EQ(width, QEL_ILLUMINATION_SIZE) << "the image uploaded into this context";
    ReleaseTargetTextures(&pipe);
    EXPECT_EQ(table[0].dl[1], 0u);
    EXPECT_EQ(table[0].dl[0], objects[0]);
  }
  glXMakeCurrent(gl.display(), gl.window(), first);
}

// What each shape is made of, by resolution: a sphere of s slices and t stacks has 2 + s (t - 1)
// vertices and 2 s (t - 1) triangles' worth of faces. A resolution below 2 is taken as 2.
TEST_F(TextureGL, QuadricTessellations) {
  struct Case {
    const char* what;
    int list, resolution;
    int triangles;  // -1: not counted (the cone's quadrilaterals are degenerate)
    size_t vertices;
  } cases[] = {
      {"sphere of 6: 6 slices, 3 stacks", 2, 6, 2 * 6 * 2, 2 + 6 * 2},
      {"sphere of 7: 7 slices, 3 stacks", 2, 7, 2 * 7 * 2, 2 + 7 * 2},
      {"sphere of 20: 20 slices, 10 stacks", 3, 20, 2 * 20 * 9, 2 + 20 * 9},
      {"cylinder of 6: an open tube", 4, 6, 2 * 6, 2 * 6},
      {"disk of 9: a fan", 7, 9, 9, 1 + 9},
      {"cone of 6: apex and rim", 8, 6, -1, 1 + 6},
      {"disk sphere of 6: a fan", 10, 6, 6, 1 + 6},
      {"disk sphere of 6 in three rings: a fan and a strip", 11, 6, 6 + 2 * 6, 1 + 2 * 6},
      {"resolution 1 is 2: a cylinder of 2 slices", 4, 1, 2 * 2, 4},
      {"resolution 0 is 2", 4, 0, 2 * 2, 4},
      {"a negative resolution is 2", 4, -3, 2 * 2, 4},
      {"a disk sphere of resolution 0: no division by 0", 10, 0, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drawn d = Feedback([&] { DrawQuadricShape(c.list, c.resolution); });
    if (c.triangles >= 0) {
      EXPECT_EQ(d.triangles, c.triangles);
    }
    EXPECT_GT(d.polygons, 0);
    EXPECT_EQ(d.vertices.size(), c.vertices);
  }
}

// Each list holds its shape at its quality's resolution: its picture is the shape's.
TEST_F(TextureGL, QuadricListsHoldTheirShapes) {
  for (auto [lq, hq] : {std::pair{6, 9}, std::pair{1, 7}}) {
    SCOPED_TRACE("LQ " + std::to_string(lq) + ", HQ " + std::to_string(hq));
    glDeleteLists(2, 10);
    qelGlobal.quadricResolution.LQ = lq;
    qelGlobal.quadricResolution.HQ = hq;
    GenQuadrics(w);
    for (int list = 2; list <= 11; list++) {
      SCOPED_TRACE(list);
      std::vector<uint8_t> shown = Silhouette([&] { glCallList(GLuint(list)); });
      int resolution = list % 2 ? hq : lq;
      EXPECT_TRUE(shown == Silhouette([&] { DrawQuadricShape(list, resolution); }));
      int other = list % 2 ? lq : hq;
      EXPECT_FALSE(shown == Silhouette([&] { DrawQuadricShape(list, other); }))
          << "the other quality's resolution";
      if (resolution > 2) {  // two slices make flat shapes, seen edge-on from some sides
        EXPECT_GT(std::count(shown.begin(), shown.end(), 255), S) << "something is drawn";
      }
    }
  }
  // Outside orientation: the disk faces +z, where the viewer is.
  glDeleteLists(2, 10);
  qelGlobal.quadricResolution.LQ = 6;
  GenQuadrics(w);
  EXPECT_EQ(FeedbackOfList(6, GL_BACK, false).polygons, 6);
  EXPECT_EQ(FeedbackOfList(6, GL_FRONT, false).polygons, 0);
}
