// Fuzz target of the JPEG reader.
#include "imagefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageReader(getMappedJPEG, data, size);
}
