// Fuzz target of the TIFF reader.
#include <tiffio.h>

#include "imagefuzz.h"

// libtiff's messages on every broken input only slow the fuzzer down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TIFFSetErrorHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageReader(getMappedTIFF, data, size);
}
