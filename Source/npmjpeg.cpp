// JPEG reader: libjpeg over a file held in memory, with our own source manager, an error
// manager that reports on the status line and jumps back to the reader, and a progress
// monitor that stops a file whose scans would cost more work than its size allows.
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "npdraw.h"
#include "npmimage.h"
#include "tools.h"

void SetISTR(PluginInstance* This, const char* fmt, ...) {
  if (!This) return;
  char msg[4096] = "";
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
  }
  NPN_Status(This->instance, msg);
}

namespace {

// The end-of-image marker handed to libjpeg once the data are exhausted.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

}  // namespace

// The reader's working record. It lives on the heap and is reached through a pointer that
// does not change after setjmp, so everything the error exit needs (the decompressor and the
// pixel buffer) is valid after longjmp.
struct JPEGState {
  union {
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    jpeg_common_struct common;
  } cinfo;
  jpeg_error_mgr err;
  jmp_buf exit_jmpbuf;
  jpeg_destination_mgr dest;  // reading does not use it
  jpeg_source_mgr src;
  jpeg_progress_mgr progress;
  PluginInstance* This;
  const char* map;
  size_t size;
  unsigned char* pixels;  // the result while it is being filled; freed by the error path
  int scan;               // the last scan the progress monitor saw
  uint64_t visits;        // coefficient samples of the scans seen so far
  uint64_t samples;       // coefficient samples of the whole image
};

namespace {

JPEGState* StateOf(j_common_ptr cinfo) {
  // cinfo is the first member of JPEGState.
  return reinterpret_cast<JPEGState*>(cinfo);
}

void init_source(j_decompress_ptr cinfo) {
  JPEGState* sp = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  sp->src.next_input_byte = reinterpret_cast<const JOCTET*>(sp->map);
  sp->src.bytes_in_buffer = sp->size;
}

// Called only when the data are exhausted: a truncated file ends as a shorter image.
boolean fill_input_buffer(j_decompress_ptr cinfo) {
  JPEGState* sp = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  WARNMS(&sp->cinfo.common, JWRN_JPEG_EOF);
  sp->src.next_input_byte = kEndOfImage;
  sp->src.bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long num_bytes) {
  JPEGState* sp = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  if (num_bytes <= 0) return;
  if (static_cast<unsigned long>(num_bytes) > sp->src.bytes_in_buffer) {
    fill_input_buffer(cinfo);
    return;
  }
  sp->src.next_input_byte += num_bytes;
  sp->src.bytes_in_buffer -= num_bytes;
}

void term_source(j_decompress_ptr) {}

void output_message(j_common_ptr cinfo) {
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  SetISTR(StateOf(cinfo)->This, "JPEG: %s", buffer);
}

[[noreturn]] void error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(StateOf(cinfo)->exit_jmpbuf, 1);
}

