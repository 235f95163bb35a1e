// The report pages (configuration and status, measurement) that the plug-in writes into
// named browser windows, and the measurement file.
#ifndef QEL_NPREPORT_H
#define QEL_NPREPORT_H

#include <stddef.h>

#include <string>

struct PluginInstance;
struct WNDPROP;

// Writes the configuration and status page of the target and its instance into the
// browser window "qel_configuration".
void ShowQelConfig(WNDPROP* WndProp);
// Writes the measurement page into the browser window "qel_measurement".
void ShowQelMeasure(PluginInstance* This);
// Writes the measurement log to the file fname: a regular file, never through a link.
// Nothing is written without entries, without a name, or when the file cannot be used.
void SaveQelMeasure(PluginInstance* This, const char* fname);

// ---- The texts, apart from the browser ----

// Text from outside for an HTML page: markup characters as references, and every byte
// beyond ASCII as a character reference (a valid UTF-8 sequence as its character, any other
// byte as the Latin-1 character of that value), so the page stays ASCII and shows the bytes
// as text. Control characters other than tab and newline show as U+FFFD.
std::string HtmlEscape(const char* text, size_t maxBytes = std::string::npos);
// A "file://" URL for a path: relative paths resolve against the working directory, and
// every byte but letters, digits, "-._~/" is percent-encoded.
std::string FileUrl(const char* path);

std::string QelConfigPage(WNDPROP* WndProp);
// Empty without an instance.
std::string QelMeasurePage(const PluginInstance* This);
std::string QelMeasureText(const PluginInstance* This);

// The "Texture modulation" name of a texture mode, as the Texture Mode menu names them.
const char* TextureModeName(int mode);

#endif
