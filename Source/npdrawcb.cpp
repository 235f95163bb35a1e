// Record callbacks (shapes, cameras, texts, anchors, billboards, transforms and the other
// state records), the redraw and animation timers, and the release hook that drops the
// engine's references into a scene buffer.
// A callback reads its payload only through PayloadView and checks every fixed field
// against the words present: a record that lacks them changes nothing. Strings kept in a
// target (texts, camera names) point into the payload and end inside it; billboard and
// texture matrices are copied, so only the release hook's pointers follow a buffer.
#include "npdrawcb.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <GL/gl.h>

#include "GLquat.h"
#include "npcamera.h"
#include "npdraw.h"
#include "npdrawanno.h"
#include "nplight.h"
#include "npmaterial.h"
#include "npmeasure.h"
#include "nppolyhedra.h"
#include "npqel.h"
#include "npsequence.h"
#include "nptext.h"
#include "nptexture.h"
#include "nptimesensor.h"
#include "npview.h"
#include "remote.h"
#include "tools.h"

// ---- Record callbacks ----------------------------------------------------------------

// The Header record is the base of the byte offsets of TimeSensor and Interpolator records.
void cbHeader(WNDPROP* WndProp, RecordHeader* head, int32_t*, int) {
  if (WndProp) WndProp->Head = reinterpret_cast<char*>(head);
}

