// Turns X errors raised by a group of requests into a failure of that group: Xlib's
// default handler would end the browser. While a trap is alive, errors on its display are
// counted instead; failed() synchronises with the server first, so every error of the
// requests made so far has arrived.
#ifndef QEL_XERRORTRAP_H
#define QEL_XERRORTRAP_H

#include <X11/Xlib.h>

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  bool failed();
  int errorCode() const { return code_; }

 private:
  static int Handler(Display* display, XErrorEvent* event);
  Display* display_;
  XErrorHandler previous_;
  XErrorTrap* outer_;
  int count_ = 0;
  int code_ = 0;
};

#endif
