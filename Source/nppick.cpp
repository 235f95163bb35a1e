// Picking: the hyperlink of the anchored geometry under the pointer. A picking pass draws
// the scene once in OpenGL selection mode, in a context of its own that shares the target's
// lists and textures and with a copy of the target, so that neither the picture of a
// transfer in progress, nor its resume points, statistics or the measurement log change.
#include "nppick.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include <GL/gl.h>
#include <GL/glx.h>

#include "critsect.h"
#include "npdraw.h"
#include "npqel.h"
#include "npspheres.h"
#include "npview.h"
#include "npxwin.h"
#include "symqel.h"
#include "xerrortrap.h"

namespace {

// The name every hit carries below the anchors' numbers: geometry outside every anchor.
constexpr GLuint kNoAnchor = ~GLuint(0);

// A context for one picking pass on the target's window, sharing the target's display lists
// and texture objects; current while it lives.
class PickContext {
 public:
  explicit PickContext(WNDPROP* w) : w_(w) {
    XErrorTrap trap(w->display);
    ctx_ = glXCreateContext(w->display, &w->visualInfo, w->glxContext, True);
    ok_ = ctx_ && glXMakeCurrent(w->display, w->window, ctx_);
    if (trap.failed()) ok_ = false;
    // Every view set-up pops the matrix the previous one pushed: start with one.
    if (ok_) glPushMatrix();
  }
  ~PickContext() {
    if (!ctx_) return;
    XErrorTrap trap(w_->display);
    glXMakeCurrent(w_->display, None, nullptr);
    glXDestroyContext(w_->display, ctx_);
  }
  PickContext(const PickContext&) = delete;
  PickContext& operator=(const PickContext&) = delete;
  bool ok() const { return ok_; }

 private:
  WNDPROP* w_;
  GLXContext ctx_ = nullptr;
  bool ok_ = false;
};

// The link a pick chose, copied: the anchor's strings lie in a scene buffer that the stream
// reader may exchange once the lock is left.
struct Link {
  bool chosen = false;
  std::string url, target;
};

// Selection mode, the pick matrix and the walk, under the instance lock. The walk runs on a
// copy of the target: the target's resume points, statistics and walk state stay as the last
// frame left them.
Link PickPass(WNDPROP* WndProp) {
  PluginInstance* This = WndProp->This;
  Link link;
  static GLuint buffer[QEL_PICK_WORDS];
  glSelectBuffer(QEL_PICK_WORDS, buffer);
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(kNoAnchor);
  This->Anchor = 0;
  EnterCritSection(&This->DoubleBufferCS);
  ReleaseExchangedStreams(This);
  // An anchor whose strings are damaged takes a number but no link: no earlier link may
  // stand in its entry.
  for (AnchorEntry& a : This->Anchors) a = AnchorEntry{};
  auto copy = std::make_unique<WNDPROP>(*WndProp);
  copy->IlluminateLines = {};
  InitView(copy.get(), 0, 0, 0, 0, 0);
  RenderForPick(copy.get());
  ReleaseSegmentList(copy.get());  // the copy's own, made by sorted illuminated lines
  int hits = glRenderMode(GL_RENDER);
  int anchor = NearestAnchor(buffer, hits, QEL_PICK_WORDS);
  if (anchor >= 0 && This->Anchors[anchor].url && This->Anchors[anchor].url[0]) {
    link.chosen = true;
    link.url = This->Anchors[anchor].url;
    if (const char* t = This->Anchors[anchor].target) link.target = t;
  }
  LeaveCritSection(&This->DoubleBufferCS);
  return link;
}

// The URL as it may stand in one line of standard error.
std::string Printable(const std::string& url) {
  std::string s;
  for (char c : url.substr(0, 200)) s += (unsigned char)c < 0x20 || c == 0x7f ? '?' : c;
  if (url.size() > 200) s += "...";
  return s;
}

}  // namespace

int NearestAnchor(const uint32_t* buffer, int hits, size_t words) {
  if (!buffer || hits <= 0) return -1;
  int chosen = -1;
  double zmin = 1.0;
  size_t i = 0;
  for (int h = 0; h < hits; h++) {
    if (words - i < 3) break;
    uint32_t names = buffer[i];
    double depth = double(buffer[i + 1]) / 4294967295.0;
    if (names > words - i - 3) break;
    for (uint32_t k = 0; k < names; k++) {
      uint32_t name = buffer[i + 3 + k];
      if (name < uint32_t(QEL_MAX_ANCHORS) && depth < zmin) {
        chosen = int(name);
        zmin = depth;
      }
    }
    i += 3 + names;
  }
  return chosen;
}

bool IsScriptUrl(const char* url) {
  if (!url) return false;
  while (*url && (unsigned char)*url <= ' ') url++;
  static const char kScheme[] = "javascript:";
  size_t k = 0;
  for (const char* p = url; *p && k < sizeof kScheme - 1; p++) {
    if (*p == '\t' || *p == '\n' || *p == '\r') continue;
    if (tolower((unsigned char)*p) != kScheme[k]) return false;
    k++;
  }
  return k == sizeof kScheme - 1;
}

void Pick(WNDPROP* WndProp, int x, int y) {
  if (!WndProp || !WndProp->This) return;
  if (!WndProp->display || !WndProp->window || !WndProp->glxContext) return;
  PluginInstance* This = WndProp->This;
  Link link;
  {
    PickContext context(WndProp);
    if (!context.ok()) return;
    This->Pick.active = 1;
    This->Pick.x = x;
    This->Pick.y = y;
    link = PickPass(WndProp);
    This->Pick.active = 0;
  }
  if (!link.chosen) return;
  // Anchors come from the document: a script URL would run in the embedding page.
  if (IsScriptUrl(link.url.c_str())) {
    fprintf(stderr, "Quelmar: hyperlink not opened, it would run a script: \"%s\"\n",
            Printable(link.url).c_str());
    return;
  }
  FullScreenEnd(This);
  const char* target = !link.target.empty() ? link.target.c_str()
                       : This->Target       ? This->Target
                                            : "_self";
  NPN_GetURL(This->instance, link.url.c_str(), target);
}
