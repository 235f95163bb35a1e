// Time-stamped log lines: to the terminal, and to an instance's log area.
// Lines are bounded and cut to fit; only the browser process writes the log area.
#include <fcntl.h>
#include <stdint.h>
#include <wchar.h>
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
// A log area keeps its last lines: once it holds more than kLogLines, the oldest kLogDrop
// go, so an instance that runs for days does not grow without bound. The area's line count
// is kept in its userData and counted afresh whenever lines go.
constexpr long kLogLines = 10000, kLogDrop = 1000;

long LinesOf(const char* text) {
  long n = 0;
  for (const char* p = text; *p; p++) n += *p == '\n';
  return n;
}

void KeepLastLines(Widget area, long added) {
  XtPointer data = nullptr;
  XtVaGetValues(area, XmNuserData, &data, NULL);
  long lines = long(reinterpret_cast<intptr_t>(data)) + added;
  if (lines > kLogLines) {
    // Text positions count characters: the wide form of the text counts the same way.
    wchar_t* text = XmTextGetStringWcs(area);
    long seen = 0, dropped = 0;
    XmTextPosition cut = 0;
    for (XmTextPosition i = 0; text && text[i]; i++) {
      if (text[i] != L'\n') continue;
      seen++;
      if (seen == kLogDrop) cut = i + 1;
    }
    if (seen > kLogLines && cut > 0) {
      XmTextReplace(area, 0, cut, const_cast<char*>(""));
      dropped = kLogDrop;
    }
    lines = seen - dropped;
    XtFree(reinterpret_cast<char*>(text));
  }
  XtVaSetValues(area, XmNuserData, reinterpret_cast<XtPointer>(intptr_t(lines)), NULL);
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
  XmTextInsert(area, XmTextGetLastPosition(area), line);
  KeepLastLines(area, LinesOf(line));
  XmTextPosition pos = XmTextGetLastPosition(area);
  XtVaSetValues(area, XmNcursorPosition, pos, NULL);
  XmTextShowPosition(area, pos);
}
