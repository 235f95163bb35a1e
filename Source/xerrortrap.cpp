// X error traps: the handler that counts an X error against the innermost live trap of
// its display. Owns gInnermost, the chain of live traps; traps nest like scopes, so each
// one restores the handler and the chain it found when it ends.
#include "xerrortrap.h"

namespace {
XErrorTrap* gInnermost = nullptr;
}

XErrorTrap::XErrorTrap(Display* display) : display_(display), outer_(gInnermost) {
  if (display_) XSync(display_, False);  // errors of earlier requests are not ours
  gInnermost = this;
  previous_ = XSetErrorHandler(Handler);
}

XErrorTrap::~XErrorTrap() {
  if (display_) XSync(display_, False);
  XSetErrorHandler(previous_);
  gInnermost = outer_;
}

bool XErrorTrap::failed() {
  if (display_) XSync(display_, False);
  return count_ > 0;
}

int XErrorTrap::Handler(Display* display, XErrorEvent* event) {
  XErrorTrap* outermost = nullptr;
  for (XErrorTrap* t = gInnermost; t; t = t->outer_) {
    if (t->display_ == display) {
      t->count_++;
      if (!t->code_) t->code_ = event->error_code;
      return 0;
    }
    outermost = t;
  }
  // An error on another display goes to the handler the application had installed.
  if (outermost && outermost->previous_) return outermost->previous_(display, event);
  return 0;
}
