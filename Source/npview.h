// View set-up of one pass: background, switches, viewport, camera, projection (mono,
// stereo, walls, antialiasing jitter, orthographic), the head light and the model
// transform of the current object.
#ifndef QEL_NPVIEW_H
#define QEL_NPVIEW_H

struct WNDPROP;
struct PluginInstance;
struct TrackingInstance;

// The material every pass starts with and the material of textured geometry in texture
// mode 3: ambient, diffuse, specular, emission (four floats each) and shininess.
extern const float default_material[17];
extern const float texture_material[17];
extern const float identity[16];

void InitView(WNDPROP* WndProp, int eye, int stereo, int separate, int clear, int tool);
// The camera number and flight step the passes of a target use and change: a graphics-pipe
// child's own (its target's Camera and SubCamera), else the instance's.
int& PassCamera(WNDPROP* WndProp);
int& PassSubCamera(WNDPROP* WndProp);
// Filters of the bound texture for the instance's TextureQuality, and repeat wrapping.
void SetTextureFilters(const PluginInstance* This);
void Perspective(WNDPROP* WndProp, int eyeNr, int stereo, double fovy, double aspect,
                 double zNear, double zFar, TrackingInstance* head);
void TransformModel(WNDPROP* WndProp, int stereo);
void Straighten(WNDPROP* WndProp);
void TransformBillboard(WNDPROP* WndProp);

// The frustum bounds of one pass, apart from OpenGL so they can be tested.
struct FrustumBounds {
  double left, right, bottom, top, nearPlane, farPlane;
  double xhead, yhead, zhead;  // the viewer point the projection translates to
};
FrustumBounds ComputeFrustum(WNDPROP* WndProp, int eyeNr, int stereo, double fovy, double aspect,
                             double zNear, double zFar, int viewportWidth, int viewportHeight);
// Jitter of accumulation pass `pass` of `count` in pixel fractions (0.5, 0.5 when none).
void JitterOffset(int count, int pass, float* jx, float* jy);

// Reading a camera entry: its fields point into scene payloads, which may be misaligned.
float LoadFloat(const float* p);

// ---- Camera poses: the view set-up and the Camera record apply them alike ----

struct CameraPose {
  float position[3];
  float orient[4];  // axis, angle in radians
  float focal;      // focal distance
  float height;     // vertical field of view in radians, or the orthographic view height
  bool perspective;
};
// The pose of camera nr (0 to 5000); false when that entry is not registered.
bool ReadCameraPose(const PluginInstance* This, int nr, CameraPose* pose);
// The flight from one camera to the next, t of the way: height and focal distance linear,
// the orientation by spherical interpolation, the focal point linear, and the position the
// focal distance back from it along the interpolated view axis.
CameraPose FlyCamera(const CameraPose& from, const CameraPose& to, float t);
// Makes the pose the target's and loads the projection for it: identity (or the pick
// matrix of a picking pass), then the perspective of the eye or the orthographic volume.
void LoadCameraProjection(WNDPROP* WndProp, const CameraPose& pose, int eye, int stereo);
// Replaces the pass's saved model view: pops it, loads the wall's viewing matrix, places
// the head light, multiplies the model transform and pushes the result again.
void LoadCameraModelView(WNDPROP* WndProp, int stereo);

#endif
