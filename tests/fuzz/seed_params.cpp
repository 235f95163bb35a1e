// Seeds for fuzz_params: tags as parameter lines, the first byte the starting scene count.
#include <string>

#include "fuzzutil.h"

// Builds six parameter texts in memory and passes them to WriteSeeds, which stores them as
// seed_params_0 to seed_params_5 and supplies the exit status.
int main(int argc, char** argv) {
  // The count is a raw byte, not a digit. Zero needs the explicit length 1: std::string("\0")
  // would be empty, leaving the S of SCALETOOL as the first byte.
  return WriteSeeds(argc, argv, "seed_params", {
      std::string("\1") + "SEQUENCE=frame%03d.qel;10-25,12.5\nPLAY\nLOOP\nSEQUENCE=x.qel;10",
      std::string("\1") + "NAVIGATION=walk\nCAMERA=5000\nTOOLSON=0 2 5\nQUATTOOL=1 0 0 0 1 2 0 0 0 1",
      std::string("\0", 1) + "SCALETOOL=3 2.5 40 9\nTRANSLATIONTOOL=2 1 2 3\nBGCOLOR=#ff8000",
      std::string("\1") + "WIDTH=640\nHEIGHT=-5\nOWNPORT=65536\nCSCW\nNOCSCW\nTARGET=_blank",
      std::string("\1") + "PROGRESSIVE=\nLIGHTING=\nCULLING=1\nSPHERECULLING=0\nMODE=seek",
      std::string("\1") + "QUATOBJECT=0.1 0.2\nQUATANIMATE=0 0 0 1\nPOLYGONMODE=line\nSPHEREMODE=icosahedron",
  });
}
