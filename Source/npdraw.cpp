// The frame loop and the record walker.
#include "npqel.h"

// Minimal body until the frame loop is built.
void ExitPaint(WNDPROP*) {}
