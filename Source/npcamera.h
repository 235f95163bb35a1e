// Scene cameras of an instance: the registration of Camera records in the camera table,
// camera selection, stepping, flights and replay, and the home view.
// The table holds entries 0..5000 (0 is the default camera); MaxCamera may count further
// cameras, but every selection and every loop over the table stops at CameraLimit, so
// nothing indexes Cameras beyond 5000.
#ifndef QEL_NPCAMERA_H
#define QEL_NPCAMERA_H

struct PluginInstance;
struct WNDPROP;
struct RecordHeader;

// Told after every camera selection, so the user interface can show the new camera (the
// menu's camera label). The camera operations know nothing of the interface: the X layer
// sets the listener when it starts. Null: nobody is told.
using CameraListener = void (*)(PluginInstance* This);
void SetCameraListener(CameraListener listener);

// The highest camera number a selection may take: min(MaxCamera, 5000), at least 0.
int CameraLimit(const PluginInstance* This);

// Selects camera nr (clamped to CameraLimit; a negative nr keeps the camera) and flight step
// sub (taken when the scene has cameras and 0 <= sub < MaxSubCamera), then tells the camera
// listener and requests a redraw.
void ViewSubCameraNr(PluginInstance* This, int nr, int sub);
void ViewCameraNr(PluginInstance* This, int nr);
// Camera steps: the next camera (after the last back to 1), the previous one (below 1 back
// to the last), and the next flight step (the next camera when interpolation is off or the
// steps are used up); each through ViewCameraNr or ViewSubCameraNr.
void ViewNextCamera(PluginInstance* This);
void ViewPreviousCamera(PluginInstance* This);
void ViewNextSubCamera(PluginInstance* This);
// Camera replay: PlayCameras on, then the next flight step; each painted frame then advances
// one step.
void ViewReplayCameras(PluginInstance* This);
// Selects the first camera among 0..CameraLimit whose registered name equals name; nothing
// when none does.
void ViewCameraName(PluginInstance* This, const char* name);
// Selects camera nr (when nr > 0, clamped to CameraLimit) and keeps the whole part of sub
// (when 0 <= sub <= 1).
void ViewSubCameraFloat(PluginInstance* This, int nr, float sub);
// Stops spins, walking and camera replay, puts the scene's object, camera and focal
// rotation, translation and scale back to the identity and selects the default camera.
// The poses are marked, so the next redraw sends them to the peers.
void ViewHome(PluginInstance* This);
// Puts the scene's camera rotation back to the one saved last (by the walk) and marks it.
void ResetCameraRotation(PluginInstance* This);

// ---- Camera records in the walk ----------------------------------------------------------

// Numbers the Camera record met next in the target's walk (CurrentCamera + 1) and returns
// that number. In the browser process it also makes it the tool's camera (the first one a
// tool's walk meets), raises MaxCamera, lets the first scene camera replace the default
// camera, and registers the record in entry nr (up to 5000) with the target's cameraName,
// unless the entry is registered already; the entry then points into the record. A
// graphics-pipe child only numbers: the instance is the browser process's. The caller has
// checked that the payload holds the record's nine words.
int RegisterCamera(WNDPROP* WndProp, RecordHeader* head, const void* payload);
// The camera the target's walk applies: its pass camera (the instance's Camera, or a
// graphics-pipe child's own, PassCamera), or camera 1 while that is still the default
// camera and the scene has cameras.
int WalkCamera(WNDPROP* WndProp);
// Whether camera nr is applied where its record stands: it is the selected camera, or,
// during a flight (the pass's SubCamera set), the camera after it.
bool CameraApplies(WNDPROP* WndProp, int nr);

#endif
