// Lights and the illumination textures.
// Entries 0 and 1 of the texture table are the illumination images; each process uploads
// them only into its own context, marked by its pipe index.
#include "nplight.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "npdraw.h"
#include "tools.h"

namespace {

// Sets up fixed-function OpenGL lighting for a pass and computes the two byte images that light
// lines by texture lookup. InitLights switches every light off and configures light 0 as the head
// light; SceneLightIndex finds the OpenGL light for a scene light and SetSceneLight writes its
// parameters without enabling it. SetupIlluminationEntries allocates the images, then calls
// UpdateIlluminationTextures, which recomputes them from the instance's settings and clears their
// loaded marks.
constexpr double kRadians = 0.017453292519943295;
constexpr int kIlluminationBytes = QEL_ILLUMINATION_SIZE * QEL_ILLUMINATION_SIZE;
constexpr const char* kIlluminationNames[2] = {"isl0:", "isl1:"};

void SetColour(GLenum light, GLenum what, float r, float g, float b, float a) {
  const float c[4] = {r, g, b, a};
  glLightfv(light, what, c);
}

// A percentage setting as a factor, 0 while its switch is off.
float Factor(int on, int percent) { return on ? float(percent) * 0.01f : 0.0f; }

// The byte of an intensity: clamped to [0, 1], rounded to 0..255.
GLubyte Byte(double x) {
  x = std::clamp(x, 0.0, 1.0);  // NaN stays NaN here: the comparison below maps it to 0
  return x >= 0.0 ? GLubyte(x * 255.0 + 0.5) : 0;
}

// sqrt(1 - x^2) for a cosine x, 0 where rounding makes 1 - x^2 negative.
double Sine(double x) { return sqrt(std::max(1.0 - x * x, 0.0)); }

bool IlluminationEntryUsable(const TextureMap& t) {
  return t.image && t.allocated >= kIlluminationBytes;
}

}  // namespace

void InitLights(PluginInstance*, int headLight, int headLightIntensity, int ambientLight,
                int ambientLightIntensity, int, int, int specularLight, int specularLightIntensity,
                int two_side) {
  float a = Factor(ambientLight, ambientLightIntensity);
  const float ambient[4] = {a, a, a, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, two_side);
  int lights = MaxGLLights();
  // Light switches persist in the context, so a scene light must be enabled after this call, not
  // before it.
  for (int i = 0; i < lights; i++) glDisable(GLenum(GL_LIGHT0 + i));
  if (!headLight) return;
  float h = float(headLightIntensity) * 0.01f;
  float s = h * Factor(specularLight, specularLightIntensity);
  glEnable(GL_LIGHT0);
  SetColour(GL_LIGHT0, GL_AMBIENT, 0, 0, 0, 1);
  SetColour(GL_LIGHT0, GL_DIFFUSE, h, h, h, 1);
  SetColour(GL_LIGHT0, GL_SPECULAR, s, s, s, 1);
}

int MaxGLLights() {
  GLint n = 0;
  glGetIntegerv(GL_MAX_LIGHTS, &n);
  return n > 0 ? n : 0;
}

int SceneLightIndex(int headLight, int number, int maxLights) {
  if (number < 1) return -1;
  // With maxLights 8, number 8 gives light 7 while the head light is off and -1 while it is on.
  int light = headLight ? number : number - 1;
  return light < maxLights ? light : -1;
}

