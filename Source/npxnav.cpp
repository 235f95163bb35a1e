// Mouse and keyboard navigation of the current tool on a drawing widget, the pointer modes
// of the bar and the menu, and the navigation cursors. Pose changes are written into the
// instance's records and marked; the redraw handler sends the marked ones to the peers and
// paints. Spins and walking go on in the animation timers.
#include "npxnav.h"

#include <string.h>
#include <sys/time.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <Xm/MenuShell.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include "GLquat.h"
#include "cursors.h"
#include "npcamera.h"
#include "npdrawcb.h"
#include "npqel.h"
#include "npxwin.h"
#include "qelglw.h"
#include "remote.h"
#include "symqel.h"
#include "tools.h"

// ---- Decisions --------------------------------------------------------------------------

int NavigationModeFor(int button, int modifiers, int navigation, bool press) {
  // The order of the tests matters: combinations are tested before single modifiers, so
  // Shift+Control gives scaling and never reaches the plain Shift or Control lines.
  const bool shift = modifiers & MOD_SHIFT;
  const bool control = modifiers & MOD_CONTROL;
  const bool alt = modifiers & MOD_ALT;
  if (button == 1) {
    // Picking needs a press. During a drag, where press is false, the same Control+Alt falls to
    // the next line and scales, because Alt alone is enough there.
    if (press && control && alt) return PM_PICK;
    if (alt || (shift && control)) return PM_SCALE_OBJECT;
    if (shift) return PM_TRANSLATE_XY;
    if (control) return PM_TRANSLATE_Z;
    return navigation;
  }
  if (button == 2) {
    if (press && control) return PM_PICK;
    // Button 2 rotates whatever tool is chosen; only the walk tool turns it into a camera
    // rotation.
    return navigation == PM_WALK ? PM_ROTATE_CAMERA : PM_ROTATE_OBJECT;
  }
  return -1;
}

int FoldStereoY(int y, int stereoHeight, int stereoOffset) {
  // Folds both stereo views onto one range of 0 to stereoHeight - 1. With a height of 400 and an
  // offset of 450, y 100 stays 100, y 460 in the lower view becomes 10, and y 420 in the gap
  // sticks to 399, the last row of the upper view.
  if (y < stereoHeight) return y;
  return y < stereoOffset ? stereoHeight - 1 : y - stereoOffset;
}

namespace {

bool OldStyleStereo(const WNDPROP* target) {
  return target->stereo && qelGlobal.stereoOldStyle;
}

// The translation's components, in the order of the camera matrix rows.
void AddAlongRows(TranslationRecord& t, const float (&k)[4][4], int column, float a) {
  // Reads one column down the first three rows, so the step follows the camera's current axis.
  // With an identity matrix, column 0 changes x alone, column 1 y and column 2 z. The amount is
  // added to what is there; marking the record is left to the caller.
  t.x += k[0][column] * a;
  t.y += k[1][column] * a;
  t.z += k[2][column] * a;
}

}  // namespace

void NavigationExtent(const WNDPROP* target, int* w, int* h) {
  *w = OldStyleStereo(target) ? qelGlobal.stereoWidth : target->width;
  *h = OldStyleStereo(target) ? qelGlobal.stereoHeight : target->height;
}

// The result belongs with the height from NavigationExtent: both switch on the same stereo test,
// so a drag is divided by the height its y was folded into.
int NavigationY(const WNDPROP* target, int y) {
  if (!OldStyleStereo(target)) return y;
  return FoldStereoY(y, qelGlobal.stereoHeight, qelGlobal.stereoOffset);
}

// The step is kept in quat.last, combined into quat.current, and the matrix is then rebuilt from
// the sum; in another order the matrix would lag one step behind. The update mark is not set here:
// ApplyMotion sets it itself, while the arrow keys leave it alone.
void TrackballStep(RotationRecord& r, float p1x, float p1y, float p2x, float p2y) {
  trackball(r.quat.last, p1x, p1y, p2x, p2y);
  add_quats(r.quat.last, r.quat.current, r.quat.current);
  build_rotmatrix(r.mat, r.quat.current);
}

