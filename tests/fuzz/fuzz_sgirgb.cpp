// Fuzz target of the SGI RGB reader.
#include "imagefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageReader(getMappedSGIRGB, data, size);
}
