// A private X server of three screens for the presentation tests, started by the test
// itself: full-screen and graphics-pipe windows cover whole screens, which would hide the
// windows of the tests that share the suite's server and take their pointer input.
#ifndef QEL_PRIVATEX_H
#define QEL_PRIVATEX_H

#include <string>

// Screen sizes of the private server: each differs, so a window of a screen's size tells
// which screen it is on.
constexpr int kScreens = 3;
constexpr int kScreenWidth[kScreens] = {400, 320, 256};
constexpr int kScreenHeight[kScreens] = {300, 240, 192};

// Starts the server once per process (Xvfb with GLX, a free display number chosen by the
// server) and makes its first screen the process's DISPLAY; stopped when the process ends.
// Returns the display name ":N", or "" when it does not start. Benchmarks use it too.
const std::string& PrivateDisplay();
// ":N.screen" of the private server.
std::string PrivateScreen(int screen);

#endif