// Records that execute nothing: a texture without parameters, the end of a streamed frame,
// the stream's frame count, tensor fields, and interpolators (they act through the time
// sensors).
void cbTexture2(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbEnd(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbSteering(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbTensorField(WNDPROP*, RecordHeader*, int32_t*, int) {}
void cbInterpolator(WNDPROP*, RecordHeader*, int32_t*, int) {}

// A TimeSensor record registers its sensor the first time it is met; the time-sensor engine
// then reads its interpolators through it.
void cbTimeSensor(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !head) return;
  RegisterTimeSensor(WndProp, head, PayloadView(ml, n));
}

// ---- Helpers of the geometry callbacks ----------------------------------------------------

bool Drawing(const WNDPROP* WndProp) {
  return WndProp && WndProp->This && WndProp->This->RenderingActive;
}

// Primitive counts wrap instead of overflowing.
void AddPrimitives(WNDPROP* WndProp, int64_t n) {
  WndProp->Primitives.sum = int(uint32_t(WndProp->Primitives.sum) + uint32_t(n));
}

// A colour material that is on for the other property is switched off first: switching it
// on again would leave it on that property.
void UseColourMaterial(WNDPROP* WndProp, bool on, bool emission) {
  if (on && WndProp->CurrentEnableColorMaterial &&
      (WndProp->CurrentColorMaterial == GL_EMISSION) != emission)
    ChangeColorMaterial(WndProp, 0, 0);
  ChangeColorMaterial(WndProp, on ? 1 : 0, emission ? 1 : 0);
}

void SetEmissionLook(const WNDPROP* WndProp) {
  float m[QEL_MATERIAL_WORDS];
  memcpy(m, WndProp->CurrentMaterial ? WndProp->CurrentMaterial : default_material, sizeof m);
  const float ambient[4] = {0, 0, 0, m[3]}, diffuse[4] = {0, 0, 0, m[7]}, specular[4] = {};
  float emission[4] = {std::min(1.0f, m[12] + m[4]), std::min(1.0f, m[13] + m[5]),
                       std::min(1.0f, m[14] + m[6]), m[15]};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
  glColor4fv(emission);
}

// ---- Shapes -----------------------------------------------------------------------------

namespace {

// The display list of a quadric kind at its quality; 0 when the context has none.
int QuadricList(const QuadricOptions& q) { return q.Quality ? q.DL.HQ : q.DL.LQ; }

void PlainShading(WNDPROP* WndProp) {
  ChangeColorMaterial(WndProp, 0, 0);
  ChangeTexturing(WndProp, 0);
}

// Colours drive the emission.
void EmissionColouring(WNDPROP* WndProp) { UseColourMaterial(WndProp, true, true); }

// The unit cone and cylinder (axis z from 0 to 1, radius 1) stood on the y axis from -h/2
// to h/2 with radius r.
void StandOnY(float r, float h) {
  glRotatef(-90.0f, 1, 0, 0);
  glTranslatef(0, 0, -h / 2);
  glScalef(r, r, h);
}

// The unit disk turned to face -z: the bottom of a cone or cylinder.
int BottomDisk(const PluginInstance* This, int disk) {
  glPushMatrix();
  glRotatef(180.0f, 1, 0, 0);
  CallQuadricList(disk);
  glPopMatrix();
  return QuadricSlices(This->Disk.Quality);
}

// The faces of a cube: the outward normal, then the corners as signs of the half extents.
constexpr int8_t kCubeFaces[6][5][3] = {
    {{0, 0, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},
    {{0, 0, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 0, 0}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}},
    {{1, 0, 0}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}},
    {{0, 1, 0}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
    {{0, -1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
};

// Where the words of a point or line set lie: the per-set words, then per vertex
// [colour] [normal] position.
struct SetLayout {
  size_t first;  // word of vertex 0
  bool colour, normal;
  size_t size;   // words of one vertex
  size_t count;  // whole vertices in the payload
};

SetLayout LayoutOf(const PayloadView& v, Bindings b, bool setNormal) {
  SetLayout l{};
  l.first = (b.m == BT_FACE ? 1 : 0) + (setNormal && b.n == BT_FACE ? 3 : 0);
  l.colour = b.m == BT_VERTEX;
  l.normal = b.n == BT_VERTEX;
  l.size = 3 + (l.colour ? 1 : 0) + (l.normal ? 3 : 0);
  l.count = v.words() > l.first ? (v.words() - l.first) / l.size : 0;
  return l;
}

void SendColour(const PayloadView& v, size_t w) {
  QelColour c = v.c(w);
  glColor4ub(c.r, c.g, c.b, c.a);
}

void SendNormal(const PayloadView& v, size_t w) { glNormal3f(v.f(w), v.f(w + 1), v.f(w + 2)); }

// The colour and normal of vertex k, as its words give them.
void SendAttributes(const PayloadView& v, const SetLayout& l, size_t k) {
  size_t w = l.first + k * l.size;
  if (l.colour) SendColour(v, w++);
  if (l.normal) SendNormal(v, w);
}

void Position(const PayloadView& v, const SetLayout& l, size_t k, float p[3]) {
  size_t w = l.first + k * l.size + (l.colour ? 1 : 0) + (l.normal ? 3 : 0);
  for (int i = 0; i < 3; i++) p[i] = v.f(w + size_t(i));
}

void SendVertex(const PayloadView& v, const SetLayout& l, size_t k) {
  float p[3];
  Position(v, l, k, p);
  glVertex3fv(p);
}

// The tangent of illuminated lines: the direction from vertex k to vertex next.
void SendTangent(const PayloadView& v, const SetLayout& l, size_t k, size_t next) {
  float a[3], b[3];
  Position(v, l, k, a);
  Position(v, l, next, b);
  float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  Normalize(d);
  glTexCoord3fv(d);
}

}  // namespace

LineStep LineStepOf(int topology, size_t count, size_t k) {
  LineStep s{};
  s.next = -1;
  if (k >= count) return s;
  switch (topology) {
    case 6:  // vertex pairs; the last of an odd count starts no segment and is left out
      s.send = k % 2 == 1 || k + 1 < count;
      if (k % 2 == 0 && s.send) s.next = int64_t(k + 1);
      break;
    case 7:  // strip
      if (count < 2) break;
      s.repeat = k > 0;
      s.send = k + 1 < count;
      if (s.send) s.next = int64_t(k + 1);
      break;
    case 8:  // loop: the last vertex runs back to the first
      if (count < 2) break;
      s.repeat = k > 0;
      s.send = true;
      s.next = k + 1 < count ? int64_t(k + 1) : 0;
      s.closesLoop = k + 1 == count;
      break;
    default:
      break;
  }
  return s;
}

namespace {

// The part-mask bits of a standing quadric's side, top and bottom disk (0: it has none).
struct QuadricParts {
  int side, top, bottom;
};

// A cone or a cylinder stood on the y axis, from the unit quadric `kind` and the unit disk:
// the parts whose bits are set in the record's part mask (0: all of them).
void StandingQuadric(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n,
                     QuadricOptions PluginInstance::*kind, QuadricParts parts) {
  if (!Drawing(WndProp) || !head) return;
  PayloadView v(ml, n);
  if (!v.has(0, 2)) return;
  const PluginInstance* This = WndProp->This;
  const QuadricOptions& q = This->*kind;
  int side = QuadricList(q), disk = QuadricList(This->Disk);
  if (!side || !disk) return;
  int mask = head->topology ? head->topology : parts.side | parts.top | parts.bottom;
  PlainShading(WndProp);
  glPushMatrix();
  StandOnY(v.f(0), v.f(1));
  int64_t count = 0;
  if (mask & parts.side) {
    CallQuadricList(side);
    count += QuadricSlices(q.Quality);
  }
  if (mask & parts.top) {
    glPushMatrix();
    glTranslatef(0, 0, 1);
    CallQuadricList(disk);
    glPopMatrix();
    count += QuadricSlices(This->Disk.Quality);
  }
  if (mask & parts.bottom) count += BottomDisk(This, disk);
  glPopMatrix();
  AddPrimitives(WndProp, count);
}

}  // namespace

// A cone, apex up: its side (topology bit 0) and bottom disk (bit 1).
void cbCone(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  StandingQuadric(WndProp, head, ml, n, &PluginInstance::Cone, {1, 0, 2});
}

// A cylinder: its side (topology bit 0), top (bit 1) and bottom (bit 2).
void cbCylinder(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  StandingQuadric(WndProp, head, ml, n, &PluginInstance::Cylinder, {1, 2, 4});
}

// A box of width, height and depth around the origin.
void cbCube(WNDPROP* WndProp, RecordHeader*, int32_t* ml, int n) {
  if (!Drawing(WndProp)) return;
  PayloadView v(ml, n);
  if (!v.has(0, 3)) return;
  const float half[3] = {v.f(0) / 2, v.f(1) / 2, v.f(2) / 2};
  PlainShading(WndProp);
  glBegin(GL_QUADS);
  for (const auto& face : kCubeFaces) {
    glNormal3f(face[0][0], face[0][1], face[0][2]);
    for (int k = 1; k < 5; k++)
      glVertex3f(face[k][0] * half[0], face[k][1] * half[1], face[k][2] * half[2]);
  }
  glEnd();
  AddPrimitives(WndProp, 12);
}

// Points; without normals they look unlit, in the emission brightened by the diffuse colour.
void cbPointSet(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!Drawing(WndProp) || !head) return;
  PayloadView v(ml, n);
  Bindings b = DecodeBindings(head->bindings);
  SetLayout l = LayoutOf(v, b, false);
  bool unlit = b.n == BT_DEFAULT;
  if (unlit) {
    EmissionColouring(WndProp);
    SetEmissionLook(WndProp);
  }
  glBegin(GL_POINTS);
  if (b.m == BT_FACE) SendColour(v, 0);
  for (size_t k = 0; k < l.count; k++) {
    SendAttributes(v, l, k);
    SendVertex(v, l, k);
  }
  glEnd();
  if (unlit) ApplyCurrentMaterial(WndProp);
  AddPrimitives(WndProp, int64_t(l.count));
}

// Separate lines, a strip or a loop, all drawn as one block of vertex pairs in the unlit
// look, with the tangents of line illumination as texture coordinates.
void cbLineSet(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!Drawing(WndProp) || !head) return;
  int topology = head->topology;
  if (topology < 6 || topology > 8) return;
  PayloadView v(ml, n);
  Bindings b = DecodeBindings(head->bindings);
  SetLayout l = LayoutOf(v, b, true);
  EmissionColouring(WndProp);
  SetEmissionLook(WndProp);
  bool illuminate = WndProp->This->IlluminateLines != 0;
  if (illuminate) IlluminationBegin(WndProp);
  glBegin(GL_LINES);
  if (b.m == BT_FACE) SendColour(v, 0);
  if (b.n == BT_FACE) SendNormal(v, b.m == BT_FACE ? 1 : 0);
  for (size_t k = 0; k < l.count; k++) {
    LineStep step = LineStepOf(topology, l.count, k);
    SendAttributes(v, l, k);
    if (step.repeat) SendVertex(v, l, k);
    if (illuminate && step.next >= 0) SendTangent(v, l, k, size_t(step.next));
    if (step.send) SendVertex(v, l, k);
    if (step.closesLoop) SendVertex(v, l, 0);
  }
  glEnd();
  ApplyCurrentMaterial(WndProp);
  AddPrimitives(WndProp, l.count > 0 ? int64_t(l.count) - 1 : 0);
  if (illuminate) IlluminationEnd(WndProp);
}

// A height field of X x Z points in quad strips between neighbouring rows, drawn in every
// pass whatever RenderingActive says.
void cbElevationGrid(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !head) return;
  PayloadView v(ml, n);
  if (!v.has(0, 4)) return;
  int64_t X = v.i(0), Z = v.i(1);
  if (X < 0 || Z < 0) return;
  bool textured = head->bindings & 0x10;
  uint64_t w = textured ? 3 : 1, points = uint64_t(X) * uint64_t(Z);
  if (!v.has(4, points * w)) return;
  if (textured) ChangeTexturing(WndProp, 1);
  float dx = v.f(2), dz = v.f(3);
  auto point = [&](int64_t i, int64_t j) {
    size_t word = 4 + size_t(uint64_t(j * X + i) * w);
    if (textured) glTexCoord2f(v.f(word + 1), v.f(word + 2));
    glVertex3f(float(i) * dx, v.f(word), float(j) * dz);
  };
  for (int64_t j = 0; j + 1 < Z; j++) {
    glBegin(GL_QUAD_STRIP);
    glNormal3f(0, 1, 0);
    for (int64_t i = 0; i < X; i++) {
      point(i, j);
      point(i, j + 1);
    }
    glEnd();
  }
  AddPrimitives(WndProp, int64_t(points));
}

// ---- Cameras ----------------------------------------------------------------------------

// A Camera record registers itself the first time it is met and, where it is the selected
// camera (or the end of the flight in progress), sets view, projection, head light and model
// transform at this point of the walk.
void cbCamera(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !head) return;
  PayloadView v(ml, n);
  if (!v.has(0, QEL_CAMERA_WORDS)) return;  // its pointers would be followed later
  PluginInstance* This = WndProp->This;
  int nr = RegisterCamera(WndProp, head, ml);
  if (!CameraApplies(WndProp, nr)) return;
  // A display list of the scene holds no camera: the view set-up of every pass that calls
  // it applies the camera selected then.
  GLint list = 0;
  glGetIntegerv(GL_LIST_INDEX, &list);
  if (list != 0) return;
  CameraPose pose;
  if (!ReadCameraPose(This, WalkCamera(WndProp), &pose)) return;
  // A graphics-pipe child's pass camera is its own (PassCamera).
  if (int sub = PassSubCamera(WndProp); sub != 0) {
    CameraPose end;
    if (This->MaxSubCamera <= 0 || !ReadCameraPose(This, nr, &end)) return;
    pose = FlyCamera(pose, end, float(sub) / float(This->MaxSubCamera));
  }
  int stereo = WndProp->stereo || This->SeparateView;
  LoadCameraProjection(WndProp, pose, WndProp->Eye, stereo);
  LoadCameraModelView(WndProp, stereo);
}

