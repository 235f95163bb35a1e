// Seeds for fuzz_script: the example script, CR LF line ends, the audio block, steering
// lines, and scripts at the limits (long lines, many streams and SCENEEND lines).
#include <string>
#include <vector>

#include "fuzzutil.h"

int main(int argc, char** argv) {
  std::string example =
      "SCENES=2\nMED=TCP\nADR=rtsp://10.0.0.7/sim/run1\nFRAMES=250\nFRAMES_P_SEC=25\n"
      "SYNC_MASTER=1\nSCENEEND\nADR=rtsp://10.0.0.8/sim/run2\nMAXBYTES=4000000\nFRAMES=100\n"
      "SCENEEND\n";
  std::string crlf;
  for (char c : example) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string ends;
  for (int i = 0; i < 12; i++) ends += "SCENEEND\n";
  std::vector<std::string> seeds = {
      example,
      crlf,
      "SCENES=1\nMED=ATM\nADR=rtsp://h/p\nSCENEEND\nAUDIO=1\nAUDIOADR=rtsp://h/snd\n"
      "SAMPLINGRATE=8000\nCHANNELS=2\nAUDIOEND\n",
      "SCENES=1\nMED=TCP\nGUI=2,0.5,8,1.5,viscosity\nGUI=3,0,1e3,10,damping x\nGUI=1,0,9,3,n\n",
      "SCENES=9\nMED=TCP\n" + ends + "FRAMES=7\nMAXBYTES=2000000000\n",
      "SCENES=" + std::string(505, '0') + "1\nMED=TCPX\nADR=rtsp://1.2.3.4/" +
          std::string(300, 'p') + "\n",
      "SCENES=0\n",
      "MED=TCP\nFRAMES=0\n",
  };
  return WriteSeeds(argc, argv, "script", seeds);
}
