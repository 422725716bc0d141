#pragma once
// The colour of the collage's background paper, the same for every pixel of a
// frame: worked out here once per frame and handed to the body as
// `paperColour`, instead of by every pixel.
#include <array>

namespace collage {

// hsv2rgb(vec3(hue, 0.85, 0.8)) of the collage body, operation for operation
// and in the same order, so the body reads the very float its own per-pixel
// call gave on a driver that rounds every operation on its own (llvmpipe).
// This file is compiled without contracting a * b + c into one rounding.
std::array<float, 3> PaperColour(float hue);

}  // namespace collage
