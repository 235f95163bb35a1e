// Quadric display lists and textures of the output targets.
//
// The texture table is created once per instance by the first GenQuadrics and freed by
// FreeTextureTable at instance destruction; nothing else makes or frees it. Entries 0 and 1
// hold the illumination images and never take a scene name. Names are copied into their
// entries. Only the browser process adds entries; each process writes only the `loaded` and
// `dl` elements of its own pipe index, into its own context.
//
// Texture objects come from the core interface, from the texture-object extension, or,
// without either, are display lists that record the image's upload: binding calls the list.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>

#include "npdraw.h"
#include "nplight.h"
#include "npmaterial.h"
#include "nptexture.h"
#include "npview.h"
#include "tools.h"

int gTextureSizeCap = 0;

namespace {

constexpr const char* kPlaceholderName = "raru:";
constexpr int kSceneList = 1;        // the scene's display list (frame loop)
constexpr int kFirstSceneEntry = 2;  // entries 0 and 1: illumination images

// The target's pipe index, or -1 when it lies outside the per-pipe marks.
int PipeOf(const WNDPROP* w) { return w->pipe >= 0 && w->pipe < QEL_PIPE_SLOTS ? w->pipe : -1; }

int Capacity(const PluginInstance* This) {
  return This->textureMaps ? std::clamp(This->textureAllocated, 0, QEL_TEXTURE_SLOTS) : 0;
}

bool IsPlaceholder(const TextureMap& t) { return !strcmp(t.name, kPlaceholderName); }

// True while a display list is being recorded: what runs now lands in it.
bool Compiling() {
  GLint list = 0;
  glGetIntegerv(GL_LIST_INDEX, &list);
  return list != 0;
}

// ---- Texture objects ------------------------------------------------------------------

enum class Objects { Core, Ext, Lists };

// The extension's calls; the OpenGL library need not export them.
struct ExtCalls {
  void (*gen)(GLsizei, GLuint*);
  void (*bind)(GLenum, GLuint);
  void (*del)(GLsizei, const GLuint*);
};

const ExtCalls& Ext() {
  static const ExtCalls calls = [] {
    auto look = [](const char* name) {
      return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    return ExtCalls{reinterpret_cast<decltype(ExtCalls::gen)>(look("glGenTexturesEXT")),
                    reinterpret_cast<decltype(ExtCalls::bind)>(look("glBindTextureEXT")),
                    reinterpret_cast<decltype(ExtCalls::del)>(look("glDeleteTexturesEXT"))};
  }();
  return calls;
}

// What the process's switches choose.
Objects TextureObjects() {
  if (qelGlobal.OpenglTextureObject) return Objects::Core;
  const ExtCalls& e = Ext();
  if (qelGlobal.ExtTextureObject && e.gen && e.bind && e.del) return Objects::Ext;
  return Objects::Lists;
}

GLuint NewTextureName(Objects kind) {
  GLuint name = 0;
  switch (kind) {
    case Objects::Core:
      glGenTextures(1, &name);
      break;
    case Objects::Ext:
      Ext().gen(1, &name);
      break;
    case Objects::Lists:
      name = glGenLists(1);
      break;  // an empty list until an upload
  }
  return name;
}

void BindTextureName(Objects kind, GLuint name) {
  switch (kind) {
    case Objects::Core:
      glBindTexture(GL_TEXTURE_2D, name);
      break;
    case Objects::Ext:
      Ext().bind(GL_TEXTURE_2D, name);
      break;
    case Objects::Lists:
      if (name) glCallList(name);
      break;
  }
}

void DeleteTextureName(Objects kind, GLuint name) {
  switch (kind) {
    case Objects::Core:
      glDeleteTextures(1, &name);
      break;
    case Objects::Ext:
      Ext().del(1, &name);
      break;
    case Objects::Lists:
      glDeleteLists(name, 1);
      break;
  }
}

// ---- Upload ---------------------------------------------------------------------------

// The largest texture side of the current context, lowered by gTextureSizeCap.
int MaxTextureSide() {
  GLint n = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &n);
  if (gTextureSizeCap > 0 && (n <= 0 || gTextureSizeCap < n)) n = gTextureSizeCap;
  return std::max(n, 1);
}

// Level 0 from a copy of the image scaled to tw x th. The copy is packed without padding.
bool LoadScaled(const TextureMap& t, GLint internal, GLenum format, int texel, int tw, int th) {
  size_t bytes = size_t(tw) * size_t(th) * size_t(texel);
  std::unique_ptr<unsigned char, decltype(&free)> copy(static_cast<unsigned char*>(malloc(bytes)),
                                                       free);
  if (!copy) return false;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  gluScaleImage(format, t.width, t.height, GL_UNSIGNED_BYTE, t.image, tw, th, GL_UNSIGNED_BYTE,
                copy.get());
  glTexImage2D(GL_TEXTURE_2D, 0, internal, tw, th, 0, format, GL_UNSIGNED_BYTE, copy.get());
  return true;
}

// The image into the bound texture (or the list being recorded): at its own size, as
// mipmaps, or at the power-of-two size within the configured and OpenGL's maxima.
void FillTexture(const TextureMap& t) {
  GLenum format = t.components == 1 ? GL_LUMINANCE : t.components == 4 ? GL_RGBA : GL_RGB;
  int texel = t.components == 1 ? 1 : t.components == 4 ? 4 : 3;
  GLint internal = t.components >= 1 && t.components <= 4 ? t.components : 3;
  if (t.width <= 0 || t.height <= 0 ||
      size_t(texel) * size_t(t.width) * size_t(t.height) > size_t(std::max(t.allocated, 0))) {
    fprintf(stderr, "Quelmar: texture %s: its image does not hold %dx%d texels\n", t.name, t.width,
            t.height);
    return;
  }
  const QelGlobalRecord& G = qelGlobal;
  if (t.direct) {
    glTexImage2D(GL_TEXTURE_2D, 0, internal, t.width, t.height, 0, format, GL_UNSIGNED_BYTE,
                 t.image);
    return;
  }
  if (G.useMipMap) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, internal, t.width, t.height, format, GL_UNSIGNED_BYTE,
                      t.image);
    return;
  }
  int glMax = MaxTextureSide();
  int tw = TextureSide(t.width, G.maxTextureWidth, glMax);
  int th = TextureSide(t.height, G.maxTextureHeight, glMax);
  if (tw == t.width && th == t.height) {
    glTexImage2D(GL_TEXTURE_2D, 0, internal, tw, th, 0, format, GL_UNSIGNED_BYTE, t.image);
  } else if (!LoadScaled(t, internal, format, texel, tw, th)) {
    fprintf(stderr, "Quelmar: texture %s: no memory to scale it to %dx%d; drawn without it\n",
            t.name, tw, th);
  }
}