// ---- Info, text, billboard, transform and texture matrix records ------------------------

textattrtype TextAttr = {.Fontindex = 1,
                         .Expansion = 1.0f,
                         .Spacing = 0.0f,
                         .Path = Right,
                         .HorAlign = NormHoriz,
                         .VertAlign = NormVert,
                         .ContHorAlign = 0.0f,
                         .ContVertAlign = 0.0f,
                         .Position = {0.0f, 0.0f},
                         .RestrSize = {0.0f, 0.0f},
                         .Up = {0.0f, 1.0f},
                         .Base = {1.0f, 0.0f},
                         .BaseUpRatio = 1.0f,
                         .Height = 0.2f};

namespace {

// "BackgroundColor" with its value "red green blue" (0 to 1): the colour later frames clear
// to, and at once the colour buffer, unless this is the second eye of old-style stereo in
// one view, or a grey background or a complete picture is shown.
void InfoKeyword(WNDPROP* WndProp, const PayloadView& v) {
  size_t next = 0;
  const char* key = v.text(0, &next);
  if (!key || strcmp(key, "BackgroundColor") != 0) return;
  const char* value = v.text(next);
  float c[3];
  if (!value || sscanf(value, "%f %f %f", &c[0], &c[1], &c[2]) != 3) return;
  PluginInstance* This = WndProp->This;
  // The instance belongs to the browser process; a graphics-pipe child only clears.
  if (!WndProp->forked) memcpy(This->BackgroundColor, c, sizeof c);
  if (WndProp->Eye != 0 && !This->SeparateView && qelGlobal.stereoOldStyle) return;
  if (This->Background || This->transferedAndExposed) return;
  glClearColor(c[0], c[1], c[2], 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// A hyperlink anchor during a picking pass: the geometry up to its closing record is hit
// under the anchor's number. An anchor whose strings do not end inside the record still
// takes its number, so the nesting stays whole, but stores no link.
void InfoAnchor(WNDPROP* WndProp, RecordHeader* head, const PayloadView& v) {
  PluginInstance* This = WndProp->This;
  if (!This->Pick.active) return;
  if (RecordLength(head) == 0) {
    glPopName();
    return;
  }
  glPushName(GLuint(This->Anchor));
  size_t next = 0;
  const char* url = v.text(0, &next);
  const char* target = head->bindings && url ? v.text(next) : nullptr;
  bool whole = url && (!head->bindings || target);
  if (whole && This->Anchor >= 0 && This->Anchor < QEL_MAX_ANCHORS)
    This->Anchors[This->Anchor] = AnchorEntry{const_cast<char*>(url), const_cast<char*>(target)};
  if (This->Anchor < INT_MAX) This->Anchor++;
}

// A text line: a main line (bindings 0, and every line on a graphics-pipe child), or a line
// appended below it while fewer than 1000 are.
void InfoText(WNDPROP* WndProp, RecordHeader* head, const PayloadView& v) {
  const char* text = v.text(0);
  if (!text) return;
  if (head->bindings == 0 || WndProp->pipe != 0) {
    WndProp->asciiText = const_cast<char*>(text);
    WndProp->numAppendText = 0;
  } else if (WndProp->numAppendText >= 0 && WndProp->numAppendText < QEL_APPEND_TEXTS) {
    WndProp->appendText[WndProp->numAppendText++] = const_cast<char*>(text);
  }
}

}  // namespace

// An Info record names the next cameras (topology 1), carries a text line (2), opens or
// closes a hyperlink anchor (3), names a texture (4) or sets the background colour. Its
// strings are read in place and must end inside the payload.
void cbInfo(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !head) return;
  PayloadView v(ml, n);
  switch (head->topology) {
    case INFO_CAMERA_NAME:
      if (const char* name = v.text(0)) WndProp->cameraName = const_cast<char*>(name);
      return;
    case INFO_TEXT: return InfoText(WndProp, head, v);
    case INFO_ANCHOR: return InfoAnchor(WndProp, head, v);
    case INFO_TEXTURE:
      if (const char* name = v.text(0)) InfoTextureName(WndProp, name);
      return;
    default:
      if (head->bindings) InfoKeyword(WndProp, v);
      return;
  }
}

// The current text lines in the plane z = 0: the main line on the baseline y = 0, each
// appended line one line spacing below the one before.
void cbAsciiText(WNDPROP* WndProp, RecordHeader*, int32_t* ml, int n) {
  if (!Drawing(WndProp) || !WndProp->asciiText) return;
  PayloadView v(ml, n);
  if (!v.has(0, 5)) return;
  float spacing = v.f(0), size = v.f(3);
  int32_t justification = v.i(1), family = v.i(4);
  TextAttr.Position[0] = TextAttr.Position[1] = 0.0f;
  TextAttr.Height = size;
  TextAttr.Fontindex = family >= 0 && family <= 2 ? family : 0;
  TextAttr.HorAlign = justification == 1 ? Ctr : justification == 2 ? RightAlign : LeftAlign;
  PlainShading(WndProp);
  AddPrimitives(WndProp, GraphText(&TextAttr, WndProp->asciiText, 1));
  int lines = std::clamp(WndProp->numAppendText, 0, QEL_APPEND_TEXTS);
  for (int i = 0; i < lines; i++) {
    const char* line = WndProp->appendText[i];
    if (!line || !*line) continue;
    TextAttr.Position[0] = 0.0f;
    TextAttr.Position[1] = -float(i + 1) * size * spacing;
    AddPrimitives(WndProp, GraphText(&TextAttr, line, 1));
  }
}

// Billboarding on (an axis and a matrix, copied) or off (an empty record); the following
// geometry then starts again from the pass's model view.
void cbBillboard(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This) return;
  PayloadView v(ml, n);
  if (v.words() == 0) {
    WndProp->Billboard.active = 0;
  } else {
    float words[QEL_BILLBOARD_WORDS];
    if (!v.floats(0, QEL_BILLBOARD_WORDS, words)) return;
    memcpy(WndProp->Billboard.axis, words, sizeof WndProp->Billboard.axis);
    memcpy(WndProp->Billboard.matrix, words + 3, sizeof WndProp->Billboard.matrix);
    WndProp->Billboard.active = 1;
  }
  cbProjectionMatrix(WndProp, head, nullptr, 0);
}

