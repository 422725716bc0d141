#include "pipeline/TargetSizing.h"

#include <algorithm>
#include <cmath>

#include "fields/FieldTypes.h"

namespace pipeline {

int RoundHalfAway(double value) {
    // Host values can be any float, and converting one beyond int range (or a
    // NaN) to int is undefined: NaN counts as 0 and the rest is clamped first.
    constexpr double kLimit = 1e9;
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::round(std::clamp(value, -kLimit, kLimit)));
}

int FieldHeight(uint32_t viewportWidth, uint32_t viewportHeight) {
    const double w = std::max<uint32_t>(1, viewportWidth);
    const double h = std::max<uint32_t>(1, viewportHeight);
    return std::max(kMinTargetSide, RoundHalfAway(h * fields::kFieldWidth / w));
}

Size FieldSize(uint32_t viewportWidth, uint32_t viewportHeight, int maxSide) {
    const int fullHeight = FieldHeight(viewportWidth, viewportHeight);
    if (fullHeight <= maxSide) return Size{fields::kFieldWidth, fullHeight};
    const double w = std::max<uint32_t>(1, viewportWidth);
    const double h = std::max<uint32_t>(1, viewportHeight);
    return Size{std::max(1, RoundHalfAway(maxSide * w / h)), maxSide};
}

float RenderScale(bool hasParameter, float optionValue, int viewportWidth, int viewportHeight) {
    if (hasParameter) {
        switch (RoundHalfAway(optionValue)) {
            case 1: return 1.0f;
            case 2: return 0.75f;
            case 3: return 0.5f;
            default: break;
        }
    }
    const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
    if (pixels > 1.0) {
        const double r = std::sqrt(kAutoScaleMaxPixels / pixels);
        if (r < kAutoScaleOnlyBelow) return static_cast<float>(r);
    }
    return 1.0f;
}

Size RenderSize(int viewportWidth, int viewportHeight, float scale) {
    const float w = static_cast<float>(viewportWidth) * scale;
    const float h = static_cast<float>(viewportHeight) * scale;
    return Size{std::max(kMinTargetSide, RoundHalfAway(w)), std::max(kMinTargetSide, RoundHalfAway(h))};
}

float NextFrameInterval(double hostTime, double& lastHostTime) {
    float interval = 1.0f / 60.0f;
    // A time that is not a finite number is no usable time: nominal step, and
    // the next frame starts over as if it were the first.
    if (!std::isfinite(hostTime)) {
        lastHostTime = -1.0;
        return interval;
    }
    // A clock that stands still or runs backwards gives the nominal step.
    if (lastHostTime >= 0.0 && lastHostTime < hostTime) {
        const double d = hostTime - lastHostTime;
        if (d < 1.0 / 240.0)
            interval = 1.0f / 240.0f;
        else if (d > 1.0 / 15.0)
            interval = 1.0f / 15.0f;
        else
            interval = static_cast<float>(d);
    }
    lastHostTime = hostTime;
    return interval;
}

}  // namespace pipeline