// Stops the decode: the reason on standard error and the status line, then the error path.
[[noreturn]] void Refuse(JPEGState* sp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void Refuse(JPEGState* sp, const char* fmt, ...) {
  char why[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(why, sizeof why, fmt, ap);
  va_end(ap);
  fprintf(stderr, "Quelmar: JPEG: %s\n", why);
  SetISTR(sp->This, "JPEG: %s", why);
  longjmp(sp->exit_jmpbuf, 1);
}

uint64_t Samples(const jpeg_component_info& c) {
  return uint64_t(c.width_in_blocks) * c.height_in_blocks * DCTSIZE2;
}

// libjpeg calls this before every row of work; a scan is counted, with the samples of its
// components, before its data are decoded.
void progress_monitor(j_common_ptr cinfo) {
  JPEGState* sp = StateOf(cinfo);
  const jpeg_decompress_struct& d = sp->cinfo.d;
  if (d.input_scan_number == sp->scan) return;
  sp->scan = d.input_scan_number;
  if (sp->scan > QEL_JPEG_MAX_SCANS)
    Refuse(sp, "more than %d scans, decoding stopped", QEL_JPEG_MAX_SCANS);
  for (int i = 0; i < d.comps_in_scan && i < MAX_COMPS_IN_SCAN; i++)
    if (d.cur_comp_info[i]) sp->visits += Samples(*d.cur_comp_info[i]);
  if (!ImageWorkBounded(sp->visits, sp->samples, sp->size))
    Refuse(sp, "%d scans of a %ux%u image are too much work for a file of %zu bytes, "
           "decoding stopped", sp->scan, d.image_width, d.image_height, sp->size);
}

}  // namespace

void jpeg_map_src(JPEGState* sp, const char* map, size_t size) {
  sp->map = map;
  sp->size = size;
  sp->src.init_source = init_source;
  sp->src.fill_input_buffer = fill_input_buffer;
  sp->src.skip_input_data = skip_input_data;
  sp->src.resync_to_restart = jpeg_resync_to_restart;
  sp->src.term_source = term_source;
  sp->src.bytes_in_buffer = 0;
  sp->src.next_input_byte = nullptr;
  sp->cinfo.d.src = &sp->src;
}

unsigned char* getMappedJPEG(PluginInstance* This, const char* map, size_t size, char* type,
                             char*, int* components, int* width, int* height) {
  JPEGState* const sp = static_cast<JPEGState*>(calloc(1, sizeof(JPEGState)));
  if (!sp) {
    SetISTR(This, "JPEG: can't read JPEG file - out of memory");
    return nullptr;
  }
  sp->This = This;
  jpeg_decompress_struct* const cinfo = &sp->cinfo.d;
  cinfo->err = jpeg_std_error(&sp->err);
  sp->err.error_exit = error_exit;
  sp->err.output_message = output_message;

  if (setjmp(sp->exit_jmpbuf)) {
    jpeg_destroy_decompress(cinfo);
    free(sp->pixels);
    free(sp);
    return nullptr;
  }

  jpeg_create_decompress(cinfo);
  jpeg_map_src(sp, map, size);
  jpeg_read_header(cinfo, TRUE);
  jpeg_calc_output_dimensions(cinfo);
  for (int i = 0; i < cinfo->num_components; i++) sp->samples += Samples(cinfo->comp_info[i]);
  sp->progress.progress_monitor = progress_monitor;
  cinfo->progress = &sp->progress;
  const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  cinfo->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  cinfo->quantize_colors = FALSE;

  char description[128];
  snprintf(description, sizeof description, "%ux%u %s JPEG", cinfo->image_width,
           cinfo->image_height, grey ? "Greyscale" : "Color");
  if (type) CopyString(type, 128, description);
  SetISTR(This, "%s", description);

  jpeg_calc_output_dimensions(cinfo);
  const unsigned n = cinfo->output_components;
  const uint64_t w = cinfo->output_width, h = cinfo->output_height;
  unsigned char* result = nullptr;
  if (n == 1 || n == 3) {
    const uint64_t stride = w * n;
    if (w == 0 || h == 0 || stride * h > QEL_IMAGE_MAX_BYTES ||
        !(sp->pixels = static_cast<unsigned char*>(malloc(stride * h)))) {
      SetISTR(This, "JPEG: can't read JPEG file - out of memory");
    } else {
      jpeg_start_decompress(cinfo);
      while (cinfo->output_scanline < h) {
        JSAMPROW row = sp->pixels + (h - 1 - cinfo->output_scanline) * stride;
        // Our source never suspends, so every call delivers at least one line.
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) ERREXIT(cinfo, JERR_INPUT_EMPTY);
      }
      jpeg_finish_decompress(cinfo);
      *components = static_cast<int>(n);
      *width = static_cast<int>(w);
      *height = static_cast<int>(h);
      result = sp->pixels;
    }
  } else {
    SetISTR(This, "JPEG:  can't read %u-plane JPEG file!", n);
  }
  jpeg_destroy_decompress(cinfo);
  free(sp);
  return result;
}
