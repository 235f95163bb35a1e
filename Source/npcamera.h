// Camera selection of an instance and the home view.
#ifndef QEL_NPCAMERA_H
#define QEL_NPCAMERA_H

struct PluginInstance;

// Told after every camera selection, so the user interface can show the new camera (the
// menu's camera label). The camera operations know nothing of the interface: the X layer
// sets the listener when it starts. Null: nobody is told.
using CameraListener = void (*)(PluginInstance* This);
void SetCameraListener(CameraListener listener);

// Selects camera nr (clamped to MaxCamera; a negative nr keeps the camera) and flight step
// sub (taken when the scene has cameras and 0 <= sub < MaxSubCamera), then tells the camera
// listener and requests a redraw.
void ViewSubCameraNr(PluginInstance* This, int nr, int sub);
void ViewCameraNr(PluginInstance* This, int nr);
// Camera steps: the next camera (after MaxCamera back to 1), the previous one (below 1 back
// to MaxCamera), and the next flight step (the next camera when interpolation is off or the
// steps are used up); each through ViewCameraNr or ViewSubCameraNr.
void ViewNextCamera(PluginInstance* This);
void ViewPreviousCamera(PluginInstance* This);
void ViewNextSubCamera(PluginInstance* This);
// Camera replay: PlayCameras on, then the next flight step; each painted frame then advances
// one step.
void ViewReplayCameras(PluginInstance* This);
// Selects the first camera among 0..MaxCamera whose registered name equals name.
void ViewCameraName(PluginInstance* This, const char* name);
// Selects camera nr (when nr > 0) and keeps the whole part of sub (when 0 <= sub <= 1).
void ViewSubCameraFloat(PluginInstance* This, int nr, float sub);
// Stops spins, walking and camera replay, puts the scene's object, camera and focal
// rotation, translation and scale back to the identity and selects the default camera.
// The poses are marked, so the next redraw sends them to the peers.
void ViewHome(PluginInstance* This);
// Puts the scene's camera rotation back to the one saved last (by the walk) and marks it.
void ResetCameraRotation(PluginInstance* This);

#endif
