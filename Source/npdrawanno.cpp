// Annotation labels.
#include "npdrawanno.h"

#include <time.h>

#include <algorithm>

#include "tools.h"

QELX_NPDRAW_OVERLAY_INFO qelxTheOverlayInfo;
int qelxLinkToPrimary = 0;

// Minimal body until the labels are built: the tool's marker geometry is all that shows.
void ShowAugmentedInfo(WNDPROP*, int) {}

// Minimal body until the labels are built: the label is stored for drawing.
void AddAugmentedInfo(WNDPROP* pWndProp, int type, int subid, const char* szData,
                      const int32_t* features, const float* color) {
  CloneTool(pWndProp, subid, QELX_LABEL_TOOL);
  if (type != 1 || subid < 0 || subid >= QELX_LABELS || !features || !color) return;
  QELX_NPDRAW_OVERLAY_INFO& o = qelxTheOverlayInfo;
  CopyString(o.label[subid], sizeof o.label[subid], szData ? szData : "");
  o.timeStamp[subid] = time(nullptr);
  o.maxTime[subid] = features[0];
  o.family[subid] = features[1];
  o.size[subid] = features[2];
  o.style[subid] = features[3];
  o.options[subid] = features[4];
  std::copy_n(color, 3, o.color[subid]);
}
