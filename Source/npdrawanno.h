// Annotation labels: the process-wide label table shown by the label tools 16 to 23.
#ifndef QEL_NPDRAWANNO_H
#define QEL_NPDRAWANNO_H

#include <stdint.h>
#include <time.h>

constexpr int QELX_LABELS = 8;
constexpr int QELX_LABEL_TOOL = 16;  // tool number of label slot 0

struct QELX_NPDRAW_OVERLAY_INFO {
  char label[QELX_LABELS][64];
  time_t timeStamp[QELX_LABELS];
  int32_t maxTime[QELX_LABELS];
  int32_t family[QELX_LABELS];
  int32_t size[QELX_LABELS];
  int32_t style[QELX_LABELS];
  int32_t options[QELX_LABELS];  // bit 0 transparent, bit 1 linked, bit 2 facing the viewer
  float color[QELX_LABELS][3];
};

// One table per process, zero at start.
extern QELX_NPDRAW_OVERLAY_INFO qelxTheOverlayInfo;
// The label tool being walked when its label is linked to the primary scene, else 0.
extern int qelxLinkToPrimary;

struct WNDPROP;
// Stores a label: the marker scenes of the label tools up to subid are cloned; a text label
// (type 1) for slot subid (0..7) gets the text (cut to fit), the time, features (lifetime,
// family, size, style, options) and color (red, green, blue).
void AddAugmentedInfo(WNDPROP* pWndProp, int type, int subid, const char* szData,
                      const int32_t* features, const float* color);
// Draws the text of label slot i after the walk of its tool.
void ShowAugmentedInfo(WNDPROP* pWndProp, int i);

#endif
