// Helpers of the frame loop tests: an instance with a real drawing widget and context (made
// through NPP_SetWindow in a Motif application), documents placed in the instance as the
// stream intake leaves them, the measurement log, and the pixels of a window.
#ifndef QEL_FRAMETEST_H
#define QEL_FRAMETEST_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "../images/imagetest.h"
#include "npapi.h"
#include "npmeasure.h"

struct PluginInstance;
struct WNDPROP;

// What a window shows, rows from the top, 3 channels.
Picture Capture(Display* display, Window window);
// Has the server keep a top-level window's contents, which Capture reads.
void KeepContents(Display* display, Window toplevel);

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The MIME type the instance is made for.
  virtual const char* DocumentType() const { return "application/x-quelmar"; }

  // Gives the instance a window of that size, as a browser does, and runs the event loop
  // until the first redraw has been handled.
  void SetWindow(int width, int height);
  void Pump();
  // Runs the event loop for about ms milliseconds.
  void RunFor(int ms);
  // Runs the event loop until pred holds, at most ms milliseconds; returns pred().
  bool RunUntil(const std::function<bool()>& pred, int ms = 10000);

  // Puts a document into scene 0 as the intake leaves it after `size` bytes (all when -1):
  // the bytes in the arena, the complete records converted; `complete` ends the transfer.
  void Deliver(const std::string& doc, long size = -1, bool complete = true);
  // Puts a decoded image into the instance as an image document that has arrived.
  void DeliverImage(const unsigned char* pixels, int width, int height, int components,
                    const std::string& file);
  // Drops the document: scene 0 and the image go, a new transfer starts.
  void Forget();
  void PaintInline();
  Picture Shown();

  // The measurement log from entry `from` on: events, and properties of one event.
  int Mark() const;
  std::vector<int> Events(int from = 0) const;
  std::vector<int> Props(MeasureEvent event, int from = 0) const;

  XtAppContext app = nullptr;
  Widget top = nullptr, form = nullptr;
  Display* display = nullptr;
  NPP_t npp{};
  PluginInstance* rec = nullptr;
  NPWindow win{};
  NPSetWindowCallbackStruct ws{};
};

#endif