TransformFields ReadTransform(const PayloadView& v, int mask) {
  TransformFields f = {{0, 0, 0}, {0, 0, 1, 0}, {1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0}};
  float* fields[5] = {f.translation, f.rotation, f.scale, f.scaleOrientation, f.centre};
  const size_t sizes[5] = {3, 4, 3, 4, 3};
  size_t w = 0;
  for (int bit = 0; bit < 5; bit++) {
    if (!(mask & (1 << bit))) continue;
    float words[4];
    if (v.floats(w, sizes[bit], words)) memcpy(fields[bit], words, sizes[bit] * sizeof(float));
    w += sizes[bit];
  }
  return f;
}

namespace {

using Mat4 = float[4][4];  // column-major: m[column][row]

void Multiply(Mat4& m, const Mat4& b) {
  Mat4 r;
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++) {
      double s = 0;
      for (int k = 0; k < 4; k++) s += double(m[k][row]) * b[c][k];
      r[c][row] = float(s);
    }
  memcpy(m, r, sizeof r);
}

void Translate(Mat4& m, float x, float y, float z) {
  Mat4 t = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}};
  Multiply(m, t);
}

void Rotate(Mat4& m, const float r[4], float sign) {
  Mat4 t;
  gl_rotation_matrix(float(sign * r[3] * 57.29577951308232), r[0], r[1], r[2], t);
  Multiply(m, t);
}

}  // namespace

