#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shaders {

// Composition of the main-pass program: the quick-start fragment header, one
// float uniform per host parameter (its name is the uniform name), then the
// effect's assembled fragment code. Pure text; no GL.
std::string ComposeMainFragment(const std::vector<std::string_view>& parameterNames, std::string_view fragmentCode);

// Vertex shader of the main-pass program: hands i_uv = vUV * maxUV on.
const char* MainVertexSource();

}  // namespace shaders
