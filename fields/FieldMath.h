#pragma once
// CPU-side formulas of the temporal passes. Retention factors are written for
// 60 frames per second and applied as factor^(60 * dt) so the result per second
// does not depend on the frame rate.
namespace fields {

// Least blend factor towards the new value: 1 - (0.9 * edgeSmooth)^(60 * dt),
// products in single precision, the power in double, rounded before subtracting.
// edgeSmooth at or below 0.001 gives 1 (no smoothing).
float SmoothingAmin(float edgeSmooth, float dtSec);
// Stabilisation uses the same formula but without the 0.001 cut-off.
float StabilisationAmin(float edgeSmooth, float dtSec);
// d^(60 * dt) with d clamped to 0 .. 0.999.
float DecayFactor(float decay, float dtSec);
// 0.14 - 0.11 * motionSens: the reveal history's change threshold.
float RevealThreshold(float motionSens);

}  // namespace fields
