// Seeds for fuzz_config: the default file and one file per form of line. The first byte of
// each seed says whether the file counts as trusted.
#include <string>

#include "fuzzutil.h"
#include "npqelconf.h"

int main(int argc, char** argv) {
  SetQelConfigDefaults();
  return WriteSeeds(argc, argv, "seed_config", {
      "\1" + QelConfigText("/home/user/qelconf.txt"),
      "\1multiPipe: :0.0 :0.1 :0.2\ndualHead: 1\nmaxTool: 40\n",
      std::string("\0", 1) +
          "wall0: -1 -1 0 1 -1 0 -1 1 0\nwall31: 0 0 0 2 0 0 0 1 0\nwall3: 0 0 0 1 1 1 2 2 2\n",
      "\1cscwOwnPort: 7000\ncscwDestinationHost: peer\ncscwDestinationPort: 65535\n",
      std::string("\0", 1) +
          "remoteDestinationHost: a b c\nremoteDestinationPort: 1 2 3\nremoteAllowedHosts: x y\n",
      "\1setmonStereo: /bin/true\nsetmonDefault: /bin/false",
      "\1fastrakHemisphere: 1 2 3\nlogiMatrix: 1 2 3 4 5 6 7 8 9 10 11 12\nprojWidth: 1e39\n",
  });
}
