// The record walker, the redraw request and the frame loop.
// The walk only reads scene buffers (they were converted once, at intake). A target's
// resume points and frame state live in its WNDPROP, so a graphics-pipe child writes only
// its own.
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <GL/gl.h>
#include <GL/glx.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include "critsect.h"
#include "npcamera.h"
#include "npdrawanno.h"
#include "npdrawcb.h"
#include "nplight.h"
#include "npmeasure.h"
#include "npqel.h"
#include "npsequence.h"
#include "npspheres.h"
#include "npsnapshot.h"
#include "nptexture.h"
#include "nptimesensor.h"
#include "npview.h"
#include "npxpresent.h"
#include "npxwin.h"
#include "symqel.h"
#include "tools.h"
#include "xerrortrap.h"

namespace {

constexpr const char* kStreamingType = "application/x-quelmars";
constexpr int kFirstClipTool = 33;
constexpr int kClipPlanes = 6;

// Counters that grow for the life of a target wrap instead of overflowing.
int WrapAdd(int a, int64_t b) { return int(uint32_t(a) + uint32_t(b)); }

// The diffuse alpha of the material in force; the default material's is 1. The material
// may lie in a payload at any alignment.
float DiffuseAlpha(const WNDPROP* WndProp) {
  if (!WndProp || !WndProp->CurrentMaterial) return 1.0f;
  float a;
  memcpy(&a, WndProp->CurrentMaterial + 7, sizeof a);
  return a;
}

bool PassExecutes(int TransparencyMode, int recordClass, float alpha) {
  if (TransparencyMode == 0 || recordClass != QEL_CLASS_GEOMETRY) return true;
  if (TransparencyMode == 1) return alpha == 1.0f;
  if (TransparencyMode == 2) return alpha < 1.0f;
  return false;
}

void ExecuteRecord(WNDPROP* WndProp, RecordHeader* h, uint32_t len, int TransparencyMode,
                   const CallProc& row) {
  PayloadView v = PayloadView::Of(h);
  if (!RecordFitsLayout(h, v)) return;
  if (!PassExecutes(TransparencyMode, row.type, DiffuseAlpha(WndProp))) return;
  int before = WndProp ? WndProp->Primitives.sum : 0;
  if (row.func) row.func(WndProp, h, reinterpret_cast<int32_t*>(h + 1), int(len / 4));
  if (!WndProp) return;
  PrimitiveCount& c = WndProp->Primitives.Records[h->record_type];
  c.count = WrapAdd(c.count, 1);
  c.size = WrapAdd(c.size, int64_t(len) + int64_t(QEL_HEADER_BYTES));
  c.rendered = WrapAdd(c.rendered, int64_t(WndProp->Primitives.sum) - before);
}

// The part of a buffer a walk may read: the records already in host order.
size_t WalkableBytes(const SceneBuffer& b) {
  if (!b.start || b.size <= 0 || b.converted < 0 || b.converted > b.size) return 0;
  return size_t(b.converted);
}

// A target's resume point for a scene, when it still lies inside the scene's data.
char* TargetResume(const WNDPROP* WndProp, const SceneBuffer& b, int scene) {
  if (!WndProp) return nullptr;
  char* r = WndProp->resume[scene];
  if (!r || !b.start || b.size <= 0) return nullptr;
  if (r < b.start || size_t(r - b.start) > size_t(b.size)) return nullptr;
  return r;
}

// NextQelRecord for a given target's resume point.
char* NextRecordFor(const WNDPROP* WndProp, PluginInstance* This, int scene, char** start,
                    int* size) {
  if (!This || scene < 0 || scene >= QEL_SCENES) return nullptr;
  const SceneBuffer& b = This->list[scene];
  if (start) *start = b.start;
  if (!b.start) return nullptr;
  if (size) *size = b.size;
  if (b.size <= 0) return nullptr;
  char* candidate = b.start;
  if (!This->transferedAndExposed) {
    if (char* r = TargetResume(WndProp, b, scene)) candidate = r;
  }
  uint64_t off = uint64_t(candidate - b.start);
  return RecordComplete(b.start, uint64_t(b.size), off, nullptr) ? candidate : nullptr;
}

void SetClipPlanes(int Tool) {
  if (Tool >= kFirstClipTool && Tool < kFirstClipTool + kClipPlanes) {
    int k = Tool - kFirstClipTool;
    GLdouble eq[4] = {0.0, 0.0, 0.0, 2.0};
    eq[k % 3] = k < 3 ? 1.0 : -1.0;
    if (k > 0) glDisable(GLenum(GL_CLIP_PLANE0 + k - 1));
    glClipPlane(GLenum(GL_CLIP_PLANE0 + k), eq);
    if (k == kClipPlanes - 1)
      for (int i = 0; i < kClipPlanes; i++) glEnable(GLenum(GL_CLIP_PLANE0 + i));
  } else {
    for (int i = 0; i < kClipPlanes; i++) glDisable(GLenum(GL_CLIP_PLANE0 + i));
  }
}

void SetFigure(Widget w, long long value) {
  if (!w) return;
  char text[32];
  snprintf(text, sizeof text, "%lld", value);
  XmTextSetString(w, text);
}

}  // namespace

