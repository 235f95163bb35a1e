// Lights of a pass: the head light, the ambient term and the scene lights, and the two
// lookup textures of illuminated lines that the light settings drive.
#ifndef QEL_NPLIGHT_H
#define QEL_NPLIGHT_H

#include <GL/gl.h>

struct PluginInstance;

// Words of a Light record: colour, specular colour, position, spot direction (four each),
// linear attenuation, spot cut-off in degrees.
constexpr int QEL_LIGHT_WORDS = 18;
// Side of the two illumination images; entries 0 ("isl0:", diffuse) and 1 ("isl1:",
// specular) of the texture table hold them.
constexpr int QEL_ILLUMINATION_SIZE = 128;

// Pass-start lighting: light model, every light off, the head light (light 0) on when
// asked. sceneLight and sceneLightIntensity have no effect here.
void InitLights(PluginInstance* This, int headLight, int headLightIntensity, int ambientLight,
                int ambientLightIntensity, int sceneLight, int sceneLightIntensity,
                int specularLight, int specularLightIntensity, int two_side);

// The number of lights the current OpenGL context offers.
int MaxGLLights();
// The OpenGL light (0 to maxLights - 1) that scene light `number` uses: `number` with the
// head light on, `number` - 1 with it off; -1 when that names no light of the
// implementation or would take the head light's.
int SceneLightIndex(int headLight, int number, int maxLights);
// Sets OpenGL light `light` from the 18 words of a Light record of `kind` (1 and 2 plain,
// 3 spot), scaled by the instance's scene and specular light settings. Other kinds leave
// the light's parameters as they are.
void SetSceneLight(const PluginInstance* This, int light, int kind, const float* words);

// Fills the diffuse image t1 and the specular image t2 (128 x 128 bytes each, row i at
// 128 i) of illuminated lines.
void IlluminationTextures(GLubyte* t1, GLubyte* t2, float ka, float kd, float kr, float shininess,
                          float p, float VL);
// Gives entries 0 and 1 of the instance's texture table their illumination images when they
// have none yet (called when the table is created) and fills them.
void SetupIlluminationEntries(PluginInstance* This);
// Recomputes both illumination images from the instance's light settings and marks them for
// upload on every pipe. Nothing while IlluminateLines is off.
void UpdateIlluminationTextures(PluginInstance* This);

#endif
