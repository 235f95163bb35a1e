// qellitscene FILE: writes the lit sample scene to FILE.
#include <stdio.h>

#include <vector>

#include "litscene.h"
#include "toolcli.h"

namespace {
const char kUsage[] =
    "usage: qellitscene [--] FILE\n"
    "Writes the lit sample scene (face sets of five topologies under two materials and a\n"
    "scene light) to FILE.\n"
    "  --help     this text\n"
    "  --version  the version\n";
}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files;
  // A negative result means carry on; zero or more is the exit status and ends the run before
  // files[0] is read.
  if (int rc = toolcli::Operands(argc, argv, "qellitscene", "FILE", kUsage, 1, 1, &files); rc >= 0)
    return rc;
  if (!LitSampleScene().Save(files[0])) {
    // perror reports errno, so keep other library calls from coming between the failed Save and
    // this line.
    perror(files[0]);
    return 1;
  }
  return 0;
}
