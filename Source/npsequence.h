// Sequences: the frame requests of a document's sequence entries.
#ifndef QEL_NPSEQUENCE_H
#define QEL_NPSEQUENCE_H

struct PluginInstance;

// Requests the first frame of every sequence entry.
void SequenceFirstFrame(PluginInstance* This);
// Requests the previous, respectively the next frame of every sequence entry.
void SequencePreviousFrame(PluginInstance* This);
void SequenceNextFrame(PluginInstance* This);

#endif
