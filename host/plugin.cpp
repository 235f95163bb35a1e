// The plug-in library: dlopen, the four NP_ exports, the MIME type table and start and
// shut-down. A library that was ever started stays mapped: it may have left callbacks in
// the toolkit.
#include "plugin.h"

#include <dlfcn.h>
#include <string.h>

#include "strutil.h"

namespace nphost {

namespace {

// Wraps a plug-in's four C exports in a fixed order of calls: Load, then Initialize, then
// Shutdown, which the destructor also runs. Load copies the plug-in's strings and has
// ParseMimeDescription build the type table, in which the two find functions return the first
// match. Split serves the table and the search path alike; it keeps empty parts, so "a,,b" gives
// three and an empty text gives one. Its parts are views into the text passed in and must not
// outlive it.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

// For "Image/PNG:png,.PNG:A: b" the entry has type "image/png", the extension "png" twice and the
// description "A: b". Missing fields stay empty, and a null text gives an empty table.
std::vector<MimeType> ParseMimeDescription(const char* text) {
  std::vector<MimeType> table;
  if (!text) return table;
  for (std::string_view entry : Split(text, ';')) {
    std::vector<std::string_view> fields = Split(entry, ':');
    MimeType m;
    // fields[0] exists even for an empty entry, such as the one after a closing semicolon, which
    // is then skipped.
    m.type = Lower(Trim(fields[0]));
    if (m.type.empty()) continue;
    if (fields.size() > 1) {
      for (std::string_view ext : Split(fields[1], ',')) {
        std::string e = Lower(Trim(ext));
        if (!e.empty() && e[0] == '.') e.erase(0, 1);
        if (!e.empty()) m.extensions.push_back(e);
      }
    }
    if (fields.size() > 2) {
      // A description may itself contain colons.
      size_t at = size_t(fields[2].data() - entry.data());
      m.description = std::string(Trim(entry.substr(at)));
    }
    table.push_back(std::move(m));
  }
  return table;
}

// The result points into the table and is valid only as long as the table is unchanged.
const MimeType* FindMimeType(const std::vector<MimeType>& table, std::string_view type) {
  std::string t = BareMimeType(type);
  for (const MimeType& m : table)
    if (m.type == t) return &m;
  return nullptr;
}

// The extension is given without its dot, as the table stores it; an empty one matches nothing.
const MimeType* FindMimeTypeByExtension(const std::vector<MimeType>& table, std::string_view ext) {
  std::string e = Lower(ext);
  if (e.empty()) return nullptr;
  for (const MimeType& m : table)
    for (const std::string& x : m.extensions)
      if (x == e) return &m;
  return nullptr;
}

// Only builds names and does not look whether the files exist. Null or empty parts add nothing, so
// "/a::/b" gives two candidates.
std::vector<std::string> DefaultPluginCandidates(const std::string& exeDir,
                                                 const char* npxPluginPath, const char* home) {
  const std::string file = "libnpqel.so";
  std::vector<std::string> out;
  if (!exeDir.empty()) {
    out.push_back(exeDir + "/../lib/" + file);
    out.push_back(exeDir + "/../lib/mozilla/plugins/" + file);
  }
  if (npxPluginPath) {
    for (std::string_view dir : Split(npxPluginPath, ':'))
      if (!dir.empty()) out.push_back(std::string(dir) + "/" + file);
  }
  if (home && *home) out.push_back(std::string(home) + "/.mozilla/plugins/" + file);
  return out;
}

PluginLibrary::~PluginLibrary() {
  // Must come before dlclose, since NP_Shutdown is code inside the library.
  Shutdown();
  // A library that was started may have left callbacks in the toolkit: keep it mapped.
  if (handle_ && !everInitialized_) dlclose(handle_);
}

bool PluginLibrary::Load(const std::string& path, std::string* error) {
  if (handle_) {
    *error = "a plug-in is already loaded";
    return false;
  }
  // RTLD_NOW makes unresolved functions fail here, with a message, rather than at a later call;
  // RTLD_LOCAL keeps the plug-in's symbols from serving other libraries.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    *error = Format("cannot load the plug-in %s: %s", path.c_str(), why ? why : "unknown error");
    return false;
  }
  struct Export {
    const char* name;
    void** slot;
  } exports[] = {
      {"NP_GetMIMEDescription", reinterpret_cast<void**>(&getMime_)},
      {"NP_GetValue", reinterpret_cast<void**>(&getValue_)},
      {"NP_Initialize", reinterpret_cast<void**>(&initialize_)},
      {"NP_Shutdown", reinterpret_cast<void**>(&shutdown_)},
  };
  for (Export& e : exports) {
    *e.slot = dlsym(h, e.name);
    if (!*e.slot) {
      *error = Format("the plug-in %s does not export %s", path.c_str(), e.name);
      // None of the pointers may survive the dlclose below. handle_ is still null at this point,
      // so Load can be tried again with another path.
      getMime_ = nullptr;
      getValue_ = nullptr;
      initialize_ = nullptr;
      shutdown_ = nullptr;
      dlclose(h);
      return false;
    }
  }
  handle_ = h;
  path_ = path;
  const char* mime = getMime_();
  mimeDescription_ = mime ? mime : "";
  types_ = ParseMimeDescription(mime);
  char* value = nullptr;
  if (getValue_(nullptr, NPPVpluginNameString, &value) == NPERR_NO_ERROR && value) name_ = value;
  // Reset so that the name cannot pass for the description if the plug-in succeeds without setting
  // it.
  value = nullptr;
  if (getValue_(nullptr, NPPVpluginDescriptionString, &value) == NPERR_NO_ERROR && value)
    description_ = value;
  if (types_.empty()) {
    *error = Format("the plug-in %s names no MIME type", path.c_str());
    return false;
  }
  return true;
}

NPError PluginLibrary::Initialize(NPNetscapeFuncs* browserFuncs) {
  if (!handle_) return NPERR_INVALID_PLUGIN_ERROR;
  if (initialized_) return NPERR_NO_ERROR;
  memset(&funcs_, 0, sizeof funcs_);
  // By the size the plug-in can tell how much of the table it may fill.
  funcs_.size = sizeof funcs_;
  NPError err = initialize_(browserFuncs, &funcs_);
  everInitialized_ = true;  // even a failed start may have touched the toolkit
  // After a failed start initialized_ stays false, so NP_Shutdown is not called for it.
  if (err != NPERR_NO_ERROR) return err;
  initialized_ = true;
  return NPERR_NO_ERROR;
}

void PluginLibrary::Shutdown() {
  if (!initialized_) return;
  // Cleared before the call, so a second Shutdown, even one made from within it, does nothing.
  initialized_ = false;
  shutdown_();
}

}  // namespace nphost
