// Lights of a pass: the head light, the ambient term and the scene lights, and the two
// lookup textures of illuminated lines that the light settings drive.
#ifndef QEL_NPLIGHT_H
#define QEL_NPLIGHT_H

struct PluginInstance;

void InitLights(PluginInstance* This, int headLight, int headLightIntensity, int ambientLight,
                int ambientLightIntensity, int sceneLight, int sceneLightIntensity,
                int specularLight, int specularLightIntensity, int two_side);
void UpdateIlluminationTextures(PluginInstance* This);

#endif
