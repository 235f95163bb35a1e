// Time-stamped log lines: to the terminal, and to an instance's log area.
// Lines are bounded and cut to fit; only the browser process writes the log area.
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <Xm/Text.h>

#include "npdraw.h"
#include "tools.h"

char* FormatLogLine(char* buf, size_t size, const struct timeval& tv, const char* text) {
  snprintf(buf, size, "%ld.%06ld: %s", long(tv.tv_sec), long(tv.tv_usec), text);
  return buf;
}

namespace {
// One line of at most `size` bytes: the time of day, then the formatted text (cut to fit).
void FormatTimedLine(char* line, size_t size, const char* fmt, va_list ap) {
  char text[2048];
  vsnprintf(text, sizeof text, fmt, ap);
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  FormatLogLine(line, size, tv, text);
}
}  // namespace

void log_msg(const char* fmt, ...) {
  if (!fmt) return;
  int fd = open("/dev/tty", O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  char line[2100];
  va_list ap;
  va_start(ap, fmt);
  FormatTimedLine(line, sizeof line, fmt, ap);
  va_end(ap);
  // Processes sharing the terminal write whole lines one after the other.
  lockf(fd, F_LOCK, 0);
  ssize_t n = write(fd, line, strlen(line));
  (void)n;
  lockf(fd, F_ULOCK, 0);
  close(fd);
}

void log_msg_to_logarea(WNDPROP* WndProp, const char* fmt, ...) {
  if (!fmt || !WndProp || !WndProp->This) return;
  PluginInstance* This = WndProp->This;
  // Only the browser process owns the widgets; a child that sees the field does not use it.
  if (WndProp->forked) return;
  Widget area = This->InfoDialog.LogArea;
  if (!area) return;
  char line[2048];
  va_list ap;
  va_start(ap, fmt);
  FormatTimedLine(line, sizeof line, fmt, ap);
  va_end(ap);
  XmTextPosition end = XmTextGetLastPosition(area);
  XmTextInsert(area, end, line);
  XmTextPosition pos = end + XmTextPosition(strlen(line));
  XtVaSetValues(area, XmNcursorPosition, pos, NULL);
  XmTextShowPosition(area, pos);
}
