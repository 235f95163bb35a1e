// Sphere records and illuminated lines: cbSphere draws one sphere or a whole sphere set with
// the instance's sphere substitute, filters the spheres by a meta value and draws their
// polylines plain, illuminated, or illuminated and sorted along the view; IlluminationBegin
// and IlluminationEnd frame every illuminated line (line sets too).
//
// Only this file writes a target's IlluminateLines record (the release hook empties `nr`).
// Its segment list is a block of the shared arena, as the target itself lives there; it
// only grows and is freed with the target (ReleaseSegmentList). A record is read through a
// SphereCursor, which returns only spheres that lie wholly inside the payload; sorted
// segments point at positions the cursor has checked and are read with memcpy.
#include "npspheres.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <GL/gl.h>

#include "GLquat.h"
#include "npdraw.h"
#include "npdrawcb.h"
#include "npmaterial.h"
#include "nppolyhedra.h"
#include "npqelglobal.h"
#include "nptexture.h"
#include "npview.h"
#include "tools.h"

size_t gSegmentListLimit = size_t(1) << 25;

// ---- Reading a set ----------------------------------------------------------------------

SphereCursor::SphereCursor(const PayloadView& v, uint8_t flags, uint8_t topology)
    : v_(v), flags_(flags), defaultCount_(topology) {
  vertex_ = 3 + ((flags & SPHERE_VERTEX_COLOUR) ? 1 : 0) + ((flags & SPHERE_VERTEX_EXTRA) ? 1 : 0);
  radius_ = v.f(0);
  next_ = 1;
  if (flags & SPHERE_META) {
    k_ = int((v.u(1) >> 8) & 0xFF);
    next_ = 2;
  }
}

bool SphereCursor::Next(SphereEntry* s) {
  if (done_) return false;
  const size_t n = v_.words();
  size_t w = next_;
  auto stop = [this](bool cut) {
    done_ = true;
    whole_ = !cut;
    return false;
  };
  if (w >= n) return stop(false);
  SphereEntry e{};
  e.radius = radius_;
  if (!first_ && (flags_ & SPHERE_RADIUS)) e.radius = v_.f(w++);
  e.meta = w;
  if (!v_.has(w, uint64_t(k_))) return stop(true);
  w += size_t(k_);
  e.colour = -1;
  if (flags_ & SPHERE_COLOUR) {
    if (w >= n) return stop(true);
    e.colour = int64_t(w++);
  }
  int64_t count = defaultCount_;
  if (flags_ & SPHERE_COUNT) {
    if (w >= n) return stop(true);
    count = v_.i(w++);
  }
  if (!v_.has(w, 3)) return stop(true);
  e.centre = w;
  w += 3;
  if (count < 0 || uint64_t(count) > (n - w) / vertex_) return stop(true);
  e.count = count;
  e.polyline = w;
  w += size_t(count) * vertex_;
  e.end = w;
  next_ = w;
  first_ = false;
  *s = e;
  return true;
}

bool SphereVisible(const PayloadView& v, const SphereEntry& s, int k, int metaNumber, int metaOp,
                   float threshold) {
  if (k <= 0 || metaNumber < 0 || metaNumber >= k) return true;
  float m = v.f(s.meta + size_t(metaNumber));
  switch (metaOp) {
    case 0: return m >= threshold;
    case 1: return m <= threshold;
    default: return true;
  }
}

uint8_t LineAlpha(int mode, uint8_t own, int64_t i, int64_t b) {
  if (mode == 1) return 128;
  if (mode != 2 && mode != 3) return own;
  // The nearest integer to i * 255 / b, halves up.
  int64_t ramp = b > 0 ? std::clamp((510 * i + b) / (2 * b), int64_t(0), int64_t(255)) : 0;
  return uint8_t(mode == 2 ? ramp : 255 - ramp);
}

// ---- The segment list -------------------------------------------------------------------

namespace {

constexpr size_t kFirstSegments = 100000;

// The most entries the list may take: the limit, and what its int fields and a byte size
// can count.
size_t SegmentLimit() {
  return std::min({gSegmentListLimit, size_t(INT_MAX), SIZE_MAX / sizeof(_SegmentList)});
}

}  // namespace

