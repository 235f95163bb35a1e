// The TIFF snapshot.
#include "npsnapshot.h"

#include "npdraw.h"

// Minimal body until the TIFF snapshot is built.
void SaveAsTIFF(WNDPROP*, char*) {}
