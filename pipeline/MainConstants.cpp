/*
 * Works out, once per frame on the CPU, the aspect ratio, the input clamp bounds and the inertia
 * tap offsets that the main program receives as uniforms.
 */
#include "pipeline/MainConstants.h"

#include <algorithm>
#include <cmath>

namespace pipeline {

// The height is held to at least 1, so a zero height gives the width itself instead of a division
// by zero: Aspect(1920, 0) is 1920.
float Aspect(float width, float height) { return width / std::max(height, 1.0f); }

std::array<float, 4> InputBounds(float maxU, float maxV, int textureWidth, int textureHeight) {
    const float halfU = 0.5f / static_cast<float>(textureWidth);
    const float halfV = 0.5f / static_cast<float>(textureHeight);
    // Example: maxU 0.75 on a 1024-texel-wide texture gives halfU 0.00048828 and an x range of
    // 0.00048828 to 0.74951172.
    return {halfU, halfV, maxU - halfU, maxV - halfV};
}

std::array<float, 2 * kInertiaTaps> InertiaTaps(float width, float height) {
    std::array<float, 2 * kInertiaTaps> taps{};
    for (int k = 0; k < kInertiaTaps; ++k) {
        // The compiler folds everything but the resolution into constants,
        // with the C library's single-precision functions.
        const float angle = 2.39996f * static_cast<float>(k);
        const float radius = k == 0 ? 0.0f : 0.04f * std::sqrt(static_cast<float>(k) / 8.0f);
        const float cx = std::cos(angle) * radius;
        // Multiplying by height before dividing by width keeps the operation order the rounding
        // depends on.
        taps[2 * k] = cx * height / width;
        taps[2 * k + 1] = std::sin(angle) * radius;
    }
    return taps;
}

}  // namespace pipeline