void TransformMatrix(const TransformFields& f, float out[16]) {
  Mat4 m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  Translate(m, f.translation[0], f.translation[1], f.translation[2]);
  Translate(m, f.centre[0], f.centre[1], f.centre[2]);
  Rotate(m, f.rotation, 1);
  Rotate(m, f.scaleOrientation, 1);
  Mat4 s = {{f.scale[0], 0, 0, 0}, {0, f.scale[1], 0, 0}, {0, 0, f.scale[2], 0}, {0, 0, 0, 1}};
  Multiply(m, s);
  Rotate(m, f.scaleOrientation, -1);
  Translate(m, -f.centre[0], -f.centre[1], -f.centre[2]);
  memcpy(out, m, sizeof m);
}

// With interpolated transforms in force, a Transform start saves the model view and
// multiplies its transform; its end record puts the saved model view back.
void cbTransform(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !head || !WndProp->This->InterpolatorTransform) return;
  auto& stack = WndProp->TransformSave;
  if (head->flags & QEL_FLAG_TRANSFORM_END) {
    if (stack.depth <= 0) return;  // no open start: nothing to end
    stack.depth--;
    if (stack.depth < QEL_TRANSFORM_LEVELS) glLoadMatrixf(stack.saved[stack.depth]);
    return;
  }
  if (stack.depth < QEL_TRANSFORM_LEVELS) glGetFloatv(GL_MODELVIEW_MATRIX, stack.saved[stack.depth]);
  if (stack.depth < INT_MAX) stack.depth++;
  float m[16];
  TransformMatrix(ReadTransform(PayloadView(ml, n), (head->topology | head->bindings) & 0x1F), m);
  glMultMatrixf(m);
}