bool ScaleBy(ScaleRecord& s, float factor) {
  // Written as a negated comparison so that NaN is refused along with zero and negative factors. A
  // single zero would stick, since every later step multiplies the old value.
  if (!(factor > 0.0f)) return false;
  s.value *= factor;
  s.update = 1;
  return true;
}

void StepAlongView(TranslationRecord& t, const RotationRecord& camera, float scale, float step) {
  // Column 2 is the depth axis that PM_TRANSLATE_Z uses too. The step grows with the scale: at
  // scale 2 a step of 0.02 moves 0.04.
  AddAlongRows(t, camera.mat, 2, scale * step);
}

MotionOutcome ApplyMotion(int mode, const PointerMotion& m, float renderTime,
                          const ToolPose& pose, float move[2]) {
  // Guards the divisions below. It returns before move is written, so the caller's values survive
  // a window without size.
  if (m.w <= 0 || m.h <= 0) return MOTION_IGNORED;
  const float w = float(m.w), h = float(m.h);
  // Measured from the press point, not from the previous event, and written for every mode, even
  // those that end as ignored. A drag from x 300 to x 100 in a width of 800 gives 200 * 0.25 / 800
  // = 0.0625.
  move[0] = float(m.xfirst - m.x) * 0.25f / w;
  move[1] = float(m.yfirst - m.y) * 0.25f / h;
  const float(&k)[4][4] = pose.camera->mat;
  switch (mode) {
    case PM_ROTATE_OBJECT:
    case PM_ROTATE_CAMERA:
    case PM_ROTATE_FOCAL: {
      RotationRecord& r = mode == PM_ROTATE_OBJECT   ? *pose.object
                          : mode == PM_ROTATE_CAMERA ? *pose.camera
                                                     : *pose.focal;
      // Maps pixels to the range -1 to 1 with the centre at 0 and y pointing up. In a window of
      // 800 by 600, x 600 becomes (1200 - 800) / 800 = 0.5 and y 150 becomes (600 - 300) / 600 =
      // 0.5.
      TrackballStep(r, (2.0f * float(m.x0) - w) / w, (h - 2.0f * float(m.y0)) / h,
                    (2.0f * float(m.x) - w) / w, (h - 2.0f * float(m.y)) / h);
      r.update = 1;
      return MOTION_ROTATED;
    }
    case PM_TRANSLATE_XY: {
      // The y difference is taken the other way round because window rows count downwards:
      // dragging up gives a positive dy along column 1.
      const float dx = float(m.x - m.x0) / w, dy = float(m.y0 - m.y) / h;
      AddAlongRows(*pose.translation, k, 0, dx);
      AddAlongRows(*pose.translation, k, 1, dy);
      pose.translation->update = 1;
      return MOTION_MOVED;
    }
    // Vertical movement drives the depth: dragging up 80 pixels in a width of 800 adds 0.1 along
    // column 2.
    case PM_TRANSLATE_Z:
      // The depth step is divided by the width, as the other drags' horizontal steps are.
      AddAlongRows(*pose.translation, k, 2, float(m.y0 - m.y) / w);
      pose.translation->update = 1;
      return MOTION_MOVED;
    case PM_SCALE_OBJECT:
      // Dragging left enlarges, dragging right shrinks: 80 pixels in a width of 800 give 1.1 or
      // 0.9. One event that jumps the full width to the right would give a factor of 0, which
      // ScaleBy refuses, so the outcome is ignored.
      return ScaleBy(*pose.scale, float(m.x0 - m.x) / w + 1.0f) ? MOTION_MOVED : MOTION_IGNORED;
    case PM_WALK: {
      // The yaw step grows with the horizontal distance from the press and with the time
      // of the last frame; the walk timer applies it once per frame.
      const float f = renderTime + 0.1f;
      // Only quat.last is written; current, the matrix and the update mark stay as they are. With
      // f 0.2, a width of 800, a press at 400 and the pointer at 600, the arc runs from 0 to 0.2 *
      // 0.5 = 0.1. Both y values are 0, so there is no pitch. The added 0.1 keeps f above zero
      // when the render time is 0.
      trackball(pose.camera->quat.last, f * (2.0f * float(m.xfirst) - w) / w, 0.0f,
                f * (2.0f * float(m.x) - w) / w, 0.0f);
      return MOTION_WALK;
    }
    default:
      return MOTION_IGNORED;
  }
}

