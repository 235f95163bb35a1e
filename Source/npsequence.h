// Sequences: the frame requests of a document's sequence entries.
#ifndef QEL_NPSEQUENCE_H
#define QEL_NPSEQUENCE_H

struct PluginInstance;

// Requests the first frame of every sequence entry.
void SequenceFirstFrame(PluginInstance* This);

#endif