// The texture matrix that the texture binding loads, copied from the record.
void cbTexture2Matrix(WNDPROP* WndProp, RecordHeader*, int32_t* ml, int n) {
  if (!WndProp) return;
  PayloadView(ml, n).floats(0, 16, WndProp->TextureMatrix);
}

// ---- The walk context ---------------------------------------------------------------------

namespace {

// Every output target of the instance: the embedded window, full screen and the pipes.
template <class F>
void ForEachTarget(PluginInstance* This, F f) {
  f(This->Inline);
  f(This->fullScreen);
  for (WNDPROP& p : This->multiPipe) f(p);
}

}  // namespace

void BeginWalk(WNDPROP* WndProp, bool scenes) {
  if (!WndProp) return;
  WndProp->Billboard.active = 0;
  WndProp->TransformSave.depth = 0;
  WndProp->asciiText = nullptr;
  WndProp->numAppendText = 0;
  if (scenes) WndProp->CurrentCamera = 0;
}

void StartWalkContexts(PluginInstance* This) {
  if (!This) return;
  ForEachTarget(This, [](WNDPROP& w) {
    BeginWalk(&w, true);
    memcpy(w.TextureMatrix, identity, sizeof w.TextureMatrix);
  });
}

void NextCameraStep(PluginInstance* This) {
  if (!This) return;
  if (This->InterpolateCameras) {
    ViewNextSubCamRemote(This->WndProp);
    ViewNextSubCamera(This);
  } else {
    ViewNextCamRemote(This->WndProp);
    ViewNextCamera(This);
  }
}

// The Material record sets the material of the geometry that follows. The pass filter reads
// the diffuse alpha of CurrentMaterial, so it is taken also while the texture material of
// texture mode 3 stays in force.
void cbMaterial(WNDPROP* WndProp, RecordHeader*, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !WndProp->This->ChangeMaterial) return;
  if (!ml || n < QEL_MATERIAL_WORDS) return;
  ChangeColorMaterial(WndProp, 0, 0);
  WndProp->CurrentMaterial = reinterpret_cast<float*>(ml);
  if (WndProp->CurrentTexturing && WndProp->This->TextureMode == 3) return;
  ApplyMaterial(WndProp->CurrentMaterial);
}

// The ProjectionMatrix record replaces the model matrix of the previous one: it returns to
// the model view that InitView pushed for the pass. The Billboard record calls it with no
// matrix.
void cbProjectionMatrix(WNDPROP* WndProp, RecordHeader*, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This) return;
  PluginInstance* This = WndProp->This;
  if (!This->ChangeMatrix || This->InterpolatorTransform) return;
  if (ml && n < 16) return;
  glPopMatrix();
  glPushMatrix();
  bool billboard = WndProp->Billboard.active != 0;
  if (billboard) {
    float b[16];
    memcpy(b, WndProp->Billboard.matrix, sizeof b);
    glMultMatrixf(b);
  }
  if (ml) {
    // A label linked to the object follows its own navigation inside the object's frame.
    int t = qelxLinkToPrimary;
    if (t > 0 && t < QEL_TOOL_SLOTS) {
      const TranslationRecord& tr = This->Translation.Object[t];
      glTranslatef(tr.x, tr.y, tr.z);
      glMultMatrixf(&This->Rotation.Object[t].mat[0][0]);
      float s = This->Scale.Object[t].value;
      glScalef(s, s, s);
    }
    WndProp->CurrentMatrix = reinterpret_cast<float*>(ml);
    float m[16];
    memcpy(m, ml, sizeof m);
    glMultMatrixf(m);
  }
  if (billboard) TransformBillboard(WndProp);
}