SpinStart SpinOnRelease(int navigation, const struct timeval& now, const struct timeval& press,
                        const struct timeval& lastMove) {
  // Both tests must hold: the last rotation is recent and the button has been down for a while. A
  // quick click fails the second, a pause before letting go fails the first, and both end without
  // a spin.
  const bool fast = GetTimeDiff(lastMove, now) < 0.5 && GetTimeDiff(press, now) >= 0.5;
  if (!fast) return SPIN_NONE;
  // The chosen tool decides, not the mode of the drag: rotating with button 2 while a translate
  // tool is chosen starts no spin.
  if (navigation == PM_ROTATE_OBJECT) return SPIN_OBJECT;
  if (navigation == PM_ROTATE_CAMERA) return SPIN_CAMERA;
  return SPIN_NONE;
}

NavCursor NavigationCursor(int modifiers, int navigation) {
  const bool shift = modifiers & MOD_SHIFT;
  const bool control = modifiers & MOD_CONTROL;
  // Held modifiers win over the tool, in the same order as for button 1 in NavigationModeFor, so
  // the cursor shows what a button 1 drag would do. Keep the two in step.
  if ((shift && control) || (modifiers & MOD_ALT)) return NC_SCALE;
  if (shift) return NC_XY;
  if (control) return NC_Z;
  switch (navigation) {
    case PM_PICK:
      return NC_NONE;
    case PM_ROTATE_OBJECT:
    case PM_ROTATE_CAMERA:
    case PM_ROTATE_FOCAL:
      return NC_ROTATE;
    case PM_TRANSLATE_XY:
      return NC_XY;
    case PM_TRANSLATE_Z:
      return NC_Z;
    case PM_SCALE_OBJECT:
    case PM_SCALE_FOCAL:
      return NC_SCALE;
    case PM_WALK:
      return NC_WALK;
    default:
      // An unknown mode leaves the present cursor untouched, unlike NC_NONE, which removes it.
      return NC_KEEP;
  }
}

KeyAction KeyActionFor(KeySym key) {
  switch (key) {
    case XK_g: return KA_OPENGL_INFO;
    case XK_r: return KA_RENDER_STAT;
    case XK_t: return KA_TRANSFER_STAT;
    case XK_Escape:
    case XK_End:
    case XK_F6: return KA_FULLSCREEN_END;
    case XK_Home:
    case XK_F5: return KA_HOME;
    case XK_Left: return KA_TURN_LEFT;
    case XK_Right: return KA_TURN_RIGHT;
    case XK_Up: return KA_FORWARD;
    case XK_Down: return KA_BACKWARD;
    case XK_Prior: return KA_PREVIOUS_CAMERA;
    case XK_Next: return KA_NEXT_CAMERA;
    case XK_F1:
    case XK_F3: return KA_FULLSCREEN_STEREO;
    case XK_F2: return KA_RESET_CAMERA_ROTATION;
    case XK_F4: return KA_FULLSCREEN_MONO;
    case XK_F7: return KA_FULLSCREEN_LEFT;
    case XK_F8: return KA_FULLSCREEN_RIGHT;
    case XK_F9: return KA_SAVE;
    // Only the left-hand modifier keys count. This group must match ModifierBitOf, which supplies
    // the bit for KA_MODIFIER.
    case XK_Shift_L:
    case XK_Control_L:
    case XK_Alt_L: return KA_MODIFIER;
    default: return KA_NONE;
  }
}

