// Pictures of a window: reading it back with XGetImage, writing PNG files, and telling
// when a picture has stopped changing.
#ifndef NPHOST_SNAPSHOT_H
#define NPHOST_SNAPSHOT_H

#include <X11/Xlib.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace nphost {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows from top to bottom, 3 bytes a pixel
  uint64_t Hash() const;
};

// Has the server keep the contents of a top-level window, its children included, off
// screen as well (Composite extension), so that a picture of it does not depend on the
// windows above it. False when the server cannot.
bool KeepContents(Display* display, Window toplevel);
// Reads the contents of window, its children included: from the kept contents of
// toplevel when KeepContents succeeded for it, else from the screen, where the window
// must be viewable and not covered.
bool CaptureWindow(Display* display, Window window, Window toplevel, bool kept, RgbImage* out,
                   std::string* error);
bool WritePng(const std::string& path, const RgbImage& image, std::string* error);

// Decides when a sequence of pictures has settled: the same picture for settleMs.
class SettleTracker {
 public:
  explicit SettleTracker(long settleMs) : settleMs_(settleMs) {}
  // Forget earlier pictures (something is still loading).
  void Reset() { seen_ = false; }
  // Records the picture's hash taken at nowMs; true once it has stayed unchanged long
  // enough, with at least two pictures seen.
  bool Update(uint64_t hash, long nowMs);

 private:
  long settleMs_;
  bool seen_ = false;
  uint64_t hash_ = 0;
  long since_ = 0;
  int count_ = 0;
};

}  // namespace nphost

#endif
