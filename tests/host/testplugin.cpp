// A tiny plug-in for the nphost tests. It records every call it receives, one line each,
// in the file named by $NPHOST_TEST_LOG (fields separated by tabs), and acts on a few
// embed parameters:
//   geturl=URL [target=NAME] [notify=1]  asks for URL (with NPN_GetURLNotify)
//   page=NAME [pagetext=HTML]            writes a page into the named window
//   status=TEXT                          shows TEXT on the status line
//   color=#rrggbb                        fills its window with that colour
//   refuse=1                             NPP_New fails
//   xerror=1                             makes an X request that fails
//   badcalls=1                           calls the browser with wrong arguments
//   buttons=1                            records the mouse buttons pressed in its window
//   statusonwrite=TEXT                   shows TEXT on the status line at its first write
// Built twice: once complete, once without NP_Shutdown.
#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "npupp.h"

// C linkage keeps the names unmangled and the visibility keeps them exported, so that the host can
// find the entry points by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The plug-in's own copy of the browser's functions, filled by NP_Initialize. Nothing may be
// called through it before that.
NPNetscapeFuncs gBrowser;
// Counts accepted instances only. A refused one is logged with the number that the next one will
// get.
int gNextId = 1;

// New makes it and Destroy deletes it; in between npp->pdata holds it. New fills it from a list in
// braces, so the order of the fields matters there.
struct TestInstance {
  int id;
  std::string color;
  // Cleared at the first use, so the failing request is made once for each instance.
  bool xerror = false;
  bool buttons = false;
  Widget pressed = nullptr;  // where the button handler is
  std::string statusOnWrite;
};


// Opens and closes the file for every line. The tests can thus read complete records while the
// program is still running, and nothing is lost if it ends abruptly. Without the variable nothing
// is recorded.
void Log(const char* format, ...) {
  const char* path = getenv("NPHOST_TEST_LOG");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(f, format, ap);
  va_end(ap);
  fputc('\n', f);
  fclose(f);
}

// Xt keeps the instance pointer for this handler, so the handler must be removed before the
// instance is deleted.
void ButtonEH(Widget, XtPointer p, XEvent* ev, Boolean*) {
  if (ev->type == ButtonPress)
    Log("Button\t%d\t%u", static_cast<TestInstance*>(p)->id, ev->xbutton.button);
}

// Gives 0 when there is no instance; real numbers start at 1.
int Id(NPP npp) { return npp && npp->pdata ? static_cast<TestInstance*>(npp->pdata)->id : 0; }

// Returns null for a missing parameter but an empty string for one without a value. The callers
// that test only for null thus take even notify=0 as set. The name must match in case, and the
// first match wins.
const char* Param(int16 argc, char* argn[], char* argv[], const char* name) {
  for (int i = 0; i < argc; i++)
    if (argn[i] && strcmp(argn[i], name) == 0) return argv[i] ? argv[i] : "";
  return nullptr;
}

std::string ShellName(Display* d, Window w) {
  // Gives null for a window that belongs to no widget of this process, and the name is then "?".
  // Otherwise the walk stops at the nearest shell.
  Widget widget = XtWindowToWidget(d, w);
  while (widget && !XtIsShell(widget)) widget = XtParent(widget);
  return widget ? XtName(widget) : "?";
}

}  // namespace

// Types are separated by semicolons, and each has the form type:extensions:description. The second
// type claims two extensions, npo and npo2.
EXPORT char* NP_GetMIMEDescription(void) {
  return const_cast<char*>(
      "application/x-nphost-test:npt:nphost test document;"
      "application/x-nphost-other:npo,npo2:second test type");
}

// For both strings value points to a char pointer, which is set to a literal that the caller must
// not free. The name also appears in the window titles the tests look for.
EXPORT NPError NP_GetValue(void*, NPPVariable variable, void* value) {
  if (variable == NPPVpluginNameString) {
    *static_cast<const char**>(value) = "nphost test plug-in";
    return NPERR_NO_ERROR;
  }
  if (variable == NPPVpluginDescriptionString) {
    *static_cast<const char**>(value) = "Records every call for the tests";
    return NPERR_NO_ERROR;
  }
  return NPERR_GENERIC_ERROR;
}

