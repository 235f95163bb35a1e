// The browser side of nphost: the run from the command line to the end, documents and
// their instances, streams delivered from the event loop in chunks, the browser functions
// the plug-in calls, progress on the status line and the snapshot.
// Nothing is delivered while a plug-in call runs (depth_); every plug-in call goes through
// PluginCall so that callbacks that arrive meanwhile wait for the event loop.
#include "host.h"

#include <X11/Xlib.h>
#include <Xm/Xm.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "strutil.h"
#include "toolcli.h"
#include "url.h"

namespace nphost {

namespace {

// The plug-in's calls and several Xt callbacks bring no Host pointer, so they find the Host here.
// The constructor sets it and the destructor clears it.
Host* gHost = nullptr;
// The toolkit's dispatcher of key presses, which the page's keys go before.
XtEventDispatchProc gKeyDispatcher = nullptr;

// Default and limits of stream delivery.
constexpr size_t kDefaultChunk = 64 * 1024;
constexpr int kMaxStalls = 100;             // NPP_Write taking nothing, 10 ms apart
constexpr size_t kMaxPageBytes = 16 << 20;  // an HTML page to lay out
constexpr size_t kMaxOutStream = 64 << 20;  // a page written by the plug-in
constexpr long kProgressEveryMs = 250;      // the status line shows progress 4 times a second

// A monotonic clock, so a change of the system time does not upset the waits. Only differences
// between two readings mean something.
long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string ExeDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink writes no closing zero, so the string is built from the count.
  std::string p(buf, size_t(n));
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? "" : p.substr(0, slash);
}

// X errors are reported and the program goes on; Xlib's default would end it.
int ReportXError(Display* d, XErrorEvent* e) {
  char text[256] = "";
  XGetErrorText(d, e->error_code, text, sizeof text);
  char number[32];
  // The X error database lists core requests by their decimal major code. Extension requests are
  // not found under that key, which leaves the text empty.
  snprintf(number, sizeof number, "%d", e->request_code);
  char request[128] = "";
  XGetErrorDatabaseText(d, "XRequest", number, "", request, sizeof request);
  fprintf(stderr, "nphost: X error: %s; request %s (major %d, minor %d), resource 0x%lx\n", text,
          request[0] ? request : "of an extension", e->request_code, e->minor_code, e->resourceid);
  return 0;
}

// The browser function table: thin calls into the one Host of the process.
NPError NGetURL(NPP npp, const char* url, const char* target) {
  return gHost ? gHost->GetURL(npp, url, target, false, nullptr) : NPERR_GENERIC_ERROR;
}
NPError NGetURLNotify(NPP npp, const char* url, const char* target, void* data) {
  return gHost ? gHost->GetURL(npp, url, target, true, data) : NPERR_GENERIC_ERROR;
}
// Posting is not offered. The plug-in learns that from the returned error, and no notification
// follows.
NPError NPostURL(NPP, const char*, const char*, uint32, const char*, NPBool) {
  return NPERR_GENERIC_ERROR;
}
NPError NPostURLNotify(NPP, const char*, const char*, uint32, const char*, NPBool, void*) {
  return NPERR_GENERIC_ERROR;
}
NPError NRequestRead(NPStream*, NPByteRange*) { return NPERR_GENERIC_ERROR; }
NPError NNewStream(NPP npp, NPMIMEType type, const char* target, NPStream** stream) {
  return gHost ? gHost->NewStream(npp, type, target, stream) : NPERR_GENERIC_ERROR;
}
int32 NWrite(NPP npp, NPStream* stream, int32 len, void* buffer) {
  return gHost ? gHost->Write(npp, stream, len, buffer) : -1;
}
NPError NDestroyStream(NPP npp, NPStream* stream, NPReason reason) {
  return gHost ? gHost->DestroyStream(npp, stream, reason) : NPERR_GENERIC_ERROR;
}
void NStatus(NPP npp, const char* message) {
  if (gHost) gHost->PluginStatus(npp, message);
}
const char* NUserAgent(NPP) { return Host::UserAgent(); }
// malloc(0) may return null, which a plug-in would take for a lack of memory. Memory from here is
// plain malloc memory, which lets DestroyInstance release the plug-in's saved data with free.
void* NMemAlloc(uint32 size) { return malloc(size ? size : 1); }
void NMemFree(void* p) { free(p); }
uint32 NMemFlush(uint32) { return 0; }
void NReloadPlugins(NPBool) {}
void* NGetJavaEnv() { return nullptr; }
void* NGetJavaPeer(NPP) { return nullptr; }
NPError NGetValue(NPP npp, NPNVariable variable, void* value) {
  return gHost ? gHost->GetValue(npp, variable, value) : NPERR_GENERIC_ERROR;
}

// "type (.ext, .ext), ..." of every type a plug-in takes.
std::string TypeList(const std::vector<MimeType>& types) {
  std::string out;
  for (const MimeType& m : types) {
    std::string exts;
    for (const std::string& e : m.extensions) exts += (exts.empty() ? "." : ", .") + e;
    out += (out.empty() ? "" : ", ") + m.type + (exts.empty() ? "" : " (" + exts + ")");
  }
  return out;
}

// Loads the plug-in named on the command line, or the first found by the default search.
bool LoadPlugin(const std::string& configured, PluginLibrary* plugin) {
  std::string path = configured, error;
  if (path.empty()) {
    std::vector<std::string> candidates =
        DefaultPluginCandidates(ExeDir(), getenv("NPX_PLUGIN_PATH"), getenv("HOME"));
    for (const std::string& c : candidates) {
      // The first readable candidate is the one used. If it then fails to load, the later ones are
      // not tried.
      if (access(c.c_str(), R_OK) == 0) {
        path = c;
        break;
      }
    }
    if (path.empty()) {
      fprintf(stderr, "nphost: no plug-in found; looked for:\n");
      for (const std::string& c : candidates) fprintf(stderr, "  %s\n", c.c_str());
      return false;
    }
  }
  if (!plugin->Load(path, &error)) {
    fprintf(stderr, "nphost: %s\n", error.c_str());
    return false;
  }
  return true;
}

void PrintPluginInfo(const PluginLibrary& p) {
  printf("plug-in: %s\n  name: %s\n  description: %s\n  types:\n", p.path().c_str(),
         p.name().c_str(), p.description().c_str());
  for (const MimeType& m : p.types()) {
    std::string exts;
    for (const std::string& e : m.extensions) exts += (exts.empty() ? "" : ",") + e;
    printf("    %s (%s): %s\n", m.type.c_str(), exts.c_str(), m.description.c_str());
  }
}

}  // namespace

