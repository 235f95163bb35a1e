// Pictures of windows: kept contents through the Composite extension, XGetImage read-back
// into RGB, PNG files, and the tracker that tells when a picture has stopped changing.
// Pure except for the X reads and the file written; no state outlives a call but the
// tracker's own.
#include "snapshot.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

#include "strutil.h"

namespace nphost {

namespace {

// Spreads a masked channel to 8 bits.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
  // An empty mask has no lowest bit to count and would make the division below one by zero.
  if (!mask) return 0;
  int shift = __builtin_ctzl(mask);
  unsigned long max = mask >> shift;
  unsigned long v = (pixel & mask) >> shift;
  // Adding half of max rounds to the nearest value. With the mask 0x07e0 max is 63, and a channel
  // of 32 gives (8160 + 31) / 63 = 130; the full 63 gives 255.
  return uint8_t((v * 255 + max / 2) / max);
}

}  // namespace

uint64_t RgbImage::Hash() const {
  // The size goes into the start value, so that the same bytes as 2 by 3 and as 3 by 2 pixels hash
  // differently.
  uint64_t h = 1469598103934665603ull ^ uint64_t(width) ^ (uint64_t(height) << 32);
  for (uint8_t b : rgb) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

bool KeepContents(Display* display, Window toplevel) {
  int event = 0, error = 0, major = 0, minor = 2;
  if (!XCompositeQueryExtension(display, &event, &error)) return false;
  // XCompositeNameWindowPixmap, which CaptureWindow needs, came with version 0.2.
  if (!XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2)) return false;
  // Automatic means that the server keeps the window's contents off screen and still shows them
  // itself.
  XCompositeRedirectWindow(display, toplevel, CompositeRedirectAutomatic);
  return true;
}

// kept must be what KeepContents returned for this toplevel. On failure the picture in out is left
// as it was, since it is written only after the image has been read.
bool CaptureWindow(Display* display, Window window, Window toplevel, bool kept, RgbImage* out,
                   std::string* error) {
  XWindowAttributes wa;
  if (!XGetWindowAttributes(display, window, &wa)) {
    *error = "the window is gone";
    return false;
  }
  // XGetImage on a window that is not viewable is an X error, not just a null result, so this is
  // tested first.
  if (wa.map_state != IsViewable || wa.width <= 0 || wa.height <= 0) {
    *error = "the window is not viewable";
    return false;
  }
  XImage* img = nullptr;
  if (kept) {
    int x = 0, y = 0;
    Window child;
    // The pixmap holds the whole toplevel, so a window at 10, 20 inside it is read from there.
    XTranslateCoordinates(display, window, toplevel, 0, 0, &x, &y, &child);
    // Named anew for each picture, because the server gives the window another pixmap when it is
    // resized.
    Pixmap contents = XCompositeNameWindowPixmap(display, toplevel);
    img = XGetImage(display, contents, x, y, unsigned(wa.width), unsigned(wa.height), AllPlanes,
                    ZPixmap);
    XFreePixmap(display, contents);
  } else {
    // Here parts covered by other windows have undefined contents, which the kept pixmap avoids.
    img = XGetImage(display, window, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes,
                    ZPixmap);
  }
  if (!img) {
    *error = "XGetImage failed";
    return false;
  }
  Visual* v = wa.visual;
  out->width = wa.width;
  out->height = wa.height;
  out->rgb.resize(size_t(wa.width) * size_t(wa.height) * 3);
  uint8_t* p = out->rgb.data();
  bool trueColor = v->c_class == TrueColor || v->c_class == DirectColor;
  for (int y = 0; y < wa.height; y++) {
    for (int x = 0; x < wa.width; x++) {
      unsigned long pixel = XGetPixel(img, x, y);
      if (trueColor) {
        *p++ = Channel(pixel, v->red_mask);
        *p++ = Channel(pixel, v->green_mask);
        *p++ = Channel(pixel, v->blue_mask);
      } else {
        // Without colour masks the pixel is an index into the colormap, looked up by one request
        // to the server per pixel. Its channels have 16 bits, of which the upper 8 are kept.
        XColor c;
        c.pixel = pixel;
        XQueryColor(display, wa.colormap, &c);
        *p++ = uint8_t(c.red >> 8);
        *p++ = uint8_t(c.green >> 8);
        *p++ = uint8_t(c.blue >> 8);
      }
    }
  }
  XDestroyImage(img);
  return true;
}

bool WritePng(const std::string& path, const RgbImage& image, std::string* error) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    *error = Format("cannot write %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, so a failure in any of the png calls
  // below ends in this branch, which frees both structures and closes the file.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    fclose(f);
    *error = Format("cannot write the PNG file %s", path.c_str());
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows lie one after another without padding, so rgb must hold width * height * 3 bytes.
  for (int y = 0; y < image.height; y++)
    png_write_row(png, image.rgb.data() + size_t(y) * size_t(image.width) * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may be written only now, so a full disk can first show here.
  if (fclose(f) != 0) {
    *error = Format("cannot write %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  return true;
}

// True once the same hash has lasted settleMs_. With 500, equal hashes at 1000, 1200 and 1500 give
// false, false, true; another hash starts the wait again. The first picture never counts as
// settled.
bool SettleTracker::Update(uint64_t hash, long nowMs) {
  if (!seen_ || hash != hash_) {
    seen_ = true;
    hash_ = hash;
    since_ = nowMs;
    count_ = 1;
    return false;
  }
  count_++;
  return count_ >= 2 && nowMs - since_ >= settleMs_;
}

}  // namespace nphost
