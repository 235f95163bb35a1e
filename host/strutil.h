// Small string helpers of nphost.
#ifndef NPHOST_STRUTIL_H
#define NPHOST_STRUTIL_H

#include <stdint.h>

#include <string>
#include <string_view>

namespace nphost {

std::string Lower(std::string_view s);
std::string_view Trim(std::string_view s);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Escapes the characters that are markup in HTML text and attribute values.
std::string HtmlEscape(std::string_view s);
// printf into a std::string; the format is always one of ours.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A MIME type without parameters, lower-cased: "Text/HTML; charset=x" gives "text/html".
std::string BareMimeType(std::string_view contentType);
// Parses a whole decimal number in [min, max]; false for anything else.
bool ParseInt(std::string_view s, long min, long max, long* out);
// "512 bytes", "3.4 KB", "12.0 MB".
std::string ByteCount(int64_t n);
// The status line of a transfer: "name: received of length (rate/s)", without "of length"
// when the length is not known (0).
std::string ProgressLine(const std::string& name, int64_t received, int64_t length, long ms);

}  // namespace nphost

#endif
