#pragma once
// Values of the main program that are the same for every pixel of a frame,
// worked out here once per frame instead of once per pixel. Each function
// repeats, operation for operation and in the same order, the GLSL expression
// it replaces (named beside it), so the program reads the very float the
// per-pixel form computed on a driver that rounds every operation on its own,
// as llvmpipe does. This file is compiled without contracting a * b + c into
// one rounding, which that repetition needs.
#include <array>

namespace pipeline {

// `ASPECT()`: resolution.x / max(resolution.y, 1.0).
float Aspect(float width, float height);

// The input clamp of `srcPM`: xy half a texel of the texture drawn from
// (0.5 / vec2(textureSize(inputTexture, 0))), zw maxUV minus that.
std::array<float, 4> InputBounds(float maxU, float maxV, int textureWidth, int textureHeight);

// The inertia low-pass's nine tap offsets, x0 y0 x1 y1 ...: tap k lies at the
// golden angle 2.39996 k, radius 0.04 sqrt(k / 8) picture heights (0 for the
// centre), its x scaled by resolution.y / resolution.x.
inline constexpr int kInertiaTaps = 9;
std::array<float, 2 * kInertiaTaps> InertiaTaps(float width, float height);

}  // namespace pipeline
