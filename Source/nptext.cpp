// Polygon-font text.
#include "nptext.h"

// Minimal body until the polygon fonts are built: draws nothing.
int GraphText(textattrtype*, const char*, int) { return 0; }