size_t SegmentCapacity(size_t capacity, size_t needed, size_t limit) {
  if (needed > limit) return 0;
  if (needed <= capacity) return capacity;
  size_t grown = capacity == 0 ? kFirstSegments : capacity + capacity / 2;
  if (grown < capacity) grown = limit;  // wrapped
  return std::min(std::max(needed, grown), limit);
}

bool ReserveSegments(WNDPROP* WndProp, size_t needed) {
  auto& lines = WndProp->IlluminateLines;
  size_t capacity = lines.list ? size_t(std::max(lines.allocated, 0)) : 0;
  if (needed <= capacity) return true;
  size_t want = SegmentCapacity(capacity, needed, SegmentLimit());
  if (want == 0) return false;
  void* p = MapRealloc(lines.list, capacity * sizeof(_SegmentList), want * sizeof(_SegmentList), -1);
  if (!p) return false;  // the arena has said why; the old block stays as it was
  lines.list = static_cast<_SegmentList*>(p);
  lines.allocated = int(want);
  return true;
}

void ReleaseSegmentList(WNDPROP* WndProp) {
  if (!WndProp) return;
  auto& lines = WndProp->IlluminateLines;
  if (lines.list)
    MapFree(lines.list, size_t(std::max(lines.allocated, 0)) * sizeof(_SegmentList), -1);
  lines.list = nullptr;
  lines.allocated = lines.nr = 0;
}

void ReleaseSegmentLists(PluginInstance* This) {
  if (!This) return;
  ReleaseSegmentList(&This->Inline);
  ReleaseSegmentList(&This->fullScreen);
  for (WNDPROP& p : This->multiPipe) ReleaseSegmentList(&p);
}

void CutPolyline(const SphereCursor& c, const PayloadView& v, const SphereEntry& s,
                 _SegmentList* list) {
  const bool vertexColours = c.flags() & SPHERE_VERTEX_COLOUR;
  for (int64_t j = 0; j < s.count; j++) {
    const ptrdiff_t start = ptrdiff_t(c.Position(s, j));
    _SegmentList& e = list[j];
    e.coord = v.data() + 4 * size_t(start);
    e.nr = int(j);
    e.seglen = int(s.count);
    e.offset = ptrdiff_t(c.Position(s, j + 1)) - start;
    if (vertexColours) {
      // The centre has no colour word of its own: its segment starts in the next one's.
      e.color2 = ptrdiff_t(c.VertexColour(s, j + 1)) - start;
      e.color1 = j == 0 ? e.color2 : ptrdiff_t(c.VertexColour(s, j)) - start;
    } else if (s.colour >= 0) {
      e.color1 = ptrdiff_t(s.colour) - start;
      e.color2 = 0;
    } else {
      e.color1 = e.color2 = 0;
    }
  }
}

namespace {

float CoordOf(const void* entry, int axis) {
  float x;
  memcpy(&x, static_cast<const _SegmentList*>(entry)->coord + 4 * axis, sizeof x);
  return x;
}

// Float against float: starts closer than 1 are ordered too.
int CompareOn(const void* a, const void* b, int axis) {
  float x = CoordOf(a, axis), y = CoordOf(b, axis);
  return (x > y) - (x < y);
}

}  // namespace

// The orderings of SegmentCompareX, Y and Z, for std::sort: the comparison inlines.
void SortSegments(_SegmentList* list, size_t n, int axis) {
  std::sort(list, list + n, [axis](const _SegmentList& a, const _SegmentList& b) {
    return CompareOn(&a, &b, axis) < 0;
  });
}

int SegmentCompareX(const void* a, const void* b) { return CompareOn(a, b, 0); }
int SegmentCompareY(const void* a, const void* b) { return CompareOn(a, b, 1); }
int SegmentCompareZ(const void* a, const void* b) { return CompareOn(a, b, 2); }

// ---- Line illumination ------------------------------------------------------------------

namespace {

constexpr double kDegrees = 57.29577951308232;

}  // namespace