int ModifierBitOf(KeySym key) {
  switch (key) {
    case XK_Shift_L: return MOD_SHIFT;
    case XK_Control_L: return MOD_CONTROL;
    case XK_Alt_L: return MOD_ALT;
    // Zero doubles as the answer "not a modifier", which the key release branch of GLinputCB
    // relies on.
    default: return 0;
  }
}

// ---- Cursors ----------------------------------------------------------------------------

namespace {

struct CursorImage {
  NavCursor kind;
  const unsigned char* bits;
  int width, height, xhot, yhot;
};
// Each kind listed here needs a case in CursorField: InitializeCursors writes through the returned
// pointer without testing it for null.
constexpr CursorImage kCursorImages[] = {
    {NC_WALK, cursor_walk_bits, cursor_walk_width, cursor_walk_height, cursor_walk_x_hot,
     cursor_walk_y_hot},
    {NC_XY, cursor_xy_bits, cursor_xy_width, cursor_xy_height, cursor_xy_x_hot, cursor_xy_y_hot},
    {NC_Z, cursor_z_bits, cursor_z_width, cursor_z_height, cursor_z_x_hot, cursor_z_y_hot},
    {NC_ROTATE, cursor_rotate_bits, cursor_rotate_width, cursor_rotate_height,
     cursor_rotate_x_hot, cursor_rotate_y_hot},
    {NC_SCALE, cursor_scale_bits, cursor_scale_width, cursor_scale_height, cursor_scale_x_hot,
     cursor_scale_y_hot},
};

Cursor* CursorField(PluginInstance* This, NavCursor kind) {
  switch (kind) {
    case NC_WALK: return &This->Mouse.Cursor.Walk;
    case NC_XY: return &This->Mouse.Cursor.XY;
    case NC_Z: return &This->Mouse.Cursor.Z;
    case NC_ROTATE: return &This->Mouse.Cursor.Rotate;
    case NC_SCALE: return &This->Mouse.Cursor.Scale;
    default: return nullptr;
  }
}

// Shows `kind` on the target's window; NC_NONE shows the parent's cursor.
void DefineNavigationCursor(WNDPROP* target, NavCursor kind) {
  // Without a window there is nothing to define the cursor on, so the call does nothing then.
  if (kind == NC_KEEP || !target->This || !target->display || !target->window) return;
  if (kind == NC_NONE) {
    XUndefineCursor(target->display, target->window);
    return;
  }
  if (Cursor* c = CursorField(target->This, kind))
    XDefineCursor(target->display, target->window, *c);
}

void SetPointerMode(XtPointer client, int mode) {
  auto* This = static_cast<PluginInstance*>(client);
  if (!This) return;
  This->Navigation = mode;
  // Modifiers are passed as 0, so choosing a tool shows that tool's own cursor even while a
  // modifier key is held; the next modifier press or release computes it again through
  // SetNavigationCursor.
  if (This->WndProp) DefineNavigationCursor(This->WndProp, NavigationCursor(0, mode));
}

}  // namespace

// Runs once per instance. Without a display it returns before the flag is set, so a later call can
// still create the cursors.
void InitializeCursors(PluginInstance* This) {
  if (!This || This->Mouse.Cursor.createdCursors) return;
  Display* display = This->Inline.display;
  if (!display) return;
  Window root = RootWindow(display, DefaultScreen(display));
  // Set bits show red, clear bits are transparent: each bitmap is its own mask.
  XColor red{};
  red.red = 65535;
  red.flags = DoRed | DoGreen | DoBlue;
  for (const CursorImage& image : kCursorImages) {
    Pixmap bitmap = XCreateBitmapFromData(display, root, reinterpret_cast<const char*>(image.bits),
                                          unsigned(image.width), unsigned(image.height));
    // A bitmap that can't be made costs only its own cursor; its field is left as it was and the
    // others are still created.
    if (!bitmap) continue;
    *CursorField(This, image.kind) = XCreatePixmapCursor(
        display, bitmap, bitmap, &red, &red, unsigned(image.xhot), unsigned(image.yhot));
    // The cursor no longer needs its bitmap once created, so the pixmap can go at once.
    XFreePixmap(display, bitmap);
  }
  This->Mouse.Cursor.createdCursors = 1;
}

