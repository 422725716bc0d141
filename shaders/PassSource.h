#pragma once
// How an internal pass's fragment program is compiled: its own text with the
// shared defines and the pass helpers (parts/pass_common.glsl) right after
// its version line. Every pass builds its fragment program through this, and
// the build validates each pass through it too, so both see the same text.
#include <string>
#include <string_view>

namespace shaders {

std::string PassFragmentSource(std::string_view source);

}  // namespace shaders