// A Light record switches scene light `bindings` on; one whose number names no OpenGL light
// (0, or beyond the lights OpenGL offers) does nothing.
void cbLight(WNDPROP* WndProp, RecordHeader* head, int32_t* ml, int n) {
  if (!WndProp || !WndProp->This || !head || !WndProp->This->SceneLight) return;
  if (!ml || n < QEL_LIGHT_WORDS) return;
  const PluginInstance* This = WndProp->This;
  int light = SceneLightIndex(This->HeadLight, head->bindings, MaxGLLights());
  if (light < 0) return;
  WndProp->MaxLight = std::max(WndProp->MaxLight, int(head->bindings));
  glEnable(GLenum(GL_LIGHT0 + light));
  float words[QEL_LIGHT_WORDS];
  memcpy(words, ml, sizeof words);
  SetSceneLight(This, light, head->topology, words);
}

// A MaxLight record switches the scene lights above `topology` off again.
void cbMaxLight(WNDPROP* WndProp, RecordHeader* head, int32_t*, int) {
  if (!WndProp || !WndProp->This || !head || !WndProp->This->SceneLight) return;
  int lights = MaxGLLights();
  for (int number = head->topology + 1; number <= WndProp->MaxLight; number++) {
    int light = SceneLightIndex(WndProp->This->HeadLight, number, lights);
    if (light >= 0) glDisable(GLenum(GL_LIGHT0 + light));
  }
  WndProp->MaxLight = head->topology;
}

// ---- Timers ----------------------------------------------------------------------------

namespace {

// The instance of a timer callback, or null when the callback must not act.
PluginInstance* TimerInstance(XtPointer client, XtIntervalId* id) {
  if (!client || !id || !*id) return nullptr;
  return static_cast<PluginInstance*>(client);
}

// The current tool, or -1 when Object lies outside the pose tables.
int CurrentTool(const PluginInstance* This) {
  return This->Object >= 0 && This->Object < QEL_TOOL_SLOTS ? This->Object : -1;
}

// Arms a timeout whose id goes to `field`, only while the field is 0 (nothing pending), so
// an id is never overwritten and removing the field's id always removes the timeout.
void ArmTimeout(PluginInstance* This, XtIntervalId& field, int delay, XtTimerCallbackProc proc) {
  if (!This->appContext || field) return;
  field = XtAppAddTimeOut(This->appContext, (unsigned long)std::max(delay, 0), proc, This);
}

// The step increment is applied once more; the next redraw sends the new rotation.
void ApplyRotationStep(RotationRecord& r) {
  add_quats(r.quat.last, r.quat.current, r.quat.current);
  build_rotmatrix(r.mat, r.quat.current);
  r.update = 1;
}

// One step of a spin of the rotation records that `rows` picks: the callback's timer field
// is cleared, the current tool's record steps on, and a redraw is requested.
template <class Rows>
void SpinStep(XtPointer client, XtIntervalId* id, XtIntervalId PluginInstance::*timer,
              Rows rows) {
  PluginInstance* This = TimerInstance(client, id);
  if (!This) return;
  This->*timer = 0;
  int nr = CurrentTool(This);
  if (nr >= 0) ApplyRotationStep(rows(This)[nr]);
  Redraw(This->WndProp);
}

}  // namespace

void RedrawIncremental(WNDPROP* WndProp, int delay) {
  if (!WndProp || !WndProp->This) return;
  ArmTimeout(WndProp->This, WndProp->This->DelayedRedrawTimer, delay, DelayedRedraw);
}

void DelayedRedraw(XtPointer client, XtIntervalId* id) {
  PluginInstance* This = TimerInstance(client, id);
  if (!This) return;
  WNDPROP* wp = This->WndProp;
  int nr = CurrentTool(This);
  if (nr >= 0) {
    auto send = [&](int& update, void (*sender)(WNDPROP*, int)) {
      if (!update) return;
      sender(wp, nr);
      update = 0;
    };
    send(This->Rotation.Object[nr].update, SetQuatObjectRemote);
    send(This->Rotation.Camera[nr].update, SetQuatCameraRemote);
    send(This->Rotation.Focal[nr].update, SetQuatFocalRemote);
    send(This->Translation.Object[nr].update, SetTranslationRemote);
    send(This->Scale.Object[nr].update, SetScaleRemote);
  }
  This->DelayedRedrawTimer = 0;
  if (!wp || !wp->display || !wp->window) return;
  AddMeasure(This, MD_UPDATE, 0);
  Paint(wp);
}

void SwapScenesTCB(XtPointer client, XtIntervalId* id) {
  PluginInstance* This = TimerInstance(client, id);
  if (!This) return;
  This->DelayedSwapScenesTimer = 0;
  SwapScenes(This);
}

void AnimateObject(XtPointer client, XtIntervalId* id) {
  SpinStep(client, id, &PluginInstance::AnimateObjectTimer,
           [](PluginInstance* p) { return p->Rotation.Object; });
}

