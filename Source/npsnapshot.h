// The TIFF snapshot of the picture just painted in an output target.
#ifndef QEL_NPSNAPSHOT_H
#define QEL_NPSNAPSHOT_H

struct WNDPROP;

// Writes the target's front buffer to the file that the name template gives. Called by the
// painting process with the target's context current, after the swap.
void SaveAsTIFF(WNDPROP* pWndProp, char* szFilename);

#endif
