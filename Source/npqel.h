// Names, version and the calls between the plug-in's core modules.
#ifndef QEL_NPQEL_H
#define QEL_NPQEL_H

#include "npdraw.h"
#include "npxwin.h"

#define QEL_PRODUCT "Quelmar"
#define QEL_VERSION "1.8.3"
// The maker's credit line: ends the plug-in description, the report pages and the menus.
#define QEL_CREDIT_LINE "Made by the Quelmar developers"
// The product's and the maker's web pages, opened by the link entries.
#define QEL_PRODUCT_PAGE "https://quelmar.example.org/"
#define QEL_MAKER_PAGE "https://quelmar.example.org/developers/"

extern const char* const QEL_MIME_DESCRIPTION;
extern const char* const QEL_PLUGIN_NAME;
extern const char* const QEL_PLUGIN_DESCRIPTION;

// Applies the embedding tag's parameters from the last to the first.
void ApplyEmbedParameters(PluginInstance* This, int argc, char* argn[], char* argv[]);


// Releases the OpenGL resources and context of one output target.
void ExitPaint(WNDPROP* WndProp);
// Paints one frame of an output target.
void Paint(WNDPROP* WndProp);
// In a graphics-pipe child: compiles display list 1 of the child's own context from the
// whole scene, unless it holds the scene already (DisplayList set).
void CompilePipeList(WNDPROP* WndProp);
// Opens the hyperlink of the anchored geometry at window point (x, y) of the target.
void Pick(WNDPROP* WndProp, int x, int y);

// One-line reports in the browser's status line.
void ShowTransferStat(PluginInstance* This);
void ShowRenderStat(PluginInstance* This);
void ShowOpenGlInfo(PluginInstance* This);

#endif
