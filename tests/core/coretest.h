// Fixture helpers for the core tests: a browser function table and instance handles that
// drive the plug-in through its exported entry points, as a browser would.
#ifndef QEL_CORETEST_H
#define QEL_CORETEST_H

#include <string>
#include <vector>

#include "npapi.h"
#include "npupp.h"

struct PluginInstance;

// A browser table of our own size and version 0.x; status lines are collected.
NPNetscapeFuncs MakeBrowserTable();
std::vector<std::string>& StatusLines();

// Starts the plug-in through NP_Initialize with MakeBrowserTable(); returns its table.
NPPluginFuncs StartPlugin();

// Starts the plug-in again with MakeBrowserTable() whose NPN_GetURL also records the URLs
// asked for ("url", or "url -> target") and answers as AnswerRequests last said
// (NPERR_NO_ERROR at the start); the request and status records start empty.
void StartRecordingBrowser();
std::vector<std::string>& RequestLines();
void AnswerRequests(NPError e);

// Creates an instance of `type` with the given embed parameters (name, value; a null value
// is a name without value). Returns the NPAPI result; the record is in npp->pdata.
NPError NewInstance(NPP_t* npp, const char* type,
                    const std::vector<std::pair<const char*, const char*>>& params = {});
PluginInstance* Record(NPP_t* npp);

// Fills the window hand-over a browser gives for an X window of that size on the display's
// default screen; `ws` becomes the window's platform information.
void FillWindow(NPWindow* win, NPSetWindowCallbackStruct* ws, Display* display, Window window,
                int width, int height);

// Writes the configuration file of the test's working directory.
void WriteConfig(const std::string& text);

#endif
