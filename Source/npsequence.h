// Sequences: the frame requests of a document's sequence entries.
#ifndef QEL_NPSEQUENCE_H
#define QEL_NPSEQUENCE_H

struct PluginInstance;

// Requests frame nr of the sequence, and its last frame.
void SequenceFrameNr(PluginInstance* This, int nr);
void SequenceLastFrame(PluginInstance* This);
// Requests the first frame of every sequence entry.
void SequenceFirstFrame(PluginInstance* This);
// Requests the previous, respectively the next frame of every sequence entry.
void SequencePreviousFrame(PluginInstance* This);
void SequenceNextFrame(PluginInstance* This);

#endif