Host::Host(HostOptions options, XtAppContext app, Display* display)
    : opt_(std::move(options)), app_(app), display_(display), settle_(opt_.settle) {
  gHost = this;
  // The size tells the plug-in how far the table reaches, and the version holds the major number
  // in its high byte and the minor one in its low byte.
  browserFuncs_.size = sizeof browserFuncs_;
  browserFuncs_.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  browserFuncs_.geturl = NGetURL;
  browserFuncs_.posturl = NPostURL;
  browserFuncs_.requestread = NRequestRead;
  browserFuncs_.newstream = NNewStream;
  browserFuncs_.write = NWrite;
  browserFuncs_.destroystream = NDestroyStream;
  browserFuncs_.status = NStatus;
  browserFuncs_.uagent = NUserAgent;
  browserFuncs_.memalloc = NMemAlloc;
  browserFuncs_.memfree = NMemFree;
  browserFuncs_.memflush = NMemFlush;
  browserFuncs_.reloadplugins = NReloadPlugins;
  browserFuncs_.getJavaEnv = NGetJavaEnv;
  browserFuncs_.getJavaPeer = NGetJavaPeer;
  browserFuncs_.geturlnotify = NGetURLNotify;
  browserFuncs_.posturlnotify = NPostURLNotify;
  browserFuncs_.getvalue = NGetValue;
}

Host::~Host() {
  if (statusLog_) fclose(statusLog_);
  if (gHost == this) gHost = nullptr;
}

const char* Host::UserAgent() { return "nphost/1.0 (X11; Linux)"; }

Host* Host::Current() { return gHost; }

int Host::Run() {
  int rc = Start();
  // A status of 0 or more means that Start gave up before the loop, and then Teardown does not
  // run.
  if (rc >= 0) return rc;
  while (!quit_) XtAppProcessEvent(app_, XtIMAll);
  Teardown();
  return exitCode_;
}

// Everything up to the event loop; returns an exit status, or -1 to run the loop.
int Host::Start() {
  // The document argument is checked before the plug-in is loaded, so a bad one costs nothing and
  // ends with status 2. The later failures give 1.
  std::string error;
  if (!opt_.document.empty()) {
    documentUrl_ = UrlFromArgument(opt_.document, &error);
    if (documentUrl_.empty()) {
      fprintf(stderr, "nphost: %s\n", error.c_str());
      return 2;
    }
  }
  if (!LoadPlugin(opt_.plugin, &plugin_)) return 1;
  if (!opt_.statusLog.empty()) {
    statusLog_ = fopen(opt_.statusLog.c_str(), "w");
    if (!statusLog_) {
      fprintf(stderr, "nphost: cannot write %s: %s\n", opt_.statusLog.c_str(), strerror(errno));
      return 1;
    }
  }
  XSetErrorHandler(ReportXError);
  // The previous dispatcher is kept, because KeyDispatcher passes on the keys it does not use.
  gKeyDispatcher = XtSetEventDispatcher(display_, KeyPress, KeyDispatcher);
  // Needed before the first Navigate, which gives the engine to Fetch::Start.
  http_ = std::make_unique<HttpEngine>(app_);
  NPError err = plugin_.Initialize(&browserFuncs_);
  if (err != NPERR_NO_ERROR) {
    fprintf(stderr, "nphost: the plug-in %s did not start: NP_Initialize returned %d\n",
            plugin_.path().c_str(), int(err));
    return 1;
  }
  BrowserWindow* win = NewWindow("");
  if (!opt_.snapshot.empty()) snapshotKept_ = KeepContents(display_, XtWindow(win->shell));
  // The true marks the initial document, whose failure ends the program instead of showing a
  // message in the window.
  if (!documentUrl_.empty()) Navigate(win, documentUrl_, true);
  if (opt_.exitAfter > 0)
    exitTimer_ = XtAppAddTimeOut(app_, (unsigned long)opt_.exitAfter, ExitAfterCB, this);
  if (!opt_.snapshot.empty()) snapshotTimer_ = XtAppAddTimeOut(app_, 50, SnapshotCB, this);
  return -1;
}

// Only sets a flag that Run tests between events, so the caller goes on to its own return. The
// first call decides the exit status.
void Host::Quit(int code) {
  if (quit_) return;
  quit_ = true;
  exitCode_ = code;
}

// Status 3 says that a snapshot was asked for but the run ended before it was taken.
void Host::QuitNormally() { Quit(!opt_.snapshot.empty() && !snapshotTaken_ ? 3 : 0); }

// The windows close first, while the plug-in still runs and can take leave of its instances. The
// timers carry a pointer to this Host and must not outlive it, and the plug-in is shut down after
// all of that.
void Host::Teardown() {
  while (!windows_.empty()) CloseWindow(windows_.front().get());
  for (auto& [name, pw] : pageWindows_)
    if (pw.shell) XtDestroyWidget(pw.shell);
  pageWindows_.clear();
  if (deferTimer_) XtRemoveTimeOut(deferTimer_);
  if (snapshotTimer_) XtRemoveTimeOut(snapshotTimer_);
  if (exitTimer_) XtRemoveTimeOut(exitTimer_);
  deferTimer_ = snapshotTimer_ = exitTimer_ = 0;
  deferred_.clear();
  jobs_.clear();
  plugin_.Shutdown();
  // Sends the last requests and waits for the server, so that errors they cause still reach
  // ReportXError.
  if (display_) XSync(display_, False);
}

// Runs fn later from the event loop, in the order of the calls. One timer serves the whole queue,
// so a second call before it fires only adds to the queue.
void Host::Defer(std::function<void()> fn) {
  deferred_.push_back(std::move(fn));
  if (!deferTimer_) deferTimer_ = XtAppAddTimeOut(app_, 0, DeferredCB, this);
}

void Host::DeferredCB(XtPointer self, XtIntervalId*) {
  Host* h = static_cast<Host*>(self);
  h->deferTimer_ = 0;
  if (h->depth_ > 0) {  // a plug-in runs a loop of its own: later
    h->deferTimer_ = XtAppAddTimeOut(h->app_, 1, DeferredCB, h);
    return;
  }
  std::deque<std::function<void()>> run;
  // The queue is swapped out first, so a function that defers another one fills a new queue with
  // its own timer and does not disturb this loop. After a Quit the remaining functions are
  // dropped.
  run.swap(h->deferred_);
  for (auto& fn : run)
    if (!h->quit_) fn();
}

// SnapshotCB takes no picture while this is true: a stream, a deferred call or a document load
// could still change the window.
bool Host::Busy() const {
  if (!jobs_.empty() || !deferred_.empty()) return true;
  for (const auto& w : windows_)
    if (w->load) return true;
  return false;
}