size_t WalkRecords(WNDPROP* WndProp, char* data, size_t limit, size_t from,
                   int TransparencyMode, const CallProc* table) {
  uint64_t off = from;
  uint32_t len;
  while (RecordComplete(data, limit, off, &len)) {
    auto* h = reinterpret_cast<RecordHeader*>(data + off);
    if (h->record_type < QEL_RECORD_TYPES)
      ExecuteRecord(WndProp, h, len, TransparencyMode, table[h->record_type]);
    off += QEL_HEADER_BYTES + len;
  }
  return size_t(off);
}

char* ResumePoint(PluginInstance* This, int scene) {
  if (!This || scene < 0 || scene >= QEL_SCENES) return nullptr;
  return TargetResume(This->WndProp, This->list[scene], scene);
}

char* NextQelRecord(PluginInstance* This, char** start, int* size, int scene) {
  return This ? NextRecordFor(This->WndProp, This, scene, start, size) : nullptr;
}

void Redraw(WNDPROP* WndProp) {
  if (!WndProp || !WndProp->This) return;
  ClearResumePoints(WndProp->This, 0);
  RedrawIncremental(WndProp, 1);
}

namespace {

// Walks the instance's scenes from the target's resume points (or their first records) and
// returns the bytes they hold. `quiet`: a walk that is no frame's, which the measurement log
// does not count.
long long WalkScenes(WNDPROP* WndProp, int TransparencyMode, bool quiet) {
  PluginInstance* This = WndProp->This;
  // Records are converted to host order in the browser process only; a graphics-pipe
  // child walks what has been converted.
  bool convert = !WndProp->forked;
  long long bytes = 0;
  bool streaming = This->pluginType && !strcmp(This->pluginType, kStreamingType);
  int scenes = std::clamp(This->SceneCount, 0, QEL_SCENES);
  bool lead = true;  // the first scene of the walk decides whether it starts afresh
  for (int s = 0; s < scenes; s++) {
    if (streaming && !This->con.rendered[s]) continue;
    SceneBuffer& b = This->list[s];
    if (convert) ConvertSceneBuffer(&b);
    char* start = nullptr;
    int size = 0;
    char* record = NextRecordFor(WndProp, This, s, &start, &size);
    bool first = lead && start;
    if (start) lead = false;
    if (!record) continue;
    if (s == 0 && record == start && TransparencyMode != 2) {
      memset(&WndProp->Primitives, 0, sizeof WndProp->Primitives);
      if (!quiet) AddMeasure(This, MD_POLYGON_RESET, WndProp->Eye);
    }
    // A walk from the first record starts without the state of the walk before; a
    // progressive continuation keeps it. Each scene starts without a billboard in force.
    if (first && record == start) BeginWalk(WndProp, true);
    if (record == start) WndProp->Billboard.active = 0;
    size_t stop = WalkRecords(WndProp, start, WalkableBytes(b), size_t(record - start),
                              TransparencyMode, qelxCb);
    WndProp->resume[s] = start + stop;
    bytes += b.size;
  }
  return bytes;
}

}  // namespace

void RenderForPick(WNDPROP* WndProp) {
  if (!WndProp || !WndProp->This) return;
  for (char*& r : WndProp->resume) r = nullptr;
  WalkScenes(WndProp, 0, true);
}

