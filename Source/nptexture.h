// Quadric display lists and textures of the output targets.
#ifndef QEL_NPTEXTURE_H
#define QEL_NPTEXTURE_H

struct WNDPROP;
struct PluginInstance;

// Records the quadric display lists into the target's current context and, once per
// instance, creates the texture table with the two illumination textures.
void GenQuadrics(WNDPROP* WndProp);
// Draws the unit shape that quadric list `list` (2 to 11) holds, with `resolution` slices
// (at least 2), as GenQuadrics records it.
void DrawQuadricShape(int list, int resolution);
// Calls quadric list `list` (2 to 11), or draws its shape directly while picking. Nothing for
// list 0.
void CallQuadricList(int list);
// Uploads every image not yet uploaded for the target's pipe.
void LoadNewTextures(WNDPROP* WndProp);
// Gives entry i a texture object for the target's pipe when it has none.
void GenTexture(WNDPROP* WndProp, int i);
// A texture name met in the scene: finds or adds its entry in the texture table, requests
// its image from the browser and selects its texture object for the target.
void InfoTextureName(WNDPROP* WndProp, const char* name);
// Switches between textured and untextured drawing.
void ChangeTexturing(WNDPROP* WndProp, int newTexturing);
// Makes texture object `name` current (0: none), or calls it when the process's texture
// objects are display lists.
void BindTextureObject(unsigned name);

// Deletes the texture objects (or texture lists) of the target's pipe from its current
// context and clears that pipe's marks; the table, its names and images stay.
void ReleaseTargetTextures(WNDPROP* WndProp);
// Releases every entry's image and stream data and the table itself (instance destruction).
void FreeTextureTable(PluginInstance* This);

// ---- Table logic, apart from OpenGL ----

// Makes the instance's texture table when it has none: 100 zeroed entries in the arena,
// entries 0 and 1 holding the illumination images, textureCount 2. Called by GenQuadrics,
// the only maker of the table. False when there is no table afterwards.
bool CreateTextureTable(PluginInstance* This);

// Entries in use: textureCount within the table's capacity; 0 without a table.
int TextureEntryCount(const PluginInstance* This);
// The entry among those in use whose name is `name`, or -1.
int FindTextureEntry(const PluginInstance* This, const char* name);
// Copies `name` into the next free entry and counts it; returns its index, or -1 when there
// is no table, the table is full or the name does not fit an entry. Entries 0 and 1 belong
// to the illumination images: scene names never take them.
int AddTextureEntry(PluginInstance* This, const char* name);
// True for a name the browser may be asked for: a relative URL or one of http, https, ftp
// and file, without control characters or leading blanks.
bool FetchableTextureName(const char* name);
// The side of a texture upload: the next power of two at or above `size`, but no larger than
// the largest power of two within `configuredMax` and within `glMax`; at least 1.
int TextureSide(int size, int configuredMax, int glMax);

// When above 0 and below what OpenGL reports, the largest texture side uploads use.
extern int gTextureSizeCap;

#endif
