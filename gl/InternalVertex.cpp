#include "gl/InternalVertex.h"

extern const char kGlsl_internal_vertex[];  // embedded from gl/glsl/internal_vertex.glsl

namespace fxgl {

const char* InternalVertexSource() { return kGlsl_internal_vertex; }

}  // namespace fxgl
