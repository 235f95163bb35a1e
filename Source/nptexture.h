// Quadric display lists and textures of the output targets.
#ifndef QEL_NPTEXTURE_H
#define QEL_NPTEXTURE_H

struct WNDPROP;

// Records the quadric display lists into the target's current context and, once per
// instance, creates the texture table with the two illumination textures.
void GenQuadrics(WNDPROP* WndProp);
// Uploads every image not yet uploaded for the target's pipe.
void LoadNewTextures(WNDPROP* WndProp);
// Gives entry i a texture object for the target's pipe when it has none.
void GenTexture(WNDPROP* WndProp, int i);
// A texture name met in the scene: finds or adds its entry in the texture table, requests
// its image from the browser and selects its texture object for the target.
void InfoTextureName(WNDPROP* WndProp, const char* name);
// Switches between textured and untextured drawing.
void ChangeTexturing(WNDPROP* WndProp, int newTexturing);

#endif
