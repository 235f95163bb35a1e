// Sequences: the frame requests of a scene document's sequence entries (list[1] to
// list[SceneCount - 1]) and the swap that shows the frames that have arrived.
// One frame is on its way at a time: while any entry's request is pending, or an arrived
// frame waits for its swap, no further frame is requested, so every frame stream binds to
// the back buffer of the entry that asked for it (CurrentScene).
#ifndef QEL_NPSEQUENCE_H
#define QEL_NPSEQUENCE_H

struct PluginInstance;

// Told after every frame request, so the user interface can show the frame number of entry
// 1 (the Sequence Control dialog). The sequence operations know nothing of the interface:
// the X layer sets the listener when it starts. Null: nobody is told.
using FrameListener = void (*)(PluginInstance* This);
void SetFrameListener(FrameListener listener);

// Requests frame nr of the last entry, showing its URL on the status line; nothing while a
// frame is on its way, for a number outside the entry's range or without a template.
void SequenceFrameNr(PluginInstance* This, int nr);
// The frame before the last entry's current one (nothing at its first frame).
void SequencePreviousFrame(PluginInstance* This);
// The next frame of the first entry that has not reached its last frame; when every entry
// has, replay ends (PlaySequence = 0). A looping sequence starts again at its first frame.
void SequenceNextFrame(PluginInstance* This);
// Every entry back before its first, respectively its last frame, then SequenceNextFrame:
// the first entry requests that frame.
void SequenceFirstFrame(PluginInstance* This);
void SequenceLastFrame(PluginInstance* This);
// Replay on (PlaySequence = 1), then SequenceNextFrame; each frame swapped in and painted
// then requests the next one.
void SequenceReplayFrames(PluginInstance* This);

// The swap timer's work: every entry whose back buffer holds an arrived frame shows it (its
// old buffer is dropped from the engine and freed; the others keep their picture), then the
// camera follows the sequence when camera synchronisation is on, and a redraw is requested.
void SwapScenes(PluginInstance* This);

// The browser answered the stream at `url` with a page instead of a document: when it is the
// frame requested last, its request is no longer pending, so later frames can be requested.
void SequenceFrameNotFound(PluginInstance* This, const char* url);

#endif