void InstallNavigationKeys(Widget w) {
  // Motif binds these keys to keyboard traversal in every primitive widget, which takes
  // their presses away from the drawing area's input action.
  static XtTranslations keys = XtParseTranslationTable(
      "<Key>osfHelp: glwInput()\n<Key>osfCancel: glwInput()\n<Key>osfBeginLine: glwInput()\n"
      "<Key>osfEndLine: glwInput()\n<Key>osfLeft: glwInput()\n<Key>osfRight: glwInput()\n"
      "<Key>osfUp: glwInput()\n<Key>osfDown: glwInput()\n<Key>osfPageUp: glwInput()\n"
      "<Key>osfPageDown: glwInput()");
  // Overriding replaces the bindings of these keys and keeps the widget's other translations. The
  // table is parsed on the first call and shared by all widgets after that.
  if (w && keys) XtOverrideTranslations(w, keys);
}

void SetNavigationCursor(WNDPROP* WndProp) {
  if (!WndProp || !WndProp->This) return;
  PluginInstance* This = WndProp->This;
  DefineNavigationCursor(WndProp, NavigationCursor(This->Modifiers, This->Navigation));
}

// The mode callbacks take the instance as client data, as AddMenuEntries passes it, and ignore the
// widget and call data. A null instance changes nothing.
void PickCB(Widget, XtPointer client, XtPointer) { SetPointerMode(client, PM_PICK); }
void RotateObjectCB(Widget, XtPointer client, XtPointer) {
  SetPointerMode(client, PM_ROTATE_OBJECT);
}
void RotateCameraCB(Widget, XtPointer client, XtPointer) {
  SetPointerMode(client, PM_ROTATE_CAMERA);
}
void RotateFocalCB(Widget, XtPointer client, XtPointer) { SetPointerMode(client, PM_ROTATE_FOCAL); }
void TranslateXYCB(Widget, XtPointer client, XtPointer) {
  SetPointerMode(client, PM_TRANSLATE_XY);
}
void TranslateZCB(Widget, XtPointer client, XtPointer) { SetPointerMode(client, PM_TRANSLATE_Z); }
void ScaleObjectCB(Widget, XtPointer client, XtPointer) {
  SetPointerMode(client, PM_SCALE_OBJECT);
}
void WalkCB(Widget, XtPointer client, XtPointer) { SetPointerMode(client, PM_WALK); }

// ---- Events -----------------------------------------------------------------------------

