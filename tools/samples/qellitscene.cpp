// qellitscene FILE: writes the lit sample scene to FILE.
#include <stdio.h>

#include "litscene.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: qellitscene FILE\n");
    return 2;
  }
  if (!LitSampleScene().Save(argv[1])) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
