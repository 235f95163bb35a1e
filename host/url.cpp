// URLs: parsing and normalising through libcurl's URL interface, resolving relative
// references, and the file paths of "file" URLs.
// Only "file", "http" and "https" URLs come out of here; anything else is refused with a
// message.
#include "url.h"

#include <curl/curl.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "strutil.h"

namespace nphost {

namespace {

// Frees the libcurl handle on every way out of the function that holds it, the early error returns
// included.
struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
};

// Takes ownership of a string libcurl allocated: copies it, then frees it with libcurl's own
// function. Null gives "".
std::string TakeCurlString(char* s) {
  std::string out = s ? s : "";
  curl_free(s);
  return out;
}

bool HasScheme(const std::string& s) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" is no scheme here
  for (size_t i = 0; i < colon; i++) {
    char c = s[i];
    // Digits and "+-." count only after the first letter. "a/b:c" has no scheme because of the
    // slash, but "notes:1" has one, so UrlFromArgument takes it for a URL and not for a file name.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

bool AllowedScheme(const std::string& scheme) {
  return scheme == "file" || scheme == "http" || scheme == "https";
}

// Parses and normalises an absolute URL of an allowed scheme.
std::string Normalise(const std::string& url, std::string* error) {
  UrlHandle u;
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_URLENCODE);
  if (rc != CURLUE_OK) {
    *error = Format("invalid URL %s: %s", url.c_str(), curl_url_strerror(rc));
    return "";
  }
  char* out = nullptr;
  // If reading back fails, out stays null, s becomes empty and has no scheme, and the check below
  // refuses it.
  curl_url_get(u.h, CURLUPART_URL, &out, 0);
  std::string s = TakeCurlString(out);
  if (!AllowedScheme(UrlScheme(s))) {
    *error = Format("unsupported URL scheme in %s", url.c_str());
    return "";
  }
  return s;
}

// Makes a file name usable as a URL path. "%", "?" and "#" are encoded too, since they would
// otherwise start an escape, a query or a fragment.
std::string PercentEncodePath(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 strchr("/-._~!$&'()*+,;=:@", c) != nullptr;
    // strchr also finds the terminating NUL of its list, so a zero byte needs its own test.
    if (plain && c != 0) {
      out += char(c);
    } else {
      out += '%';
      // High half first: a space is 0x20 and becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string StripQueryAndFragment(const std::string& url) {
  size_t end = url.find_first_of("?#");
  return end == std::string::npos ? url : url.substr(0, end);
}

}  // namespace

std::string UrlScheme(const std::string& url) {
  if (!HasScheme(url)) return "";
  return Lower(url.substr(0, url.find(':')));
}

bool IsRemoteUrl(const std::string& url) {
  std::string s = UrlScheme(url);
  return s == "http" || s == "https";
}

std::string UrlFromArgument(const std::string& arg, std::string* error) {
  if (arg.empty()) {
    *error = "empty document name";
    return "";
  }
  if (HasScheme(arg)) return Normalise(arg, error);
  std::string path = arg;
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      *error = "cannot determine the working directory";
      return "";
    }
    path = std::string(cwd) + "/" + path;
  }
  return Normalise("file://" + PercentEncodePath(path), error);
}

std::string ResolveUrl(const std::string& base, const std::string& ref, std::string* error) {
  if (ref.empty()) return Normalise(base, error);
  if (ref[0] == '#') {  // same document
    size_t hash = base.find('#');
    return Normalise(base.substr(0, hash) + ref, error);
  }
  UrlHandle u;
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, base.c_str(), 0);
  if (rc == CURLUE_OK) rc = curl_url_set(u.h, CURLUPART_URL, ref.c_str(), CURLU_URLENCODE);
  if (rc != CURLUE_OK) {
    *error = Format("cannot resolve %s: %s", ref.c_str(), curl_url_strerror(rc));
    return "";
  }
  char* out = nullptr;
  curl_url_get(u.h, CURLUPART_URL, &out, 0);
  // ref may be absolute and bring its own scheme, so the result goes through the scheme check
  // again.
  return Normalise(TakeCurlString(out), error);
}

bool FilePathFromUrl(const std::string& url, std::string* path, std::string* error) {
  if (UrlScheme(url) != "file") {
    *error = Format("%s is not a file URL", url.c_str());
    return false;
  }
  UrlHandle u;
  char* p = nullptr;
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0);
  if (rc == CURLUE_OK) rc = curl_url_get(u.h, CURLUPART_PATH, &p, CURLU_URLDECODE);
  if (rc != CURLUE_OK) {
    *error = Format("cannot read the file name of %s: %s", url.c_str(), curl_url_strerror(rc));
    return false;
  }
  *path = TakeCurlString(p);
  if (path->empty() || path->find('\0') != std::string::npos) {
    *error = Format("%s names no file", url.c_str());
    return false;
  }
  return true;
}

std::string UrlBaseName(const std::string& url) {
  std::string s = StripQueryAndFragment(url);
  size_t slash = s.find_last_of('/');
  std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
  int len = 0;
  // Decoded only after the split, so an encoded slash (%2F) stays inside the name. If decoding
  // fails, the name is returned still encoded.
  char* decoded = curl_easy_unescape(nullptr, name.c_str(), int(name.size()), &len);
  std::string out = decoded ? std::string(decoded, size_t(len)) : name;
  curl_free(decoded);
  return out;
}

std::string UrlExtension(const std::string& url) {
  std::string name = UrlBaseName(url);
  size_t dot = name.find_last_of('.');
  // A leading dot starts a hidden file's name, not an extension: ".profile" gives "", "a.tar.GZ"
  // gives "gz".
  if (dot == std::string::npos || dot == 0) return "";
  return Lower(name.substr(dot + 1));
}

}  // namespace nphost