// Records its arguments before it acts on them, so that a refused instance shows in the log as
// well.
static NPError New(NPMIMEType type, NPP npp, uint16 mode, int16 argc, char* argn[], char* argv[],
                   NPSavedData*) {
  // Splitting the line at the tabs gives the type at index 2, the mode at 3, the count at 4 and
  // the attributes from 5 on.
  std::string line = "New\t" + std::to_string(gNextId) + "\t" + type + "\t" + std::to_string(mode) +
                     "\t" + std::to_string(argc);
  for (int i = 0; i < argc; i++) {
    line += "\t";
    line += argn[i] ? argn[i] : "(null)";
    // No "=" is added for a null value, so the log tells an attribute without a value from an
    // empty one.
    if (argv[i]) line += std::string("=") + argv[i];
  }
  // The line goes through "%s" because attribute values may contain percent signs.
  Log("%s", line.c_str());
  // Comes before the allocation, so a refusal leaves nothing to free and uses up no number.
  if (Param(argc, argn, argv, "refuse")) return NPERR_GENERIC_ERROR;
  auto* inst = new TestInstance{gNextId++, "", false, false, nullptr, ""};
  // Set before the calls to the browser below, so that a call coming back into the plug-in finds
  // its instance.
  npp->pdata = inst;
  if (const char* c = Param(argc, argn, argv, "color")) inst->color = c;
  inst->xerror = Param(argc, argn, argv, "xerror") != nullptr;
  inst->buttons = Param(argc, argn, argv, "buttons") != nullptr;
  if (const char* t = Param(argc, argn, argv, "statusonwrite")) inst->statusOnWrite = t;

  Display* display = nullptr;
  XtAppContext app = nullptr;
  NPError e1 = gBrowser.getvalue(npp, NPNVxDisplay, &display);
  NPError e2 = gBrowser.getvalue(npp, NPNVxtAppContext, &app);
  // The two fields are 1 only if the call succeeded and also gave a pointer.
  Log("Browser\t%d\tdisplay=%d\tappcontext=%d\tagent=%s", inst->id, e1 == NPERR_NO_ERROR && display,
      e2 == NPERR_NO_ERROR && app, gBrowser.uagent(npp));

  if (const char* s = Param(argc, argn, argv, "status")) gBrowser.status(npp, s);
  if (const char* url = Param(argc, argn, argv, "geturl")) {
    const char* target = Param(argc, argn, argv, "target");
    NPError e = Param(argc, argn, argv, "notify")
                    ? gBrowser.geturlnotify(npp, url, target, reinterpret_cast<void*>(0x5eed))
                    : gBrowser.geturl(npp, url, target);
    Log("GetURL\t%d\t%s\t%s\t%d", inst->id, url, target ? target : "(null)", e);
  }
  if (const char* name = Param(argc, argn, argv, "page")) {
    const char* text = Param(argc, argn, argv, "pagetext");
    std::string page = text ? text
                            : "<html><head><title>Test page</title></head>\n<body><p>Page of "
                              "instance " +
                                  std::to_string(inst->id) + "</p></body></html>\n";
    NPStream* s = nullptr;
    NPError e = gBrowser.newstream(npp, const_cast<char*>("text/html"), name, &s);
    size_t half = page.size() / 2;
    // The value -2 marks a write that was never made, as opposed to the -1 of a write that failed.
    int32 w1 = -2, w2 = -2;
    if (e == NPERR_NO_ERROR) {
      // Two writes show that a page may arrive in pieces. An odd size is no problem: 9 bytes go
      // out as 4 and 5.
      w1 = gBrowser.write(npp, s, int32(half), page.data());
      w2 = gBrowser.write(npp, s, int32(page.size() - half), page.data() + half);
      e = gBrowser.destroystream(npp, s, NPRES_DONE);
    }
    Log("Page\t%d\t%s\t%d\t%d\t%d", inst->id, name, w1, w2, e);
  }
  if (Param(argc, argn, argv, "badcalls")) {
    NPStream bogus{};
    char byte = 'x';
    NPP_t stranger{};
    // C++ does not fix the order in which these arguments are evaluated, so no call here may
    // depend on another. Each uses a stream, instance or URL that the browser must turn down.
    Log("BadCalls\t%d\twrite=%d\tdestroy=%d\tgeturl=%d\tnullurl=%d\tnewstream=%d", inst->id,
        gBrowser.write(npp, &bogus, 1, &byte), gBrowser.destroystream(npp, &bogus, NPRES_DONE),
        gBrowser.geturl(&stranger, "a.npt", nullptr), gBrowser.geturl(npp, nullptr, nullptr),
        gBrowser.newstream(nullptr, const_cast<char*>("text/html"), "x", nullptr));
    // These calls return nothing, so the check is only that the program lives on.
    gBrowser.status(nullptr, "nobody");
    gBrowser.status(&stranger, "nobody");
  }
  return NPERR_NO_ERROR;
}