void IlluminationVectors(const PluginInstance* This, const WNDPROP* WndProp, float view[3],
                         float light[3]) {
  const float* q = This->Rotation.Object[0].quat.current;
  const float inverse[4] = {-q[0], -q[1], -q[2], q[3]};
  float objectBack[4][4], camera[4][4];
  build_rotmatrix(objectBack, inverse);
  gl_rotation_matrix(float(WndProp->Orient[3] * kDegrees), WndProp->Orient[0], WndProp->Orient[1],
                     WndProp->Orient[2], camera);
  double h = This->HeadLightDirHor / kDegrees, v = This->HeadLightDirVert / kDegrees;
  float toward[2][3] = {{0, 0, 1},
                        {float(sin(h) * cos(v)), float(sin(v)), float(cos(h) * cos(v))}};
  float* out[2] = {view, light};
  for (int k = 0; k < 2; k++) {
    float t[3];
    multiply_matrix(objectBack, toward[k], t);
    multiply_matrix(camera, t, out[k]);
  }
}

void IlluminationMatrix(const float view[3], const float light[3], float m[16]) {
  for (int i = 0; i < 16; i++) m[i] = 0;
  for (int c = 0; c < 3; c++) {
    m[4 * c] = view[c] / 2;
    m[4 * c + 1] = light[c] / 2;
  }
  m[12] = m[13] = 0.5f;
  m[15] = 1;
}

int SortAxis(const float view[3]) {
  int axis = 0;
  for (int i = 1; i < 3; i++)
    if (fabsf(view[i]) > fabsf(view[axis])) axis = i;
  return view[axis] < 0 ? -(axis + 1) : axis + 1;
}

// The texture state (binding, environment, enables) is saved and put back whole, so the
// scene's texture and texture mode survive the lines; a target whose texture objects are
// lists rebinds its texture when it next textures.
void IlluminationBegin(WNDPROP* WndProp) {
  if (!WndProp || !WndProp->This) return;
  const PluginInstance* This = WndProp->This;
  GLuint name = 0;
  if (This->textureMaps && TextureEntryCount(This) > 0 && WndProp->pipe >= 0 &&
      WndProp->pipe < QEL_PIPE_SLOTS)
    name = This->textureMaps[0].dl[WndProp->pipe];
  glPushAttrib(GL_TEXTURE_BIT);
  BindTextureObject(name);
  WndProp->CurrentTextureDL = int(name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);

  float view[3], light[3], m[16];
  IlluminationVectors(This, WndProp, view, light);
  WndProp->IlluminateLines.dir = SortAxis(view);
  IlluminationMatrix(view, light, m);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadMatrixf(m);
  glMatrixMode(GL_MODELVIEW);
}

void IlluminationEnd(WNDPROP* WndProp) {
  if (!WndProp || !WndProp->This) return;
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
  if (!WndProp->CurrentTexturing) glDisable(GL_TEXTURE_2D);
}

// ---- Drawing a Sphere record ----------------------------------------------------------------

namespace {

void Colour(uint32_t word, uint8_t alpha) {
  QelColour c = DecodeColour(word);
  glColor4ub(c.r, c.g, c.b, alpha);
}

void Vertex(const PayloadView& v, size_t w) { glVertex3f(v.f(w), v.f(w + 1), v.f(w + 2)); }

void Load3(const unsigned char* p, float out[3]) { memcpy(out, p, 3 * sizeof(float)); }

// The normalised direction from the position at word a to the one at word b.
void Tangent(const PayloadView& v, size_t a, size_t b) {
  float d[3] = {v.f(b) - v.f(a), v.f(b + 1) - v.f(a + 1), v.f(b + 2) - v.f(a + 2)};
  Normalize(d);
  glTexCoord3fv(d);
}

// Two-sided lighting as the colour material leaves it: emissive colouring is lit one-sided.
int TwoSidedNow(const WNDPROP* w) {
  bool emissive = w->CurrentEnableColorMaterial && w->CurrentColorMaterial == GL_EMISSION;
  return w->This->TwoSide && !emissive;
}

// One Sphere record being drawn: what it switched for its duration and puts back.
class SphereDrawing {
 public:
  SphereDrawing(WNDPROP* w, const RecordHeader* head, const PayloadView& v)
      : w_(w), This_(w->This), v_(v), flags_(head->bindings), rendering_(This_->Sphere.Rendering),
        points_(rendering_ == 1),
        recordBlock_(points_ && head->topology == 0 && !(head->bindings & SPHERE_COUNT)),
        mode_(This_->IlluminateLinesTransp) {}

