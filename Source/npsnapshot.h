// The TIFF snapshot of the picture just painted in an output target.
#ifndef QEL_NPSNAPSHOT_H
#define QEL_NPSNAPSHOT_H

struct WNDPROP;
struct PluginInstance;

// Writes the target's front buffer to the file that the name template gives. Called by the
// painting process with the target's context current, after the swap.
void SaveAsTIFF(WNDPROP* pWndProp, char* szFilename);

// The number a snapshot of the instance's next frame gets: during camera replay the camera
// (and flight step), otherwise the next value of a process-wide counter that starts at 1.
int SnapshotNumber(const PluginInstance* This);

#endif
