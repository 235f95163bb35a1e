// The embedding tag's parameters.
#include "npqel.h"

// Minimal body until the parameter vocabulary is built.
void ApplyEmbedParameters(PluginInstance*, int, char*[], char*[]) {}
