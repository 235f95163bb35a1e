// Picking: the hyperlink of the anchored geometry under the pointer. Pick itself is declared
// in npqel.h; these are its decisions, apart from OpenGL so they can be tested.
#ifndef QEL_NPPICK_H
#define QEL_NPPICK_H

#include <stddef.h>
#include <stdint.h>

// Words of the selection buffer of a picking pass.
constexpr int QEL_PICK_WORDS = 1000;

// The anchor a selection-mode pass hit nearest: the hit records of `buffer` (hits of them,
// in `words` words) are scanned in order with zmin 1.0, and every name in 0..4999 of a
// record whose minimum depth lies below zmin becomes the choice with that depth. So the
// nearest hit wins, the first record among equal depths and the outermost anchor within a
// record. -1 when nothing is chosen, for a negative count (an overflow) and for records that
// do not fit the buffer.
int NearestAnchor(const uint32_t* buffer, int hits, size_t words);

// True for a URL that would run a script in the embedding page ("javascript:", in any case,
// also behind leading blanks or control characters and with tabs or line ends inside, as
// browsers read it).
bool IsScriptUrl(const char* url);

#endif