void AnimateCamera(XtPointer client, XtIntervalId* id) {
  SpinStep(client, id, &PluginInstance::AnimateCameraTimer,
           [](PluginInstance* p) { return p->Rotation.Camera; });
}

void AnimateFocal(XtPointer client, XtIntervalId* id) {
  SpinStep(client, id, &PluginInstance::AnimateFocalTimer,
           [](PluginInstance* p) { return p->Rotation.Focal; });
}

void AnimateWalk(XtPointer client, XtIntervalId* id) {
  PluginInstance* This = TimerInstance(client, id);
  if (!This) return;
  This->AnimateWalkTimer = 0;
  int nr = CurrentTool(This);
  if (nr >= 0) {
    RotationRecord& w = This->Rotation.Camera[nr];
    ApplyRotationStep(w);  // the walk's yaw step
    This->Rotation.SaveCamera = w;
    // Along the camera's depth axis, by a step that grows with the vertical drag and with
    // the time of the last frame.
    float renderTime = This->WndProp ? This->WndProp->RenderTime : 0.0f;
    float step = This->Mouse.Move.y * (renderTime + 0.1f) * 10.0f;
    TranslationRecord& t = This->Translation.Object[nr];
    t.x += w.mat[0][2] * step;
    t.y += w.mat[1][2] * step;
    t.z += w.mat[2][2] * step;
    t.update = 1;
  }
  Redraw(This->WndProp);
}

void RearmAnimationTimers(PluginInstance* This) {
  if (!This) return;
  if (This->AnimateObject) ArmTimeout(This, This->AnimateObjectTimer, 1, AnimateObject);
  if (This->AnimateCamera) ArmTimeout(This, This->AnimateCameraTimer, 1, AnimateCamera);
  if (This->AnimateFocal) ArmTimeout(This, This->AnimateFocalTimer, 1, AnimateFocal);
  if (This->AnimateWalk) ArmTimeout(This, This->AnimateWalkTimer, 1, AnimateWalk);
}

// ---- Resume points and the release hook -------------------------------------------------

namespace {


// A range [start, start + size) of a buffer, compared as addresses.
struct Range {
  uintptr_t lo, hi;
  bool holds(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    return p && a >= lo && a < hi;
  }
  // Resume points may stand at the end of the data.
  bool holdsOrEnds(const void* p) const {
    return holds(p) || (p && reinterpret_cast<uintptr_t>(p) == hi);
  }
};

void DropTargetReferences(WNDPROP& w, const Range& r) {
  if (r.holds(w.asciiText)) w.asciiText = nullptr;
  for (char*& line : w.appendText)
    if (r.holds(line)) line = nullptr;
  if (r.holds(w.cameraName)) w.cameraName = nullptr;
  if (r.holds(w.CurrentMaterial)) w.CurrentMaterial = nullptr;
  if (r.holds(w.CurrentMatrix)) w.CurrentMatrix = nullptr;
  if (r.holds(w.Head)) w.Head = nullptr;
  // Segments of illuminated lines point into the record being drawn; the list is refilled
  // by every record.
  w.IlluminateLines.nr = 0;
  for (char*& p : w.resume)
    if (r.holdsOrEnds(p)) p = nullptr;
}

}  // namespace

void ClearResumePoints(PluginInstance* This, int scene) {
  if (!This || scene >= QEL_SCENES) return;
  ForEachTarget(This, [scene](WNDPROP& w) {
    if (scene < 0) {
      for (char*& p : w.resume) p = nullptr;
    } else {
      w.resume[scene] = nullptr;
    }
  });
}

void ReleaseSceneReferences(PluginInstance* This, const char* start, size_t size) {
  if (!This || !start) return;
  auto lo = reinterpret_cast<uintptr_t>(start);
  Range r{lo, lo + size};

  int cameras = CameraLimit(This);
  for (int i = 1; i <= cameras; i++) {
    CameraEntry& c = This->Cameras[i];
    if (r.holds(c.name) || r.holds(c.perspective) || r.holds(c.Orient) || r.holds(c.Position) ||
        r.holds(c.focalDistance) || r.holds(c.height))
      c = CameraEntry{};
  }
  for (AnchorEntry& a : This->Anchors)
    if (r.holds(a.url) || r.holds(a.target)) a = AnchorEntry{};
  // A dropped sensor is registered again by the next walk of its record; the highest
  // number still registered decides which numbers may be taken.
  int maxSensor = 0;
  for (int i = 0; i < QEL_MAX_TIMESENSORS; i++) {
    TimeSensorEntry& t = This->TimeSensor[i];
    if (r.holds(t.head) || r.holds(t.forwards)) t = TimeSensorEntry{};
    if (t.head || t.forwards) maxSensor = i + 1;
  }
  This->MaxTimeSensor = std::min(This->MaxTimeSensor, maxSensor);
  ForEachTarget(This, [&r](WNDPROP& w) { DropTargetReferences(w, r); });
}
