/*
 * Plays the browser for the core tests: it builds a function table, hands it to NP_Initialize and
 * creates instances through NPP_New. The table's callbacks append status messages and URL requests
 * to vectors shared by the whole process, which tests read and clear through references.
 * StartRecordingBrowser empties those records and resets the answer to requests, whereas
 * StartPlugin leaves them as they were, so a test using StartPlugin clears what it wants to check.
 */
#include <gtest/gtest.h>  // before the X headers, which define None

#include "coretest.h"

#include <string.h>

#include "testutil.h"

namespace {
std::vector<std::string> gStatus, gRequests;
NPError gAnswer = NPERR_NO_ERROR;
NPError RecordGetURL(NPP, const char* url, const char* target) {
  // A null URL is kept as an empty string, and a null target adds no arrow, so the two kinds of
  // request stay distinct.
  gRequests.push_back(std::string(url ? url : "") + (target ? std::string(" -> ") + target : ""));
  return gAnswer;
}
void BrowserStatus(NPP, const char* message) { gStatus.push_back(message ? message : ""); }
const char* UserAgent(NPP) { return "coretest"; }
}  // namespace

std::vector<std::string>& StatusLines() { return gStatus; }
std::vector<std::string>& RequestLines() { return gRequests; }
void AnswerRequests(NPError e) { gAnswer = e; }

void StartRecordingBrowser() {
  static NPNetscapeFuncs browser = [] {
    NPNetscapeFuncs t = MakeBrowserTable();
    t.geturl = RecordGetURL;
    return t;
  }();
  NPPluginFuncs p;
  memset(&p, 0, sizeof p);
  p.size = sizeof p;
  ASSERT_EQ(NP_Initialize(&browser, &p), NPERR_NO_ERROR);
  // Cleared after the start, so anything reported during NP_Initialize is dropped too.
  gRequests.clear();
  gStatus.clear();
  gAnswer = NPERR_NO_ERROR;
}

NPNetscapeFuncs MakeBrowserTable() {
  NPNetscapeFuncs t;
  memset(&t, 0, sizeof t);
  t.size = sizeof t;
  // Major version in the high byte, minor in the low one: 0.19, or 0x0013.
  t.version = (0 << 8) | 19;
  t.status = BrowserStatus;
  t.uagent = UserAgent;
  return t;
}

NPPluginFuncs StartPlugin() {
  static NPNetscapeFuncs browser = MakeBrowserTable();
  NPPluginFuncs p;
  memset(&p, 0, sizeof p);
  p.size = sizeof p;
  NP_Initialize(&browser, &p);
  return p;
}

NPError NewInstance(NPP_t* npp, const char* type,
                    const std::vector<std::pair<const char*, const char*>>& params) {
  std::vector<char*> argn, argv;
  // Names and values are pushed in pairs, null values included, so equal indices keep belonging
  // together.
  for (auto& [n, v] : params) {
    argn.push_back(const_cast<char*>(n));
    argv.push_back(const_cast<char*>(v));
  }
  memset(npp, 0, sizeof *npp);
  return NPP_New(const_cast<char*>(type), npp, NP_EMBED, int16(argn.size()), argn.data(),
                 argv.data(), nullptr);
}

PluginInstance* Record(NPP_t* npp) { return static_cast<PluginInstance*>(npp->pdata); }

void WriteConfig(const std::string& text) { WriteFile(TestDir() + "/qelconf.txt", text); }

// The window record points at ws, so ws must live as long as win is used.
void FillWindow(NPWindow* win, NPSetWindowCallbackStruct* ws, Display* display, Window window,
                int width, int height) {
  ws->type = NP_SETWINDOW;
  ws->display = display;
  ws->visual = DefaultVisual(display, DefaultScreen(display));
  ws->colormap = DefaultColormap(display, DefaultScreen(display));
  ws->depth = unsigned(DefaultDepth(display, DefaultScreen(display)));
  memset(win, 0, sizeof *win);
  win->window = reinterpret_cast<void*>(window);
  win->width = uint32(width);
  win->height = uint32(height);
  win->ws_info = ws;
  win->type = NPWindowTypeWindow;
}