  // The set-up: the unlit look of points, or the spheres' own culling and two-sided lighting.
  void Begin() {
    if (points_) {
      SetEmissionLook(w_);
      if (This_->Lighting) glDisable(GL_LIGHTING);
      return;
    }
    const bool cull = This_->Sphere.Culling != 0;
    cullingChanged_ = cull != (This_->Culling != 0);
    if (cullingChanged_) cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    twoSideChanged_ = cull && This_->TwoSide;
    if (twoSideChanged_) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  }

  // Points of a record without polylines go into one block, opened with the first.
  void OpenPointBlock() {
    if (!recordBlock_ || blockOpen_) return;
    glBegin(GL_POINTS);
    blockOpen_ = true;
  }
  void ClosePointBlock() {
    if (!blockOpen_) return;
    glEnd();
    blockOpen_ = false;
  }

  void End() {
    ClosePointBlock();
    if (points_) {
      ApplyCurrentMaterial(w_);
      if (This_->Lighting) glEnable(GL_LIGHTING);
    } else {
      if (cullingChanged_) This_->Culling ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
      if (twoSideChanged_) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, TwoSidedNow(w_));
    }
    if (billboardSaved_) memcpy(w_->Billboard.matrix, billboard_, sizeof billboard_);
    AddPrimitives(w_, count_);
  }

  // A sphere colour word: the current colour, with its alpha.
  void SphereColour(size_t word) {
    last_ = v_.u(word);
    Colour(last_, DecodeColour(last_).a);
  }

  // One sphere substitute of radius r at centre c.
  void Sphere(const float c[3], float r) {
    switch (rendering_) {
      case -1: return FacingDisk(c, r);
      case 1:
        if (blockOpen_) {
          glVertex3fv(c);
        } else {
          glBegin(GL_POINTS);
          glVertex3fv(c);
          glEnd();
        }
        count_ += 1;
        return;
      default:
        if (rendering_ < 0 || rendering_ > 6) return;  // no substitute: polylines only
        glPushMatrix();
        glTranslatef(c[0], c[1], c[2]);
        glScalef(r, r, r);
        count_ += RenderSphere(rendering_, This_->Sphere.Quality, This_->Sphere.DL.HQ,
                               This_->Sphere.DL.LQ);
        glPopMatrix();
        return;
    }
  }

  // A plain line strip from the centre: every vertex in the last colour read, with its
  // alpha; the centre so too unless the alphas are the colours' own.
  void PlainPolyline(const SphereCursor& cur, const SphereEntry& s) {
    const bool vertexColours = flags_ & SPHERE_VERTEX_COLOUR;
    Unlit(true);
    glBegin(GL_LINE_STRIP);
    if (mode_ != 0) Colour(last_, LineAlpha(mode_, DecodeColour(last_).a, 0, s.count));
    Vertex(v_, s.centre);
    for (int64_t i = 1; i <= s.count; i++) {
      if (vertexColours) last_ = v_.u(cur.VertexColour(s, i));
      Colour(last_, LineAlpha(mode_, DecodeColour(last_).a, i, s.count));
      Vertex(v_, cur.VertexPosition(s, i));
    }
    glEnd();
    Unlit(false);
    count_ += s.count;
  }