void RenderQEL(WNDPROP* WndProp, int TransparencyMode, int Tool) {
  if (!WndProp || !WndProp->This) return;
  if (Tool < 0 || Tool > QEL_MAX_TOOLS) return;
  PluginInstance* This = WndProp->This;
  bool label = Tool >= QELX_LABEL_TOOL && Tool < QELX_LABEL_TOOL + QELX_LABELS;
  qelxLinkToPrimary =
      label && (qelxTheOverlayInfo.options[Tool - QELX_LABEL_TOOL] & 2) ? Tool : 0;
  long long bytes = 0;

  if (Tool) {
    SceneBuffer& b = This->tool[Tool - 1];
    if (!WndProp->forked) ConvertSceneBuffer(&b);
    BeginWalk(WndProp, false);
    WalkRecords(WndProp, b.start, WalkableBytes(b), 0, TransparencyMode, qelxCb);
  } else {
    bytes = WalkScenes(WndProp, TransparencyMode, false);
  }

  if (label) ShowAugmentedInfo(WndProp, Tool - QELX_LABEL_TOOL);
  SetClipPlanes(Tool);

  // Widgets belong to the browser process.
  if (This->transferedAndExposed && !WndProp->forked) {
    SetFigure(This->InfoDialog.Bytes, bytes);
    SetFigure(This->InfoDialog.Primitives, WndProp->Primitives.sum);
  }
}

void QELXCRender(void*) {}

void drawdebuggy() {
  static float grid[8][8][3];
  static bool gridMade = false;
  static float object[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (!gridMade) {
    for (int i = 0; i < 8; i++) {
      for (int j = 0; j < 8; j++) {
        float* p = grid[i][j];
        p[0] = float(j) / 7.0f - 0.5f;
        p[1] = float(i) / 7.0f - 0.5f;
        p[2] = -0.5f;
        float len = sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int k = 0; k < 3; k++) p[k] /= len;
        p[0] *= 2.0f;
        p[1] *= 2.0f;
        p[2] += 1.0f;
      }
    }
    gridMade = true;
  }
  glEnable(GL_DEPTH_TEST);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -5.0f);

  // object = object turned by a further 0.1 degree about x (rows y and z of each column).
  const float a = 0.1f * float(M_PI) / 180.0f, c = cosf(a), s = sinf(a);
  for (int col = 0; col < 4; col++) {
    float y = object[4 * col + 1], z = object[4 * col + 2];
    object[4 * col + 1] = c * y - s * z;
    object[4 * col + 2] = s * y + c * z;
  }
  glMultMatrixf(object);

  glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.25f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glScalef(5.0f, 5.0f, 5.0f);
  for (int layer = -1; layer <= 1; layer++) {
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, float(layer));
    glBegin(GL_QUADS);
    for (int i = 0; i < 7; i++) {
      for (int j = 0; j < 7; j++) {
        glVertex3fv(grid[i][j]);
        glVertex3fv(grid[i][j + 1]);
        glVertex3fv(grid[i + 1][j + 1]);
        glVertex3fv(grid[i + 1][j]);
      }
    }
    glEnd();
    glPopMatrix();
  }
  glDisable(GL_ALPHA_TEST);
}

// ---- The frame loop ----------------------------------------------------------------------

