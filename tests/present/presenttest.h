// Fixture of the presentation and picking tests: an instance in a Motif application on the
// private three-screen server, made through the plug-in's entry points with a browser
// that records its URL requests; documents come as browser streams; pictures are read
// back from the windows.
#ifndef QEL_PRESENTTEST_H
#define QEL_PRESENTTEST_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <X11/Intrinsic.h>

#include "../frame/frametest.h"
#include "../frame/pictures.h"
#include "npapi.h"
#include "privatex.h"
#include "squares.h"

struct PluginInstance;
struct WNDPROP;
class Stream;

// A URL request the plug-in made of the browser.
struct Request {
  std::string url, target;
  bool operator==(const Request&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Request& r);

class PresentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the configuration, creates the instance with these embed parameters and gives
  // it a window of the size in an application on screen 0 of the private server.
  void Open(const std::string& config = "", int width = 200, int height = 150,
            const std::vector<std::pair<const char*, const char*>>& params = {});
  // The document as one browser stream, all at once, ended; then the event loop runs.
  void Load(const std::string& doc);
  // The document's stream in steps: Send writes the bytes up to `upTo` (all when -1) that
  // were not sent yet, in pieces of `piece` bytes with the event loop run after each; End
  // ends the stream.
  void Send(const std::string& doc, long upTo = -1, size_t piece = 0);
  void End();

  void Pump();
  void RunFor(int ms);
  // Runs the event loop until pred holds; false after timeoutMs.
  bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000);

  // What the embedded window shows (kept by the server while covered).
  Picture Embedded();
  // What a top-level window of the private server shows on its screen.
  Picture OnScreen(Display* d, Window w);
  // A picture once two captures in a row agree: a frame reaches the server in several
  // requests, and a capture between them shows parts of two frames.
  Picture Settled(const std::function<Picture()>& capture);

  // The requests recorded since the test began, and the lines on standard error since
  // CaptureErrors was called.
  std::vector<Request>& Requests();
  void CaptureErrors();
  std::string Errors();

  XtAppContext app = nullptr;
  Widget top = nullptr, form = nullptr;
  Display* display = nullptr;
  NPP_t npp{};
  PluginInstance* rec = nullptr;
  NPWindow win{};
  NPSetWindowCallbackStruct ws{};

 private:
  Stream* stream_ = nullptr;
  size_t sent_ = 0;
  int savedErr_ = -1;
  std::string errFile_;
};

// Viewable windows on the root of a screen whose WM_NAME is `name` (empty: any name).
std::vector<Window> NamedTopLevels(Display* d, int screen, const std::string& name);

#endif
