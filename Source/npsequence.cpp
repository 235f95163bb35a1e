// Sequences and their frame requests.
#include "npsequence.h"

#include "npdraw.h"
#include "npdrawcb.h"

// Minimal bodies until the sequences are built.
void SequenceFirstFrame(PluginInstance*) {}
void SequencePreviousFrame(PluginInstance*) {}
void SequenceNextFrame(PluginInstance*) {}

// Minimal body until the scene swap is built: a swapped-in frame is not taken over yet.
void SwapScenes(PluginInstance*) {}

// Minimal bodies until the sequences are built.
void SequenceFrameNr(PluginInstance*, int) {}
void SequenceLastFrame(PluginInstance*) {}
