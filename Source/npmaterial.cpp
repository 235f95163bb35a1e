// The material in force and colour material.
#include "npmaterial.h"

#include <GL/gl.h>
#include <string.h>

#include "npdraw.h"
#include "npview.h"

// Loads a material into OpenGL and switches whether vertex colours drive it. ApplyCurrentMaterial
// picks the target's material or the default and passes it to ApplyMaterial, which works on an
// aligned copy. ChangeColorMaterial compares requests with the state cached in the target, so that
// cache must match the context.
void ApplyMaterial(const float* material) {
  if (!material) return;
  float m[QEL_MATERIAL_WORDS];
  memcpy(m, material, sizeof m);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m + 4);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m + 8);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m + 12);
  glColor4fv(m + 12);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m[16]);
}

void ApplyCurrentMaterial(const WNDPROP* WndProp) {
  if (!WndProp) return;
  ApplyMaterial(WndProp->CurrentMaterial ? WndProp->CurrentMaterial : default_material);
}

void ChangeColorMaterial(WNDPROP* WndProp, int newEnableColorMaterial, int eflag) {
  if (!WndProp) return;
  int enable = newEnableColorMaterial != 0;
  // A different eflag alone changes nothing while colour material is on; it takes effect at the
  // next switch from off to on.
  if (enable == WndProp->CurrentEnableColorMaterial) return;
  WndProp->CurrentEnableColorMaterial = enable;
  const PluginInstance* This = WndProp->This;
  int twoSide = This ? This->TwoSide : 0;
  if (!enable) {
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, twoSide);
    glDisable(GL_COLOR_MATERIAL);
    return;
  }
  int wanted = eflag ? GL_EMISSION : GL_AMBIENT_AND_DIFFUSE;
  if (wanted != WndProp->CurrentColorMaterial) {
    glColorMaterial(GL_FRONT_AND_BACK, GLenum(WndProp->CurrentColorMaterial));
    glDisable(GL_COLOR_MATERIAL);
    WndProp->CurrentColorMaterial = wanted;
    // The mode is set before enabling because the enable copies the current colour into the
    // tracked parameters at once.
    glColorMaterial(GL_FRONT_AND_BACK, GLenum(wanted));
  }
  // Switching off above restored two-sided lighting; emissive colouring is lit one-sided
  // however the property was reached.
  if (twoSide) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, !eflag);
  glEnable(GL_COLOR_MATERIAL);
}