namespace {

// The current tool, or -1 when Object lies outside the pose tables.
int ToolIndex(const PluginInstance* This) {
  return This->Object >= 0 && This->Object < QEL_TOOL_SLOTS ? This->Object : -1;
}

// Arms a 1 ms animation timeout unless one of its kind is pending.
void ArmAnimation(PluginInstance* This, XtIntervalId& field, XtTimerCallbackProc proc) {
  // The stored id doubles as the pending mark: while it is nonzero, no second timeout is added, so
  // a stream of motion events can't pile up timers.
  if (!This->appContext || field) return;
  field = XtAppAddTimeOut(This->appContext, 1, proc, This);
}

void DiscardPopupMenu(PluginInstance* This) {
  Widget menu = This->Popup.MainMenu;
  if (!menu) return;
  // The field is cleared before the widgets go, so it never points at a destroyed menu.
  This->Popup.MainMenu = nullptr;
  Widget shell = XtParent(menu);
  // A Motif popup menu sits in a menu shell of its own. Destroying the shell takes the menu with
  // it, whereas destroying the menu alone would leave the shell behind.
  XtDestroyWidget(shell && XmIsMenuShell(shell) ? shell : menu);
}

// Replaces the popup menu by one built from the current state and shows it at the press.
// streamingOnly: other documents get no menu.
void PostPopupMenu(PluginInstance* This, XButtonEvent* press, bool streamingOnly) {
  DiscardPopupMenu(This);
  WNDPROP* wp = This->WndProp;
  if (!wp || !wp->widget) return;
  const bool streaming =
      This->pluginType && strcmp(This->pluginType, "application/x-quelmars") == 0;
  Widget menu = nullptr;
  if (streaming)
    menu = CreatePopupMenuQEP(This, wp->widget);
  else if (!streamingOnly)
    menu = CreatePopupMenu(This, wp->widget);
  This->Popup.MainMenu = menu;
  if (!menu) return;
  if (This->overlayVisual) XInstallColormap(XtDisplay(menu), This->overlayColormap);
  // The position has to be set before the menu is managed, because managing is what pops it up.
  XmMenuPosition(menu, press);
  XtManageChild(menu);
}

void ButtonPressed(Widget w, WNDPROP* target, XButtonEvent* e) {
  PluginInstance* This = target->This;
  // Takes the keyboard focus to the clicked widget, so that the navigation keys arrive there.
  if (w) XmProcessTraversal(w, XmTRAVERSE_CURRENT);
  if (e->button == Button1 || e->button == Button2) {
    gettimeofday(&This->Mouse.StartTime, nullptr);
    // The modifiers come from the key events recorded in This->Modifiers, not from the state field
    // of the button event.
    int mode = NavigationModeFor(int(e->button), This->Modifiers, This->Navigation, true);
    if (mode == PM_PICK) {
      Pick(This->WndProp, e->x, e->y);
    } else if (mode >= PM_ROTATE_OBJECT && mode <= PM_WALK) {
      // The press point serves twice: x0 and y0 move along with the pointer for step by step
      // drags, while xfirst and yfirst stay put for walking and the Move values.
      This->Mouse.xfirst = This->Mouse.x0 = e->x;
      This->Mouse.yfirst = This->Mouse.y0 = NavigationY(target, e->y);
    }
    // A spin or walk stops; a focal spin goes on.
    This->AnimateObject = This->AnimateCamera = This->AnimateWalk = 0;
  } else if (e->button == Button4 || e->button == Button5) {
    int nr = ToolIndex(This);
    // One notch multiplies by 0.9 or 1.1. The two are not exact inverses: down and up again leaves
    // 0.99 of the scale. ScaleBy also marks the record.
    if (nr >= 0 && ScaleBy(This->Scale.Object[nr], e->button == Button4 ? 0.9f : 1.1f))
      Redraw(target);
  } else if (e->button == Button3) {
    PostPopupMenu(This, e, false);
  }
}

void ButtonReleased(PluginInstance* This, unsigned button) {
  // The wheel sends a release for every notch; without this return it would be judged as the end
  // of a drag and could stop a walk or a spin.
  if (button == Button4 || button == Button5) return;
  struct timeval now;
  gettimeofday(&now, nullptr);
  SpinStart spin = SpinOnRelease(This->Navigation, now, This->Mouse.StartTime, This->Mouse.MoveTime);
  if (This->Navigation == PM_ROTATE_OBJECT) {
    // Assigned either way, so a release that doesn't qualify also clears the flag.
    This->AnimateObject = spin == SPIN_OBJECT;
    if (This->AnimateObject) ArmAnimation(This, This->AnimateObjectTimer, AnimateObject);
  } else if (This->Navigation == PM_ROTATE_CAMERA) {
    This->AnimateCamera = spin == SPIN_CAMERA;
    if (This->AnimateCamera) ArmAnimation(This, This->AnimateCameraTimer, AnimateCamera);
  }
  This->AnimateWalk = 0;
}

void PointerMoved(WNDPROP* target, XMotionEvent* e) {
  PluginInstance* This = target->This;
  auto& mouse = This->Mouse;
  const int x = e->x, y = NavigationY(target, e->y);
  // An event at the same place changes nothing, and it doesn't refresh MoveTime either, so holding
  // still counts as a pause for SpinOnRelease.
  if (x == mouse.x0 && y == mouse.y0) return;
  const int button = (e->state & Button1Mask) ? 1 : (e->state & Button2Mask) ? 2 : 0;
  const int nr = ToolIndex(This);
  if (button && nr >= 0) {
    PointerMotion m{mouse.x0, mouse.y0, x, y, mouse.xfirst, mouse.yfirst, 0, 0};
    NavigationExtent(target, &m.w, &m.h);
    // The pose points into the instance's own records for the current tool, so ApplyMotion changes
    // them in place and nothing has to be copied back.
    ToolPose pose{&This->Rotation.Object[nr], &This->Rotation.Camera[nr],
                  &This->Rotation.Focal[nr], &This->Translation.Object[nr],
                  &This->Scale.Object[nr]};
    // Preloaded because ApplyMotion may return without writing move; the values stored afterwards
    // are then the old ones.
    float move[2] = {mouse.Move.x, mouse.Move.y};
    // Decided anew for each event, so pressing or releasing a modifier in the middle of a drag
    // switches what the drag does from there on.
    int mode = NavigationModeFor(button, This->Modifiers, This->Navigation, false);
    MotionOutcome outcome = ApplyMotion(mode, m, target->RenderTime, pose, move);
    mouse.Move.x = move[0];
    mouse.Move.y = move[1];
    switch (outcome) {
      case MOTION_ROTATED:
        // Only rotations stamp this time, so translating or scaling doesn't count as recent
        // movement when a spin is decided.
        gettimeofday(&mouse.MoveTime, nullptr);
        Redraw(target);
        break;
      case MOTION_MOVED:
        Redraw(target);
        break;
      case MOTION_WALK:
        // Nothing is redrawn here: the motion only sets the turning step and the flag, and the
        // timer does the walking.
        This->AnimateWalk = 1;
        ArmAnimation(This, This->AnimateWalkTimer, AnimateWalk);
        break;
      case MOTION_IGNORED:
        break;
    }
  }
  // Updated even with no button down or no valid tool, so the next step starts from the latest
  // position and doesn't jump.
  mouse.x0 = x;
  mouse.y0 = y;
}

void KeyPressed(Widget w, WNDPROP* target, XKeyEvent* e) {
  PluginInstance* This = target->This;
  // Index 0 asks for the unshifted symbol, so the letter keys still match while Shift is held.
  const KeySym key = XLookupKeysym(e, 0);
  const KeyAction action = KeyActionFor(key);
  const int nr = ToolIndex(This);
  // Left, Right, Up and Down move the view here only: the change is not marked for the peers.
  switch (action) {
    case KA_OPENGL_INFO: ShowOpenGlInfo(This); break;
    case KA_RENDER_STAT: ShowRenderStat(This); break;
    case KA_TRANSFER_STAT: ShowTransferStat(This); break;
    case KA_FULLSCREEN_END: FullScreenEnd(This); break;
    case KA_HOME: HomeViewCB(w, This, nullptr); break;
    case KA_TURN_LEFT:
    case KA_TURN_RIGHT:
      if (nr < 0) break;
      // A short arc from the centre, 0.02 to either side at height 0, turns the camera a fixed
      // small angle per key press.
      TrackballStep(This->Rotation.Camera[nr], 0.0f, 0.0f,
                    action == KA_TURN_LEFT ? -0.02f : 0.02f, 0.0f);
      Redraw(target);
      break;
    case KA_FORWARD:
    case KA_BACKWARD:
      if (nr < 0) break;
      StepAlongView(This->Translation.Object[nr], This->Rotation.Camera[nr],
                    This->Scale.Object[nr].value, action == KA_FORWARD ? 0.02f : -0.02f);
      Redraw(target);
      break;
    case KA_PREVIOUS_CAMERA: PreviousCameraCB(nullptr, This, nullptr); break;
    case KA_NEXT_CAMERA: NextCameraCB(nullptr, This, nullptr); break;
    case KA_FULLSCREEN_STEREO: FullScreenStereoCB(w, This, nullptr); break;
    case KA_RESET_CAMERA_ROTATION: ResetCameraRotation(This); break;
    case KA_FULLSCREEN_MONO: FullScreenMonoCB(w, This, nullptr); break;
    case KA_FULLSCREEN_LEFT: FullScreenLeftCB(w, This, nullptr); break;
    case KA_FULLSCREEN_RIGHT: FullScreenRightCB(w, This, nullptr); break;
    case KA_SAVE: SaveCB(w, This, nullptr); break;
    case KA_MODIFIER:
      // Bits are added, not replaced, so several held modifiers combine.
      This->Modifiers |= ModifierBitOf(key);
      SetNavigationCursor(target);
      break;
    case KA_NONE: break;
  }
}

}  // namespace

