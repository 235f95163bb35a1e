// Fetching documents: local files read in bounded pieces, HTTP through libcurl's multi
// interface on Xt input handlers and timers, and the error pages of failures.
// A Fetch owns its descriptor or its curl handle; an HTTP transfer pauses while the
// plug-in has more than kPauseAbove bytes to take, so the backlog stays bounded.
#include "fetch.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "strutil.h"
#include "url.h"

namespace nphost {

namespace {

// Most bytes read from a file at once, and the HTTP backlog at which a transfer pauses
// until the plug-in has taken some of it.
constexpr size_t kFileRead = 1 << 20;
constexpr size_t kPauseAbove = 4 << 20;
// Well under the pause mark, so that a transfer does not stop and start with every small chunk
// taken. Consume also uses it as the size of the consumed front that is worth cutting off.
constexpr size_t kResumeBelow = 1 << 20;

}  // namespace

std::string ErrorPage(const std::string& title, const std::string& url, const std::string& reason) {
  std::string t = HtmlEscape(title);
  return "<html><head><title>" + t + "</title></head>\n<body><h1>" + t + "</h1>\n<p>" +
         HtmlEscape(url) + "</p>\n<p>" + HtmlEscape(reason) + "</p>\n</body></html>\n";
}

// A file is opened, or replaced by an error page, before this returns, and no Notify follows. The
// caller therefore has to check headReady itself once and not just wait for onProgress.
std::unique_ptr<Fetch> Fetch::Start(const std::string& url, HttpEngine* engine,
                                    const char* userAgent) {
  std::unique_ptr<Fetch> f(new Fetch);
  f->url_ = url;
  if (IsRemoteUrl(url))
    f->StartHttp(url, engine, userAgent);
  else
    f->StartFile(url);
  return f;
}

Fetch::~Fetch() {
  if (easy_) {
    // libcurl wants the easy handle off the multi handle before its cleanup. The engine must
    // outlive a fetch that is still added.
    if (added_ && engine_) engine_->Remove(this);
    curl_easy_cleanup(easy_);
  }
  if (fd_ >= 0) close(fd_);
}

void Fetch::Notify() {
  if (onProgress) onProgress();
}

// Makes the fetch look like a complete HTML document: the head is ready, the end is known, and
// Peek hands out the page. discardBody_ keeps a server's own error body from being appended to it.
void Fetch::BecomeErrorPage(const std::string& title, const std::string& reason) {
  head_ = FetchHead();
  head_.contentType = "text/html";
  head_.errorPage = true;
  head_.error = reason;
  buffer_ = ErrorPage(title, url_, reason);
  head_.length = int64_t(buffer_.size());
  pos_ = 0;
  headReady_ = true;
  ended_ = true;
  discardBody_ = true;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

void Fetch::StartFile(const std::string& url) {
  std::string path, error;
  if (!FilePathFromUrl(url, &path, &error)) {
    BecomeErrorPage("Not Found", error);
    return;
  }
  // Only regular files: a FIFO or a device could block the event loop or never end.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    BecomeErrorPage("Not Found", Format("%s: %s", path.c_str(), strerror(errno)));
    return;
  }
  struct stat st;
  // Asked of the open descriptor and not of the path, so the answer is about the very file that
  // will be read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    BecomeErrorPage("Not Found", Format("%s is not a regular file", path.c_str()));
    return;
  }
  fd_ = fd;
  head_.length = st.st_size;
  head_.lastModified = uint32_t(st.st_mtime);
  headReady_ = true;
}

