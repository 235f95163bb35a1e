// The status-line reports: transfer and render statistics, the OpenGL implementation.
// Each line is formatted bounded into the 256 characters of a status line and handed to the
// browser; nothing here changes the instance (the OpenGL line leaves the embedded context
// current, which the frame loop replaces with its own target's every frame).
#include <stdio.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include "npqel.h"
#include "xerrortrap.h"

namespace {

constexpr size_t kStatusSize = 256;

// Bytes of the scene buffers below count.
long long SceneBytes(const PluginInstance* This, int count) {
  long long b = 0;
  for (int i = 0; i < count && i < QEL_SCENES; i++) b += This->list[i].size;
  return b;
}

// A driver string; a null one is empty.
const char* GlText(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

void Show(PluginInstance* This, const char* line) { NPN_Status(This->instance, line); }

}  // namespace

void ShowTransferStat(PluginInstance* This) {
  // Without a scene buffer in use (a streaming script that failed) there is no last size.
  if (!This || This->TransferTime == 0 || This->SceneCount <= 0 || !This->WndProp) return;
  int last = This->SceneCount <= QEL_SCENES ? This->SceneCount - 1 : QEL_SCENES - 1;
  double b = This->list[last].size;
  double p = This->WndProp->Primitives.sum;
  double t = This->TransferTime;
  char line[kStatusSize];
  snprintf(line, sizeof line,
           "%d Bytes, %d Prim., Transfer: %.3f s (%.1f Prim./s, %.3f Mbit/s), %d Paints",
           This->list[last].size, This->WndProp->Primitives.sum, t, p / t, b * 8e-6 / t,
           This->nPaints);
  Show(This, line);
}

void ShowRenderStat(PluginInstance* This) {
  if (!This || This->FullScreen || !This->WndProp || This->WndProp->RenderTime == 0) return;
  long long b = SceneBytes(This, This->SceneCount);
  double p = This->WndProp->Primitives.sum;
  double t = This->WndProp->RenderTime;
  char line[kStatusSize];
  snprintf(line, sizeof line, "%lld Bytes, %d Prim., Renderer: %.4f s (%.1f Prim./s, %.2f Mbit/s)",
           b, This->WndProp->Primitives.sum, t, p / t, double(b) * 8e-6 / t);
  Show(This, line);
}

void ShowOpenGlInfo(PluginInstance* This) {
  if (!This) return;
  WNDPROP& in = This->Inline;
  if (!in.display || !in.window || !in.glxContext) return;
  {
    XErrorTrap trap(in.display);
    if (!glXMakeCurrent(in.display, in.window, in.glxContext) || trap.failed()) return;
  }
  GLboolean doubleBuffer = GL_FALSE;
  GLint red = 0, green = 0, blue = 0, depth = 0, samples = -1;
  glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffer);
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_GREEN_BITS, &green);
  glGetIntegerv(GL_BLUE_BITS, &blue);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  if (This->OpenglExtensions.MultisampleEXT || This->OpenglExtensions.MultisampleSGIS ||
      This->OpenglExtensions.MultisampleWGL)
    glGetIntegerv(0x80A9 /* GL_SAMPLES */, &samples);
  char line[kStatusSize];
  snprintf(line, sizeof line, "%s - %s - %s - %s buffer: %dx%dx%d (%d/%d/%d) zbuffer: %d samples: %d",
           GlText(GL_VENDOR), GlText(GL_RENDERER), GlText(GL_VERSION),
           doubleBuffer ? "double" : "single", in.width, in.height, red + green + blue, red,
           green, blue, depth, samples);
  Show(This, line);
}
