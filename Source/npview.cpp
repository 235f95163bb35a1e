// View set-up of one pass over the scene: viewport, projection, camera, jitter, clear and
// the per-pass OpenGL state.
// Reads the camera table, which npcamera writes; the one choice made here, the camera of a
// tool pass, goes into a pipe child's own WNDPROP, and into the instance only in the
// browser process.
#include "npview.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include <GL/gl.h>
#include <GL/glu.h>

#include "GLquat.h"
#include "npcamera.h"
#include "npdraw.h"
#include "tools.h"

const float default_material[17] = {0.2f, 0.2f, 0.2f, 1.0f, 0.8f, 0.8f, 0.8f, 1.0f, 0.0f,
                                    0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 25.6f};
const float texture_material[17] = {0.2f, 0.2f, 0.2f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f,
                                    0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;

const float kJitter2[2][2] = {{0.25f, 0.75f}, {0.75f, 0.25f}};
const float kJitter4[4][2] = {{0.375f, 0.25f}, {0.125f, 0.75f}, {0.875f, 0.25f}, {0.625f, 0.75f}};
const float kJitter8[8][2] = {{0.5625f, 0.4375f}, {0.0625f, 0.9375f}, {0.3125f, 0.6875f},
                              {0.6875f, 0.8125f}, {0.8124f, 0.1875f}, {0.9376f, 0.5625f},
                              {0.4375f, 0.0625f}, {0.1875f, 0.3125f}};
const float kJitter16[16][2] = {
    {0.375f, 0.4375f}, {0.625f, 0.0625f}, {0.875f, 0.1875f}, {0.125f, 0.0625f},
    {0.375f, 0.6875f}, {0.875f, 0.4375f}, {0.625f, 0.5625f}, {0.375f, 0.9375f},
    {0.625f, 0.3125f}, {0.125f, 0.5625f}, {0.125f, 0.8125f}, {0.375f, 0.1875f},
    {0.875f, 0.9375f}, {0.875f, 0.6875f}, {0.125f, 0.3125f}, {0.625f, 0.8125f}};

int WallIndex(const WNDPROP* t) { return std::clamp(t->wall, 0, QEL_MAX_WALLS - 1); }

// The viewport of this pass, as InitView sets it.
void PassViewport(const WNDPROP* t, int eye, int stereo, int separate, int vp[4]) {
  const PluginInstance* This = t->This;
  const QelGlobalRecord& G = qelGlobal;
  if (This->DualHead) {
    if (G.dualHead == 1) {
      vp[0] = 0, vp[2] = t->width, vp[3] = t->height / 2;
      vp[1] = t->wall != 0 ? 0 : t->height / 2;
    } else {
      vp[1] = 0, vp[2] = t->width / 2, vp[3] = t->height;
      vp[0] = t->wall != 0 ? 0 : t->width / 2;
    }
  } else if (!stereo || separate || G.stereoOldStyle == 0) {
    vp[0] = 0, vp[1] = 0, vp[2] = t->width, vp[3] = t->height;
  } else if (G.stereoOldStyle == 1) {
    vp[0] = 0, vp[1] = eye * G.stereoOffset, vp[2] = t->width, vp[3] = G.stereoHeight;
  } else {
    vp[0] = eye * G.stereoOffset, vp[1] = 0, vp[2] = G.stereoWidth, vp[3] = t->height;
  }
}

void ResetColorMaterial(WNDPROP* t) {
  glColorMaterial(GL_FRONT_AND_BACK, GL_EMISSION);
  glDisable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glDisable(GL_COLOR_MATERIAL);
  t->CurrentColorMaterial = GL_AMBIENT_AND_DIFFUSE;
  t->CurrentEnableColorMaterial = 0;
}

void SetClearColour(const PluginInstance* This) {
  if (This->Background) {
    float i = This->BackgroundIntensity * 0.01f;
    glClearColor(i, i, i, 0);
  } else {
    glClearColor(This->BackgroundColor[0], This->BackgroundColor[1], This->BackgroundColor[2], 0);
  }
}

void SetFlag(GLenum cap, bool on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

// The view axis (0, 0, 1) turned by an orientation (axis and angle in radians).
void ViewAxis(const float orient[4], float out[3]) {
  float m[4][4];
  gl_rotation_matrix(float(orient[3] * kDegrees), orient[0], orient[1], orient[2], m);
  const float z[3] = {0, 0, 1};
  multiply_matrix(m, z, out);
}

void MultMatrix(const float m[4][4]) { glMultMatrixf(&m[0][0]); }

// A point transformed by a 4x4 matrix given as 16 floats (column order).
void Transform16(const float* m16, float p[3]) {
  float m[4][4];
  memcpy(m, m16, sizeof m);
  multiply_matrix(m, p, p);
}

void RotatePoint(float angleDegrees, const float axis[3], float p[3]) {
  float m[4][4];
  gl_rotation_matrix(angleDegrees, axis[0], axis[1], axis[2], m);
  multiply_matrix(m, p, p);
}

void RotateByConjugate(const float q[4], float p[3]) {
  float qc[4] = {-q[0], -q[1], -q[2], q[3]};
  float m[4][4];
  build_rotmatrix(m, qc);
  multiply_matrix(m, p, p);
}

}  // namespace

float LoadFloat(const float* p) {
  float f;
  memcpy(&f, p, sizeof f);
  return f;
}

// ---- Camera poses ---------------------------------------------------------------------------

bool ReadCameraPose(const PluginInstance* This, int nr, CameraPose* pose) {
  if (!This || nr < 0 || nr > QEL_MAX_CAMERAS) return false;
  const CameraEntry& c = This->Cameras[nr];
  if (!c.name || !c.perspective || !c.Orient || !c.Position || !c.focalDistance || !c.height)
    return false;
  for (int i = 0; i < 3; i++) pose->position[i] = LoadFloat(c.Position + i);
  for (int i = 0; i < 4; i++) pose->orient[i] = LoadFloat(c.Orient + i);
  pose->focal = LoadFloat(c.focalDistance);
  pose->height = LoadFloat(c.height);
  pose->perspective = *c.perspective != 0;
  return true;
}

CameraPose FlyCamera(const CameraPose& from, const CameraPose& to, float t) {
  CameraPose a = from;
  float axisA[3], axisB[3];
  ViewAxis(from.orient, axisA);
  ViewAxis(to.orient, axisB);
  float focalA[3], focalB[3];
  for (int i = 0; i < 3; i++) {
    focalA[i] = from.position[i] - from.focal * axisA[i];
    focalB[i] = to.position[i] - to.focal * axisB[i];
  }
  a.height += (to.height - from.height) * t;
  a.focal += (to.focal - from.focal) * t;
  GL_QUAT qa, qb, qr;
  Orient2Quat(from.orient, &qa);
  Orient2Quat(to.orient, &qb);
  gluQuatSlerp_EXT(&qa, &qb, t, &qr);
  Quat2Orient(&qr, a.orient);
  float axis[3];
  ViewAxis(a.orient, axis);
  for (int i = 0; i < 3; i++)
    a.position[i] = focalA[i] + (focalB[i] - focalA[i]) * t + a.focal * axis[i];
  return a;
}

void LoadCameraProjection(WNDPROP* WndProp, const CameraPose& cam, int eye, int stereo) {
  PluginInstance* This = WndProp->This;
  memcpy(WndProp->Position, cam.position, sizeof cam.position);
  memcpy(WndProp->Orient, cam.orient, sizeof cam.orient);
  WndProp->focalDistance = cam.focal;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (This->Pick.active) {
    // The pointer's y counts from the top of the viewport.
    GLint vp[4] = {0, 0, WndProp->width, WndProp->height};
    glGetIntegerv(GL_VIEWPORT, vp);
    gluPickMatrix(This->Pick.x, vp[3] - This->Pick.y, 5, 5, vp);
  }
  if (cam.perspective) {
    Perspective(WndProp, eye, stereo, cam.height * kDegrees, WndProp->aspectRatio,
                This->nearDistance, This->farDistance, nullptr);
  } else {
    double hw = 0.5 * WndProp->aspectRatio * cam.height, hh = 0.5 * cam.height;
    glOrtho(-hw, hw, -hh, hh, This->nearDistance * cam.focal, This->farDistance * cam.focal);
    // The viewer stands where the perspective puts it, viewDist before the focal point, so
    // near and far count from the camera and the scene around the focal point is seen.
    glTranslated(0, 0, -qelGlobal.viewDist);
  }
  glMatrixMode(GL_MODELVIEW);
}

void LoadCameraModelView(WNDPROP* WndProp, int stereo) {
  PluginInstance* This = WndProp->This;
  const QelGlobalRecord& G = qelGlobal;
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glLoadMatrixf(G.frustum[WallIndex(WndProp)].matrix);
  if (This->HeadLight) {
    float pos[4];
    if (This->HeadLightLocal) {
      pos[0] = 0, pos[1] = 0, pos[2] = G.viewShift + G.viewDist, pos[3] = 1;
    } else {
      double h = This->HeadLightDirHor * kRadians, v = This->HeadLightDirVert * kRadians;
      pos[0] = float(sin(h) * cos(v)), pos[1] = float(sin(v)), pos[2] = float(cos(h) * cos(v));
      pos[3] = 0;
    }
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
  }
  TransformModel(WndProp, stereo);
  glPushMatrix();
}

void JitterOffset(int count, int pass, float* jx, float* jy) {
  const float(*table)[2] = nullptr;
  switch (count) {
    case 2: table = kJitter2; break;
    case 4: table = kJitter4; break;
    case 8: table = kJitter8; break;
    case 16: table = kJitter16; break;
    default: break;
  }
  if (!table || pass < 0 || pass >= count) {
    *jx = *jy = 0.5f;
    return;
  }
  *jx = table[pass][0];
  *jy = table[pass][1];
}

FrustumBounds ComputeFrustum(WNDPROP* WndProp, int eyeNr, int stereo, double fovy, double aspect,
                             double zNear, double zFar, int viewportWidth, int viewportHeight) {
  const QelGlobalRecord& G = qelGlobal;
  FrustumBounds f{};
  f.nearPlane = G.viewDist * zNear;
  f.farPlane = G.viewDist * zFar;
  if (!stereo) {
    f.top = tan(fovy * 3.141592653589793 / 360.0) * f.nearPlane;
    f.bottom = -f.top;
    f.right = f.top * aspect;
    f.left = -f.right;
    f.xhead = 0, f.yhead = 0, f.zhead = G.viewDist;
  } else {
    const qelFrustum& wall = G.frustum[WallIndex(WndProp)];
    double s = (eyeNr - 0.5) * G.eyeDist;
    double e[4] = {-s, 0.0, double(G.viewShift) + G.viewDist, 1.0};
    double h[4];
    for (int r = 0; r < 4; r++)
      h[r] = wall.matrix[r] * e[0] + wall.matrix[4 + r] * e[1] + wall.matrix[8 + r] * e[2] +
             wall.matrix[12 + r] * e[3];
    // A degenerate wall matrix can give w = 0: the point is then taken as it is.
    double w = h[3] != 0.0 ? h[3] : 1.0;
    f.xhead = h[0] / w, f.yhead = h[1] / w, f.zhead = h[2] / w;
    double r = f.zhead != 0.0 ? f.nearPlane / f.zhead : 1.0;
    double hh = wall.half_height;
    f.left = (-f.xhead - aspect * hh) * r;
    f.right = (aspect * hh - f.xhead) * r;
    f.bottom = (-hh - f.yhead) * r;
    f.top = (hh - f.yhead) * r;
  }
  // Antialiasing passes shift the frustum by a fraction of a pixel of the viewport.
  float jx, jy;
  JitterOffset(WndProp->AccSampleCount, WndProp->AccSampleNumber, &jx, &jy);
  double vw = viewportWidth > 0 ? viewportWidth : 1, vh = viewportHeight > 0 ? viewportHeight : 1;
  double dx = -(jx - 0.5) * (f.right - f.left) / vw;
  double dy = -(jy - 0.5) * (f.top - f.bottom) / vh;
  f.left += dx, f.right += dx, f.bottom += dy, f.top += dy;
  return f;
}

void Perspective(WNDPROP* WndProp, int eyeNr, int stereo, double fovy, double aspect, double zNear,
                 double zFar, TrackingInstance*) {
  // The jitter is a fraction of a pixel of the viewport in use (a stereo strip, one half of a
  // dual-head window), not of the whole window.
  GLint vp[4] = {0, 0, WndProp->width, WndProp->height};
  glGetIntegerv(GL_VIEWPORT, vp);
  FrustumBounds f = ComputeFrustum(WndProp, eyeNr, stereo, fovy, aspect, zNear, zFar, vp[2], vp[3]);
  glFrustum(f.left, f.right, f.bottom, f.top, f.nearPlane, f.farPlane);
  glTranslated(-f.xhead, -f.yhead, -f.zhead);
}

void Straighten(WNDPROP* WndProp) {
  PluginInstance* This = WndProp->This;
  if (!This || !This->Straighten) return;
  const float up[3] = {0, 1, 0};
  float u[3];
  multiply_matrix(This->Rotation.Camera[0].mat, up, u);
  glRotated(atan2(u[0], u[1]) * kDegrees, 0, 0, 1);
}

void TransformModel(WNDPROP* WndProp, int) {
  PluginInstance* This = WndProp->This;
  if (!This) return;
  int o = std::clamp(WndProp->CurrentObject, 0, QEL_TOOL_SLOTS - 1);
  float f = WndProp->focalDistance;
  float s = qelGlobal.viewDist / f;
  glScalef(s, s, s);
  if (o == 0) MultMatrix(This->Rotation.Focal[0].mat);
  const TranslationRecord& tr = This->Translation.Object[o];
  glTranslatef(tr.x * f, tr.y * f, tr.z * f);
  MultMatrix(This->Rotation.Object[o].mat);
  float sc = This->Scale.Object[o].value;
  glScalef(sc, sc, sc);
  glTranslatef(0, 0, f);
  if (o == 0) {
    Straighten(WndProp);
    MultMatrix(This->Rotation.Camera[0].mat);
  }
  glRotated(-WndProp->Orient[3] * kDegrees, WndProp->Orient[0], WndProp->Orient[1],
            WndProp->Orient[2]);
  glTranslatef(-WndProp->Position[0], -WndProp->Position[1], -WndProp->Position[2]);
}

void TransformBillboard(WNDPROP* WndProp) {
  PluginInstance* This = WndProp->This;
  if (!This) return;
  float B[16];
  memcpy(B, WndProp->Billboard.matrix, sizeof B);
  float f = WndProp->focalDistance;
  const TranslationRecord& t0 = This->Translation.Object[0];
  const float orientAxis[3] = {WndProp->Orient[0], WndProp->Orient[1], WndProp->Orient[2]};
  float orientDeg = float(WndProp->Orient[3] * kDegrees);

  // The viewer's position in the billboard's space.
  float p[3] = {0, 0, f};
  RotateByConjugate(This->Rotation.Focal[0].quat.current, p);
  p[0] -= t0.x * f, p[1] -= t0.y * f, p[2] -= t0.z * f;
  RotateByConjugate(This->Rotation.Object[0].quat.current, p);
  p[2] -= f;
  RotatePoint(orientDeg, orientAxis, p);
  for (int i = 0; i < 3; i++) p[i] += WndProp->Position[i];
  float inv[16], v[3] = {p[0], p[1], p[2]};
  if (invert_matrix(B, inv)) {
    Transform16(inv, v);
  } else {
    v[0] -= B[12], v[1] -= B[13], v[2] -= B[14];
  }
  float len = vlength(v);
  if (len == 0.0f) return;
  float phi = float(acos(std::clamp(double(v[2] / len), -1.0, 1.0)) * kDegrees);
  float a[3] = {-v[1] / len, v[0] / len, 0};

  // Where the rotated up axis lands on the screen.
  float pts[2][3] = {{0, 0, 0}, {0, 1, 0}};
  for (auto& q : pts) {
    RotatePoint(phi, a, q);
    Transform16(B, q);
    for (int i = 0; i < 3; i++) q[i] -= WndProp->Position[i];
    RotatePoint(-orientDeg, orientAxis, q);
    q[2] += f;
    multiply_matrix(This->Rotation.Object[0].mat, q, q);
    q[0] += t0.x * f, q[1] += t0.y * f, q[2] += t0.z * f;
    multiply_matrix(This->Rotation.Focal[0].mat, q, q);
    q[2] -= f;
    multiply_matrix(This->Rotation.Camera[0].mat, q, q);
  }
  float d[3] = {pts[1][0] - pts[0][0], pts[1][1] - pts[0][1], pts[1][2] - pts[0][2]};
  Normalize(d);
  double beta = atan2(d[0], d[1]) * kDegrees;
  glRotatef(phi, a[0], a[1], a[2]);
  glRotated(beta, 0, 0, 1);
}

void SetTextureFilters(const PluginInstance* This) {
  GLint mag = -1, min = -1;
  switch (This->TextureQuality) {
    case 0: mag = GL_NEAREST, min = GL_NEAREST; break;
    case 1: mag = GL_LINEAR, min = GL_LINEAR; break;
    case 2: mag = GL_LINEAR, min = GL_LINEAR_MIPMAP_LINEAR; break;
    default: break;
  }
  if (mag >= 0) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

int& PassCamera(WNDPROP* WndProp) {
  return WndProp->forked ? WndProp->Camera : WndProp->This->Camera;
}
int& PassSubCamera(WNDPROP* WndProp) {
  return WndProp->forked ? WndProp->SubCamera : WndProp->This->SubCamera;
}

namespace {

// A dual-head window's passes share one window: the transparent pass and the tools keep the
// opaque pass's depth, so only the depth is cleared here.
void ClearDualHeadDepth(WNDPROP* WndProp, int clear) {
  if (clear) {
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  ResetColorMaterial(WndProp);
}

// The whole window's state for a pass: depth test, clear, widths, lighting, shading,
// polygon mode, culling, blending and multisampling as the instance's options say.
void SetWindowState(WNDPROP* WndProp, int clear) {
  PluginInstance* This = WndProp->This;
  glViewport(0, 0, WndProp->width, WndProp->height);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glClearDepth(1.0);
  SetClearColour(This);
  if (clear) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLineWidth(This->LineWidth);
  glPointSize(This->PointWidth);
  SetFlag(GL_NORMALIZE, This->Normalize);
  SetFlag(GL_LIGHTING, This->Lighting);
  WndProp->MaxLight = 0;
  glShadeModel(GLenum(This->Shading));
  WndProp->CurrentShading = This->Shading;
  glPolygonMode(GL_FRONT_AND_BACK, GLenum(This->PolygonMode));
  glFrontFace(This->CCWFrontFace ? GL_CCW : GL_CW);
  glCullFace(This->CullFrontface ? GL_FRONT : GL_BACK);
  SetFlag(GL_CULL_FACE, This->Culling);
  if (This->Transparency) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  int flags = This->OpenglExtensions.MultisampleEXT + This->OpenglExtensions.MultisampleSGIS +
              This->OpenglExtensions.MultisampleWGL;
  for (int k = 0; k < flags; k++) SetFlag(GL_MULTISAMPLE, This->AntiAliasing == 1);
  ResetColorMaterial(WndProp);
}

// Eye 1 of an old-style stereo window is not cleared with the window; each further
// accumulation pass must not draw onto the previous one, so its strip is cleared alone.
void ClearEyeStrip(const PluginInstance* This, const int vp[4]) {
  SetClearColour(This);
  glEnable(GL_SCISSOR_TEST);
  glScissor(vp[0], vp[1], vp[2], vp[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

// The pass's viewport and the aspect ratio its projection uses.
void SetPassViewport(WNDPROP* WndProp, const int vp[4]) {
  PluginInstance* This = WndProp->This;
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  float vh = vp[3] > 0 ? float(vp[3]) : 1.0f;
  WndProp->aspectRatio = float(vp[2]) / vh / (This->aspectPixel != 0.0f ? This->aspectPixel : 1.0f);
}

// The default material, identity matrices, no texture bound, and the texture environment
// and filters of the instance's options.
void ResetMaterialAndTexturing(WNDPROP* WndProp) {
  PluginInstance* This = WndProp->This;
  const float* m = default_material;
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m + 4);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m + 8);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m + 12);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m[16]);
  WndProp->CurrentMaterial = const_cast<float*>(default_material);
  WndProp->CurrentMatrix = const_cast<float*>(identity);
  memcpy(WndProp->TextureMatrix, identity, sizeof identity);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_TEXTURE_2D);
  WndProp->CurrentTexturing = 0;
  // Whatever the last pass or upload bound, the first textured geometry binds its own.
  WndProp->CurrentTextureDL = -1;

  switch (This->TextureMode) {
    case 1: glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); break;
    case 2: glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE); break;
    case 0:
    case 3: glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); break;
    default: break;
  }
  SetTextureFilters(This);
}