static NPError Destroy(NPP npp, NPSavedData**) {
  // Logged first, because the number is read from the instance that is deleted below.
  Log("Destroy\t%d", Id(npp));
  auto* inst = static_cast<TestInstance*>(npp->pdata);
  // The arguments must be the same as when the handler was added, or Xt does not find it and would
  // later call it with a deleted instance.
  if (inst && inst->pressed) XtRemoveEventHandler(inst->pressed, ButtonPressMask, False, ButtonEH, inst);
  delete static_cast<TestInstance*>(npp->pdata);
  npp->pdata = nullptr;
  return NPERR_NO_ERROR;
}

static NPError SetWindow(NPP npp, NPWindow* w) {
  auto* inst = static_cast<TestInstance*>(npp->pdata);
  // Having no structure and having one without a window are logged alike, as the window being
  // taken away.
  if (!w || !w->window) {
    Log("SetWindow\t%d\tnull", Id(npp));
    return NPERR_NO_ERROR;
  }
  auto* ws = static_cast<NPSetWindowCallbackStruct*>(w->ws_info);
  // The structure carries the X window id in a pointer field, so it is turned back into a number.
  Window xw = Window(reinterpret_cast<uintptr_t>(w->window));
  Log("SetWindow\t%d\t%ux%u\tdepth=%u\tvisual=%d\tshell=%s", Id(npp), w->width, w->height,
      ws ? ws->depth : 0, ws && ws->visual ? 1 : 0,
      ws && ws->display ? ShellName(ws->display, xw).c_str() : "?");
  if (ws && ws->display && inst && !inst->color.empty()) {
    XColor c;
    if (XParseColor(ws->display, ws->colormap, inst->color.c_str(), &c) &&
        XAllocColor(ws->display, ws->colormap, &c)) {
      XSetWindowBackground(ws->display, xw, c.pixel);
      // A new background does not change what is already on the screen; clearing the window paints
      // it.
      XClearWindow(ws->display, xw);
      XFlush(ws->display);
    }
  }
  // A resize calls SetWindow again. The test of pressed keeps the handler from being added a
  // second time.
  if (ws && ws->display && inst && inst->buttons && !inst->pressed) {
    inst->pressed = XtWindowToWidget(ws->display, xw);
    if (inst->pressed) XtAddEventHandler(inst->pressed, ButtonPressMask, False, ButtonEH, inst);
  }
  if (ws && ws->display && inst && inst->xerror) {
    inst->xerror = false;
    XMapWindow(ws->display, Window(0x3fffff7));  // no such window: BadWindow
    // Waits until the server has dealt with the request, so the error has been handled before the
    // next line is logged.
    XSync(ws->display, False);
    Log("XError\t%d\tsurvived", Id(npp));
  }
  return NPERR_NO_ERROR;
}

