/*
 * The XtAppAddTimeOut defined here shadows Xt's, forwards each call and records the interval under
 * the returned id for ArmedInterval to look up. The mutex guards the map on both sides.
 */
#include "timeouts.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace {
std::mutex gLock;
// Built on first use, so arming during static set-up works.
std::map<XtIntervalId, unsigned long>& Armed() {
  static std::map<XtIntervalId, unsigned long> armed;
  return armed;
}
}  // namespace

extern "C" XtIntervalId XtAppAddTimeOut(XtAppContext app, unsigned long interval,
                                        XtTimerCallbackProc proc, XtPointer closure) {
  using Real = XtIntervalId (*)(XtAppContext, unsigned long, XtTimerCallbackProc, XtPointer);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XtAppAddTimeOut"));
  XtIntervalId id = real(app, interval, proc, closure);
  std::lock_guard<std::mutex> g(gLock);
  Armed()[id] = interval;
  return id;
}

long ArmedInterval(XtIntervalId id) {
  std::lock_guard<std::mutex> g(gLock);
  auto it = Armed().find(id);
  return it == Armed().end() ? -1 : long(it->second);
}
