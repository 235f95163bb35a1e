// The decisions of mouse and keyboard navigation, apart from X so they can be tested: which
// navigation a button or a drag means, what a drag does to the current tool's pose, when a
// release starts a spin, the fold of old-style stereo, the cursor of a state and the action
// of a key. The Xt callbacks in npxnav.cpp only read the event and call these.
#ifndef QEL_NPXNAV_H
#define QEL_NPXNAV_H

#include <sys/time.h>

#include <X11/X.h>

#include "npdraw.h"

// Bits of PluginInstance::Modifiers (the left-hand keys only).
constexpr int MOD_SHIFT = 1;
constexpr int MOD_CONTROL = 2;
constexpr int MOD_ALT = 4;

// The navigation mode (a NavigationMode value) of a press or a drag. `button` is the button
// pressed, or for a drag 1 while button 1 is held, else 2 while button 2 is held. -1 for
// other buttons. The press looks at the pick combinations (button 1 with Control and Alt,
// button 2 with Control); a drag does not.
int NavigationModeFor(int button, int modifiers, int navigation, bool press);

// Old-style stereo stacks both eyes in one frame: a y in the lower image or in the gap
// between the images is folded into the upper one.
int FoldStereoY(int y, int stereoHeight, int stereoOffset);

// The pointer geometry of a target: its size, or the upper image's in old-style stereo, and
// an event's y folded accordingly.
void NavigationExtent(const WNDPROP* target, int* w, int* h);
int NavigationY(const WNDPROP* target, int y);

// One drag step of the pointer.
struct PointerMotion {
  int x0, y0;          // previous position
  int x, y;            // new position
  int xfirst, yfirst;  // position at the press
  int w, h;            // extent of the target
};

// The current tool's records a drag changes.
struct ToolPose {
  RotationRecord* object;
  RotationRecord* camera;
  RotationRecord* focal;
  TranslationRecord* translation;
  ScaleRecord* scale;
};

enum MotionOutcome {
  MOTION_IGNORED,  // nothing changed (a mode without a drag effect, an empty target)
  MOTION_ROTATED,  // a rotation changed: the time of the motion counts for a spin; redraw
  MOTION_MOVED,    // translation or scale changed; redraw
  MOTION_WALK      // the walk's yaw step changed; the walk timer moves and redraws
};

// Applies one drag step in `mode` to the pose and writes the drag offset since the press
// into move[2]. A target of no width or height changes nothing (the maths divides by them),
// and a scale factor of 0 or less is not applied (a scale of 0 would never recover).
MotionOutcome ApplyMotion(int mode, const PointerMotion& m, float renderTime,
                          const ToolPose& pose, float move[2]);

// A trackball step from point 1 to point 2 (window fractions in -1..1): `last` becomes the
// step, `current` turns on by it and `mat` follows. The update mark is not touched.
void TrackballStep(RotationRecord& r, float p1x, float p1y, float p2x, float p2y);
// Multiplies the scale by factor when the factor is positive and marks it; false otherwise.
bool ScaleBy(ScaleRecord& s, float factor);
// Moves the translation along the camera's depth axis by step times the tool's scale.
void StepAlongView(TranslationRecord& t, const RotationRecord& camera, float scale, float step);

// What a button release starts: a spin of the object in pointer mode 1 or of the camera in
// pointer mode 2, when the last rotating motion was less than 0.5 s before `now` and the
// press at least 0.5 s before it.
enum SpinStart { SPIN_NONE, SPIN_OBJECT, SPIN_CAMERA };
SpinStart SpinOnRelease(int navigation, const struct timeval& now, const struct timeval& press,
                        const struct timeval& lastMove);

// The cursor a target shows: from the modifiers held, else from the pointer mode.
enum NavCursor { NC_KEEP, NC_NONE, NC_WALK, NC_XY, NC_Z, NC_ROTATE, NC_SCALE };
NavCursor NavigationCursor(int modifiers, int navigation);

// The command of a key press (the keysym of column 0).
enum KeyAction {
  KA_NONE,
  KA_OPENGL_INFO,
  KA_RENDER_STAT,
  KA_TRANSFER_STAT,
  KA_FULLSCREEN_END,
  KA_HOME,
  KA_TURN_LEFT,
  KA_TURN_RIGHT,
  KA_FORWARD,
  KA_BACKWARD,
  KA_PREVIOUS_CAMERA,
  KA_NEXT_CAMERA,
  KA_FULLSCREEN_STEREO,
  KA_RESET_CAMERA_ROTATION,
  KA_FULLSCREEN_MONO,
  KA_FULLSCREEN_LEFT,
  KA_FULLSCREEN_RIGHT,
  KA_SAVE,
  KA_MODIFIER
};
KeyAction KeyActionFor(KeySym key);
// MOD_SHIFT, MOD_CONTROL or MOD_ALT for Shift_L, Control_L and Alt_L, else 0.
int ModifierBitOf(KeySym key);

#endif
