// The record walker, the redraw request and the frame loop.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <GL/gl.h>
#include <Xm/Text.h>

#include "npdrawanno.h"
#include "npdrawcb.h"
#include "npmeasure.h"
#include "npqel.h"
#include "symqel.h"

// Minimal bodies until the frame loop is built.
void ExitPaint(WNDPROP*) {}
void Paint(WNDPROP*) {}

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

void RenderQEL(WNDPROP* WndProp, int TransparencyMode, int Tool) {
  if (!WndProp || !WndProp->This) return;
  if (Tool < 0 || Tool > QEL_MAX_TOOLS) return;
  PluginInstance* This = WndProp->This;
  bool label = Tool >= QELX_LABEL_TOOL && Tool < QELX_LABEL_TOOL + QELX_LABELS;
  qelxLinkToPrimary =
      label && (qelxTheOverlayInfo.options[Tool - QELX_LABEL_TOOL] & 2) ? Tool : 0;
  // Records are converted to host order in the browser process only; a graphics-pipe
  // child walks what has been converted.
  bool convert = !WndProp->forked;
  long long bytes = 0;

  if (Tool) {
    SceneBuffer& b = This->tool[Tool - 1];
    if (convert) ConvertSceneBuffer(&b);
    WalkRecords(WndProp, b.start, WalkableBytes(b), 0, TransparencyMode, qelxCb);
  } else {
    WndProp->CurrentCamera = 0;
    bool streaming = This->pluginType && !strcmp(This->pluginType, kStreamingType);
    int scenes = std::clamp(This->SceneCount, 0, QEL_SCENES);
    for (int s = 0; s < scenes; s++) {
      if (streaming && !This->con.rendered[s]) continue;
      SceneBuffer& b = This->list[s];
      if (convert) ConvertSceneBuffer(&b);
      char* start = nullptr;
      int size = 0;
      char* record = NextRecordFor(WndProp, This, s, &start, &size);
      if (!record) continue;
      if (s == 0 && record == start && TransparencyMode != 2) {
        memset(&WndProp->Primitives, 0, sizeof WndProp->Primitives);
        AddMeasure(This, MD_POLYGON_RESET, WndProp->Eye);
      }
      size_t stop = WalkRecords(WndProp, start, WalkableBytes(b), size_t(record - start),
                                TransparencyMode, qelxCb);
      WndProp->resume[s] = start + stop;
      bytes += b.size;
    }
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
