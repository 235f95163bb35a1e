// The rows the popup menus are made of, and the one realiser that turns a table of rows into
// Motif entries. The scene popup (npxmenu.cpp) and the streaming popup build every pulldown
// from such tables; the callbacks read their entry's user data through EntryData.
#ifndef QEL_NPXMENU_H
#define QEL_NPXMENU_H

#include <stddef.h>

#include <array>
#include <span>

#include <X11/Intrinsic.h>

struct PluginInstance;

enum MenuKind : unsigned char {
  MK_PUSH,          // push button; the callback is its activate callback
  MK_TOGGLE,        // toggle button; the callback is its value-changed callback
  MK_TOGGLE_GADGET, // the same as a gadget (no window of its own)
  MK_CASCADE,       // cascade button; its pulldown comes from `submenu`
  MK_SEPARATOR,     // separator "separator"
  MK_LABEL          // label, aligned at the beginning
};

using MenuTest = bool (*)(const PluginInstance* This);
// A pulldown builder: the instance, the common argument list and its length; the pulldown
// or null.
using PulldownBuilder = Widget (*)(PluginInstance* This, Arg* args, int n);
// Where a built widget is kept in the instance (a Popup field).
using MenuStore = Widget* (*)(PluginInstance* This);
// Writes a label that depends on the instance into buf (bounded).
using MenuLabel = void (*)(const PluginInstance* This, char* buf, size_t size);

constexpr int MENU_NO_DATA = -1;

// One entry of a menu table. Rows are made by the constexpr helpers below and refined by
// the modifiers, e.g. Toggle("Fill", "fill", FillStyle1CB, IsFill).If(HasFill).
struct MenuEntry {
  MenuKind kind = MK_SEPARATOR;
  const char* label = nullptr;     // text shown (labels, buttons, cascades)
  const char* name = "separator";  // widget name
  XtCallbackProc callback = nullptr;
  MenuTest set = nullptr;        // toggles: the initial "set"; null: `initially`
  bool initially = false;        // the initial "set" of rows made at run time
  MenuTest sensitive = nullptr;  // null: sensitive
  MenuTest present = nullptr;    // null: always there
  int userData = MENU_NO_DATA;   // "userData", when not MENU_NO_DATA
  PulldownBuilder submenu = nullptr;
  bool needsSubmenu = false;     // a cascade left out when its builder returns null
  MenuStore store = nullptr;     // cascades: where the pulldown goes; labels: the label
  MenuLabel text = nullptr;      // a label made from the instance instead of `label`
  unsigned char indicator = 0;   // "indicatorType" when not 0

  constexpr MenuEntry If(MenuTest condition) const {
    MenuEntry e = *this;
    e.present = condition;
    return e;
  }
  constexpr MenuEntry SensitiveIf(MenuTest condition) const {
    MenuEntry e = *this;
    e.sensitive = condition;
    return e;
  }
  constexpr MenuEntry Data(int data) const {
    MenuEntry e = *this;
    e.userData = data;
    return e;
  }
  constexpr MenuEntry Gadget() const {
    MenuEntry e = *this;
    if (e.kind == MK_TOGGLE) e.kind = MK_TOGGLE_GADGET;
    return e;
  }
  constexpr MenuEntry Indicator(unsigned char type) const {
    MenuEntry e = *this;
    e.indicator = type;
    return e;
  }
  constexpr MenuEntry StoredIn(MenuStore where) const {
    MenuEntry e = *this;
    e.store = where;
    return e;
  }
  constexpr MenuEntry OnlyWithSubmenu() const {
    MenuEntry e = *this;
    e.needsSubmenu = true;
    return e;
  }
};

constexpr MenuEntry Push(const char* label, const char* name, XtCallbackProc cb) {
  MenuEntry e;
  e.kind = MK_PUSH;
  e.label = label;
  e.name = name;
  e.callback = cb;
  return e;
}
constexpr MenuEntry Toggle(const char* label, const char* name, XtCallbackProc cb,
                           MenuTest set = nullptr) {
  MenuEntry e = Push(label, name, cb);
  e.kind = MK_TOGGLE;
  e.set = set;
  return e;
}
constexpr MenuEntry Cascade(const char* label, const char* name, PulldownBuilder submenu) {
  MenuEntry e;
  e.kind = MK_CASCADE;
  e.label = label;
  e.name = name;
  e.submenu = submenu;
  return e;
}
constexpr MenuEntry Separator() { return MenuEntry{}; }
constexpr MenuEntry Label(const char* name, MenuLabel text) {
  MenuEntry e;
  e.kind = MK_LABEL;
  e.name = name;
  e.text = text;
  return e;
}

// The common argument list of the popup menus and their pulldowns: the overlay visual's
// colormap, depth and visual when the instance has one, else GetVisualArgs of the browser's
// widget; then tear-off enabled. args must have room for MENU_ARGS entries.
constexpr int MENU_ARGS = 5;
int MenuArgs(PluginInstance* This, Arg* args);

// Creates the entries of rows in menu, in table order, all managed at once (a pulldown of
// thousands of entries is laid out once, not once per entry). Cascades get their pulldown
// from their builder with args. Every callback gets the instance as client data.
void AddMenuEntries(PluginInstance* This, Widget menu, std::span<const MenuEntry> rows,
                    Arg* args, int n);

// Creates a pulldown "Quelmar Pulldown" on the instance's browser widget with args, makes it
// radio when asked and fills it from rows. The pulldown is the instance's until the next
// popup build or the instance's end (DestroyMenuPulldowns). Null without instance, browser
// widget or when Motif makes no pulldown.
Widget BuildPulldown(PluginInstance* This, Arg* args, int n, std::span<const MenuEntry> rows,
                     bool radio);
// Creates the popup menu `name` on parent with the common arguments, after the pulldowns of
// the previous build are gone, and fills it from rows. Null without instance or parent, or
// when Motif makes no menu.
Widget BuildPopupMenu(PluginInstance* This, Widget parent, const char* name,
                      std::span<const MenuEntry> rows);
// The rows of a popup menu. The scene's and the streaming document's differ only in their
// Sequence entry and in the widget name of the credit entry.
std::array<MenuEntry, 12> PopupRows(MenuEntry sequence, const char* creditName);
// Creates an empty pulldown as BuildPulldown does, for builders that fill it themselves.
Widget NewPulldown(PluginInstance* This, Arg* args, int n, bool radio);

// The "userData" of a menu entry; MENU_NO_DATA without widget.
int EntryData(Widget w);

// "Camera %d of %d" with the current camera and the camera count, and, when withStep and
// camera interpolation is on, " - %d/%d" with the flight step counted from 1 and the step
// count.
void FormatCameraLabel(const PluginInstance* This, bool withStep, char* buf, size_t size);

#endif