// Makes the entry's object current (or records its list) and uploads the image into it.
void Upload(WNDPROP* w, TextureMap& t, int pipe) {
  Objects kind = TextureObjects();
  if (kind == Objects::Lists) {
    glNewList(t.dl[pipe], GL_COMPILE);
  } else {
    BindTextureName(kind, t.dl[pipe]);
    w->CurrentTextureDL = int(t.dl[pipe]);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  if (!IsPlaceholder(t)) FillTexture(t);
  if (kind == Objects::Lists) glEndList();
}

void LoadTextureMatrix(const WNDPROP* w) {
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(w->TextureMatrix);  // the target's copy: the identity or the last record's
  glMatrixMode(GL_MODELVIEW);
}

// ---- Scene names ----------------------------------------------------------------------

// Names that get no entry are told while the document's first picture is drawn, so a
// redrawn scene does not repeat them.
bool FirstPicture(const PluginInstance* This) { return !This->transferedAndExposed; }

// Requests the entry's image from the browser; false when it is not asked for.
bool RequestImage(PluginInstance* This, TextureMap& t) {
  if (!FetchableTextureName(t.name)) {
    fprintf(stderr,
            "Quelmar: texture %s not requested: only relative, http, https, ftp and file URLs "
            "are fetched\n",
            t.name);
    return false;
  }
  char status[QEL_TEXTURE_NAME_SIZE + 32];
  snprintf(status, sizeof status, "Loading texture %s", t.name);
  NPN_Status(This->instance, status);
  if (NPError e = NPN_GetURL(This->instance, t.name, nullptr)) {
    fprintf(stderr, "Quelmar: texture %s could not be requested (error %d)\n", t.name, int(e));
    return false;
  }
  return true;
}

// A new entry: its texture object, then the placeholder image or the request.
void StartEntry(WNDPROP* w, int i) {
  PluginInstance* This = w->This;
  TextureMap& t = This->textureMaps[i];
  GenTexture(w, i);
  if (IsPlaceholder(t)) {
    t.image = static_cast<unsigned char*>(MapAlloc(1, -(i + 10)));
    if (t.image) t.allocated = 1;
    return;
  }
  if (!RequestImage(This, t)) {
    t.failed = 1;
    return;
  }
  LoadNewTextures(w);
  if (t.loaded[0]) w->textureDL = int(t.dl[0]);
}

// ---- Quadric lists --------------------------------------------------------------------

constexpr float kRing = 0.70710677f;
constexpr double kTwoPi = 6.283185307179586;

void RecordSphere(GLUquadric* q, int r) { gluSphere(q, 1.0, r, r / 2); }
void RecordCylinder(GLUquadric* q, int r) { gluCylinder(q, 1.0, 1.0, 1.0, r, 1); }
void RecordDisk(GLUquadric* q, int r) { gluDisk(q, 0.0, 1.0, r, 1); }
void RecordCone(GLUquadric* q, int r) { gluCylinder(q, 1.0, 0.0, 1.0, r, 1); }

// A flat disk facing +z whose normals bend outwards at the rim, shaded like a sphere.
void RecordDiskSphereLQ(GLUquadric*, int r) {
  glBegin(GL_TRIANGLE_FAN);
  glNormal3f(0, 0, 1);
  glVertex3f(0, 0, 0);
  for (int i = 0; i <= r; i++) {
    double a = i * kTwoPi / r;
    float c = float(cos(a)), s = float(sin(a));
    glNormal3f(c, s, 0);
    glVertex3f(c, s, 0);
  }
  glEnd();
}

// A cap of three rings: the apex, a ring at 45 degrees and the rim; normals are positions.
void RecordDiskSphereHQ(GLUquadric*, int r) {
  auto point = [](float x, float y, float z) {
    glNormal3f(x, y, z);
    glVertex3f(x, y, z);
  };
  glBegin(GL_TRIANGLE_FAN);
  point(0, 0, 1);
  for (int i = 0; i <= r; i++) {
    double a = i * kTwoPi / r;
    point(kRing * float(cos(a)), kRing * float(sin(a)), kRing);
  }
  glEnd();
  glBegin(GL_QUAD_STRIP);
  for (int i = 0; i <= r; i++) {
    double a = i * kTwoPi / r;
    float c = float(cos(a)), s = float(sin(a));
    point(kRing * c, kRing * s, kRing);
    point(c, s, 0);
  }
  glEnd();
}

struct QuadricList {
  int list;
  QuadricOptions PluginInstance::*shape;
  bool hq;
  const char* name;
  void (*record)(GLUquadric*, int resolution);
  bool glu;  // drawn by a GLU quadric
};

constexpr QuadricList kQuadricLists[] = {
    {2, &PluginInstance::Sphere, false, "Sphere LQ", RecordSphere, true},
    {3, &PluginInstance::Sphere, true, "Sphere HQ", RecordSphere, true},
    {4, &PluginInstance::Cylinder, false, "Cylinder LQ", RecordCylinder, true},
    {5, &PluginInstance::Cylinder, true, "Cylinder HQ", RecordCylinder, true},
    {6, &PluginInstance::Disk, false, "Disk LQ", RecordDisk, true},
    {7, &PluginInstance::Disk, true, "Disk HQ", RecordDisk, true},
    {8, &PluginInstance::Cone, false, "Cone LQ", RecordCone, true},
    {9, &PluginInstance::Cone, true, "Cone HQ", RecordCone, true},
    {10, &PluginInstance::DiskSphere, false, "DiskSphere LQ", RecordDiskSphereLQ, false},
    {11, &PluginInstance::DiskSphere, true, "DiskSphere HQ", RecordDiskSphereHQ, false},
};

// Lists 1 to 11 have fixed numbers: list 1 is made to exist at once, so that no texture
// list made before the scene's list can take its number.
void ReserveSceneList() {
  if (glIsList(kSceneList)) return;
  glNewList(kSceneList, GL_COMPILE);
  glEndList();
}

}  // namespace

