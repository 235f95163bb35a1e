// The material in force and colour material. A material is 17 floats, ambient, diffuse,
// specular and emission (red, green, blue, alpha each) and shininess: the payload of a
// Material record and the built-in materials share that layout, so the target's
// CurrentMaterial points at either. A payload may lie at any alignment; these functions
// read it with unaligned-safe loads.
#ifndef QEL_NPMATERIAL_H
#define QEL_NPMATERIAL_H

struct WNDPROP;

constexpr int QEL_MATERIAL_WORDS = 17;

// Sets the material for front and back faces, the current colour to its emission, and its
// shininess.
void ApplyMaterial(const float* material);
// ApplyMaterial of the target's CurrentMaterial, or of the default material when the target
// has none (the release hook drops a material that lay in a released buffer).
void ApplyCurrentMaterial(const WNDPROP* WndProp);

// Switches colour material on (newEnableColorMaterial non-zero) or off, only when that
// differs from the target's state. With eflag set, colours drive the emission, otherwise
// ambient and diffuse; emissive colouring is lit one-sided when the instance's TwoSide is on.
void ChangeColorMaterial(WNDPROP* WndProp, int newEnableColorMaterial, int eflag);

#endif
