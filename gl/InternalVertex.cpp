/*
 * Hands out the GLSL text of the shared internal vertex program.
 */
#include "gl/InternalVertex.h"
#include "gl/GlslTexts.h"

namespace fxgl {

const char* InternalVertexSource() { return kGlsl_internal_vertex; }

}  // namespace fxgl
