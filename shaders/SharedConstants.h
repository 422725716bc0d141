#pragma once
// Numbers the C++ code and the shader texts must agree on, written once here.
// The shaders see them as #defines made from these constants
// (SharedGlslDefines), never as numbers typed again in GLSL.
#include <string>
#include <string_view>

namespace shaders {

// A slider at or below this counts as off (FX_OFF_THRESHOLD).
constexpr float kOffThreshold = 0.001f;
// The debris pieces, one texel each of the state textures (FX_PIECE_COUNT).
// The render pass keeps a bit per piece in a uvec3.
constexpr int kDebrisPieceCount = 96;
static_assert(kDebrisPieceCount <= 3 * 32, "the render pass has 96 bits of piece mask per tile");
// The debris render pass cuts the frame into this many tiles, one instance
// each (FX_TILES_X x FX_TILES_Y).
constexpr int kDebrisTilesX = 16, kDebrisTilesY = 9;

// "#define NAME value" lines for every constant above.
std::string SharedGlslDefines();
// A complete program's text with SharedGlslDefines() right after its first
// line, the version line, which must stay first.
std::string WithSharedDefines(std::string_view source);

}  // namespace shaders