  // An illuminated line strip, drawn at once: tangents at every vertex, the vertices' own
  // colours (the centre keeps the current colour).
  void IlluminatedPolyline(const SphereCursor& cur, const SphereEntry& s) {
    const bool vertexColours = flags_ & SPHERE_VERTEX_COLOUR;
    glEnable(GL_TEXTURE_2D);
    Unlit(true);
    glBegin(GL_LINE_STRIP);
    for (int64_t i = 0; i <= s.count; i++) {
      if (i > 0 && vertexColours) {
        last_ = v_.u(cur.VertexColour(s, i));
        Colour(last_, LineAlpha(mode_, DecodeColour(last_).a, i, s.count));
      }
      int64_t from = i > 0 ? i - 1 : 0, to = i < s.count ? i + 1 : s.count;
      Tangent(v_, cur.Position(s, from), cur.Position(s, to));
      Vertex(v_, cur.Position(s, i));
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);  // the next sphere is drawn untextured
    Unlit(false);
    count_ += s.count;
  }

  // The record's sorted segments, back to front along the sort axis: first, with haloed
  // lines, a depth-only pass three lines wide, then the lines.
  void SortedSegments() {
    auto& lines = w_->IlluminateLines;
    if (lines.nr <= 0 || !lines.list) return;
    size_t n = size_t(lines.nr);
    _SegmentList* list = lines.list;
    SortSegments(list, n, std::clamp(abs(lines.dir), 1, 3) - 1);
    const bool down = lines.dir < 0;
    auto walk = [&](auto&& draw) {
      for (size_t k = 0; k < n; k++) draw(list[down ? n - 1 - k : k]);
    };
    Unlit(true);
    if (This_->HaloedLines) {
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      glLineWidth(3 * This_->LineWidth);
      glBegin(GL_LINES);
      walk([](const _SegmentList& e) {
        float a[3], b[3];
        Load3(e.coord, a);
        Load3(e.coord + 4 * e.offset, b);
        glVertex3fv(a);
        glVertex3fv(b);
      });
      glEnd();
      glLineWidth(This_->LineWidth);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_LINES);
    walk([this](const _SegmentList& e) {
      float a[3], b[3];
      Load3(e.coord, a);
      Load3(e.coord + 4 * e.offset, b);
      if (e.color1) SegmentColour(e, e.color1, e.nr);
      float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      Normalize(d);
      glTexCoord3fv(d);
      glVertex3fv(a);
      if (e.color2) SegmentColour(e, e.color2, int64_t(e.nr) + 1);
      glVertex3fv(b);
    });
    glEnd();
    Unlit(false);
  }

  void AddCount(int64_t n) { count_ += n; }

 private:
  // Lines are drawn unlit; points are already.
  void Unlit(bool on) {
    if (!This_->Lighting || points_) return;
    on ? glDisable(GL_LIGHTING) : glEnable(GL_LIGHTING);
  }

  void SegmentColour(const _SegmentList& e, ptrdiff_t offset, int64_t i) {
    uint32_t word;
    memcpy(&word, e.coord + 4 * offset, sizeof word);
    Colour(word, LineAlpha(mode_, DecodeColour(word).a, i, e.seglen));
  }

  // A disk that faces the viewer: the billboard turn at the sphere's centre in the frame of
  // the record's model matrix, from the model view the record draws in.
  void FacingDisk(const float c[3], float r) {
    if (!billboardSaved_) {
      memcpy(billboard_, w_->Billboard.matrix, sizeof billboard_);
      billboardSaved_ = true;
    }
    float m[16];
    memcpy(m, w_->CurrentMatrix ? w_->CurrentMatrix : identity, sizeof m);
    for (int row = 0; row < 4; row++)
      m[12 + row] += m[row] * c[0] + m[4 + row] * c[1] + m[8 + row] * c[2];
    memcpy(w_->Billboard.matrix, m, sizeof m);
    glPushMatrix();
    glTranslatef(c[0], c[1], c[2]);
    TransformBillboard(w_);
    glScalef(r, r, r);
    CallQuadricList(This_->DiskSphere.DL.LQ);
    glPopMatrix();
    count_ += qelGlobal.quadricResolution.LQ;
  }

  WNDPROP* w_;
  PluginInstance* This_;
  PayloadView v_;
  uint8_t flags_;
  int rendering_;
  bool points_, recordBlock_;
  int mode_;
  bool blockOpen_ = false;
  bool cullingChanged_ = false, twoSideChanged_ = false;
  bool billboardSaved_ = false;
  float billboard_[16];
  uint32_t last_ = 0;  // the last colour word read in the record: transparent black before any
  int64_t count_ = 0;
};

