// File-name templates that come from outside (the SEQUENCE frame names, the TIFF snapshot
// name): text with at most one decimal conversion "%d", optionally with the flag 0 and a
// width of one digit ("%05d"), and "%%" for a percent sign. Nothing else is interpreted, so
// a template is never handed to printf.
#ifndef QEL_QELTEMPLATE_H
#define QEL_QELTEMPLATE_H

#include <stddef.h>

// Number of conversions in the template (0 or 1), or -1 when it is refused (a second
// conversion, any other "%" sequence, a width above 9, a null template).
int TemplateConversions(const char* tmpl);

// Writes the template with `number` in its conversion into out (size bytes, NUL included).
// Returns the length written, or -1 when the template is refused or the name does not fit;
// out then holds an empty string (when size > 0). A template without a conversion gives
// its text unchanged but for "%%".
int ExpandTemplate(char* out, size_t size, const char* tmpl, int number);

#endif