// The pointer is compared with the addresses of known instances and not followed, so a plug-in
// that passes an NPP already destroyed gets an error and does no harm here. An instance that is no
// longer live is not found either.
Instance* Host::FindInstance(NPP npp) const {
  if (!npp) return nullptr;
  for (const auto& w : windows_)
    for (const auto& i : w->instances)
      if (&i->npp == npp && i->live) return i.get();
  return nullptr;
}

// For askers that may be gone by the time an answer comes: an id, unlike a pointer, cannot turn up
// again as another instance. Id 0 means that nobody asked.
Instance* Host::FindInstanceById(uint64_t id) const {
  if (!id) return nullptr;
  for (const auto& w : windows_)
    for (const auto& i : w->instances)
      if (i->id == id && i->live) return i.get();
  return nullptr;
}

// Lets a deferred call check that its window has not been closed meanwhile; win is only compared.
bool Host::HasWindow(const BrowserWindow* win) const {
  for (const auto& w : windows_)
    if (w.get() == win) return true;
  return false;
}

// ---- documents ----

std::string Host::DocumentType(const std::string& url, const std::string& contentType) const {
  const std::vector<MimeType>& types = plugin_.types();
  bool remote = IsRemoteUrl(url);
  // A server's type goes before the extension. One that the plug-in does not list falls through:
  // a.png sent as text/plain is judged by its extension, then by the --type option.
  if (remote && !contentType.empty()) {
    if (contentType == "text/html" || contentType == "application/xhtml+xml") return "text/html";
    if (const MimeType* m = FindMimeType(types, contentType)) return m->type;
    if (contentType == "image/jpeg" || contentType == "image/pjpeg")
      if (std::string t = TypeByExtension("jpg"); !t.empty()) return t;
  }
  std::string ext = UrlExtension(url);
  if (ext == "html" || ext == "htm" || ext == "xhtml") return "text/html";
  if (std::string t = TypeByExtension(ext); !t.empty()) return t;
  if (!opt_.type.empty()) return opt_.type;
  // A remote type that nothing matched is returned as it is, so that StepLoad can name it in its
  // refusal. An empty string means that no type was found.
  return remote ? contentType : "";
}

std::string Host::TypeByExtension(const std::string& ext) const {
  const std::vector<MimeType>& types = plugin_.types();
  if (const MimeType* m = FindMimeTypeByExtension(types, ext)) return m->type;
  // A JPEG image goes to the plug-in's first image type when it names no JPEG type: the
  // plug-in tells its image formats apart by their first bytes.
  std::string e = Lower(ext);
  if (e != "jpg" && e != "jpeg" && e != "jpe") return "";
  // Reached when the plug-in lists image/jpeg but not this extension for it.
  if (FindMimeType(types, "image/jpeg")) return "image/jpeg";
  for (const MimeType& m : types)
    if (m.type.compare(0, 6, "image/") == 0) return m.type;
  return "";
}

void Host::Navigate(BrowserWindow* win, const std::string& url, bool initial, uint64_t notifyId,
                    const std::string& notifyUrl, void* notifyData) {
  // The old document goes completely before the new one starts, including its instances and their
  // streams.
  DestroyDocument(win);
  win->url = url;
  auto load = std::make_unique<DocumentLoad>();
  load->url = url;
  load->initial = initial;
  load->notifyId = notifyId;
  load->notifyUrl = notifyUrl;
  load->notifyData = notifyData;
  load->fetch = Fetch::Start(url, http_.get(), UserAgent());
  win->load = std::move(load);
  DocumentLoad* l = win->load.get();
  // The callback may come from inside libcurl, so it only arms a timer. Capturing l is sound
  // because the load owns the fetch that holds the callback.
  l->fetch->onProgress = [this, win, l] {
    if (!l->timer) l->timer = XtAppAddTimeOut(app_, 0, LoadCB, win);
  };
  // A local file or an early error page has its head ready and calls nobody, so the first step is
  // armed here.
  if (!l->timer) l->timer = XtAppAddTimeOut(app_, 0, LoadCB, win);
}

void Host::OpenInWindow(const std::string& target, const std::string& url, uint64_t notifyId,
                        const std::string& notifyUrl, void* notifyData) {
  BrowserWindow* win = nullptr;
  // These two names open a new, unnamed window each time. Any other name reuses the window that
  // has it, or names the new one.
  if (target != "_blank" && target != "_new") win = FindWindowByName(target);
  if (!win) win = NewWindow(target == "_blank" || target == "_new" ? "" : target);
  Navigate(win, url, false, notifyId, notifyUrl, notifyData);
}

void Host::LoadCB(XtPointer w, XtIntervalId*) {
  BrowserWindow* win = static_cast<BrowserWindow*>(w);
  if (!gHost || !win->load) return;
  win->load->timer = 0;
  if (gHost->depth_ > 0) {
    win->load->timer = XtAppAddTimeOut(gHost->app_, 1, LoadCB, win);
    return;
  }
  gHost->StepLoad(win);
}

// One step of a document load, run from LoadCB. Nothing happens before the head is there. HTML is
// gathered over as many steps as it takes and laid out whole, a type of the plug-in goes to
// ShowFullPage, and anything else is refused with a reason.
void Host::StepLoad(BrowserWindow* win) {
  DocumentLoad* load = win->load.get();
  Fetch* f = load->fetch.get();
  if (!f->headReady()) return;  // the fetch calls back
  const FetchHead& head = f->head();
  // Only the document from the command line ends the program when it cannot be opened. For a later
  // one the error page is shown in the window.
  if (head.errorPage && load->initial) {
    fprintf(stderr, "nphost: cannot open %s: %s\n", load->url.c_str(), head.error.c_str());
    Quit(1);
    return;
  }
  // The page for a missing picture.jpg is HTML, whatever the extension says.
  std::string type = head.errorPage ? "text/html" : DocumentType(load->url, head.contentType);
  if (type == "text/html") {
    const char* p;
    while (size_t n = f->Peek(&p, kDefaultChunk)) {
      // Tested before the append, so the gathered page does not grow past 16 MiB.
      if (load->data.size() + n > kMaxPageBytes) {
        FailLoad(win,
                 Format("The page %s is larger than %zu bytes.", load->url.c_str(), kMaxPageBytes));
        return;
      }
      load->data.append(p, n);
      f->Consume(n);
    }
    // What has come so far stays in load->data, and the fetch's next progress call leads back
    // here.
    if (!f->ended()) return;
    Page page = ParseHtmlPage(load->data.data(), load->data.size(), load->url);
    ShowPage(win, page, load->url);
    FinishLoad(win, head.errorPage || f->failed() ? NPRES_NETWORK_ERR : NPRES_DONE);
    return;
  }
  if (!type.empty() && FindMimeType(plugin_.types(), type)) {
    ShowFullPage(win, load, type);
    return;
  }
  std::string why =
      type.empty()
          ? Format("No plug-in shows %s: its extension names no type; name one with --type.",
                   load->url.c_str())
          : Format("No plug-in shows %s (type %s).", load->url.c_str(), type.c_str());
  FailLoad(win, why + " The plug-in takes " + TypeList(plugin_.types()) + ".");
}