// The segments a record's visible spheres give; the same walk as the drawing's.
size_t CountSegments(const PayloadView& v, const RecordHeader* head, const PluginInstance* This) {
  SphereCursor cur(v, head->bindings, head->topology);
  SphereEntry s;
  size_t n = 0;
  while (cur.Next(&s))
    if (SphereVisible(v, s, cur.metaCount(), This->MetaNumber, This->MetaOp, This->MetaThreshold))
      n += size_t(s.count);
  return n;
}

void RefuseSortedSet(const WNDPROP* w, size_t segments) {
  // Said while the document's first picture is drawn, not again with every frame.
  if (w->This->transferedAndExposed) return;
  fprintf(stderr,
          "Quelmar: a sphere set of %zu sorted line segments is not drawn: no room for its "
          "segment list\n",
          segments);
}

void DrawSet(SphereDrawing& d, WNDPROP* w, const RecordHeader* head, const PayloadView& v) {
  PluginInstance* This = w->This;
  const bool illuminate = This->IlluminateLines != 0;
  const bool sorted = illuminate && This->SortTransparency;
  auto& lines = w->IlluminateLines;
  if (illuminate) {
    IlluminationBegin(w);
    lines.nr = 0;
  }
  SphereCursor cur(v, head->bindings, head->topology);
  if (illuminate) glDisable(GL_TEXTURE_2D);  // spheres untextured; polylines switch it on
  SphereEntry s;
  while (cur.Next(&s)) {
    if (!SphereVisible(v, s, cur.metaCount(), This->MetaNumber, This->MetaOp, This->MetaThreshold))
      continue;
    d.OpenPointBlock();
    if (s.colour >= 0) d.SphereColour(size_t(s.colour));
    const float c[3] = {v.f(s.centre), v.f(s.centre + 1), v.f(s.centre + 2)};
    d.Sphere(c, s.radius);
    if (s.count <= 0) continue;
    if (!illuminate) {
      d.PlainPolyline(cur, s);
    } else if (!sorted) {
      d.IlluminatedPolyline(cur, s);
    } else if (lines.list && uint64_t(lines.nr) + uint64_t(s.count) <= uint64_t(lines.allocated)) {
      CutPolyline(cur, v, s, lines.list + lines.nr);
      lines.nr += int(s.count);
      d.AddCount(s.count);
    }
  }
  d.ClosePointBlock();
  if (sorted) d.SortedSegments();
  if (illuminate) IlluminationEnd(w);
}

}  // namespace

// A Sphere record: one sphere at the origin (at most three words) or a sphere set.
void cbSphere(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !head) return;
  PluginInstance* This = WndProp->This;
  PayloadView v(ml, n);
  if (v.words() == 0) return;
  const uint8_t flags = head->bindings;
  UseColourMaterial(WndProp, flags & SPHERE_COLOUR, This->Sphere.Rendering == 1 || (flags & SPHERE_EMISSION));
  ChangeTexturing(WndProp, 0);
  if (!This->RenderingActive) return;
  const bool set = v.words() > size_t(QEL_SINGLE_SPHERE_WORDS);
  if (set && (flags & SPHERE_META) && !WndProp->forked)  // the instance is the browser's
    This->MetaMax = std::max(This->MetaMax, SphereCursor(v, flags, head->topology).metaCount());
  if (set && This->IlluminateLines && This->SortTransparency) {
    size_t segments = CountSegments(v, head, This);
    if (!ReserveSegments(WndProp, segments)) {
      RefuseSortedSet(WndProp, segments);
      return;
    }
  }
  SphereDrawing d(WndProp, head, v);
  d.Begin();
  if (set) {
    DrawSet(d, WndProp, head, v);
  } else {
    d.OpenPointBlock();
    const float origin[3] = {0, 0, 0};
    d.Sphere(origin, v.f(0));
  }
  d.End();
}
