#include "plugin/PaperColour.h"

#include <cmath>

namespace collage {

std::array<float, 3> PaperColour(float hue) {
    constexpr float kSaturation = 0.85f, kValue = 0.8f;
    const float offsets[3] = {0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    std::array<float, 3> rgb{};
    for (int i = 0; i < 3; ++i) {
        const float x = hue + offsets[i];
        const float f = x - std::floor(x);  // fract
        const float p = std::fabs(f * 6.0f - 3.0f);
        const float q = std::fmin(std::fmax(p - 1.0f, 0.0f), 1.0f);  // clamp(p - 1, 0, 1)
        // mix(1, q, saturation) in the form the driver lowers it to.
        const float m = 1.0f * (1.0f - kSaturation) + q * kSaturation;
        rgb[i] = kValue * m;
    }
    return rgb;
}

}  // namespace collage
