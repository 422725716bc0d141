#include "fields/FieldMath.h"

#include <algorithm>
#include <cmath>

#include "shaders/SharedConstants.h"

namespace fields {
namespace {

// base^(60 * dt): the two products in single precision, the power in double,
// rounded to single, so every build gets the same factor bit for bit.
float RetentionPerFrame(float base, float dtSec) {
    const float exponent = 60.0f * dtSec;
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

}  // namespace

float StabilisationAmin(float edgeSmooth, float dtSec) {
    // A negative control value would make the power NaN; 0 retains nothing.
    const float base = std::max(0.0f, 0.9f * edgeSmooth);
    return 1.0f - RetentionPerFrame(base, dtSec);
}

float SmoothingAmin(float edgeSmooth, float dtSec) {
    return edgeSmooth > shaders::kOffThreshold ? StabilisationAmin(edgeSmooth, dtSec) : 1.0f;
}

float DecayFactor(float decay, float dtSec) {
    // The upper bound makes sure the history always fades.
    return RetentionPerFrame(std::clamp(decay, 0.0f, 0.999f), dtSec);
}

float RevealThreshold(float motionSens) { return 0.14f - 0.11f * motionSens; }

}  // namespace fields