// ---- Table logic ----------------------------------------------------------------------

bool CreateTextureTable(PluginInstance* This) {
  if (!This) return false;
  if (This->textureMaps) return true;
  auto* table = static_cast<TextureMap*>(MapAlloc(sizeof(TextureMap) * QEL_TEXTURE_SLOTS, -1));
  if (!table) return false;  // the arena has said why
  This->textureMaps = table;
  This->textureAllocated = QEL_TEXTURE_SLOTS;
  This->textureCount = kFirstSceneEntry;
  SetupIlluminationEntries(This);
  return true;
}

int TextureEntryCount(const PluginInstance* This) {
  if (!This) return 0;
  return std::clamp(This->textureCount, 0, Capacity(This));
}

int FindTextureEntry(const PluginInstance* This, const char* name) {
  if (!name) return -1;
  int n = TextureEntryCount(This);
  for (int i = 0; i < n; i++)
    if (!strcmp(This->textureMaps[i].name, name)) return i;
  return -1;
}

int AddTextureEntry(PluginInstance* This, const char* name) {
  if (!This || !name || !*name) return -1;
  int i = std::max(TextureEntryCount(This), kFirstSceneEntry);
  if (i >= Capacity(This) || strlen(name) >= size_t(QEL_TEXTURE_NAME_SIZE)) return -1;
  TextureMap& t = This->textureMaps[i];
  CopyString(t.name, sizeof t.name, name);
  This->textureCount = i + 1;
  return i;
}

