// The program's own glBegin: the linker binds every call of this program (the plug-in's
// static library included) to it; it counts and calls the library's.
#include "glblocks.h"

#include <dlfcn.h>

#include <map>

namespace {

std::map<GLenum, int>& Counts() {
  static std::map<GLenum, int> counts;
  return counts;
}

}  // namespace

int GlBlocks(GLenum mode) {
  auto it = Counts().find(mode);
  return it == Counts().end() ? 0 : it->second;
}

void ResetGlBlocks() { Counts().clear(); }

extern "C" void GLAPIENTRY glBegin(GLenum mode) {
  using Begin = void(GLAPIENTRY*)(GLenum);
  static const Begin next = reinterpret_cast<Begin>(dlsym(RTLD_NEXT, "glBegin"));
  Counts()[mode]++;
  if (next) next(mode);
}
