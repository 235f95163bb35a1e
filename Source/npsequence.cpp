// Sequences and their frame requests.
#include "npsequence.h"

#include "npdraw.h"

// Minimal body until the sequences are built.
void SequenceFirstFrame(PluginInstance*) {}