void Host::FailLoad(BrowserWindow* win, const std::string& why) {
  if (win->load->initial) {
    fprintf(stderr, "nphost: %s\n", why.c_str());
    Quit(1);
    return;
  }
  ShowMessage(win, why);
  FinishLoad(win, NPRES_NETWORK_ERR);
}

void Host::FinishLoad(BrowserWindow* win, NPReason reason) {
  // Taken out of the window first, so the load is no longer pending when the plug-in is called. It
  // is freed on return, so callers must not use their load pointer after this.
  std::unique_ptr<DocumentLoad> load = std::move(win->load);
  if (load->timer) XtRemoveTimeOut(load->timer);
  if (Instance* asker = FindInstanceById(load->notifyId)) {
    PluginCall c(this);
    if (plugin_.funcs().urlnotify)
      plugin_.funcs().urlnotify(&asker->npp, load->notifyUrl.c_str(), reason, load->notifyData);
  }
}

// Takes a document down from the inside out: the pending load, the instances while their widgets
// still exist, the page, and at last the widgets. It does nothing for a window that shows no
// document.
void Host::DestroyDocument(BrowserWindow* win) {
  if (win->load) {
    if (win->load->timer) XtRemoveTimeOut(win->load->timer);
    win->load.reset();
  }
  // The vector stays whole until all are gone, so that lookups during their teardown
  // still find them.
  for (auto& inst : win->instances) DestroyInstance(inst.get());
  win->instances.clear();
  win->page.reset();
  if (win->content) {
    XtDestroyWidget(win->content);
    win->content = nullptr;
  }
}

Instance* Host::CreateInstance(BrowserWindow* win, Widget form, const std::string& type,
                               uint16_t mode, const std::vector<EmbedAttribute>& args,
                               const std::string& baseUrl, NPError* err) {
  auto owned = std::make_unique<Instance>();
  Instance* inst = owned.get();
  inst->id = nextId_++;
  // The instance and its NPP point at each other only for the browser's side; the plug-in keeps
  // its own data in pdata.
  inst->npp.ndata = inst;
  inst->window = win;
  inst->type = type;
  inst->baseUrl = baseUrl;
  inst->mode = mode;
  inst->form = form;
  for (const EmbedAttribute& a : args) {
    inst->names.push_back(a.name);
    inst->values.push_back(a.value);
  }
  // A second pass, once all strings are in place, since adding more could move the characters
  // pointed to. An attribute without a value, such as HIDDEN, is passed as a null pointer and not
  // as an empty string.
  for (size_t i = 0; i < args.size(); i++) {
    inst->argn.push_back(inst->names[i].data());
    inst->argv.push_back(args[i].hasValue ? inst->values[i].data() : nullptr);
  }
  // A null closes both arrays. It is not counted in the argc given to NPP_New.
  inst->argn.push_back(nullptr);
  inst->argv.push_back(nullptr);
  // Listed before NPP_New runs, because FindInstance searches the window's list when the plug-in
  // calls back.
  win->instances.push_back(std::move(owned));
  // Live during NPP_New already: the plug-in may call back from inside it.
  inst->live = true;
  *err = NPERR_GENERIC_ERROR;
  if (plugin_.funcs().newp) {
    PluginCall c(this);
    *err = plugin_.funcs().newp(inst->type.data(), &inst->npp, mode, int16(args.size()),
                                inst->argn.data(), inst->argv.data(), nullptr);
  }
  if (*err != NPERR_NO_ERROR) {
    // The plug-in refused, so NPP_Destroy is not called. Streams it asked for in NPP_New point at
    // the instance and have to go before it does.
    inst->live = false;
    DropStreamsOf(inst);
    inst->form = nullptr;  // the caller keeps the form for its message
    // Frees the instance. It is still the last entry, because navigation waits while a plug-in
    // call runs.
    win->instances.pop_back();
    return nullptr;
  }
  GiveWindow(inst);
  return inst;
}

