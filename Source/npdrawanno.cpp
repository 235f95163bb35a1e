// Annotation labels.
#include "npdrawanno.h"

QELX_NPDRAW_OVERLAY_INFO qelxTheOverlayInfo;
int qelxLinkToPrimary = 0;

// Minimal body until the labels are built: the tool's marker geometry is all that shows.
void ShowAugmentedInfo(WNDPROP*, int) {}