void GLinputCB(Widget w, XtPointer client, XtPointer call) {
  auto* target = static_cast<WNDPROP*>(client);
  auto* cbs = static_cast<GLwDrawingAreaCallbackStruct*>(call);
  // The client data here is the drawing target, not the instance that the menu callbacks receive.
  if (!target || !target->This || !cbs || !cbs->event) return;
  XEvent* event = cbs->event;
  switch (event->type) {
    case KeyPress:
      KeyPressed(w, target, &event->xkey);
      break;
    case KeyRelease:
      // Only the modifier keys act on release.
      if (int bit = ModifierBitOf(XLookupKeysym(&event->xkey, 0))) {
        // Clears just the released key's bit; the cursor then follows the modifiers still held, or
        // the tool if there are none.
        target->This->Modifiers &= ~bit;
        SetNavigationCursor(target);
      }
      break;
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify: {
      // Only fills the last parameter of MouseEvent, which ignores it.
      Boolean cont = True;
      MouseEvent(w, target, event, &cont);
      break;
    }
    default:
      break;
  }
}

void MouseEvent(Widget w, WNDPROP* WndProp, XEvent* event, Boolean*) {
  if (!WndProp || !WndProp->This || !event) return;
  switch (event->type) {
    case ButtonPress:
      ButtonPressed(w, WndProp, &event->xbutton);
      break;
    case ButtonRelease:
      ButtonReleased(WndProp->This, event->xbutton.button);
      break;
    case MotionNotify:
      PointerMoved(WndProp, &event->xmotion);
      break;
    default:
      break;
  }
}

void HomeViewCB(Widget, XtPointer client, XtPointer) {
  auto* This = static_cast<PluginInstance*>(client);
  if (!This) return;
  ViewHomeRemote(This->WndProp);
  ViewHome(This);
}

void PopdownCB(Widget w, XtPointer client, XtPointer) {
  // Xt defers the actual destruction until the callbacks have returned, so a widget may be
  // destroyed from its own callback. Clearing the field afterwards keeps DiscardPopupMenu from
  // destroying the menu a second time.
  if (w) XtDestroyWidget(w);
  if (auto* This = static_cast<PluginInstance*>(client)) This->Popup.MainMenu = nullptr;
}

void ActivatePopup(Widget, XtPointer client, XEvent* event, Boolean*) {
  auto* This = static_cast<PluginInstance*>(client);
  if (!This || !event || event->type != ButtonPress || event->xbutton.button != Button3) return;
  // With streamingOnly set, a document of another type gets no new menu, but an earlier menu is
  // still discarded.
  PostPopupMenu(This, &event->xbutton, true);
}
