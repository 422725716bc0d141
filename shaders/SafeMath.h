#pragma once

#include <string>
#include <string_view>

namespace shaders {

// Rewrites calls of the GLSL maths built-ins whose results are undefined or
// non-finite for some arguments (smoothstep, normalize, sqrt, pow, atan, log2,
// log) into calls of their guarded fx forms from the safe-math library.
// Only call syntax is touched: the name must not continue another identifier
// or follow a '.', and must be followed by '(' after optional spaces or tabs.
// Applying it twice changes nothing. Pure text; no GL.
std::string SafeMathRewrite(std::string_view glsl);

}  // namespace shaders
