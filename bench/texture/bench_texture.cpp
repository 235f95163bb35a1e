// Texture costs in a real OpenGL context.
//  - A frame of 50 quads, each with its own 256 x 256 texture uploaded before, bound as a
//    scene walk binds them (the texture Info record selects the entry's object, the
//    texturing switch binds it with its filters and texture matrix), against the same 50
//    quads under one texture bound once: the renderer's best case. Goal: at most 1.3. Shown
//    without a goal: the same frame with nothing but a glBindTexture for each quad.
//  - The first-frame upload of a 4096 x 4096 RGB image through LoadNewTextures (no mipmaps,
//    maxima of 4096: loaded at its own size), against one glTexImage2D of the same pixels.
//    Goal: at most 1.2. The same upload with mipmaps is shown without a goal.
// Uses $DISPLAY, or starts a private Xvfb with the test suite's script when there is none.
#include <GL/gl.h>
#include <GL/glx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "benchratio.h"
#include "npdraw.h"
#include "npqel.h"
#include "nptexture.h"
#include "npupp.h"
#include "tools.h"

namespace {

constexpr int kSide = 512;     // the framebuffer
constexpr int kQuads = 50;     // in a grid of 8 x 7 tiles of 64 pixels
constexpr int kTexture = 256;  // side of each quad's texture
constexpr int kLarge = 4096;   // side of the uploaded image

struct Gl {
  std::string xvfb;  // the private server's directory, when one was started
  Display* display = nullptr;
  Window window = 0;
  GLXContext context = nullptr;
  GLuint fbo = 0, colour = 0;
};
Gl gGl;

struct Plugin {
  NPP_t npp{};
  PluginInstance* This = nullptr;
  WNDPROP* w = nullptr;
  std::vector<std::string> names;
  int large = -1;  // the entry of the large image
  std::vector<unsigned char> pixels;
};
Plugin gPlugin;

bool StartXvfb() {
  if (getenv("DISPLAY")) return true;
  char dir[] = "/tmp/qelbenchtex.XXXXXX";
  if (!mkdtemp(dir)) return false;
  gGl.xvfb = dir;
  std::string cmd = std::string("sh " QEL_SOURCE_DIR "/tests/xvfb.sh start ") + dir + " >/dev/null";
  if (system(cmd.c_str()) != 0) return false;
  FILE* f = fopen((gGl.xvfb + "/display").c_str(), "r");
  char name[32] = {};
  bool ok = f && fscanf(f, "%31s", name) == 1;
  if (f) fclose(f);
  return ok && setenv("DISPLAY", name, 1) == 0;
}

void StopXvfb() {
  if (gGl.xvfb.empty()) return;
  std::string cmd = "sh " QEL_SOURCE_DIR "/tests/xvfb.sh stop " + gGl.xvfb + "; rm -rf " + gGl.xvfb;
  if (system(cmd.c_str()) != 0) fprintf(stderr, "could not stop the private X server\n");
}

// A context on an unmapped window, drawing into a framebuffer object of kSide x kSide.
bool MakeContext() {
  if (!StartXvfb() || !(gGl.display = XOpenDisplay(nullptr))) return false;
  Display* d = gGl.display;
  int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
  XVisualInfo* vi = glXChooseVisual(d, DefaultScreen(d), attrs);
  if (!vi) return false;
  XSetWindowAttributes swa{};
  swa.colormap = XCreateColormap(d, RootWindow(d, vi->screen), vi->visual, AllocNone);
  gGl.window = XCreateWindow(d, RootWindow(d, vi->screen), 0, 0, kSide, kSide, 0, vi->depth,
                             InputOutput, vi->visual, CWColormap, &swa);
  gGl.context = glXCreateContext(d, vi, nullptr, True);
  XFree(vi);
  if (!gGl.context || !glXMakeCurrent(d, gGl.window, gGl.context)) return false;
  glGenFramebuffers(1, &gGl.fbo);
  glGenRenderbuffers(1, &gGl.colour);
  glBindRenderbuffer(GL_RENDERBUFFER, gGl.colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
  glBindFramebuffer(GL_FRAMEBUFFER, gGl.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gGl.colour);
  glViewport(0, 0, kSide, kSide);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 8, 0, 8, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// An image of stripes and a gradient, different for every seed.
std::vector<unsigned char> Image(int side, int seed) {
  std::vector<unsigned char> px(size_t(side) * side * 3);
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      unsigned char* p = &px[(size_t(y) * side + x) * 3];
      p[0] = (unsigned char)(x + seed * 37);
      p[1] = (unsigned char)(y * 2 + seed);
      p[2] = (unsigned char)(((x / 16 + y / 16 + seed) & 1) * 200);
    }
  return px;
}

void GiveImage(int i, const std::vector<unsigned char>& px, int side) {
  TextureMap& t = gPlugin.This->textureMaps[i];
  t.image = static_cast<unsigned char*>(MapAlloc(px.size(), -(i + 10)));
  memcpy(t.image, px.data(), px.size());
  t.allocated = int(px.size());
  t.width = t.height = side;
  t.components = 3;
}

// An instance with the table the quadric set-up makes, 50 uploaded 256 x 256 textures and a
// 4096 x 4096 image not yet uploaded.
bool MakeInstance() {
  static NPNetscapeFuncs browser;
  memset(&browser, 0, sizeof browser);
  browser.size = sizeof browser;
  browser.version = 19;
  browser.status = [](NPP, const char*) {};
  browser.geturl = [](NPP, const char*, const char*) { return NPError(NPERR_NO_ERROR); };
  static NPPluginFuncs funcs;
  memset(&funcs, 0, sizeof funcs);
  funcs.size = sizeof funcs;
  if (NP_Initialize(&browser, &funcs) != NPERR_NO_ERROR) return false;
  char type[] = "application/x-quelmar";
  if (NPP_New(type, &gPlugin.npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR)
    return false;
  PluginInstance* This = gPlugin.This = static_cast<PluginInstance*>(gPlugin.npp.pdata);
  gPlugin.w = &This->Inline;
  gPlugin.w->This = This;
  gPlugin.w->pipe = 0;
  qelGlobal.OpenglTextureObject = 1;
  GenQuadrics(gPlugin.w);
  if (!This->textureMaps) return false;
  for (int q = 0; q < kQuads; q++) {
    gPlugin.names.push_back("textures/tile" + std::to_string(q) + ".rgb");
    InfoTextureName(gPlugin.w, gPlugin.names.back().c_str());
    int i = FindTextureEntry(This, gPlugin.names.back().c_str());
    if (i < 0) return false;
    GiveImage(i, Image(kTexture, q), kTexture);
  }
  LoadNewTextures(gPlugin.w);
  gPlugin.large = AddTextureEntry(This, "large.rgb");
  if (gPlugin.large < 0) return false;
  gPlugin.pixels = Image(kLarge, 1);
  GiveImage(gPlugin.large, gPlugin.pixels, kLarge);
  return true;
}

void Tile(int q) {
  float x = float(q % 8), y = float(q / 8);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(x, y);
  glTexCoord2f(1, 0), glVertex2f(x + 1, y);
  glTexCoord2f(1, 1), glVertex2f(x + 1, y + 1);
  glTexCoord2f(0, 1), glVertex2f(x, y + 1);
  glEnd();
}

// ---- The frame ----

void BM_FiftyTextures(benchmark::State& state) {
  WNDPROP* w = gPlugin.w;
  for (auto _ : state) {
    w->CurrentTexturing = 0;
    w->CurrentTextureDL = -1;
    glClear(GL_COLOR_BUFFER_BIT);
    for (int q = 0; q < kQuads; q++) {
      InfoTextureName(w, gPlugin.names[size_t(q)].c_str());
      ChangeTexturing(w, 1);
      Tile(q);
    }
    ChangeTexturing(w, 0);
    glFinish();
  }
}

void BM_OneTexture(benchmark::State& state) {
  GLuint tex = gPlugin.This->textureMaps[2].dl[0];
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, tex);
    glEnable(GL_TEXTURE_2D);
    for (int q = 0; q < kQuads; q++) Tile(q);
    glDisable(GL_TEXTURE_2D);
    glFinish();
  }
}

// The same frame binding each quad's texture with nothing else: what switching 50 textures
// costs OpenGL itself, apart from the texture Info record and the texturing switch.
void BM_FiftyBinds(benchmark::State& state) {
  std::vector<GLuint> objects;
  for (const std::string& n : gPlugin.names)
    objects.push_back(gPlugin.This->textureMaps[FindTextureEntry(gPlugin.This, n.c_str())].dl[0]);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    for (int q = 0; q < kQuads; q++) {
      glBindTexture(GL_TEXTURE_2D, objects[size_t(q)]);
      Tile(q);
    }
    glDisable(GL_TEXTURE_2D);
    glFinish();
  }
}

