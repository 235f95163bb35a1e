// The plug-in library: loading, the MIME type table, start and shut-down.
#ifndef NPHOST_PLUGIN_H
#define NPHOST_PLUGIN_H

#include <string>
#include <string_view>
#include <vector>

#include "npupp.h"

namespace nphost {

struct MimeType {
  std::string type;                     // lower-case
  std::vector<std::string> extensions;  // lower-case, without dots
  std::string description;
};

// Parses "type:ext,ext:description;type:...". Entries without a type are skipped;
// blanks around the parts are dropped.
std::vector<MimeType> ParseMimeDescription(const char* text);
const MimeType* FindMimeType(const std::vector<MimeType>& table, std::string_view type);
const MimeType* FindMimeTypeByExtension(const std::vector<MimeType>& table, std::string_view ext);

// The places looked at for the default plug-in, in order: beside the executable
// (exeDir/../lib and exeDir/../lib/mozilla/plugins), each directory of npxPluginPath
// (colon-separated), then home/.mozilla/plugins.
std::vector<std::string> DefaultPluginCandidates(const std::string& exeDir,
                                                 const char* npxPluginPath, const char* home);

class PluginLibrary {
 public:
  PluginLibrary() = default;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary();

  // Opens the library, resolves its four exports and reads its MIME description, name
  // and description. On failure *error says why (a missing export is named).
  bool Load(const std::string& path, std::string* error);
  // NP_Initialize with the browser's table; fills funcs(). Returns the plug-in's error.
  NPError Initialize(NPNetscapeFuncs* browserFuncs);
  // NP_Shutdown, once, when Initialize succeeded.
  void Shutdown();

  bool initialized() const { return initialized_; }
  const NPPluginFuncs& funcs() const { return funcs_; }
  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  const std::string& mimeDescription() const { return mimeDescription_; }
  const std::vector<MimeType>& types() const { return types_; }

 private:
  void* handle_ = nullptr;
  bool initialized_ = false;
  bool everInitialized_ = false;
  NP_GetMIMEDescriptionFunc getMime_ = nullptr;
  NP_GetValueFunc getValue_ = nullptr;
  NP_InitializeFunc initialize_ = nullptr;
  NP_ShutdownFunc shutdown_ = nullptr;
  NPPluginFuncs funcs_{};
  std::string path_, name_, description_, mimeDescription_;
  std::vector<MimeType> types_;
};

}  // namespace nphost

#endif
