/*
 * Converts RGBA8 pictures between the straight, top-down layout files use and the premultiplied,
 * bottom-up layout the plug-in uses, flipping the row order in the same pass. Each function walks
 * destination rows in order while reading source rows from the opposite end. Opaque pixels are
 * copied unchanged in every direction, and only partly transparent ones go through the integer
 * arithmetic.
 */
#include "PixelConvert.h"

#include <algorithm>
#include <cstring>

namespace render {
namespace {

// value * alpha / 255 rounded to nearest, exact for all 8-bit inputs.
uint8_t MulDiv255(uint32_t value, uint32_t alpha) {
    // Adding 128 then folding in t >> 8 divides by 255 without a division; for value 200 and alpha
    // 128, t is 25728, 25728 + 100 is 25828, and 25828 >> 8 gives 100, as 25600 / 255 rounds to.
    const uint32_t t = value * alpha + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

void PremultiplyFlip(const uint8_t* straightTopDown, size_t srcStrideBytes, uint32_t width, uint32_t height,
                     uint8_t* premultipliedBottomUp) {
    for (uint32_t y = 0; y < height; ++y) {
        // The source row is counted from the bottom, so with height 3 destination row 0 reads
        // source row 2; the source may be padded, the destination is packed at width * 4 bytes.
        const uint8_t* src = straightTopDown + static_cast<size_t>(height - 1 - y) * srcStrideBytes;
        uint8_t* dst = premultipliedBottomUp + static_cast<size_t>(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
            const uint32_t a = src[3];
            // Opaque pixels, most of a typical picture, keep their colour exactly.
            if (a == 255) {
                std::memcpy(dst, src, 4);
                continue;
            }
            dst[0] = MulDiv255(src[0], a);
            dst[1] = MulDiv255(src[1], a);
            dst[2] = MulDiv255(src[2], a);
            dst[3] = static_cast<uint8_t>(a);
        }
    }
}

void UnpremultiplyFlip(const uint8_t* premultipliedBottomUp, uint32_t width, uint32_t height, uint8_t* straightTopDown,
                       size_t dstStrideBytes) {
    for (uint32_t y = 0; y < height; ++y) {
        // The premultiplied side is tightly packed, so its row offset is width * 4 bytes, not a
        // stride.
        const uint8_t* src = premultipliedBottomUp + static_cast<size_t>(height - 1 - y) * width * 4;
        uint8_t* dst = straightTopDown + static_cast<size_t>(y) * dstStrideBytes;
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
            const uint32_t a = src[3];
            // Zero alpha is handled first because the division below would otherwise divide by
            // zero.
            if (a == 0) {
                dst[0] = dst[1] = dst[2] = dst[3] = 0;
                continue;
            }
            if (a == 255) {
                std::memcpy(dst, src, 4);
                continue;
            }
            // A colour above its alpha is not valid premultiplied data; clamp
            // rather than wrap if a plug-in ever returns one.
            for (int c = 0; c < 3; ++c) {
                // Rounds the division by adding half the alpha: colour 50 at alpha 100 gives
                // (12750 + 50) / 100 = 128, while colour 120 at alpha 100 would give 306 and is
                // clamped to 255.
                dst[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (src[c] * 255u + a / 2) / a));
            }
            dst[3] = static_cast<uint8_t>(a);
        }
    }
}

void CompositeFlip(const uint8_t* premultipliedBottomUp, uint32_t width, uint32_t height, Rgb8 background,
                   uint8_t* opaqueTopDown, size_t dstStrideBytes) {
    const uint8_t bg[3] = {background.r, background.g, background.b};
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = premultipliedBottomUp + static_cast<size_t>(height - 1 - y) * width * 4;
        uint8_t* dst = opaqueTopDown + static_cast<size_t>(y) * dstStrideBytes;
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
            if (src[3] == 255) {  // nothing of the background shows
                // The copy takes the alpha byte too, which is already 255 here, so the output
                // stays opaque.
                std::memcpy(dst, src, 4);
                continue;
            }
            // For alpha 64, colour 40 over background 200: keep is 191, MulDiv255(200, 191) is
            // 150, and the result is 190.
            const uint32_t keep = 255u - src[3];
            for (int c = 0; c < 3; ++c) {
                dst[c] = static_cast<uint8_t>(std::min<uint32_t>(255, src[c] + MulDiv255(bg[c], keep)));
            }
            dst[3] = 255;
        }
    }
}

}  // namespace render
