// nphost: a small Motif browser that loads one NPAPI plug-in and shows documents with it,
// as full-page instances or as the <embed>s of HTML pages.
#ifndef NPHOST_HOST_H
#define NPHOST_HOST_H

#include <X11/Intrinsic.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fetch.h"
#include "npupp.h"
#include "options.h"
#include "page.h"
#include "pageview.h"
#include "plugin.h"
#include "snapshot.h"

namespace nphost {

// The whole program after the command line: returns the exit status.
int NphostMain(int argc, char** argv);

struct BrowserWindow;

// One plug-in instance and the form whose window it was given.
struct Instance {
  uint64_t id = 0;
  NPP_t npp{};
  BrowserWindow* window = nullptr;
  std::string type;
  std::string baseUrl;  // relative requests of the instance resolve against it
  uint16_t mode = NP_EMBED;
  std::vector<std::string> names, values;
  std::vector<char*> argn, argv;
  Widget form = nullptr;
  NPWindow npwin{};
  NPSetWindowCallbackStruct ws{};
  bool live = false;         // between NPP_New and NPP_Destroy
  bool windowGiven = false;  // NPP_SetWindow was called with a window
  XtIntervalId resizeTimer = 0;
};

// A stream delivered to an instance.
struct StreamJob {
  enum State { Waiting, Open };
  Instance* inst = nullptr;
  std::unique_ptr<Fetch> fetch;
  std::string url;        // absolute, as announced in the stream
  std::string requested;  // as the plug-in asked for it, for NPP_URLNotify
  bool notify = false;
  void* notifyData = nullptr;
  NPStream stream{};
  std::string type;
  uint16 stype = NP_NORMAL;  // every stream is delivered as NP_NORMAL
  State state = Waiting;
  int64_t offset = 0;     // bytes the plug-in has taken
  long startMs = 0;       // when it was opened
  int stalls = 0;
  bool cancelled = false;  // the plug-in ended it with NPN_DestroyStream
  NPReason cancelReason = NPRES_USER_BREAK;
  XtIntervalId timer = 0;
};

// A document being opened in a window: waits for the head to know what it is.
struct DocumentLoad {
  std::string url;
  std::unique_ptr<Fetch> fetch;
  std::string data;       // an HTML page as it arrives
  bool initial = false;   // the command line's document: failing ends the program
  uint64_t notifyId = 0;  // instance to tell with NPP_URLNotify, 0 for none
  std::string notifyUrl;
  void* notifyData = nullptr;
  XtIntervalId timer = 0;
};

// A page that an instance writes into a named window.
struct OutStream {
  NPStream stream{};
  Instance* inst = nullptr;
  std::string target, type, data;
};

struct PageWindow {
  Widget shell = nullptr;
  Widget text = nullptr;
};

struct BrowserWindow {
  std::string name;
  Widget shell = nullptr;
  Widget area = nullptr;     // the document area
  Widget status = nullptr;   // the status line
  Widget content = nullptr;  // what the document put into the area
  std::unique_ptr<PageView> page;  // an HTML page's view, when content shows one
  Widget openDialog = nullptr;
  std::string url;
  std::vector<std::unique_ptr<Instance>> instances;
  std::unique_ptr<DocumentLoad> load;
  // The status line: transfer progress, at most 4 times a second, until the plug-in
  // says something; that stays until the next transfer begins.
  std::string progress;
  bool progressPending = false;
  long progressShownMs = 0;
  XtIntervalId progressTimer = 0;
  bool pluginStatusHeld = false;
};

class Host {
 public:
  // Runs on a display that the toolkit has opened.
  Host(HostOptions options, XtAppContext app, Display* display);
  ~Host();
  int Run();

  // The browser side of the plug-in interface.
  NPError GetURL(NPP npp, const char* url, const char* target, bool notify, void* notifyData);
  NPError NewStream(NPP npp, NPMIMEType type, const char* target, NPStream** stream);
  int32 Write(NPP npp, NPStream* stream, int32 len, void* buffer);
  NPError DestroyStream(NPP npp, NPStream* stream, NPReason reason);
  void PluginStatus(NPP npp, const char* message);
  NPError GetValue(NPP npp, NPNVariable variable, void* value);
  static const char* UserAgent();
  // The one host of the process, for callbacks without client data.
  static Host* Current();

 private:
  // Counts the plug-in calls in progress: nothing is delivered while one runs.
  struct PluginCall {
    explicit PluginCall(Host* h) : host(h) { host->depth_++; }
    ~PluginCall() { host->depth_--; }
    Host* host;
  };

  int Start();
  void Quit(int code);
  void QuitNormally();
  void Teardown();
  void Defer(std::function<void()> fn);
  static void DeferredCB(XtPointer self, XtIntervalId* id);
  bool Busy() const;
  Instance* FindInstance(NPP npp) const;
  Instance* FindInstanceById(uint64_t id) const;
  bool HasWindow(const BrowserWindow* win) const;