// ---- The upload ----

void Upload(bool mipmaps) {
  qelGlobal.useMipMap = mipmaps;
  qelGlobal.maxTextureWidth = qelGlobal.maxTextureHeight = kLarge;
  gPlugin.This->textureMaps[gPlugin.large].loaded[0] = 0;
  LoadNewTextures(gPlugin.w);
  glFinish();
}

void BM_UploadThroughLoadNewTextures(benchmark::State& state) {
  for (auto _ : state) Upload(false);
}

void BM_UploadMipmapsThroughLoadNewTextures(benchmark::State& state) {
  for (auto _ : state) Upload(true);
}

void BM_OneTexImage(benchmark::State& state) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  for (auto _ : state) {
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, kLarge, kLarge, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 gPlugin.pixels.data());
    glFinish();
  }
  glDeleteTextures(1, &tex);
}

}  // namespace

BENCHMARK(BM_FiftyTextures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_OneTexture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_FiftyBinds)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_UploadThroughLoadNewTextures)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.2);
BENCHMARK(BM_UploadMipmapsThroughLoadNewTextures)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.2);
BENCHMARK(BM_OneTexImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);

int main(int argc, char** argv) {
  // The plug-in reads and writes its configuration in the working directory.
  char dir[] = "/tmp/qelbenchcwd.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  int rc = 1;
  if (!MakeContext() || !MakeInstance()) {
    fprintf(stderr, "bench_texture: no OpenGL context or no texture table\n");
  } else {
    const std::string upload = "BM_OneTexImage/min_time:0.200/real_time";
    rc = RunBenchmarksWithRatios(
        argc, argv,
        {{"BM_FiftyTextures/min_time:0.200/real_time", "BM_OneTexture/min_time:0.200/real_time",
          1.3},
         {"BM_FiftyTextures/min_time:0.200/real_time", "BM_FiftyBinds/min_time:0.200/real_time", 0},
         {"BM_UploadThroughLoadNewTextures/min_time:0.200/real_time", upload, 1.2},
         {"BM_UploadMipmapsThroughLoadNewTextures/min_time:0.200/real_time", upload, 0}});
  }
  if (gPlugin.This) NPP_Destroy(&gPlugin.npp, nullptr);
  if (gGl.context) {
    glXMakeCurrent(gGl.display, None, nullptr);
    glXDestroyContext(gGl.display, gGl.context);
  }
  if (gGl.display) XCloseDisplay(gGl.display);
  StopXvfb();
  if (system((std::string("rm -rf ") + dir).c_str()) != 0)
    fprintf(stderr, "could not remove %s\n", dir);
  return rc;
}
