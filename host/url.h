// URLs as nphost uses them: documents are named by absolute "file", "http" or "https" URLs.
#ifndef NPHOST_URL_H
#define NPHOST_URL_H

#include <string>

namespace nphost {

// Turns a command-line argument into an absolute URL: a URL with a scheme stays as it is
// (checked), anything else is a file name, made absolute against the working directory and
// percent-encoded. Returns "" and sets *error for something that is neither.
std::string UrlFromArgument(const std::string& arg, std::string* error);

// Resolves ref against the absolute URL base (RFC 3986). Only "file", "http" and "https"
// results are accepted; anything else gives "" and *error.
std::string ResolveUrl(const std::string& base, const std::string& ref, std::string* error);

// Lower-case scheme of an absolute URL ("" when there is none).
std::string UrlScheme(const std::string& url);
bool IsRemoteUrl(const std::string& url);

// The local file a "file" URL names (percent-decoded); false with *error for a URL of
// another scheme or host, or one whose path cannot be decoded.
bool FilePathFromUrl(const std::string& url, std::string* path, std::string* error);

// The last path segment of a URL, decoded, without query or fragment.
std::string UrlBaseName(const std::string& url);
// Lower-case extension of that base name without the dot ("" when it has none).
std::string UrlExtension(const std::string& url);

}  // namespace nphost

#endif