void Host::GiveWindow(Instance* inst) {
  // A form that is not realized has no X window to hand over yet.
  if (!inst->live || !inst->form || !XtIsRealized(inst->form)) return;
  // The visual, the colormap and the depth are properties of the shell, so the search goes up from
  // the form to it.
  Widget shell = inst->form;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  Visual* visual = nullptr;
  Colormap colormap = 0;
  int depth = 0;
  XtVaGetValues(shell, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
  // A shell without a visual of its own is taken to use the screen's default one.
  if (!visual) visual = DefaultVisualOfScreen(XtScreen(shell));
  Position x = 0, y = 0;
  Dimension w = 0, h = 0;
  XtVaGetValues(inst->form, XmNx, &x, XmNy, &y, XmNwidth, &w, XmNheight, &h, nullptr);
  inst->ws.type = NP_SETWINDOW;
  inst->ws.display = XtDisplay(inst->form);
  inst->ws.visual = visual;
  inst->ws.colormap = colormap;
  inst->ws.depth = unsigned(depth);
  // On X the window field holds the window's id itself, not a pointer to it.
  inst->npwin.window = reinterpret_cast<void*>(XtWindow(inst->form));
  inst->npwin.x = x;
  inst->npwin.y = y;
  inst->npwin.width = w;
  inst->npwin.height = h;
  // The order is top, left, bottom, right, so a form of 300 by 200 gives {0, 0, 200, 300}: nothing
  // is clipped.
  inst->npwin.clipRect = NPRect{0, 0, uint16(h), uint16(w)};
  inst->npwin.ws_info = &inst->ws;
  inst->npwin.type = NPWindowTypeWindow;
  // From now on ResizeCB reports new sizes, and DestroyInstance takes the window back with a null
  // one.
  inst->windowGiven = true;
  if (plugin_.funcs().setwindow) {
    PluginCall c(this);
    plugin_.funcs().setwindow(&inst->npp, &inst->npwin);
  }
}

void Host::FormConfigureEH(Widget, XtPointer p, XEvent* ev, Boolean*) {
  Instance* inst = static_cast<Instance*>(p);
  // A drag of the window frame brings many of these events. While the timer is pending they are
  // skipped, and ResizeCB reads the size that holds when it runs.
  if (ev->type != ConfigureNotify || !gHost || inst->resizeTimer) return;
  inst->resizeTimer = XtAppAddTimeOut(gHost->app_, 0, ResizeCB, inst);
}

void Host::ResizeCB(XtPointer p, XtIntervalId*) {
  Instance* inst = static_cast<Instance*>(p);
  inst->resizeTimer = 0;
  if (!gHost || !inst->live || !inst->windowGiven || !inst->form) return;
  if (gHost->depth_ > 0) {
    inst->resizeTimer = XtAppAddTimeOut(gHost->app_, 1, ResizeCB, inst);
    return;
  }
  Dimension w = 0, h = 0;
  XtVaGetValues(inst->form, XmNwidth, &w, XmNheight, &h, nullptr);
  // A move alone, or a resize that ended at the old size, needs no NPP_SetWindow.
  if (w == inst->npwin.width && h == inst->npwin.height) return;
  gHost->GiveWindow(inst);
}

// Forgets the streams without telling the plug-in; DestroyInstance ends the open ones first. The
// timers must be removed, because JobCB would otherwise get a freed job.
void Host::DropStreamsOf(Instance* inst) {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if ((*it)->inst == inst) {
      if ((*it)->timer) XtRemoveTimeOut((*it)->timer);
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  outStreams_.remove_if([inst](const auto& s) { return s->inst == inst; });
}

// Ends an instance in the order a plug-in expects: open streams, then the window, then
// NPP_Destroy. The caller frees the Instance itself afterwards.
void Host::DestroyInstance(Instance* inst) {
  if (inst->live) {
    const NPPluginFuncs& f = plugin_.funcs();
    // The loop is sound although the plug-in may call back: a nested DestroyStream only marks a
    // job, and a nested GetURL appends one.
    for (auto& job : jobs_) {
      // A job that is still waiting never had a successful NPP_NewStream, so it gets no
      // NPP_DestroyStream.
      if (job->inst == inst && job->state == StreamJob::Open && f.destroystream) {
        PluginCall c(this);
        f.destroystream(&inst->npp, &job->stream, NPRES_USER_BREAK);
      }
    }
    DropStreamsOf(inst);
    if (inst->windowGiven && f.setwindow) {
      // A null window tells the plug-in to stop drawing before its X window disappears.
      inst->npwin.window = nullptr;
      PluginCall c(this);
      f.setwindow(&inst->npp, &inst->npwin);
    }
    NPSavedData* saved = nullptr;
    if (f.destroy) {
      PluginCall c(this);
      f.destroy(&inst->npp, &saved);
    }
    // Saved data could be given to a later instance of the same page. This host does not keep it,
    // so it is freed at once.
    if (saved) {
      free(saved->buf);
      free(saved);
    }
    inst->live = false;
    DropStreamsOf(inst);  // anything it asked for while going away
  }
  // ResizeCB would otherwise run with a freed instance.
  if (inst->resizeTimer) {
    XtRemoveTimeOut(inst->resizeTimer);
    inst->resizeTimer = 0;
  }
  // The form goes with the document's widgets.
  if (inst->form) {
    XtRemoveEventHandler(inst->form, StructureNotifyMask, False, FormConfigureEH, inst);
    inst->form = nullptr;
  }
}

// ---- streams to instances ----

bool Host::CheckRequest(Instance* inst, const std::string& url, const char* what) {
  // As in browsers, a document from a server may not read the user's files.
  if (IsRemoteUrl(inst->baseUrl) && UrlScheme(url) == "file") {
    fprintf(stderr, "nphost: refused %s %s: a document from %s may not read local files\n", what,
            url.c_str(), inst->baseUrl.c_str());
    return false;
  }
  return true;
}

// Queues a stream and returns before anything reaches the plug-in. A fetch passed in goes on from
// where it is; with a null one StepJob starts the transfer later.
StreamJob* Host::StartStream(Instance* inst, const std::string& url, const std::string& requested,
                             bool notify, void* notifyData, std::unique_ptr<Fetch> fetch) {
  auto owned = std::make_unique<StreamJob>();
  StreamJob* job = owned.get();
  job->inst = inst;
  job->url = url;
  job->requested = requested;
  job->notify = notify;
  job->notifyData = notifyData;
  job->fetch = std::move(fetch);
  jobs_.push_back(std::move(owned));
  if (job->fetch) job->fetch->onProgress = [this, job] { ArmJob(job, 0); };
  // Armed even with a fetch, whose head may be ready already and so bring no further call.
  ArmJob(job, 0);
  return job;
}

// A job has at most one timer, and a pending one is left alone. Data arriving during a 10 ms wait
// thus does not shorten the wait.
void Host::ArmJob(StreamJob* job, unsigned long ms) {
  if (!job->timer) job->timer = XtAppAddTimeOut(app_, ms, JobCB, job);
}

void Host::JobCB(XtPointer p, XtIntervalId*) {
  StreamJob* job = static_cast<StreamJob*>(p);
  job->timer = 0;
  if (!gHost) return;
  if (gHost->depth_ > 0) {
    gHost->ArmJob(job, 1);
    return;
  }
  gHost->StepJob(job);
}

// One step of a stream: open it, write one piece, or end it. Runs only from its timer.
// The head of the fetch has come: the stream's type and length, and NPP_NewStream.
void Host::OpenJobStream(StreamJob* job) {
  Instance* inst = job->inst;
  const NPPluginFuncs& f = plugin_.funcs();
  Fetch* fetch = job->fetch.get();
  const FetchHead& head = fetch->head();
  // The server's type when it names a particular one, else the extension's.
  job->type = head.contentType;
  // Servers send application/octet-stream for files they do not know, so it counts as no type.
  if (job->type.empty() || job->type == "application/octet-stream") {
    const MimeType* m = FindMimeTypeByExtension(plugin_.types(), UrlExtension(job->url));
    job->type = m ? m->type : "application/octet-stream";
  }
  job->stream.ndata = job;
  // Points into the job, which lives until EndJob has made the last call with this stream.
  job->stream.url = job->url.c_str();
  // An end of 0 means that the length is unknown. A file of 5 GiB is announced that way too,
  // because its length does not fit into 32 bits.
  job->stream.end = !opt_.noLength && head.length > 0 && head.length <= int64_t(UINT32_MAX)
                        ? uint32(head.length)
                        : 0;
  job->stream.lastmodified = head.lastModified;
  job->stream.notifyData = job->notifyData;
  job->stype = NP_NORMAL;
  NPError err = NPERR_GENERIC_ERROR;
  if (f.newstream) {
    PluginCall c(this);
    err = f.newstream(&inst->npp, job->type.data(), &job->stream, false, &job->stype);
  }
  if (err != NPERR_NO_ERROR) {
    // The plug-in refused the stream, so NPP_DestroyStream is left out. An asker that wanted a
    // notification still gets it.
    EndJob(job, NPRES_NETWORK_ERR, false);
    return;
  }
  job->state = StreamJob::Open;
  job->startMs = NowMs();
  // A new transfer: its progress replaces what the plug-in last said.
  inst->window->pluginStatusHeld = false;
  ArmJob(job, 0);
}

// Hands the plug-in the next chunk that it is ready to take, or ends the stream.
void Host::WriteJobChunk(StreamJob* job) {
  Instance* inst = job->inst;
  const NPPluginFuncs& f = plugin_.funcs();
  Fetch* fetch = job->fetch.get();
  const char* data = nullptr;
  size_t chunk = opt_.chunk > 0 ? size_t(opt_.chunk) : kDefaultChunk;
  size_t n = fetch->Peek(&data, chunk);
  // With nothing to hand over, the plug-in is not asked whether it is ready. Unless this is the
  // end, the fetch's next progress call arms the job again.
  if (n == 0) {
    if (fetch->ended()) EndJob(job, fetch->failed() ? NPRES_NETWORK_ERR : NPRES_DONE, true);
    return;  // more data call back
  }
  int32 ready = 0;
  if (f.writeready) {
    PluginCall c(this);
    ready = f.writeready(&inst->npp, &job->stream);
  }
  // The plug-in is busy, so it is asked again in 10 ms. These waits do not count as stalls.
  if (ready <= 0) {
    ArmJob(job, 10);
    return;
  }
  if (job->offset + int64_t(n) > INT32_MAX) {  // offsets are 32-bit in NPP_Write
    fprintf(stderr, "nphost: %s is too long for a stream\n", job->url.c_str());
    EndJob(job, NPRES_NETWORK_ERR, true);
    return;
  }
  // With 65536 bytes at hand and a plug-in ready for 8192, it gets 8192. The rest stays in the
  // fetch for a later step.
  int32 len = int32(std::min<size_t>(n, size_t(ready)));
  int32 taken = -1;
  if (f.write) {
    PluginCall c(this);
    taken = f.write(&inst->npp, &job->stream, int32(job->offset), len, const_cast<char*>(data));
  }
  // Tested before the result, so the reason the plug-in gave to NPN_DestroyStream is the one it
  // gets back.
  if (job->cancelled) {  // ended from inside the write
    EndJob(job, job->cancelReason, true);
    return;
  }
  if (taken < 0) {
    EndJob(job, NPRES_USER_BREAK, true);
    return;
  }
  if (taken == 0) {
    // The count returns to 0 with each chunk taken, so it takes 101 refusals in a row, about a
    // second, to end the stream.
    if (++job->stalls > kMaxStalls) {
      fprintf(stderr, "nphost: the plug-in takes no more data of %s\n", job->url.c_str());
      EndJob(job, NPRES_NETWORK_ERR, true);
      return;
    }
    ArmJob(job, 10);
    return;
  }
  // A plug-in may claim more than it was given. Without the limit, offset would run ahead of the
  // data.
  taken = std::min(taken, len);
  job->stalls = 0;
  // Bytes the plug-in left over are not consumed, so the next Peek shows them again at the new
  // offset.
  fetch->Consume(size_t(taken));
  job->offset += taken;
  ShowProgress(job);
  ArmJob(job, opt_.interval > 0 ? (unsigned long)opt_.interval : 0);
}

void Host::StepJob(StreamJob* job) {
  // Comes first, so that a stream cancelled while waiting is neither fetched nor opened.
  // NPP_DestroyStream is called only for one that was opened.
  if (job->cancelled) {
    EndJob(job, job->cancelReason, job->state == StreamJob::Open);
    return;
  }
  if (!job->fetch) {
    // Started here, not inside the plug-in call that asked for it.
    job->fetch = Fetch::Start(job->url, http_.get(), UserAgent());
    job->fetch->onProgress = [this, job] { ArmJob(job, 0); };
  }
  // The fetch calls back when the head arrives.
  if (!job->fetch->headReady()) return;
  if (job->state == StreamJob::Waiting)
    OpenJobStream(job);
  else
    WriteJobChunk(job);
}

// ---- progress on the status line ----

void Host::ShowProgress(StreamJob* job) {
  BrowserWindow* win = job->inst->window;
  if (win->pluginStatusHeld) return;
  win->progress = ProgressLine(UrlBaseName(job->url), job->offset, job->stream.end,
                               NowMs() - job->startMs);
  win->progressPending = true;
  if (win->progressTimer) return;
  // Shown last at 1000 and called at 1100, the wait is 150 ms. The text is replaced by later calls
  // meanwhile, so the timer shows the newest one.
  long wait = win->progressShownMs + kProgressEveryMs - NowMs();
  if (win->progressShownMs == 0 || wait <= 0)
    ProgressCB(win, nullptr);
  else
    win->progressTimer = XtAppAddTimeOut(app_, (unsigned long)wait, ProgressCB, win);
}

void Host::ProgressCB(XtPointer p, XtIntervalId* id) {
  BrowserWindow* win = static_cast<BrowserWindow*>(p);
  // A null id marks the direct call from ShowProgress, where no timer has fired.
  if (id) win->progressTimer = 0;
  if (!gHost || !win->progressPending || win->pluginStatusHeld) return;
  win->progressPending = false;
  win->progressShownMs = NowMs();
  gHost->ShowStatus(win, win->progress);
}

// Ends a stream: NPP_DestroyStream if asked for, then the notification, and then the job is freed.
// Callers must not touch the job afterwards.
void Host::EndJob(StreamJob* job, NPReason reason, bool callDestroy) {
  Instance* inst = job->inst;
  const NPPluginFuncs& f = plugin_.funcs();
  if (job->timer) {
    XtRemoveTimeOut(job->timer);
    job->timer = 0;
  }
  if (job->state == StreamJob::Open && job->offset > 0) ShowProgress(job);  // where it ended
  if (callDestroy && f.destroystream) {
    PluginCall c(this);
    f.destroystream(&inst->npp, &job->stream, reason);
  }
  if (job->notify && f.urlnotify && inst->live) {
    // An error page was delivered in place of the document: the request itself failed.
    bool failed = job->fetch && job->fetch->headReady() && job->fetch->head().errorPage;
    PluginCall c(this);
    // The plug-in gets the URL as it wrote it, not the resolved one, so that it can recognise its
    // request.
    f.urlnotify(&inst->npp, job->requested.c_str(), failed ? NPRES_NETWORK_ERR : reason,
                job->notifyData);
  }
  // The job is looked up again by its address, because the calls above may have added others. Its
  // fetch goes with it, which stops a transfer that still runs.
  jobs_.remove_if([job](const auto& j) { return j.get() == job; });
}

// ---- the browser functions ----

NPError Host::GetURL(NPP npp, const char* url, const char* target, bool notify, void* data) {
  // Without a target the document becomes a stream to the asking instance. With one it is opened
  // in a window, and that waits for the event loop, because it may destroy the very instance whose
  // call is running.
  Instance* inst = FindInstance(npp);
  if (!inst) return NPERR_INVALID_INSTANCE_ERROR;
  if (!url || !*url) return NPERR_INVALID_URL;
  std::string error;
  // A relative URL is taken from the instance's own document, not from the window's current one.
  std::string abs = ResolveUrl(inst->baseUrl, url, &error);
  if (abs.empty()) {
    fprintf(stderr, "nphost: %s\n", error.c_str());
    return NPERR_INVALID_URL;
  }
  if (!CheckRequest(inst, abs, "the request for")) return NPERR_INVALID_URL;
  if (!target) {
    StartStream(inst, abs, url, notify, data);
    return NPERR_NO_ERROR;
  }
  std::string t = target;
  if (t.empty()) return NPERR_INVALID_PARAM;
  BrowserWindow* win = inst->window;
  if (t == "_self" || t == "_top" || t == "_parent" || t == "_current") {
    // In place: the instance that asked goes away with its document, so nobody is told.
    Defer([this, win, abs] {
      // The window may have been closed between the request and now.
      if (HasWindow(win)) Navigate(win, abs);
    });
  } else {
    // The id and a copy of the URL are kept, since neither the instance nor the plug-in's string
    // need exist when the deferred call runs.
    uint64_t id = notify ? inst->id : 0;
    std::string requested = url;
    Defer([this, t, abs, id, requested, data] { OpenInWindow(t, abs, id, requested, data); });
  }
  return NPERR_NO_ERROR;
}

NPError Host::NewStream(NPP npp, NPMIMEType type, const char* target, NPStream** stream) {
  Instance* inst = FindInstance(npp);
  if (!inst) return NPERR_INVALID_INSTANCE_ERROR;
  if (!stream || !target || !*target) return NPERR_INVALID_PARAM;
  std::string t = target;
  if (t[0] == '_') return NPERR_INVALID_PARAM;  // only named windows take written pages
  auto out = std::make_unique<OutStream>();
  out->inst = inst;
  out->target = t;
  out->type = type ? type : "text/html";
  // These addresses stay good after the move into the list, because the OutStream itself stays
  // where it was allocated.
  out->stream.ndata = out.get();
  out->stream.url = out->target.c_str();
  *stream = &out->stream;
  outStreams_.push_back(std::move(out));
  return NPERR_NO_ERROR;
}

int32 Host::Write(NPP npp, NPStream* stream, int32 len, void* buffer) {
  Instance* inst = FindInstance(npp);
  if (!inst || !stream || len < 0 || (len > 0 && !buffer)) return -1;
  for (auto& out : outStreams_) {
    // A stream is known by its address together with its instance, so one plug-in instance cannot
    // write to another's page.
    if (&out->stream != stream || out->inst != inst) continue;
    // A piece that would pass the limit is refused whole, and what was written before stays.
    if (out->data.size() + size_t(len) > kMaxOutStream) return -1;
    out->data.append(static_cast<const char*>(buffer), size_t(len));
    return len;
  }
  return -1;
}

NPError Host::DestroyStream(NPP npp, NPStream* stream, NPReason reason) {
  Instance* inst = FindInstance(npp);
  if (!inst) return NPERR_INVALID_INSTANCE_ERROR;
  if (!stream) return NPERR_INVALID_PARAM;
  for (auto it = outStreams_.begin(); it != outStreams_.end(); ++it) {
    if (&(*it)->stream != stream || (*it)->inst != inst) continue;
    // Off the list before the page is shown, so the closed stream can no longer be found.
    std::unique_ptr<OutStream> out = std::move(*it);
    outStreams_.erase(it);
    // A page that the plug-in broke off is dropped and not shown half written.
    if (reason == NPRES_DONE) ShowNamedPage(out->target, out->data);
    return NPERR_NO_ERROR;
  }
  for (auto& job : jobs_) {
    if (&job->stream != stream || job->inst != inst) continue;
    // The first reason counts. The job is only marked, because this call may come from inside
    // NPP_Write on the same stream.
    if (!job->cancelled) {
      job->cancelled = true;
      job->cancelReason = reason;
      ArmJob(job.get(), 0);  // NPP_DestroyStream follows from the event loop
    }
    return NPERR_NO_ERROR;
  }
  return NPERR_INVALID_PARAM;
}

void Host::PluginStatus(NPP npp, const char* message) {
  Instance* inst = FindInstance(npp);
  if (!inst) return;
  // The plug-in's line stays until the next transfer begins.
  inst->window->pluginStatusHeld = true;
  // Drops a progress line that waits for its timer, which would otherwise replace the message.
  inst->window->progressPending = false;
  ShowStatus(inst->window, message ? message : "");
}

NPError Host::GetValue(NPP npp, NPNVariable variable, void* value) {
  // A null instance is accepted, since the display and the context belong to the whole process. A
  // plug-in may thus ask before it has an instance.
  if (npp && !FindInstance(npp)) return NPERR_INVALID_INSTANCE_ERROR;
  if (!value) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPNVxDisplay:
      *static_cast<Display**>(value) = display_;
      return NPERR_NO_ERROR;
    case NPNVxtAppContext:
      *static_cast<XtAppContext*>(value) = app_;
      return NPERR_NO_ERROR;
    default:
      return NPERR_INVALID_PARAM;
  }
}

// ---- the end of the run ----

void Host::SnapshotCB(XtPointer self, XtIntervalId*) {
  Host* h = static_cast<Host*>(self);
  h->snapshotTimer_ = 0;
  if (h->quit_) return;
  // Armed again before the tests, so each early return below means another try in 50 ms. Teardown
  // removes the last timer.
  h->snapshotTimer_ = XtAppAddTimeOut(h->app_, 50, SnapshotCB, h);
  if (h->windows_.empty()) return;
  if (h->Busy() || h->depth_ > 0) {
    // Whatever stood still before does not count once something is going on again.
    h->settle_.Reset();
    return;
  }
  BrowserWindow* win = h->windows_.front().get();
  // Without kept contents, other windows must not cover it; the settling waits for the
  // repaint that raising it brings.
  if (!h->snapshotKept_) XRaiseWindow(h->display_, XtWindow(win->shell));
  RgbImage image;
  std::string error;
  // Makes sure that the server has handled the requests sent so far before the window is read.
  XSync(h->display_, False);
  if (!CaptureWindow(h->display_, XtWindow(win->area), XtWindow(win->shell), h->snapshotKept_,
                     &image, &error))
    return;
  if (!h->settle_.Update(image.Hash(), NowMs())) return;
  if (!h->opt_.snapshotVisible && !h->snapshotGrown_ && win->page) {
    // Set before growing, so this happens at most once and a page that still does not fit cannot
    // hold up the picture.
    h->snapshotGrown_ = true;
    if (h->GrowToPage(win)) {
      h->settle_.Reset();  // again, once the page has been drawn whole
      return;
    }
  }
  if (!WritePng(h->opt_.snapshot, image, &error)) {
    fprintf(stderr, "nphost: %s\n", error.c_str());
    h->Quit(1);
    return;
  }
  h->snapshotTaken_ = true;
  h->Quit(0);
}

Boolean Host::KeyDispatcher(XEvent* ev) {
  Host* h = gHost;
  if (h && ev->type == KeyPress) {
    // The key may come from any widget inside the window, so the search goes up to the shell to
    // find out which browser window it belongs to.
    Widget w = XtWindowToWidget(ev->xany.display, ev->xany.window);
    while (w && !XtIsShell(w)) w = XtParent(w);
    for (const auto& win : h->windows_) {
      if (win->shell != w || !win->page) continue;
      // Index 0 gives the key's first symbol whatever modifiers are held. On common keymaps the
      // keypad then yields its KP names, which is why they are listed too.
      KeySym key = XLookupKeysym(&ev->xkey, 0);
      bool scrolls = key == XK_Prior || key == XK_Next || key == XK_Home || key == XK_End ||
                     key == XK_KP_Prior || key == XK_KP_Next || key == XK_KP_Home ||
                     key == XK_KP_End;
      // With the pointer over an embedded plug-in the key is the plug-in's, and it takes the
      // normal way below.
      if (scrolls && !win->page->OverEmbed(ev->xkey.x_root, ev->xkey.y_root)) {
        win->page->ScrollKey(key);
        return True;
      }
    }
  }
  return gKeyDispatcher ? gKeyDispatcher(ev) : False;
}

// Widens the shell by what the page lacks. True means that the size was changed and the page has
// to be drawn again; false lets SnapshotCB write the picture it has.
bool Host::GrowToPage(BrowserWindow* win) {
  win->page->HoldWidth();
  int dw = 0, dh = 0;
  win->page->Shortfall(&dw, &dh);
  if (dw == 0 && dh == 0) return false;
  Dimension w = 0, h = 0;
  XtVaGetValues(win->shell, XmNwidth, &w, XmNheight, &h, nullptr);
  // Off screen, only kept contents can be read; X windows end at 32767 pixels.
  int maxW = snapshotKept_ ? 32000 : WidthOfScreen(XtScreen(win->shell));
  int maxH = snapshotKept_ ? 32000 : HeightOfScreen(XtScreen(win->shell));
  // The shell is not made smaller, even if it already exceeds the limit. From 600 high with 40000
  // missing, and kept contents, the result is 32000 and the message.
  int nw = std::min(int(w) + dw, std::max(maxW, int(w)));
  int nh = std::min(int(h) + dh, std::max(maxH, int(h)));
  if (nw < int(w) + dw || nh < int(h) + dh)
    fprintf(stderr, "nphost: the page is larger than a picture can be: it is cut at %dx%d\n",
            nw, nh);
  if (nw == w && nh == h) return false;
  XtVaSetValues(win->shell, XmNwidth, Dimension(nw), XmNheight, Dimension(nh), nullptr);
  return true;
}

void Host::ExitAfterCB(XtPointer self, XtIntervalId*) {
  Host* h = static_cast<Host*>(self);
  h->exitTimer_ = 0;
  h->QuitNormally();
}

// --help and --version need neither a display nor a started plug-in: the plug-in is
// only asked for its name, description and types, so nothing is written anywhere.
int EarlyOptions(int argc, char** argv) {
  // A scan of its own, ahead of the full option parser, which runs only once the display is open.
  // It returns -1 to go on and an exit status otherwise; --version wins over --help.
  bool help = false, version = false;
  std::string plugin;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // What follows is an operand, even if it looks like an option.
    if (a == "--") break;
    help |= a == "--help" || a == "-h";
    version |= a == "--version";
    // Skips the value as well, so that it is not read as an option itself.
    if (a == "--plugin" && i + 1 < argc) plugin = argv[++i];
    if (a.compare(0, 9, "--plugin=") == 0) plugin = a.substr(9);
  }
  if (version) {
    printf("nphost (Quelmar) %s\n", toolcli::kVersion);
    return 0;
  }
  if (!help) return -1;
  fputs(UsageText().c_str(), stdout);
  PluginLibrary p;
  // The usage text is already out by now, so a missing plug-in costs only its own part and the
  // exit status.
  if (!LoadPlugin(plugin, &p)) return 1;
  PrintPluginInfo(p);
  return 0;
}

int NphostMain(int argc, char** argv) {
  if (int rc = EarlyOptions(argc, argv); rc >= 0) return rc;
  // The toolkit takes its own options (-display, -geometry, -xrm, -name ...) out of argv
  // first; the application's name, and so WM_CLASS, is "nphost" unless -name says another.
  XtSetLanguageProc(nullptr, nullptr, nullptr);
  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  Display* display = XtOpenDisplay(app, nullptr, nullptr, "NPHost", nullptr, 0, &argc, argv);
  if (!display) {
    // For the message only: a -display on the command line goes before the environment, and the
    // last one counts.
    const char* d = getenv("DISPLAY");
    for (int i = 1; i + 1 < argc; i++)
      if (strcmp(argv[i], "-display") == 0) d = argv[i + 1];
    fprintf(stderr, "nphost: cannot open the display %s\n", d && *d ? d : "(DISPLAY is not set)");
    return 1;
  }
  HostOptions opt;
  // Sees only the arguments that the toolkit left in argv.
  std::string error = ParseOptions(argc, argv, &opt);
  if (!error.empty()) {
    XtCloseDisplay(display);
    return toolcli::Refuse("nphost", error);
  }
  Host host(std::move(opt), app, display);
  return host.Run();
}

}  // namespace nphost
