// What the sample programs share: the command line, writing a document, and the few
// materials, placements and cameras the samples are made of.
#ifndef QEL_EXAMPLES_SAMPLE_H
#define QEL_EXAMPLES_SAMPLE_H

#include <functional>
#include <string>

#include "qelwrite.h"

namespace sample {

// The one argument of a sample program (named `what` in the usage line), or null after
// printing the usage line.
const char* Argument(int argc, char** argv, const char* what);

// Writes the document to path; false after saying why on stderr.
bool Save(const qelwrite::SceneWriter& w, const std::string& path);

// The whole of a sample program that writes one document into the FILE named on its command
// line: the header, what `build` writes, the file. Returns the exit status.
int WriteScene(int argc, char** argv, const std::function<void(qelwrite::SceneWriter&)>& build);

// A material that shows its colour lit by the head light, with a glow of its own of `glow`
// times the colour; specular and shininess stay the default ones.
qelwrite::Material Paint(float r, float g, float b, float glow = 0.2f);
// The material with a grey highlight of `specular` and the given shininess.
qelwrite::Material Shiny(qelwrite::Material m, float specular, float shininess);

// The translation to (x, y, z).
qelwrite::Matrix At(float x, float y, float z);

// A camera looking at the origin from distance d, turned by angle about axis (the view
// axis (0, 0, 1) turned so; the camera stands d along it), with the given field of view.
qelwrite::Camera Looking(qelwrite::Vec3 axis, float angle, float d, float height = 0.7f);
// Writes a camera record named `name` for Looking(axis, angle, d).
void NamedCamera(qelwrite::SceneWriter& w, const std::string& name, qelwrite::Vec3 axis,
                 float angle, float d);

}  // namespace sample

#endif
