// Picking: the hyperlink of the anchored geometry under the pointer.
#include "npqel.h"

// Minimal body until picking is built.
void Pick(WNDPROP*, int, int) {}
