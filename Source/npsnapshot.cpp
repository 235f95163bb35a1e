// The TIFF snapshot: the front buffer of an output target, written with libtiff as one
// LZW-compressed RGB image with one row per strip, both eyes stacked for a quad-buffered
// stereo target (the right eye on top). The name is a template that goes through the one
// expander of outside templates; a file this call created is removed again when it could
// not be written whole, so a full disk never leaves a silent, truncated picture.
#include "npsnapshot.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GL/gl.h>
#include <Xm/MessageB.h>
#include <tiffio.h>

#include "npdraw.h"
#include "npqel.h"
#include "npxdialog.h"
#include "qeltemplate.h"

namespace {

constexpr size_t kNameSize = 1024;  // the expanded name: at most 1023 characters

// Numbers the snapshots made outside camera replay; the first is 1.
int gSnapshotCounter = 0;

// Dismisses a snapshot message by destroying it.
void DestroyDialogCB(Widget w, XtPointer, XtPointer) {
  XtDestroyWidget(XtParent(w) ? XtParent(w) : w);
}

void ShowError(PluginInstance* This, const char* text) {
  PostDialog(This->NetscapeWidget, XmDIALOG_ERROR, text, DestroyDialogCB, nullptr);
}

void ShowOpenError(PluginInstance* This, const char* name) {
  char text[kNameSize + 64];
  snprintf(text, sizeof text, "Save TIFF:\nOpen Error on\n\"%s\"", name);
  ShowError(This, text);
}

// The file for the snapshot, and whether this call created it.
int OpenTarget(const char* name, bool* created) {
  int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  *created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = open(name, O_RDWR | O_TRUNC | O_CLOEXEC);
  return fd;
}

// Removes what a failed write left, when this call made it and it is a regular file.
void RemovePartial(const char* name, bool created) {
  struct stat st;
  if (created && lstat(name, &st) == 0 && S_ISREG(st.st_mode)) unlink(name);
}

void SetTags(TIFF* tif, int width, int height, const char* url) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(tif, TIFFTAG_MINSAMPLEVALUE, 0);
  TIFFSetField(tif, TIFFTAG_MAXSAMPLEVALUE, 255);
  TIFFSetField(tif, TIFFTAG_SOFTWARE, QEL_PRODUCT " " QEL_VERSION);
  TIFFSetField(tif, TIFFTAG_PAGENAME, url ? url : "");
}

// Reads the eyes' rows from the front buffers and writes them; false when a write failed.
bool WriteRows(TIFF* tif, WNDPROP* w, unsigned char* row) {
  const bool stereo = w->stereo && w->QuadBuffer;
  GLint readBuffer = GL_FRONT, packAlignment = 4;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  bool ok = true;
  for (int eye = 0; eye < (stereo ? 2 : 1) && ok; eye++) {
    glReadBuffer(!stereo ? GL_FRONT : eye == 0 ? GL_FRONT_RIGHT : GL_FRONT_LEFT);
    for (int y = 0; y < w->height && ok; y++) {
      glReadPixels(0, w->height - 1 - y, w->width, 1, GL_RGB, GL_UNSIGNED_BYTE, row);
      ok = TIFFWriteScanline(tif, row, uint32_t(y + eye * w->height), 0) == 1;
    }
  }
  glReadBuffer(GLenum(readBuffer));
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  return ok;
}

// Writes the open file; false when a scanline or the directory could not be written.
bool WriteSnapshot(WNDPROP* w, int fd, const char* name) {
  PluginInstance* This = w->This;
  TIFF* tif = TIFFFdOpen(fd, name, "w");
  if (!tif) {
    close(fd);
    return false;
  }
  const int eyes = w->stereo && w->QuadBuffer ? 2 : 1;
  SetTags(tif, w->width, w->height * eyes, This->URL);
  size_t rowSize = (size_t(w->width) * 3 + 3) / 4 * 4;  // rows packed to 4 bytes
  unsigned char* row = static_cast<unsigned char*>(malloc(rowSize));
  if (!row) {
    TIFFClose(tif);
    ShowError(This, "Save TIFF:\nMemory Error");
    return true;  // reported; the file stays as created
  }
  bool ok = WriteRows(tif, w, row) && TIFFFlush(tif) == 1;
  TIFFClose(tif);
  free(row);
  return ok;
}

}  // namespace

int SnapshotNumber(const PluginInstance* This) {
  if (This->PlayCameras)
    return This->InterpolateCameras
               ? (This->Camera - 1) * This->MaxSubCamera + This->SubCamera
               : This->Camera - 1;
  return ++gSnapshotCounter;
}

void SaveAsTIFF(WNDPROP* pWndProp, char* szFilename) {
  if (!pWndProp || !pWndProp->This || !szFilename || !*szFilename) return;
  PluginInstance* This = pWndProp->This;
  if (pWndProp->width <= 0 || pWndProp->height <= 0) return;
  char name[kNameSize];
  if (TemplateConversions(szFilename) < 0 ||
      ExpandTemplate(name, sizeof name, szFilename, SnapshotNumber(This)) < 0) {
    ShowOpenError(This, szFilename);
    return;
  }
  // A file size limit makes a write fail with EFBIG instead of ending the browser.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  bool created = false;
  int fd = OpenTarget(name, &created);
  bool ok = fd >= 0 && WriteSnapshot(pWndProp, fd, name);
  sigaction(SIGXFSZ, &previous, nullptr);
  if (!ok) {
    if (fd >= 0) RemovePartial(name, created);
    ShowOpenError(This, name);
  }
}
