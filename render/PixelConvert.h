#pragma once
// Conversions between the pictures files hold (straight RGBA, rows top-down)
// and the pictures the plug-in takes and returns (premultiplied RGBA, rows
// bottom-up, GL's origin at the bottom-left). Every picture is RGBA8; the
// plug-in's side is tightly packed, the file side has a row stride because
// FFmpeg pads its rows.
#include <cstddef>
#include <cstdint>

namespace render {

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
};

// Straight, top-down (rows `srcStrideBytes` apart) -> premultiplied, bottom-up.
void PremultiplyFlip(const uint8_t* straightTopDown, size_t srcStrideBytes, uint32_t width, uint32_t height,
                     uint8_t* premultipliedBottomUp);

// Premultiplied, bottom-up -> straight, top-down. Colour under alpha 0 is lost,
// so fully transparent pixels come out as 0,0,0,0.
void UnpremultiplyFlip(const uint8_t* premultipliedBottomUp, uint32_t width, uint32_t height, uint8_t* straightTopDown,
                       size_t dstStrideBytes);

// Premultiplied, bottom-up -> opaque, top-down, over a solid background:
// premultiplied "over" is colour + background * (1 - alpha).
void CompositeFlip(const uint8_t* premultipliedBottomUp, uint32_t width, uint32_t height, Rgb8 background,
                   uint8_t* opaqueTopDown, size_t dstStrideBytes);

}  // namespace render
