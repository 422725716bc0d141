/*
 * Turns viewport sizes and the Render_Scale option into target sizes. Every value from the host is
 * rounded through RoundHalfAway, so no float-to-int conversion here is undefined.
 */
#include "pipeline/TargetSizing.h"

#include <algorithm>
#include <cmath>

namespace pipeline {

int RoundHalfAway(double value) {
    // Host values can be any float, and converting one beyond int range (or a
    // NaN) to int is undefined: NaN counts as 0 and the rest is clamped first.
    constexpr double kLimit = 1e9;
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::round(std::clamp(value, -kLimit, kLimit)));
}

int FieldHeight(uint32_t viewportWidth, uint32_t viewportHeight) {
    // Zero sides count as 1, so an empty viewport still gives a finite ratio; for example
    // 1920x1080 gives N(1080 * 480 / 1920) = 270.
    const double w = std::max<uint32_t>(1, viewportWidth);
    const double h = std::max<uint32_t>(1, viewportHeight);
    return std::max(kMinTargetSide, RoundHalfAway(h * fields::kFieldWidth / w));
}

fields::FieldSize FieldSizeForViewport(uint32_t viewportWidth, uint32_t viewportHeight, int maxSide) {
    const int fullHeight = FieldHeight(viewportWidth, viewportHeight);
    // Example: maxSide 256 and a 100x1000 strip give a full height of 4800, which does not fit, so
    // the field becomes 26x256 (256 * 100 / 1000 = 25.6).
    if (fullHeight <= maxSide) return fields::FieldSize{fields::kFieldWidth, fullHeight};
    const double w = std::max<uint32_t>(1, viewportWidth);
    const double h = std::max<uint32_t>(1, viewportHeight);
    return fields::FieldSize{std::max(1, RoundHalfAway(maxSide * w / h)), maxSide};
}

float RenderScale(bool hasParameter, float optionValue, int viewportWidth, int viewportHeight) {
    if (hasParameter) {
        // Option index 0 ("Auto") and any index outside 1 to 3 fall through to the automatic rule.
        switch (RoundHalfAway(optionValue)) {
            case 1: return 1.0f;
            case 2: return 0.75f;
            case 3: return 0.5f;
            default: break;
        }
    }
    const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
    // A viewport of zero or one pixel skips the rule and stays at full scale; 7680x4320 gives
    // sqrt(8,294,400 / 33,177,600) = 0.5, while 4096x2160 gives about 0.968 and so stays at 1.
    if (pixels > 1.0) {
        const double r = std::sqrt(kAutoScaleMaxPixels / pixels);
        if (r < kAutoScaleOnlyBelow) return static_cast<float>(r);
    }
    return 1.0f;
}

Size RenderSize(int viewportWidth, int viewportHeight, float scale) {
    // Example: 1920x1080 at 0.75 gives 1440x810; a 10x10 viewport at 0.5 is raised to 16x16.
    const float w = static_cast<float>(viewportWidth) * scale;
    const float h = static_cast<float>(viewportHeight) * scale;
    return Size{std::max(kMinTargetSide, RoundHalfAway(w)), std::max(kMinTargetSide, RoundHalfAway(h))};
}

}  // namespace pipeline