// Peeked bytes stay in the buffer until Consume, so a second Peek shows them again. The pointer
// holds only until the buffer next changes. For a file max must be above 0, since a read of 0
// bytes would look like the end.
size_t Fetch::Peek(const char** data, size_t max) {
  if (pos_ == buffer_.size() && fd_ >= 0 && !ended_) {
    buffer_.resize(std::min(max, kFileRead));
    pos_ = 0;
    ssize_t n;
    do {
      n = read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    // Zero is the end of the file and a negative count a read error. Both end the fetch, and
    // failed_ tells them apart.
    if (n <= 0) {
      buffer_.clear();
      failed_ = n < 0;
      ended_ = true;
      close(fd_);
      fd_ = -1;
    } else {
      buffer_.resize(size_t(n));
    }
  }
  size_t n = std::min(max, buffer_.size() - pos_);
  *data = buffer_.data() + pos_;
  return n;
}

void Fetch::Consume(size_t n) {
  pos_ += std::min(n, buffer_.size() - pos_);
  // The consumed front is cut off only when the buffer is empty or more than 1 MiB has been taken,
  // which saves moving the rest for each chunk. With chunks of 64 KiB and data left over, that
  // happens after the 17th.
  if (pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  } else if (pos_ > kResumeBelow) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  if (paused_ && buffer_.size() - pos_ < kResumeBelow && engine_) {
    // Cleared before the call, because curl may run WriteCB from inside the resume, and that may
    // pause the transfer again.
    paused_ = false;
    engine_->Resume(this);
  }
}

void Fetch::StartHttp(const std::string& url, HttpEngine* engine, const char* userAgent) {
  engine_ = engine;
  easy_ = curl_easy_init();
  if (!easy_ || !engine) {
    BecomeErrorPage("Cannot Load", "the HTTP client could not be started");
    return;
  }
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  // CheckDone gets from a finished handle back to its Fetch through this pointer.
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, WriteCB);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, HeaderCB);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  // curl keeps this pointer, so the buffer is a member and lives until the destructor has cleaned
  // up the handle.
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, curlError_);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
  // Only HTTP, also after a redirect: a server must not send us to other protocols.
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, userAgent);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_FILETIME, 1L);
  engine->Add(this);
}

// curl calls this for each header line, and an empty line closes a block. A redirected request
// brings several blocks, of which the last one describes the document. Returning less than len
// would abort the transfer.
size_t Fetch::HeaderCB(char* data, size_t size, size_t n, void* self) {
  Fetch* f = static_cast<Fetch*>(self);
  size_t len = size * n;
  std::string_view line(data, len);
  if (f->headReady_) return len;
  if (StartsWithNoCase(line, "HTTP/")) {
    f->sawLocation_ = false;
  } else if (StartsWithNoCase(line, "location:")) {
    f->sawLocation_ = true;
  } else if (Trim(line).empty()) {
    long code = 0;
    curl_easy_getinfo(f->easy_, CURLINFO_RESPONSE_CODE, &code);
    // A 100, or a 302 with a Location, is followed by another block. A 300 without a Location is
    // the final answer, and its body is delivered.
    if (code / 100 == 1 || (code / 100 == 3 && f->sawLocation_)) return len;  // more to come
    f->status_ = code;
    if (code >= 400) {
      f->BecomeErrorPage(Format("HTTP %ld", code), Format("The server answered %ld.", code));
    } else {
      char* type = nullptr;
      curl_easy_getinfo(f->easy_, CURLINFO_CONTENT_TYPE, &type);
      f->head_.contentType = type ? BareMimeType(type) : "";
      curl_off_t length = -1, filetime = -1;
      curl_easy_getinfo(f->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      curl_easy_getinfo(f->easy_, CURLINFO_FILETIME_T, &filetime);
      f->head_.length = length;
      f->head_.lastModified = filetime > 0 ? uint32_t(filetime) : 0;
      f->headReady_ = true;
    }
    f->Notify();
  }
  return len;
}

size_t Fetch::WriteCB(char* data, size_t size, size_t n, void* self) {
  Fetch* f = static_cast<Fetch*>(self);
  size_t len = size * n;
  // Reported as taken, so that the transfer can run out while the error page stays as it is.
  if (f->discardBody_) return len;
  // Tested before the append, so the backlog can pass 4 MiB by one piece.
  if (f->buffer_.size() - f->pos_ > kPauseAbove) {
    f->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // curl hands these bytes over again on resume
  }
  f->buffer_.append(data, len);
  f->Notify();
  return len;
}

void Fetch::HttpDone(CURLcode result) {
  // CheckDone has already taken the handle off the multi handle.
  added_ = false;
  if (ended_) return;  // an error page took the place of the body
  if (result != CURLE_OK) {
    std::string why = curlError_[0] ? curlError_ : curl_easy_strerror(result);
    if (!headReady_) {
      BecomeErrorPage("Cannot Load", why);
    } else {
      // The bytes that came before the break can still be read; ended() turns true after the last
      // of them.
      failed_ = true;
      ended_ = true;
    }
  } else {
    if (!headReady_) headReady_ = true;
    ended_ = true;
  }
  Notify();
}

// ---- the multi handle on Xt ----

struct HttpEngine::Socket {
  curl_socket_t fd;
  XtInputId read = 0;
  XtInputId write = 0;
};

HttpEngine::HttpEngine(XtAppContext app) : app_(app), multi_(curl_multi_init()) {
  // libcurl says through these two callbacks which sockets and which timeout to watch. The Xt
  // handlers they install report back through Action.
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, SocketCB);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, TimerCB);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

