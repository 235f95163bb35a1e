// Small string helpers of nphost: case, trimming, HTML escaping, bounded formatting,
// numbers and progress lines. Stateless; HtmlEscape is the one escaper of text that goes
// into a page.
#include "strutil.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

#include "toolcli.h"

namespace nphost {

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 text pass through as they are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(blanks);
  // Text of blanks alone ends here; past this line both searches find a character, so e is not
  // below b.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == Lower(prefix);
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // Measuring uses up its argument list, so it works on a copy and ap stays fresh for the real
  // formatting.
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // vsnprintf also writes a terminating NUL: the string gets one byte more for it, and the
    // second resize cuts it off.
    out.resize(size_t(n) + 1);
    vsnprintf(out.data(), out.size(), format, ap);
    out.resize(size_t(n));
  }
  va_end(ap);
  return out;
}

std::string BareMimeType(std::string_view contentType) {
  size_t semi = contentType.find(';');
  // Without a semicolon semi is npos and substr takes the whole text. Trimming comes after the
  // cut, so "Text/HTML ; x" still gives "text/html".
  return Lower(Trim(contentType.substr(0, semi)));
}

bool ParseInt(std::string_view s, long min, long max, long* out) {
  return toolcli::Number(s, min, max, out);
}

std::string ByteCount(int64_t n) {
  // Units are powers of 1024: 3482 bytes are shown as "3.4 KB".
  if (n < 1024) return Format("%lld bytes", (long long)n);
  if (n < 1024 * 1024) return Format("%.1f KB", double(n) / 1024);
  if (n < int64_t(1024) * 1024 * 1024) return Format("%.1f MB", double(n) / (1024 * 1024));
  return Format("%.1f GB", double(n) / (1024.0 * 1024 * 1024));
}

std::string ProgressLine(const std::string& name, int64_t received, int64_t length, long ms) {
  std::string line = name + ": " + ByteCount(received);
  if (length > 0) line += " of " + ByteCount(length);
  // A time of 0 ms counts as 1 to avoid dividing by zero. 2048 bytes in 500 ms give 4096, shown as
  // "4.0 KB/s".
  int64_t rate = received * 1000 / std::max<long>(ms, 1);
  return line + " (" + ByteCount(rate) + "/s)";
}

}  // namespace nphost
