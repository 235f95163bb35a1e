// The common body of the image reader fuzz targets: any input either gives no image or an
// image whose every sample can be read.
#ifndef QEL_IMAGEFUZZ_H
#define QEL_IMAGEFUZZ_H

#include <stdint.h>
#include <stdlib.h>

#include "fuzzutil.h"
#include "npmimage.h"

inline int FuzzImageReader(ImageReader reader, const uint8_t* data, size_t size) {
  char type[128] = "", profile[128] = "";
  int components = 0, width = 0, height = 0;
  unsigned char* p = reader(nullptr, reinterpret_cast<const char*>(data), size, type, profile,
                            &components, &width, &height);
  if (!p) return 0;
  Require(components >= 1 && components <= 4 && width >= 1 && height >= 1 &&
          uint64_t(width) * height * components <= QEL_IMAGE_MAX_BYTES);
  // The first and the last sample lie inside the buffer.
  const size_t last = size_t(width) * height * components - 1;
  volatile unsigned char touch = p[0] ^ p[last];
  (void)touch;
  free(p);
  return 0;
}

#endif