namespace {

int ClampToInt(long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// Makes the target's context current on its window; when the server refuses (the window
// is gone), nothing is left current.
bool MakeCurrent(WNDPROP* w) {
  XErrorTrap trap(w->display);
  bool ok = glXMakeCurrent(w->display, w->window, w->glxContext);
  if (trap.failed() || !ok) {
    glXMakeCurrent(w->display, None, nullptr);
    trap.failed();
    return false;
  }
  return true;
}

void ReleaseContext(WNDPROP* w) { glXMakeCurrent(w->display, None, nullptr); }

// Display list 1 of the browser process's targets lives in the context they share; each
// graphics-pipe child has its own.
int& ListValid(WNDPROP* w) { return w->forked ? w->DisplayListValid : w->This->DisplayListValid; }

void SceneLights(PluginInstance* This) {
  InitLights(This, This->HeadLight, This->HeadLightIntensity, This->AmbientLight,
             This->AmbientLightIntensity, This->SceneLight, This->SceneLightIntensity,
             This->SpecularLight, This->SpecularLightIntensity, This->TwoSide);
}

// View and lights of one pass of an eye.
void SetUpPass(WNDPROP* w, int eye, int clear, int tool) {
  InitView(w, eye, w->stereo, w->This->SeparateView, clear, tool);
  SceneLights(w->This);
}

// The colour buffer of an eye; eye 1 is the left one.
GLenum EyeBuffer(const WNDPROP* w, int eye, bool front) {
  if (!w->stereo || qelGlobal.stereoOldStyle) return front ? GL_FRONT : GL_BACK;
  if (eye == 1) return front ? GL_FRONT_LEFT : GL_BACK_LEFT;
  return front ? GL_FRONT_RIGHT : GL_BACK_RIGHT;
}

void SelectBuffer(GLenum buffer) {
  glDrawBuffer(buffer);
  glReadBuffer(buffer);
}

void FlushAndFinish() {
  glFlush();
  glFinish();
}

void LogPolygons(WNDPROP* w, int eye) {
  AddMeasure(w->This, MD_POLYGONS, w->Primitives.sum);
  AddMeasure(w->This, MD_PAINT_END, eye);
}

// Records display list 1 from a walk of the whole scene, without executing it.
void CompileSceneList(WNDPROP* w) {
  glNewList(1, GL_COMPILE);
  RenderQEL(w, 0, 0);
  glEndList();
}

// The pixels of an image document: `offset` bytes into the image, `width` x `height`
// pixels drawn from raster position (x, y).
struct ImagePlacement {
  float x, y;
  int width, height;
  size_t offset;
};

// Columns or rows that lie left of or below the window are skipped instead of drawn from a
// negative raster position, which OpenGL would drop. Returns how many to skip, at most n.
int SkippedLines(float at, float zoom, int n) {
  if (at >= 0.0f) return 0;
  double k = trunc(double(-at) / double(zoom) - 0.5);
  if (!(k < double(n))) return n;  // also a zoom of 0 or NaN: nothing is left to draw
  return k > 0.0 ? int(k) : 0;
}

ImagePlacement PlaceImage(const WNDPROP* w) {
  const PluginInstance* This = w->This;
  const auto& img = This->rgbImage;
  float zoom = This->Scale.Object[0].value;
  ImagePlacement p{};
  p.x = (float(w->width) - float(img.width) * zoom) * 0.5f +
        This->Translation.Object[0].x * float(w->width);
  p.y = (float(w->height) - float(img.height) * zoom) * 0.5f +
        This->Translation.Object[0].y * float(w->height);
  int columns = SkippedLines(p.x, zoom, img.width), rows = SkippedLines(p.y, zoom, img.height);
  size_t comps = size_t(img.components);
  p.offset = size_t(columns) * comps + size_t(rows) * comps * size_t(img.width);
  p.width = img.width - columns;
  p.height = img.height - rows;
  p.x = std::max(p.x, 0.0f);
  p.y = std::max(p.y, 0.0f);
  return p;
}

// Grey images have one sample a pixel: they are drawn as luminance, never read as RGBA.
GLenum ImageFormat(int components) {
  switch (components) {
    case 1: return GL_LUMINANCE;
    case 2: return GL_LUMINANCE_ALPHA;
    case 3: return GL_RGB;
    case 4: return GL_RGBA;
    default: return 0;
  }
}

void DrawImage(WNDPROP* w) {
  PluginInstance* This = w->This;
  const auto& img = This->rgbImage;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, img.width);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_NORMALIZE);
  glDisable(GL_LIGHTING);
  glDisable(GL_DITHER);
  glShadeModel(GL_FLAT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(-0.5, w->width - 0.5, -0.5, w->height - 0.5, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();

  GLenum format = ImageFormat(img.components);
  ImagePlacement p = PlaceImage(w);
  if (format && p.width > 0 && p.height > 0) {
    float zoom = This->Scale.Object[0].value;
    // The projection puts coordinate x on the centre of window pixel x. The image's corner
    // goes to the lower left corner of the pixel nearest to (x, y): on a centre, whether the
    // first column and row are drawn would be up to the rasterizer. The move is made in
    // window coordinates, so the raster position stays valid at the window's edge.
    glRasterPos2f(floorf(p.x + 0.5f), floorf(p.y + 0.5f));
    glBitmap(0, 0, 0.0f, 0.0f, -0.5f, -0.5f, nullptr);
    glPixelZoom(zoom, zoom);
    glDrawPixels(p.width, p.height, format, GL_UNSIGNED_BYTE, img.data + p.offset);
  }

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// The tool scenes over the scene, each with its own camera and fixed lights.
void DrawTools(WNDPROP* w, int eye) {
  PluginInstance* This = w->This;
  int& passCamera = PassCamera(w);
  int& passSubCamera = PassSubCamera(w);
  const int camera = passCamera, subCamera = passSubCamera;
  int maxTool = std::min(This->MaxTool, QEL_MAX_TOOLS);
  for (int t = 1; t <= maxTool; t++) {
    if (!This->ToolsOn[t]) continue;
    bool label = t >= QELX_LABEL_TOOL && t < QELX_LABEL_TOOL + QELX_LABELS;
    // A label linked to the object keeps the object's camera.
    bool linked = label && (qelxTheOverlayInfo.options[t - QELX_LABEL_TOOL] & 2);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    InitView(w, eye, w->stereo, This->SeparateView, 0, linked ? -t : t);
    InitLights(This, 1, 100, 1, 20, 0, 100, 1, 100, 1);
    int pushed = 1;
    if (label) {
      glPushMatrix();
      glPushMatrix();
      pushed = 3;
    }
    RenderQEL(w, 0, t);
    while (pushed-- > 0) glPopMatrix();
    passCamera = camera;
    passSubCamera = subCamera;
  }
}

// The passes of a scene for one eye: the display list or the walk (opaque and transparent
// geometry apart when sorting), the tools, and the accumulation of antialiasing passes.
void DrawScene(WNDPROP* w, int eye, int passes) {
  PluginInstance* This = w->This;
  for (int a = 0; a < passes; a++) {
    w->AccSampleNumber = a;
    if (a > 0) SetUpPass(w, eye, 1, 0);
    if (This->DisplayList && ListValid(w)) {
      glCallList(1);
    } else if (This->DisplayList != 2) {
      if (This->SortTransparency && This->transferedAndExposed) {
        RenderQEL(w, 1, 0);
        SetUpPass(w, eye, 0, 0);
        RenderQEL(w, 2, 0);
      } else {
        RenderQEL(w, 0, 0);
      }
      if (This->MaxTool > 0 && This->transferedAndExposed) DrawTools(w, eye);
    }
    if (passes > 1) glAccum(a == 0 ? GL_LOAD : GL_ACCUM, 1.0f / float(passes));
  }
  if (passes > 1) glAccum(GL_RETURN, 1.0f);
}

// The first complete paint with DisplayList 2: each eye is drawn through list 1, which is
// compiled first when it is not valid yet.
void PaintEyesThroughList(WNDPROP* w, const int* eyes, int eyeCount, int camera) {
  PluginInstance* This = w->This;
  for (int i = 0; i < eyeCount; i++) {
    int eye = eyes[i];
    w->Eye = eye;
    SelectBuffer(EyeBuffer(w, eye, !This->DoubleBuffer));
    SetUpPass(w, eye, 1, 0);
    if (!ListValid(w)) {
      This->Camera = 0;
      AddMeasure(This, MD_PAINT_START, 3);
      CompileSceneList(w);
      LogPolygons(w, 3);
      This->Camera = camera;
      SetUpPass(w, eye, 1, 0);
      FlushAndFinish();
    }
    AddMeasure(This, MD_PAINT_START, eye);
    glCallList(1);
    FlushAndFinish();
    ListValid(w) = 1;
    LogPolygons(w, eye);
  }
  if (This->DoubleBuffer && eyeCount > 0) {
    glXSwapBuffers(w->display, w->window);
    AddMeasure(This, MD_PAINT_SWAPPED, eyes[eyeCount - 1]);
  }
}

// The first complete paint of a scene in the browser process: sequence replay starts and
// the display list is made.
void FirstCompletePaint(WNDPROP* w, const int* eyes, int eyeCount) {
  PluginInstance* This = w->This;
  bool streaming = This->pluginType && !strcmp(This->pluginType, kStreamingType);
  if (This->SceneCount > 1 && !streaming) SequenceFirstFrame(This);
  if (!This->DisplayList) return;
  int camera = This->Camera, exposed = This->transferedAndExposed;
  This->transferedAndExposed = 1;  // the list holds the whole scene
  if (This->DisplayList == 1) {
    InitView(w, 0, 0, 0, 0, 0);
    SceneLights(This);
    This->Camera = 0;  // no scene camera applies
    AddMeasure(This, MD_PAINT_START, 2);
    CompileSceneList(w);
    ListValid(w) = 1;
    LogPolygons(w, 2);
  } else if (This->DisplayList == 2) {
    PaintEyesThroughList(w, eyes, eyeCount, camera);
  }
  This->Camera = camera;
  This->transferedAndExposed = exposed;
}

void ShowRenderFigures(PluginInstance* This, WNDPROP* w, long long bytes) {
  SetFigure(This->InfoDialog.Primitives, w->Primitives.sum);
  if (!This->InfoDialog.RenderTime) return;
  char text[128];
  double t = w->RenderTime;
  if (t != 0.0)
    snprintf(text, sizeof text, "%.6f s (%.1f Primitives/s, %.2f Mbit/s)", t,
             double(w->Primitives.sum) / t, double(bytes) * 8e-6 / t);
  else
    snprintf(text, sizeof text, "%.6f s", t);
  XmTextSetString(This->InfoDialog.RenderTime, text);
}

// Returns the early-exit code of a frame, 0 when it is painted; the context is current
// after 0.
int CheckFrame(WNDPROP* w) {
  PluginInstance* This = w->This;
  const SceneBuffer& doc = This->list[0];
  int code = 0;
  if (w->forked && !This->Progressive && This->transferInProgress) code = -5;
  else if (!doc.start || doc.size <= 1) code = -6;
  else if (doc.start[0] != QEL_HEADER && (This->transferInProgress || !This->rgbImage.data))
    code = -7;
  // A document that has arrived but is neither a scene nor an image (the intake named it)
  // shows the background instead of the widget's colour.
  const bool streaming = This->pluginType && !strcmp(This->pluginType, kStreamingType);
  if ((code == -6 || code == -7) && !This->transferInProgress && !streaming) code = 0;
  if (code) {
    // exposeInProgress is the browser process's: a child leaves it alone.
    if (!w->forked) This->exposeInProgress = 0;
    return code;
  }
  if (!w->forked && This->SwapScenesRedraw) gettimeofday(&This->Transfer.SwapScenes.t, nullptr);
  if (!w->display) return -1;
  if (!w->window) return -2;
  if (!w->glxContext) return -3;
  if (!MakeCurrent(w)) return -4;
  return 0;
}

// What one frame draws, decided once the lock is held.
struct FramePlan {
  long long bytes = 0;      // bytes of the scene buffers, for the log and the figures
  bool wasExposed = false;  // the scene had been shown whole before this frame
  int eyes[2] = {0, 1};
  int eyeCount = 1;
  int passes = 1;           // accumulation passes of each eye
  bool image = false;       // an image document
  bool header = false;      // a scene document
  bool foreground = false;  // progressive drawing into the front buffer
};

// The browser process takes the instance lock, drops the references into blocks the stream
// reader exchanged since the last walk and commands the pipes; every process then loads
// the textures that arrived.
void BeginFrame(WNDPROP* w, bool child) {
  PluginInstance* This = w->This;
  if (!child) {
    EnterCritSection(&This->DoubleBufferCS);
    // Blocks the stream reader exchanged since the last walk: their references go first.
    ReleaseExchangedStreams(This);
    CommandPipes(This);
  }
  LoadNewTextures(w);
}

// The eyes, passes and kind of document of this frame.
FramePlan PlanFrame(WNDPROP* w, bool child) {
  PluginInstance* This = w->This;
  FramePlan p;
  for (int s = 0; s < std::clamp(This->SceneCount, 0, QEL_SCENES); s++)
    p.bytes += std::max(This->list[s].size, 0);
  AddMeasure(This, MD_REDRAW, ClampToInt(p.bytes));
  p.wasExposed = This->transferedAndExposed != 0;

  if (This->StereoView || w->stereo) {
    p.eyeCount = 2;
    if (This->SeparateView) {
      p.eyes[0] = This->Eye ? 1 : 0;
      p.eyeCount = 1;
    }
  }
  const bool accumulate = This->transferedAndExposed && This->AntiAliasing == 2;
  p.passes = accumulate ? std::max(This->AntiAliasingSamples, 1) : 1;
  w->AccSampleCount = p.passes;
  w->AccSampleNumber = 0;
  p.image = This->rgbImage.data != nullptr;
  // Read again under the lock: the stream reader may have exchanged the buffer meanwhile.
  const SceneBuffer& doc = This->list[0];
  p.header = doc.start && doc.size > 0 && doc.start[0] == QEL_HEADER;
  p.foreground = qelGlobal.progressiveForeground && This->Progressive;
  // A child started after the browser process made its list compiles its own in its first
  // frame, while the browser process holds the lock for it.
  if (child && p.header && This->DisplayList && This->DisplayListValid) CompilePipeList(w);
  return p;
}

// Draws each eye of the frame.
void PaintEyes(WNDPROP* w, const FramePlan& p) {
  PluginInstance* This = w->This;
  for (int i = 0; i < p.eyeCount; i++) {
    const int eye = p.eyes[i];
    w->Eye = eye;
    // A transfer continues the picture of the previous frame with the records that arrived
    // since; otherwise a buffer is chosen and the view set up anew.
    bool fresh = This->transferedAndExposed || !TargetResume(w, This->list[0], 0);
    if (fresh) {
      bool front = !This->DoubleBuffer || (!This->transferedAndExposed && p.foreground);
      AddMeasure(This, MD_PAINT_INIT, eye);
      AddMeasure(This, MD_RENDERING_OPTIMIZATION, This->RenderingOptimization);
      AddMeasure(This, MD_VERTEXARRAY_OPENGL, qelGlobal.OpenglVertexArray);
      AddMeasure(This, MD_VERTEXARRAY_EXT, qelGlobal.ExtVertexArray);
      AddMeasure(This, MD_TEXTUREOBJECT_OPENGL, qelGlobal.OpenglTextureObject);
      AddMeasure(This, MD_TEXTUREOBJECT_EXT, qelGlobal.ExtTextureObject);
      AddMeasure(This, MD_DISPLAYLIST, This->DisplayList);
      SelectBuffer(EyeBuffer(w, eye, front));
      SetUpPass(w, eye, 1, 0);
      FlushAndFinish();
      gettimeofday(&w->Render.Start.t, nullptr);
      AddMeasure(This, MD_PAINT_START, eye);
    }
    if (p.image) DrawImage(w);
    else if (p.header) DrawScene(w, eye, p.passes);
    if (!This->transferInProgress) FlushAndFinish();
    LogPolygons(w, eye);
  }
}

// Counts a paint of a transfer in progress, or times a finished frame and shows its figures.
void TimeFrame(WNDPROP* w, const FramePlan& p, bool child) {
  PluginInstance* This = w->This;
  if (This->transferInProgress) {
    if (!child) This->nPaints++;
  } else {
    struct timeval now;
    gettimeofday(&now, nullptr);
    w->FrameTime = float(GetTimeDiff(w->Render.End.t, now));
    w->Render.End.t = now;
    w->RenderTime = float(GetTimeDiff(w->Render.Start.t, w->Render.End.t));
    if (!child) ShowRenderFigures(This, w, p.bytes);
  }
}

// Shows the back buffer when the frame has something to show there.
void SwapFrame(WNDPROP* w, const FramePlan& p) {
  PluginInstance* This = w->This;
  if ((This->transferedAndExposed || (!This->transferInProgress && !p.foreground)) &&
      This->DoubleBuffer && (!This->DualHead || w->wall != 0) &&
      (p.image || ListValid(w) || This->DisplayList != 2)) {
    glXSwapBuffers(w->display, w->window);
    AddMeasure(This, MD_PAINT_SWAPPED, p.eyes[p.eyeCount - 1]);
  }
}

// The browser process ends the frame: the first complete paint's work, the pipes' answers,
// the lock, the keyboard focus, a snapshot asked for, and the instance's frame flags.
void EndFrame(WNDPROP* w, const FramePlan& p, bool firstComplete) {
  PluginInstance* This = w->This;
  if (firstComplete && p.header) FirstCompletePaint(w, p.eyes, p.eyeCount);

  AwaitPipes(This);
  LeaveCritSection(&This->DoubleBufferCS);

  if (firstComplete && This->Inline.widget)
    XmProcessTraversal(This->Inline.widget, XmTRAVERSE_CURRENT);
  if (This->SaveAsFile) {
    SaveAsTIFF(w, This->SaveAsFile);
    // Camera and sequence replay save every frame under the same name template.
    if (!This->PlayCameras && !This->PlaySequence) {
      MapStrFree(This->SaveAsFile);
      This->SaveAsFile = nullptr;
    }
  }
  ReleaseContext(w);
  This->exposeInProgress = 0;
  This->transferedAndExposed = !This->transferInProgress;
}

// What follows a frame in the browser process: interpolators, camera and sequence replay,
// the animation timers, the transfer time, and the second picture of a stereo window.
void FollowFrame(WNDPROP* w, const FramePlan& p) {
  PluginInstance* This = w->This;
  if (This->transferedAndExposed && This->TimeSensor[0].enabled) UpdateInterpolators(This, 0);
  if (This->PlayCameras && This->transferedAndExposed) {
    if (This->LoopCameras || This->Camera < CameraLimit(This)) NextCameraStep(This);
    else This->PlayCameras = 0;
  }
  // A camera chosen before the scene's cameras were known (the CAMERA parameter) that lies
  // beyond them is clamped once the whole scene has been walked.
  if (This->transferedAndExposed && This->Camera > CameraLimit(This))
    ViewCameraNr(This, This->Camera);
  if (This->PlaySequence && This->transferedAndExposed && This->SwapScenesRedraw)
    NextFrameCB(nullptr, This, nullptr);
  This->SwapScenesRedraw = 0;
  RearmAnimationTimers(This);
  if (This->Progressive && This->transferedAndExposed && !p.wasExposed) {
    gettimeofday(&This->Transfer.End.t, nullptr);
    This->TransferTime = float(GetTimeDiff(This->Transfer.Start.t, This->Transfer.End.t));
  }
  // A quad-buffered window shows its first complete picture in both eyes only from the
  // next frame on.
  if (This->transferedAndExposed && !p.wasExposed && w->stereo) Redraw(w);
}

// One frame of a target. A graphics-pipe child paints its own window and returns after the
// swap; instance state and the follow-up actions belong to the browser process.
void PaintFrame(WNDPROP* w) {
  PluginInstance* This = w->This;
  const bool child = w->forked != 0;
  if (int code = CheckFrame(w)) {
    AddMeasure(This, MD_REDRAW, code);
    return;
  }
  BeginFrame(w, child);
  const FramePlan plan = PlanFrame(w, child);
  PaintEyes(w, plan);
  TimeFrame(w, plan, child);
  SwapFrame(w, plan);

  const bool firstComplete = !This->transferedAndExposed && !This->transferInProgress;
  if (child) {
    if (firstComplete && plan.header) CompilePipeList(w);
    ReleaseContext(w);
    return;
  }
  EndFrame(w, plan, firstComplete);
  FollowFrame(w, plan);
}

}  // namespace

// A graphics-pipe child's list 1 in its own context, from the whole scene. The instance
// belongs to the browser process, so the walk starts from the first record by the child's
// own resume points instead of by the instance's transfer flag, and no scene camera applies
// by the child's own camera number.
void CompilePipeList(WNDPROP* w) {
  if (!w->This->DisplayList || w->DisplayListValid) return;
  const int camera = w->Camera;
  w->Camera = 0;
  InitView(w, 0, 0, 0, 0, 0);
  SceneLights(w->This);
  for (char*& r : w->resume) r = nullptr;
  AddMeasure(w->This, MD_PAINT_START, 2);
  CompileSceneList(w);
  w->DisplayListValid = 1;
  LogPolygons(w, 2);
  w->Camera = camera;
}

namespace {

// The quadric lists of this context. Their numbers are fixed and shared by every target's
// context, so they stay in the instance.
void DeleteQuadricLists(PluginInstance* This) {
  for (const QuadricOptions* q :
       {&This->Sphere, &This->Cylinder, &This->Cone, &This->Disk, &This->DiskSphere}) {
    for (int list : {q->DL.LQ, q->DL.HQ})
      if (list > 0) glDeleteLists(GLuint(list), 1);
  }
}

}  // namespace

void Paint(WNDPROP* WndProp) {
  if (!WndProp) return;
  if (WndProp->This) PaintFrame(WndProp);
  // Every paint command gets exactly one answer, also when the frame ended early.
  if (WndProp->forked) AnswerPipeCommand(WndProp);
}

void ExitPaint(WNDPROP* WndProp) {
  ReleaseSegmentList(WndProp);  // memory of the target, not of its context
  if (!WndProp || !WndProp->This || !WndProp->display || !WndProp->window ||
      !WndProp->glxContext || !MakeCurrent(WndProp))
    return;
  ReleaseTargetTextures(WndProp);
  DeleteQuadricLists(WndProp->This);
  int& valid = ListValid(WndProp);
  if (valid) {
    glDeleteLists(1, 1);
    valid = 0;
  }
  glXWaitGL();
  ReleaseContext(WndProp);
  glXDestroyContext(WndProp->display, WndProp->glxContext);
  WndProp->glxContext = nullptr;
}
