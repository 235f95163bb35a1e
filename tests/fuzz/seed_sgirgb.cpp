// Writes the seed corpus of fuzz_sgirgb into argv[1]: small SGI RGB files in every storage,
// sample size, dimension, channel count and byte order.
#include <string>
#include <vector>

#include "../images/sgiwriter.h"
#include "fuzzutil.h"

int main(int argc, char** argv) {
  std::vector<std::string> seeds;
  for (bool rle : {false, true})
    for (int bpc : {1, 2})
      for (int zsize : {1, 2, 3, 4})
        for (bool big : {true, false}) {
          SgiLayout layout;
          layout.rle = rle;
          layout.bpc = bpc;
          layout.bigEndian = big;
          layout.dim = zsize == 1 ? 2 : 3;
          SgiPlanes p;
          p.xsize = 9;
          p.ysize = 5;
          p.zsize = zsize;
          for (int i = 0; i < p.xsize * p.ysize * zsize; ++i)
            p.v.push_back(uint16_t(i % 4 == 0 ? 0x4242 : i * 0x0331));
          if (bpc == 1)
            for (uint16_t& v : p.v) v &= 0xff;
          seeds.push_back(WriteSgi(layout, p));
        }
  return WriteSeeds(argc, argv, "sgirgb", seeds);
}