bool FetchableTextureName(const char* name) {
  if (!name || !*name || *name == ' ') return false;
  for (const char* p = name; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return false;
  // A scheme is a letter, then letters, digits, "+", "-" and ".", up to a colon.
  const char* p = name;
  if (!isalpha(static_cast<unsigned char>(*p))) return true;
  while (isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') p++;
  if (*p != ':') return true;  // relative
  size_t n = size_t(p - name);
  for (const char* scheme : {"http", "https", "ftp", "file"})
    if (n == strlen(scheme) && !strncasecmp(name, scheme, n)) return true;
  return false;
}

int TextureSide(int size, int configuredMax, int glMax) {
  int limit = std::min(configuredMax, glMax);
  int side = 1;
  while (side < size && side <= limit / 2) side *= 2;
  return side;
}

// ---- Textures -------------------------------------------------------------------------

void GenTexture(WNDPROP* WndProp, int i) {
  if (!WndProp || !WndProp->This || !WndProp->This->textureMaps) return;
  PluginInstance* This = WndProp->This;
  int pipe = PipeOf(WndProp);
  if (pipe < 0 || i < 0 || i >= Capacity(This)) return;
  unsigned int& dl = This->textureMaps[i].dl[pipe];
  if (!dl) dl = NewTextureName(TextureObjects());
}

void LoadNewTextures(WNDPROP* WndProp) {
  if (!WndProp || !WndProp->This) return;
  PluginInstance* This = WndProp->This;
  int pipe = PipeOf(WndProp);
  if (!This->textureMaps || !This->Texturing || pipe < 0) return;
  // Uploads made while the scene's list records would land in that list; the next frame
  // makes them.
  if (Compiling()) return;
  int n = TextureEntryCount(This);
  for (int i = 0; i < n; i++) {
    TextureMap& t = This->textureMaps[i];
    if (!t.dl[pipe] && t.image) GenTexture(WndProp, i);
    if (!t.dl[pipe] || !t.image || t.loaded[pipe]) continue;
    Upload(WndProp, t, pipe);
    t.loaded[pipe] = 1;
  }
}

void ChangeTexturing(WNDPROP* WndProp, int newTexturing) {
  if (!WndProp || !WndProp->This || !WndProp->This->Texturing) return;
  const PluginInstance* This = WndProp->This;
  int on = newTexturing != 0;
  if (on != WndProp->CurrentTexturing) {
    WndProp->CurrentTexturing = on;
    if (on) {
      glEnable(GL_TEXTURE_2D);
      if (This->TextureMode == 3) ApplyMaterial(texture_material);
    } else {
      glDisable(GL_TEXTURE_2D);
      if (This->TextureMode == 3) ApplyCurrentMaterial(WndProp);
    }
  }
  if (!on || WndProp->textureDL == WndProp->CurrentTextureDL) return;
  BindTextureName(TextureObjects(), GLuint(WndProp->textureDL));
  SetTextureFilters(This);
  LoadTextureMatrix(WndProp);
  WndProp->CurrentTextureDL = WndProp->textureDL;
}

void BindTextureObject(unsigned name) { BindTextureName(TextureObjects(), GLuint(name)); }

void InfoTextureName(WNDPROP* WndProp, const char* name) {
  if (!WndProp || !WndProp->This) return;
  PluginInstance* This = WndProp->This;
  int pipe = PipeOf(WndProp);
  if (!This->Texturing || !name || !*name || pipe < 0) return;
  if (!This->textureMaps) return;  // only the quadric set-up makes the table
  int i = FindTextureEntry(This, name);
  if (i >= 0) {
    WndProp->textureDL = int(This->textureMaps[i].dl[pipe]);
    return;
  }
  if (pipe != 0) return;  // graphics-pipe children add no entries
  i = AddTextureEntry(This, name);
  if (i < 0) {
    if (FirstPicture(This)) {
      if (strlen(name) >= size_t(QEL_TEXTURE_NAME_SIZE))
        fprintf(stderr, "Quelmar: a texture name of %zu characters is too long; not loaded\n",
                strlen(name));
      else
        fprintf(stderr, "Quelmar: texture %s not loaded: the table holds %d textures\n", name,
                Capacity(This));
    }
    return;
  }
  StartEntry(WndProp, i);
}

void ReleaseTargetTextures(WNDPROP* WndProp) {
  if (!WndProp || !WndProp->This) return;
  PluginInstance* This = WndProp->This;
  int pipe = PipeOf(WndProp);
  if (!This->textureMaps || pipe < 0) return;
  Objects kind = TextureObjects();
  int n = Capacity(This);
  for (int i = 0; i < n; i++) {
    TextureMap& t = This->textureMaps[i];
    if (t.dl[pipe]) DeleteTextureName(kind, t.dl[pipe]);
    t.dl[pipe] = 0;
    t.loaded[pipe] = 0;
  }
  WndProp->textureDL = 0;
  WndProp->CurrentTextureDL = -1;
}

void FreeTextureTable(PluginInstance* This) {
  if (!This) return;
  int n = Capacity(This);
  for (int i = 0; i < n; i++) {
    TextureMap& t = This->textureMaps[i];
    if (t.image) MapFree(t.image, size_t(std::max(t.allocated, 0)), -(i + 10));
    if (t.start) MapFree(t.start, size_t(std::max(t.allocated, 0)), 0);
    t.image = nullptr;
    t.start = nullptr;
  }
  if (This->textureMaps)
    MapFree(This->textureMaps, sizeof(TextureMap) * size_t(std::max(This->textureAllocated, 0)),
            -1);
  This->textureMaps = nullptr;
  This->textureCount = This->textureAllocated = 0;
}

// ---- Quadric lists --------------------------------------------------------------------

void DrawQuadricShape(int list, int resolution) {
  // A resolution below 2 would give a sphere no stacks and a disk sphere no rim.
  resolution = std::max(resolution, 2);
  for (const QuadricList& row : kQuadricLists) {
    if (row.list != list) continue;
    if (!row.glu) {
      row.record(nullptr, resolution);
      return;
    }
    GLUquadric* q = gluNewQuadric();
    if (!q) return;
    gluQuadricNormals(q, GLU_SMOOTH);
    gluQuadricOrientation(q, GLU_OUTSIDE);
    gluQuadricDrawStyle(q, GLU_FILL);
    row.record(q, resolution);
    gluDeleteQuadric(q);
    return;
  }
}

void CallQuadricList(int list) {
  if (list <= 0) return;
  GLint mode = GL_RENDER;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  if (mode != GL_SELECT) {
    glCallList(GLuint(list));
    return;
  }
  // Selection of these lists fails inside some OpenGL implementations (Mesa's software
  // renderers end the process for lists of more than six slices); drawn directly the same
  // shape is picked alike.
  for (const QuadricList& row : kQuadricLists)
    if (row.list == list) {
      const auto& resolution = qelGlobal.quadricResolution;
      DrawQuadricShape(list, row.hq ? resolution.HQ : resolution.LQ);
      return;
    }
  glCallList(GLuint(list));
}

void GenQuadrics(WNDPROP* WndProp) {
  if (!WndProp || !WndProp->This) return;
  PluginInstance* This = WndProp->This;
  ReserveSceneList();
  const auto& resolution = qelGlobal.quadricResolution;
  for (const QuadricList& row : kQuadricLists) {
    QuadricOptions& shape = This->*row.shape;
    (row.hq ? shape.DL.HQ : shape.DL.LQ) = row.list;
    if (glIsList(GLuint(row.list))) {
      // The status line is the browser's: a graphics-pipe child keeps quiet.
      if (!WndProp->forked) {
        char message[64];
        snprintf(message, sizeof message, "GenQuadrics: %s already exists", row.name);
        NPN_Status(This->instance, message);
      }
      continue;
    }
    glNewList(GLuint(row.list), GL_COMPILE);
    DrawQuadricShape(row.list, row.hq ? resolution.HQ : resolution.LQ);
    glEndList();
  }
  // The table is the instance's, in shared memory: only the browser process makes it.
  if (!WndProp->forked) CreateTextureTable(This);
  GenTexture(WndProp, 0);
  GenTexture(WndProp, 1);
}