HttpEngine::~HttpEngine() {
  if (timer_) XtRemoveTimeOut(timer_);
  curl_multi_cleanup(multi_);
}

void HttpEngine::Add(Fetch* f) {
  if (curl_multi_add_handle(multi_, f->easy_) == CURLM_OK) f->added_ = true;
}

void HttpEngine::Remove(Fetch* f) {
  if (f->added_) curl_multi_remove_handle(multi_, f->easy_);
  f->added_ = false;
}

void HttpEngine::Resume(Fetch* f) {
  if (f->added_) curl_easy_pause(f->easy_, CURLPAUSE_CONT);
}

int HttpEngine::SocketCB(CURL*, curl_socket_t s, int what, void* self, void* socketp) {
  HttpEngine* e = static_cast<HttpEngine*>(self);
  Socket* sk = static_cast<Socket*>(socketp);
  // The inputs go now, because curl may close the descriptor next and Xt would go on polling it.
  if (what == CURL_POLL_REMOVE) {
    if (sk) {
      if (sk->read) XtRemoveInput(sk->read);
      if (sk->write) XtRemoveInput(sk->write);
      delete sk;
    }
    curl_multi_assign(e->multi_, s, nullptr);
    return 0;
  }
  if (!sk) {
    sk = new Socket{s};
    curl_multi_assign(e->multi_, s, sk);
  }
  // CURL_POLL_INOUT has both bits set, so one test for each bit covers reading, writing and both.
  bool wantRead = what & CURL_POLL_IN, wantWrite = what & CURL_POLL_OUT;
  if (wantRead && !sk->read)
    sk->read = XtAppAddInput(e->app_, s, XtPointer(XtInputReadMask), ReadCB, e);
  if (!wantRead && sk->read) {
    XtRemoveInput(sk->read);
    sk->read = 0;
  }
  if (wantWrite && !sk->write)
    sk->write = XtAppAddInput(e->app_, s, XtPointer(XtInputWriteMask), WriteCB, e);
  if (!wantWrite && sk->write) {
    XtRemoveInput(sk->write);
    sk->write = 0;
  }
  return 0;
}

int HttpEngine::TimerCB(CURLM*, long ms, void* self) {
  HttpEngine* e = static_cast<HttpEngine*>(self);
  if (e->timer_) {
    XtRemoveTimeOut(e->timer_);
    e->timer_ = 0;
  }
  // A negative time means no timer. Even 0 goes through Xt, since libcurl must not be entered
  // again from its own callback.
  if (ms >= 0) e->timer_ = XtAppAddTimeOut(e->app_, (unsigned long)ms, TimeoutCB, e);
  return 0;
}

void HttpEngine::TimeoutCB(XtPointer self, XtIntervalId*) {
  HttpEngine* e = static_cast<HttpEngine*>(self);
  // Xt has dropped the fired timer. The id is cleared before Action, in which TimerCB may set a
  // new one.
  e->timer_ = 0;
  e->Action(CURL_SOCKET_TIMEOUT, 0);
}

void HttpEngine::ReadCB(XtPointer self, int* fd, XtInputId*) {
  static_cast<HttpEngine*>(self)->Action(*fd, CURL_CSELECT_IN);
}

void HttpEngine::WriteCB(XtPointer self, int* fd, XtInputId*) {
  static_cast<HttpEngine*>(self)->Action(*fd, CURL_CSELECT_OUT);
}

void HttpEngine::Action(curl_socket_t s, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, s, events, &running);
  CheckDone();
}

void HttpEngine::CheckDone() {
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    Fetch* f = nullptr;
    curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &f);
    // Read before the handle is removed, which makes the message m invalid.
    CURLcode result = m->data.result;
    curl_multi_remove_handle(multi_, m->easy_handle);
    if (f) f->HttpDone(result);
  }
}

}  // namespace nphost
