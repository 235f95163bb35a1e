// Face sets and their draw procedures.
#include "npdrawcb.h"

// Minimal body until the face sets are built.
void cbFaceSet(WNDPROP*, RecordHeader*, int32_t*, int) {}
