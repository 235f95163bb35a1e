// The one expander of outside file-name templates.
// A template is checked whole before anything is written: at most one %[0][width]d and
// %%, or it is refused and the output is left empty.
#include "qeltemplate.h"

#include <stdio.h>
#include <string.h>

namespace {

// One pass over the template. With out null it only checks. Returns the number of
// conversions, or -1 when refused or (with out) when the result does not fit.
int Walk(const char* tmpl, int number, char* out, size_t size) {
  if (!tmpl) return -1;
  size_t n = 0;
  int conversions = 0;
  auto put = [&](const char* s, size_t len) {
    if (!out) return true;
    if (len >= size - n) return false;  // keep room for the NUL
    memcpy(out + n, s, len);
    n += len;
    return true;
  };
  for (const char* p = tmpl; *p; p++) {
    if (*p != '%') {
      if (!put(p, 1)) return -1;
      continue;
    }
    p++;
    if (*p == '%') {
      if (!put("%", 1)) return -1;
      continue;
    }
    bool zero = false;
    int width = 0;
    if (*p == '0') {
      zero = true;
      p++;
    }
    if (*p >= '1' && *p <= '9') width = *p++ - '0';
    if (*p != 'd' || ++conversions > 1) return -1;
    if (out) {
      char digits[24];
      int len = zero ? snprintf(digits, sizeof digits, "%0*d", width, number)
                     : snprintf(digits, sizeof digits, "%*d", width, number);
      if (len < 0 || !put(digits, size_t(len))) return -1;
    }
  }
  if (out) out[n] = '\0';
  return conversions;
}

}  // namespace

int TemplateConversions(const char* tmpl) { return Walk(tmpl, 0, nullptr, 0); }

int ExpandTemplate(char* out, size_t size, const char* tmpl, int number) {
  if (!out || size == 0) return -1;
  out[0] = '\0';
  // Checked first, so a refused template leaves nothing half written.
  if (Walk(tmpl, 0, nullptr, 0) < 0) return -1;
  if (Walk(tmpl, number, out, size) < 0) {
    out[0] = '\0';
    return -1;
  }
  return int(strlen(out));
}
