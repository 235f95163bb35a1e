// The configuration file's parser and writer.
#ifndef QEL_NPQELCONF_H
#define QEL_NPQELCONF_H

#include <stddef.h>

#include <string>

// Puts qelGlobal into the state of a fresh process: zero, with every default of the key
// table. The first InitQelConfig of a process does this.
void SetQelConfigDefaults();

// The directory searched last for the configuration file, "/usr/local/netscape/lib" unless
// given here (null: none); the text must stay valid while it is in use.
void SetQelConfigSystemDir(const char* dir);

// Parses the text of one configuration file on top of the current values of qelGlobal.
// `trusted`: the file belongs to the user or root and only its owner may write it, so its
// monitor-switch commands and its allowed cooperation peers are taken.
void ParseQelConfig(const char* text, size_t size, bool trusted);

// The configuration file with the current values, as written when none exists; `path`
// names the file in its "qelConfig:" line.
std::string QelConfigText(const char* path);

#endif