static NPError NewStream(NPP npp, NPMIMEType type, NPStream* s, NPBool seekable, uint16* stype) {
  Log("NewStream\t%d\t%s\t%s\t%u\tseekable=%d\tstype=%u", Id(npp), type, s->url, s->end, seekable,
      *stype);
  return NPERR_NO_ERROR;
}

static NPError DestroyStream(NPP npp, NPStream* s, NPReason reason) {
  Log("DestroyStream\t%d\t%s\t%d", Id(npp), s->url, reason);
  return NPERR_NO_ERROR;
}

static int32 WriteReady(NPP npp, NPStream*) {
  Log("WriteReady\t%d", Id(npp));
  // So large that the plug-in does not limit the writes; the sizes the tests see are the host's
  // choice.
  return 0x0fffffff;
}

static int32 Write(NPP npp, NPStream* s, int32 offset, int32 len, void* buf) {
  // The first bytes show that the data are the document's.
  std::string head(static_cast<const char*>(buf), size_t(len < 8 ? len : 8));
  // Tabs and line ends separate the fields and records of the log, so they must not come from the
  // data.
  for (char& c : head)
    if (c == '\n' || c == '\t') c = ' ';
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // At 2 seconds and 345000000 nanoseconds this gives 2345.
  long ms = long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  Log("Write\t%d\t%s\t%d\t%d\t%s\t%ld", Id(npp), s->url, offset, len, head.c_str(), ms);
  auto* inst = static_cast<TestInstance*>(npp->pdata);
  if (inst && !inst->statusOnWrite.empty()) {
    gBrowser.status(npp, inst->statusOnWrite.c_str());
    // Emptied after use, so that the text is shown at the first write only.
    inst->statusOnWrite.clear();
  }
  // Reports every byte as taken, so nothing has to be offered again.
  return len;
}

static void URLNotify(NPP npp, const char* url, NPReason reason, void* data) {
  Log("URLNotify\t%d\t%s\t%d\t%p", Id(npp), url, reason, data);
}

static void StreamAsFile(NPP npp, NPStream*, const char* fname) {
  Log("StreamAsFile\t%d\t%s", Id(npp), fname ? fname : "(null)");
}

static void Print(NPP npp, NPPrint*) { Log("Print\t%d", Id(npp)); }

EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* funcs) {
  // The size is tested before the pointers, because a smaller table would not contain them all.
  bool complete = browser && browser->size >= sizeof(NPNetscapeFuncs) && browser->geturl &&
                  browser->geturlnotify && browser->newstream && browser->write &&
                  browser->destroystream && browser->status && browser->uagent &&
                  browser->memalloc && browser->memfree && browser->getvalue;
  // Logged before the checks can fail, so that a refused start leaves a record too.
  Log("NP_Initialize\tcomplete=%d\tversion=%d\tfuncs_size=%u", complete,
      browser ? browser->version : -1, funcs ? funcs->size : 0);
  if (!complete || !funcs || funcs->size < sizeof(NPPluginFuncs))
    return NPERR_INVALID_FUNCTABLE_ERROR;
  gBrowser = *browser;
  funcs->newp = New;
  funcs->destroy = Destroy;
  funcs->setwindow = SetWindow;
  funcs->newstream = NewStream;
  funcs->destroystream = DestroyStream;
  funcs->asfile = StreamAsFile;
  funcs->writeready = WriteReady;
  funcs->write = Write;
  funcs->print = Print;
  funcs->urlnotify = URLNotify;
  return NPERR_NO_ERROR;
}

#ifndef TESTPLUGIN_NO_SHUTDOWN
// The build without this function is used to check that the host turns such a plug-in down with
// status 1.
EXPORT NPError NP_Shutdown(void) {
  Log("NP_Shutdown");
  return NPERR_NO_ERROR;
}
#endif
