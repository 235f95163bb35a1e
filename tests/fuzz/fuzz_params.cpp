// The embed-parameter applier over any tag. The input is one parameter per line, "name",
// "name=" or "name=value"; the first byte picks the document type's starting scene count.
// Whatever the page says, the fields that index or size things stay in range and every
// sequence entry has a template the expander accepts.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzzutil.h"
#include "npqel.h"
#include "qeltemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  PluginInstance* p = FuzzRecord();
  Require(p != nullptr);
  memset(p, 0, sizeof *p);
  p->Target = MapStrdup("_self");
  const int startCount = data[0] & 1;
  p->SceneCount = startCount;
  for (auto& s : p->Scale.Object) s.value = 1.0f;

  // Lines into parallel name and value arrays; a line without "=" has no value.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size() && lines.size() < 200;) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> argn, argv;
  for (std::string& l : lines) {
    size_t eq = l.find('=');
    if (eq != std::string::npos) l[eq] = '\0';
    argn.push_back(l.data());
    argv.push_back(eq != std::string::npos ? l.data() + eq + 1 : nullptr);
  }
  ApplyEmbedParameters(p, int(argn.size()), argn.data(), argv.data());

  Require(p->Navigation >= PM_PICK && p->Navigation <= PM_WALK);
  Require(p->Camera >= 0 && p->Camera <= QEL_MAX_CAMERAS);
  Require(p->SceneCount >= startCount && p->SceneCount <= QEL_SCENES);
  Require(p->Sphere.Rendering >= 0 && p->Sphere.Rendering <= 6);
  Require(p->Remote.Server.port >= 0 && p->Remote.Server.port <= 65535);
  Require(p->AntiAliasingSamples >= 0 && p->SocketBufferSize >= 0);
  Require(p->Inline.width >= 0 && p->Inline.height >= 0);
  Require(p->fullScreen.width >= 0 && p->fullScreen.height >= 0);
  Require(p->Target != nullptr);
  for (int k = 0; k < QEL_SCENES; k++) {
    const char* t = p->list[k].szTemplate;
    Require((k >= startCount && k < p->SceneCount) == (t != nullptr));
    if (t) Require(TemplateConversions(t) >= 0);
  }

  MapStrFree(p->Target);
  for (auto& b : p->list) MapStrFree(b.szTemplate);
  return 0;
}