  // Windows and documents (window.cpp).
  BrowserWindow* NewWindow(const std::string& name);
  BrowserWindow* FindWindowByName(const std::string& name) const;
  void CloseWindow(BrowserWindow* win);
  void SetTitle(BrowserWindow* win, const std::string& title);
  void ShowStatus(BrowserWindow* win, const std::string& text);
  void ShowPage(BrowserWindow* win, const Page& page, const std::string& url);
  void ShowMessage(BrowserWindow* win, const std::string& text);
  Widget NewContent(BrowserWindow* win, bool scrolled);
  void ShowFullPage(BrowserWindow* win, DocumentLoad* load, const std::string& type);
  void AddEmbed(BrowserWindow* win, PageView* pv, const PageItem& item,
                const std::string& pageUrl);
  void ShowNamedPage(const std::string& name, const std::string& html);
  static void OpenCB(Widget w, XtPointer win, XtPointer call);
  static void OpenOkCB(Widget w, XtPointer win, XtPointer call);
  static void ReloadCB(Widget w, XtPointer win, XtPointer call);
  static void QuitCB(Widget w, XtPointer win, XtPointer call);
  static void CloseCB(Widget w, XtPointer win, XtPointer call);

  // Documents and instances.
  void Navigate(BrowserWindow* win, const std::string& url, bool initial = false,
                uint64_t notifyId = 0, const std::string& notifyUrl = "",
                void* notifyData = nullptr);
  void OpenInWindow(const std::string& target, const std::string& url, uint64_t notifyId,
                    const std::string& notifyUrl, void* notifyData);
  void DestroyDocument(BrowserWindow* win);
  void StepLoad(BrowserWindow* win);
  static void LoadCB(XtPointer win, XtIntervalId* id);
  void FinishLoad(BrowserWindow* win, NPReason reason);
  // The command line's document ends the run with status 1; others show why.
  void FailLoad(BrowserWindow* win, const std::string& why);
  std::string DocumentType(const std::string& url, const std::string& contentType) const;
  // The plug-in's type for a file extension; "" when it takes none.
  std::string TypeByExtension(const std::string& ext) const;
  Instance* CreateInstance(BrowserWindow* win, Widget form, const std::string& type, uint16_t mode,
                           const std::vector<EmbedAttribute>& args, const std::string& baseUrl,
                           NPError* err);
  void GiveWindow(Instance* inst);
  static void FormConfigureEH(Widget w, XtPointer inst, XEvent* ev, Boolean* cont);
  static void ResizeCB(XtPointer inst, XtIntervalId* id);
  void DestroyInstance(Instance* inst);
  void DropStreamsOf(Instance* inst);

  // Streams to instances.
  bool CheckRequest(Instance* inst, const std::string& url, const char* what);
  StreamJob* StartStream(Instance* inst, const std::string& url, const std::string& requested,
                         bool notify, void* notifyData, std::unique_ptr<Fetch> fetch = nullptr);
  void ArmJob(StreamJob* job, unsigned long ms);
  static void JobCB(XtPointer job, XtIntervalId* id);
  void StepJob(StreamJob* job);
  void OpenJobStream(StreamJob* job);
  void WriteJobChunk(StreamJob* job);
  void EndJob(StreamJob* job, NPReason reason, bool callDestroy);
  void ShowProgress(StreamJob* job);
  static void ProgressCB(XtPointer win, XtIntervalId* id);

  // Snapshot and the end of the run.
  static void SnapshotCB(XtPointer self, XtIntervalId* id);
  static void ExitAfterCB(XtPointer self, XtIntervalId* id);
  // Makes the window large enough to show its page whole; false when it already does.
  bool GrowToPage(BrowserWindow* win);
  // Page Up, Page Down, Home and End scroll a page unless the pointer is over an embed.
  static Boolean KeyDispatcher(XEvent* ev);

  HostOptions opt_;
  PluginLibrary plugin_;
  NPNetscapeFuncs browserFuncs_{};
  XtAppContext app_ = nullptr;
  Display* display_ = nullptr;
  std::unique_ptr<HttpEngine> http_;
  std::list<std::unique_ptr<BrowserWindow>> windows_;
  std::list<std::unique_ptr<StreamJob>> jobs_;
  std::list<std::unique_ptr<OutStream>> outStreams_;
  std::map<std::string, PageWindow> pageWindows_;
  std::deque<std::function<void()>> deferred_;
  XtIntervalId deferTimer_ = 0;
  XtIntervalId snapshotTimer_ = 0;
  XtIntervalId exitTimer_ = 0;
  SettleTracker settle_;
  bool snapshotTaken_ = false;
  bool snapshotKept_ = false;  // the server keeps the first window's contents
  bool snapshotGrown_ = false;  // the window was made as large as its page
  FILE* statusLog_ = nullptr;
  int depth_ = 0;
  uint64_t nextId_ = 1;
  bool quit_ = false;
  int exitCode_ = 0;
  std::string documentUrl_;
};

}  // namespace nphost

#endif
