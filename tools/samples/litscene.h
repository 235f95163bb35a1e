// The lit sample scene: face sets of several topologies and bindings under two materials,
// the head light and a warm scene light.
#ifndef QEL_LITSCENE_H
#define QEL_LITSCENE_H

#include "qelwrite.h"

qelwrite::SceneWriter LitSampleScene();

#endif
