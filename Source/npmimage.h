// The image readers: JPEG (npmjpeg), TIFF (npmtif) and SGI RGB (npmrgb). All three take a
// complete file held in memory and share one signature, so that stream intake can pick one
// by the file's first bytes.
//
//   This        the instance whose status line shows the messages and the description;
//               null: nothing goes to a status line
//   map, size   the complete file; it is only read
//   type        128 characters for the one-line description ("37x23 Color JPEG"), or null
//   profile     128 characters for the colour-profile note (TIFF only), or null
//   components, width, height   set on success
//
// The result is a malloc'd buffer of width x height x components 8-bit samples owned by the
// caller (free), rows from the bottom of the picture to its top, each pixel `components`
// consecutive bytes: 1 grey, 3 red green blue, 4 red green blue alpha. Null on failure.
// Images whose samples would exceed QEL_IMAGE_MAX_BYTES are refused; so are files that
// would cost more work than ImageWorkBounded allows, with a "Quelmar: " line on standard
// error.
#ifndef QEL_NPMIMAGE_H
#define QEL_NPMIMAGE_H

#include <stddef.h>
#include <stdint.h>

struct PluginInstance;
struct tiff;

// The cap of a decoded image: 8192 x 8192 RGBA.
constexpr uint64_t QEL_IMAGE_MAX_BYTES = 268435456;

// The work a file may make a decoder do, besides the cap on what it produces. A JPEG stops
// after QEL_JPEG_MAX_SCANS scans (encoders write about ten). Every sample of an image may be
// visited QEL_IMAGE_FREE_PASSES times (a progressive JPEG makes five or six passes over its
// coefficients); each byte of the file pays for QEL_IMAGE_VISITS_PER_BYTE further visits.
// A file that asks for more, such as one whose scans repeat, is refused before the work.
constexpr int QEL_JPEG_MAX_SCANS = 100;
constexpr uint64_t QEL_IMAGE_FREE_PASSES = 8;
constexpr uint64_t QEL_IMAGE_VISITS_PER_BYTE = 1024;
constexpr bool ImageWorkBounded(uint64_t visits, uint64_t samples, uint64_t bytes) {
  return visits <= QEL_IMAGE_FREE_PASSES * samples + QEL_IMAGE_VISITS_PER_BYTE * bytes;
}

using ImageReader = unsigned char* (*)(PluginInstance* This, const char* map, size_t size,
                                       char* type, char* profile, int* components, int* width,
                                       int* height);

unsigned char* getMappedJPEG(PluginInstance* This, const char* map, size_t size, char* type,
                             char* profile, int* components, int* width, int* height);
unsigned char* getMappedTIFF(PluginInstance* This, const char* map, size_t size, char* type,
                             char* profile, int* components, int* width, int* height);
unsigned char* getMappedSGIRGB(PluginInstance* This, const char* map, size_t size, char* type,
                               char* profile, int* components, int* width, int* height);

// Opens `size` bytes at `base` as a TIFF for reading; the block stays the caller's and must
// outlive the handle. Null when the data are no readable TIFF (the reason goes to libtiff's
// error handler). Close with TIFFClose.
struct tiff* TIFFOpenMemory(const void* base, uint64_t size);

// Shows a printf-style message on the instance's status line (at most 4095 characters; an
// empty line for a null format). Does nothing for a null instance.
void SetISTR(PluginInstance* This, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

#endif