void SetSceneLight(const PluginInstance* This, int light, int kind, const float* w) {
  if (!This || !w || light < 0) return;
  if (kind < 1 || kind > 3) return;
  GLenum l = GLenum(GL_LIGHT0 + light);
  float s = float(This->SceneLightIntensity) * 0.01f;
  float sp = s * Factor(This->SpecularLight, This->SpecularLightIntensity);
  SetColour(l, GL_DIFFUSE, w[0] * s, w[1] * s, w[2] * s, w[3]);
  SetColour(l, GL_SPECULAR, w[4] * sp, w[5] * sp, w[6] * sp, w[7]);
  // OpenGL transforms the position, and the spot direction below, by the modelview matrix current
  // at this call, so that matrix must be set first.
  glLightfv(l, GL_POSITION, w + 8);
  if (kind == 3) {
    glLightfv(l, GL_SPOT_DIRECTION, w + 12);
    glLightf(l, GL_SPOT_CUTOFF, w[17]);
    glLightf(l, GL_LINEAR_ATTENUATION, w[16]);
  } else {
    // Light parameters persist: without this reset a light that last served as a spot would keep
    // its cone and attenuation. A cut-off of 180 means no cone.
    glLightf(l, GL_SPOT_CUTOFF, 180.0f);
    glLightf(l, GL_LINEAR_ATTENUATION, 0.0f);
  }
}

void IlluminationTextures(GLubyte* t1, GLubyte* t2, float ka, float kd, float kr, float shininess,
                          float p, float VL) {
  constexpr int n = QEL_ILLUMINATION_SIZE;
  for (int i = 0; i < n; i++) {
    // Rows 0 to 127 map to cosines -1 to 1; with p = 2 the two end rows get ka alone.
    double a = 2.0 * i / (n - 1) - 1.0;
    if (t1) memset(t1 + n * i, Byte(pow(Sine(a), p) * kd * VL + ka), n);
    if (!t2) continue;
    for (int j = 0; j < n; j++) {
      double c = 2.0 * j / (n - 1) - 1.0;
      // Minus the cosine of the sum of the two angles: it is 1 where c = -a, so row i peaks at
      // column 127 - i. At i = j = 127 it is -1, which an even shininess would turn into a full
      // highlight without the max below.
      double d = Sine(c) * Sine(a) - a * c;
      t2[n * i + j] = Byte(kr * pow(std::max(d, 0.0), shininess));
    }
  }
}

void SetupIlluminationEntries(PluginInstance* This) {
  if (!This || !This->textureMaps || This->textureAllocated < 2) return;
  for (int k = 0; k < 2; k++) {
    TextureMap& t = This->textureMaps[k];
    if (t.image) continue;
    t.image = static_cast<unsigned char*>(MapAlloc(kIlluminationBytes, -(k + 10)));
    // A failure at k = 1 keeps entry 0 and leaves textureCount unraised; a later call skips entry
    // 0 and tries entry 1 again.
    if (!t.image) return;
    CopyString(t.name, sizeof t.name, kIlluminationNames[k]);
    t.allocated = kIlluminationBytes;
    t.components = 1;
    t.width = t.height = QEL_ILLUMINATION_SIZE;
    t.direct = 1;
  }
  This->textureCount = std::max(This->textureCount, 2);
  UpdateIlluminationTextures(This);
}

void UpdateIlluminationTextures(PluginInstance* This) {
  if (!This || !This->IlluminateLines || !This->textureMaps || This->textureAllocated < 2) return;
  TextureMap& diffuse = This->textureMaps[0];
  TextureMap& specular = This->textureMaps[1];
  if (!IlluminationEntryUsable(diffuse) || !IlluminationEntryUsable(specular)) return;
  float ka = Factor(This->AmbientLight, This->AmbientLightIntensity);
  float kd = Factor(This->HeadLight, This->HeadLightIntensity);
  float ks = Factor(This->SpecularLight, This->SpecularLightIntensity);
  // Angles of 60 and 0 degrees give 0.5; 120 and 0 give -0.5, which is raised to 0 below and
  // leaves the diffuse image at ka.
  double vl = cos(This->HeadLightDirHor * kRadians) * cos(This->HeadLightDirVert * kRadians);
  IlluminationTextures(diffuse.image, specular.image, ka, kd, kd * ks, 64.0f, 2.0f,
                       float(std::max(vl, 0.0)));
  // Pipe children use pipe indices 1 to pipeCount; the marks hold 32 pipes.
  int last = std::clamp(qelGlobal.pipeCount, 0, QEL_PIPE_SLOTS - 1);
  for (int pipe = 0; pipe <= last; pipe++) diffuse.loaded[pipe] = specular.loaded[pipe] = 0;
}
