// Fetching a document for a stream: local files read in pieces, HTTP through libcurl's
// multi interface driven by Xt input handlers and timers, so that a slow server never
// blocks the event loop. A file that cannot be read and an HTTP error turn into an HTML
// error page, as browsers show one.
#ifndef NPHOST_FETCH_H
#define NPHOST_FETCH_H

#include <X11/Intrinsic.h>
#include <curl/curl.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

namespace nphost {

struct FetchHead {
  std::string contentType;  // bare MIME type, "" when the source names none
  int64_t length = -1;      // -1 when unknown
  uint32_t lastModified = 0;
  bool errorPage = false;  // the data are our error page, not the document
  std::string error;       // why, for an error page
};

// The HTML error page for url with a one-line reason.
std::string ErrorPage(const std::string& title, const std::string& url, const std::string& reason);

class HttpEngine;

class Fetch {
 public:
  // Starts fetching url (an absolute file, http or https URL). For HTTP, engine drives it.
  static std::unique_ptr<Fetch> Start(const std::string& url, HttpEngine* engine,
                                      const char* userAgent);
  ~Fetch();
  Fetch(const Fetch&) = delete;
  Fetch& operator=(const Fetch&) = delete;

  // Called, from the event loop, when the head, data or the end arrived.
  std::function<void()> onProgress;

  bool headReady() const { return headReady_; }
  const FetchHead& head() const { return head_; }
  // Up to max bytes that are available now (a file is read here); 0 when none is.
  size_t Peek(const char** data, size_t max);
  void Consume(size_t n);
  // No more data will come once what Peek shows has been consumed.
  bool ended() const { return ended_ && pos_ == buffer_.size(); }
  // The transfer broke off after its head (the stream ends with a network error).
  bool failed() const { return failed_; }

 private:
  friend class HttpEngine;
  Fetch() = default;
  void StartFile(const std::string& url);
  void StartHttp(const std::string& url, HttpEngine* engine, const char* userAgent);
  void BecomeErrorPage(const std::string& title, const std::string& reason);
  void Notify();
  static size_t WriteCB(char* data, size_t size, size_t n, void* self);
  static size_t HeaderCB(char* data, size_t size, size_t n, void* self);
  void HttpDone(CURLcode result);

  std::string url_;
  bool headReady_ = false;
  FetchHead head_;
  std::string buffer_;
  size_t pos_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  int fd_ = -1;
  HttpEngine* engine_ = nullptr;
  CURL* easy_ = nullptr;
  bool added_ = false;
  bool paused_ = false;
  bool sawLocation_ = false;
  bool discardBody_ = false;
  long status_ = 0;
  char curlError_[CURL_ERROR_SIZE] = {0};
};

// One libcurl multi handle on an Xt application context.
class HttpEngine {
 public:
  explicit HttpEngine(XtAppContext app);
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  void Add(Fetch* f);
  void Remove(Fetch* f);
  void Resume(Fetch* f);

 private:
  struct Socket;
  static int SocketCB(CURL* easy, curl_socket_t s, int what, void* self, void* socketp);
  static int TimerCB(CURLM* multi, long ms, void* self);
  static void TimeoutCB(XtPointer self, XtIntervalId* id);
  static void ReadCB(XtPointer self, int* fd, XtInputId* id);
  static void WriteCB(XtPointer self, int* fd, XtInputId* id);
  void Action(curl_socket_t s, int events);
  void CheckDone();

  XtAppContext app_;
  CURLM* multi_;
  XtIntervalId timer_ = 0;
};

}  // namespace nphost

#endif