// The camera of this pass, its flight towards the next camera, and the projection and
// model view it gives. A graphics-pipe child chooses in its own target: the instance's
// camera belongs to the browser process, which may be drawing its tools meanwhile.
// `stereo`: the pass draws one of two views (stereo or separate views).
void LoadPassCamera(WNDPROP* WndProp, int eye, int stereo, int tool) {
  PluginInstance* This = WndProp->This;
  int maxCamera = CameraLimit(This);
  int& camera = PassCamera(WndProp);
  int& subCamera = PassSubCamera(WndProp);
  if (tool > 0 && tool < QEL_TOOL_SLOTS) {
    camera = This->ToolCameras[tool];
    subCamera = 0;
  }
  if (camera == 0 && maxCamera > 0) camera = 1;
  CameraPose cam;
  if (camera >= 0 && camera <= maxCamera &&
      (ReadCameraPose(This, camera, &cam) || ReadCameraPose(This, 0, &cam))) {
    if (subCamera != 0 && maxCamera > 1 && This->MaxSubCamera > 0) {
      // The flight from the last camera goes on to camera 1.
      int next = camera + 1 > maxCamera ? 1 : camera + 1;
      CameraPose to;
      if (ReadCameraPose(This, next, &to))
        cam = FlyCamera(cam, to, float(subCamera) / float(This->MaxSubCamera));
    }
    LoadCameraProjection(WndProp, cam, eye, stereo);
  }
  LoadCameraModelView(WndProp, stereo);
}

}  // namespace

void InitView(WNDPROP* WndProp, int eye, int stereo, int separate, int clear, int tool) {
  if (!WndProp || !WndProp->This) return;
  PluginInstance* This = WndProp->This;
  const QelGlobalRecord& G = qelGlobal;
  WndProp->CurrentObject = tool > 0 ? tool : 0;

  if (This->DualHead) ClearDualHeadDepth(WndProp, clear);

  int vp[4];
  PassViewport(WndProp, eye, stereo, separate, vp);
  bool general = eye == 0 || separate || (G.stereoOldStyle == 0 && (WndProp->wall == 0 || !This->DualHead));
  if (general)
    SetWindowState(WndProp, clear);
  else if (clear && WndProp->AccSampleNumber > 0 && stereo && !separate && G.stereoOldStyle != 0)
    ClearEyeStrip(This, vp);

  SetPassViewport(WndProp, vp);
  ResetMaterialAndTexturing(WndProp);
  LoadPassCamera(WndProp, eye, stereo || separate, tool);
}
