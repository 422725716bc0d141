#pragma once
// Pure sizing rules of the frame driver: viewport in, sizes out.
#include <cstdint>

#include "fields/FieldTypes.h"

namespace pipeline {

// No target side is ever smaller than this.
constexpr int kMinTargetSide = 16;
// The automatic render scale caps the area at 3840 x 2160 pixels, but only
// once that saves something: a scale of 0.92 or more renders at full size.
constexpr double kAutoScaleMaxPixels = 3840.0 * 2160.0;  // 8,294,400
constexpr double kAutoScaleOnlyBelow = 0.92;

// Nearest integer, halves away from zero; NaN gives 0 and values beyond
// +-1e9 give +-1e9, so any host value converts without undefined behaviour.
int RoundHalfAway(double value);

// Mask-field height for the recorded viewport: max(16, N(max(1,h) * 480 / max(1,w))).
int FieldHeight(uint32_t viewportWidth, uint32_t viewportHeight);

struct Size {
    int width = 0, height = 0;
};

// Mask-field size for the recorded viewport: 480 x FieldHeight wherever that
// height fits the context (`maxSide`, the largest target side it takes), so
// even tall layers (LED strips) keep the usual rule; only a field that would
// not fit gets `maxSide` as its height, with a width that keeps the layer's
// aspect, N(maxSide * max(1,w) / max(1,h)), at least 1.
fields::FieldSize FieldSizeForViewport(uint32_t viewportWidth, uint32_t viewportHeight, int maxSide);

// Render scale from the Render_Scale option value ("Full", "75%", "50%"), or the
// automatic rule (area capped at 3840 x 2160) for "Auto", other values or no
// parameter (`hasParameter` false).
float RenderScale(bool hasParameter, float optionValue, int viewportWidth, int viewportHeight);

// W = max(16, N(vw * s)), H = max(16, N(vh * s)), products in single precision.
Size RenderSize(int viewportWidth, int viewportHeight, float scale);

constexpr float kScaledBelow = 0.999f;  // a frame is scaled when s < 0.999

}  // namespace pipeline
