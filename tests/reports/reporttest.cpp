/*
 * Plays the browser's side of the plug-in API and runs outside commands for the tests. The stream
 * callbacks collect a written page in gOpen, from NewStream through Write to DestroyStream, which
 * publishes a finished page in the record that Browser() hands to the tests; the URL callbacks log
 * their requests in the same record. SetUp clears both before it gives the plug-in the extended
 * function table, so Load and any page writing depend on it.
 */
#include "reporttest.h"

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <memory>

#include "../core/coretest.h"
#include "../intake/intaketest.h"
#include "npdraw.h"
#include "npupp.h"
#include "testutil.h"

namespace {

BrowserRecord gBrowser;

struct OutPage {
  NPStream stream{};
  std::string target, data;
};
// Held by pointer, because the address of the stream inside is the handle that Find compares: it
// has to stay the same when the vector grows or an entry is erased.
std::vector<std::unique_ptr<OutPage>> gOpen;

NPError NewStream(NPP, NPMIMEType type, const char* target, NPStream** stream) {
  // A null type is compared as an empty string, so it is refused like every type other than
  // text/html.
  if (!stream || !target || strcmp(type ? type : "", "text/html") != 0) return NPERR_GENERIC_ERROR;
  auto p = std::make_unique<OutPage>();
  p->target = target;
  *stream = &p->stream;
  gOpen.push_back(std::move(p));
  return NPERR_NO_ERROR;
}

OutPage* Find(NPStream* s) {
  for (auto& p : gOpen)
    if (&p->stream == s) return p.get();
  return nullptr;
}

int32 Write(NPP, NPStream* s, int32 len, void* buffer) {
  OutPage* p = Find(s);
  if (!p || len < 0) return -1;
  // A limit makes a partial write: with a limit of 1000 and 4096 bytes offered, 1000 are stored
  // and returned, and the caller has to offer the rest again.
  int32 n = gBrowser.writeLimit > 0 && len > gBrowser.writeLimit ? gBrowser.writeLimit : len;
  p->data.append(static_cast<const char*>(buffer), size_t(n));
  return n;
}

NPError DestroyStream(NPP, NPStream* s, NPReason reason) {
  for (auto it = gOpen.begin(); it != gOpen.end(); ++it) {
    if (&(*it)->stream != s) continue;
    // Only NPRES_DONE publishes the page, replacing an earlier one for the same target; after
    // another reason the data goes with the entry.
    if (reason == NPRES_DONE)
      gBrowser.pages[(*it)->target] = (*it)->data;
    else
      gBrowser.failedPages++;
    gOpen.erase(it);
    return NPERR_NO_ERROR;
  }
  return NPERR_INVALID_PARAM;
}

NPError GetURL(NPP, const char* url, const char* target) {
  gBrowser.requests.emplace_back(url ? url : "", target ? target : "");
  return NPERR_NO_ERROR;
}

NPError GetURLNotify(NPP npp, const char* url, const char* target, void*) {
  return GetURL(npp, url, target);
}

}  // namespace

BrowserRecord& Browser() { return gBrowser; }

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int st = pclose(f);
  // A command ended by a signal gives -1. When popen fails, *status keeps the caller's value, so
  // the -1 that ChromiumScreenshot starts from counts as a failure.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

namespace {
std::string Chromium(const std::string& args) {
  // A profile of the test's own; no sandbox, since tests may run as root.
  return "HOME=" + TestDir() + " timeout 60 chromium --headless --no-sandbox --disable-gpu "
         "--no-first-run --user-data-dir=" + TestDir() + "/chromium " + args + " 2>/dev/null";
}
}  // namespace

std::string ChromiumDom(const std::string& url) {
  return RunCommand(Chromium("--dump-dom '" + url + "'"));
}

bool ChromiumScreenshot(const std::string& url, const std::string& png, int width, int height) {
  int status = -1;
  RunCommand(Chromium("--window-size=" + std::to_string(width) + "," + std::to_string(height) +
                      " --screenshot='" + png + "' '" + url + "'"),
             &status);
  return status == 0 && FileExists(png);
}

void ReportTest::SetUp() {
  WriteConfig(Config());
  MenuTest::SetUp();
  // A fatal assertion in the base SetUp returns only from that function, so the failure has to be
  // asked for before the fixture is used.
  if (HasFatalFailure()) return;
  gBrowser = BrowserRecord{};
  gOpen.clear();
  // The browser of the fixture, with the functions that pages and links need. Initialising
  // again takes the new table; the live instance stays counted.
  static NPNetscapeFuncs table;
  table = MakeBrowserTable();
  table.newstream = NewStream;
  table.write = Write;
  table.destroystream = DestroyStream;
  table.geturl = GetURL;
  table.geturlnotify = GetURLNotify;
  NPPluginFuncs funcs;
  memset(&funcs, 0, sizeof funcs);
  funcs.size = sizeof funcs;
  int instances = qelGlobal.instances;
  ASSERT_EQ(NP_Initialize(&table, &funcs), NPERR_NO_ERROR);
  qelGlobal.instances = instances;
}

void ReportTest::Load(const std::string& doc, const std::string& url) {
  {
    Stream s(&npp, url, uint32(doc.size()));
    ASSERT_EQ(s.opened(), NPERR_NO_ERROR);
    s.Send(doc, {1000});
    ASSERT_EQ(s.End(), NPERR_NO_ERROR);
  }
  ASSERT_TRUE(RunUntil([&] { return rec->transferedAndExposed && rec->TransferTime > 0; }))
      << "the document was painted";
  RunFor(100);
}
