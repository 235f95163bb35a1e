// The intervals Xt timeouts are armed with, so that timers are tested through the interval
// the code asks for instead of the wall time that passes (which depends on the machine's
// load). Linking this in puts a forwarding XtAppAddTimeOut in front of Xt's own.
#ifndef QEL_TIMEOUTS_H
#define QEL_TIMEOUTS_H

#include <X11/Intrinsic.h>

// The milliseconds the timeout was armed with (the latest arming of that id, since Xt
// reuses ids), or -1 when no timeout of that id was armed.
long ArmedInterval(XtIntervalId id);

#endif
