// Annotation labels: the process-wide label table shown by the label tools 16 to 23, drawn
// as solid 3-D letters from the vector fonts.
#ifndef QEL_NPDRAWANNO_H
#define QEL_NPDRAWANNO_H

#include <stdint.h>
#include <time.h>

constexpr int QELX_LABELS = 8;
constexpr int QELX_LABEL_TOOL = 16;  // tool number of label slot 0
constexpr int QELX_LABEL_TEXT = 64;  // bytes per label text, its NUL included

struct QELX_NPDRAW_OVERLAY_INFO {
  char label[QELX_LABELS][QELX_LABEL_TEXT];
  time_t timeStamp[QELX_LABELS];
  int32_t maxTime[QELX_LABELS];  // lifetime in seconds, 0 never expires
  int32_t family[QELX_LABELS];   // font family, taken modulo 3 as unsigned
  int32_t size[QELX_LABELS];     // tenths of a unit
  int32_t style[QELX_LABELS];    // bit 0 wide letters, bit 3 outlined
  int32_t options[QELX_LABELS];  // bit 0 transparent, bit 1 linked, bit 2 facing the viewer
  float color[QELX_LABELS][3];
};

// One table per process, zero at start, shared by every instance and never cleared.
extern QELX_NPDRAW_OVERLAY_INFO qelxTheOverlayInfo;
// The label tool being walked when its label is linked to the primary scene, else 0.
extern int qelxLinkToPrimary;

struct WNDPROP;
struct RecordHeader;
// Stores a label. A slot outside 0..7 or a text of more than 63 characters is refused with a
// log-area line, changes nothing and gives false. Otherwise the marker scenes of the label
// tools up to subid are cloned from the first label tool's file, and a text label (type 1)
// gets the text, the time, features (lifetime, family, size, style, options) and color (red,
// green, blue).
bool AddAugmentedInfo(WNDPROP* pWndProp, int type, int subid, const char* szData,
                      const int32_t* features, const float* color);
// Draws the text of label slot i after the walk of its tool, inside the tool's matrices.
void ShowAugmentedInfo(WNDPROP* pWndProp, int i);
// Draws the target's current text (asciiText) with the vector fonts. m: word 0 the symbol
// space (float), word 3 the size (float), word 4 the family, word 5 the style; head and n
// are not read. The fonts are loaded on the first call in the process.
void cbAsciiTextGLF(WNDPROP* pWndProp, RecordHeader* head, int32_t* m, int n);

// The clock of the label lifetimes (seconds since the epoch); tests set their own.
void SetLabelClock(time_t (*clock)());
// Makes the next label load the fonts again (after the configuration file moved).
void ForgetLabelFonts();

#endif
