// The conversions between file pictures (straight, top-down) and the plug-in's
// pictures (premultiplied, bottom-up).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PixelConvert.h"

namespace {

// A 2x2 picture whose rows tell top from bottom.
const std::vector<uint8_t> kStraightTopDown = {
    200, 100, 50, 255, 10,  20,  30,  128,  // top row: opaque, half transparent
    90,  90,  90, 0,   255, 255, 255, 1,    // bottom row: invisible, almost invisible
};

TEST(PixelConvertTest, PremultiplyFlipsRowsAndScalesColourByAlpha) {
    std::vector<uint8_t> pm(16);
    render::PremultiplyFlip(kStraightTopDown.data(), 8, 2, 2, pm.data());
    const std::vector<uint8_t> expected = {
        0,   0,   0,  0,   1, 1,  1,  1,    // bottom row comes first
        200, 100, 50, 255, 5, 10, 15, 128,  // 10*128/255 = 5.02, 30*128/255 = 15.06
    };
    EXPECT_EQ(pm, expected);
}

TEST(PixelConvertTest, UnpremultiplyRestoresVisibleColoursAndClearsInvisibleOnes) {
    std::vector<uint8_t> pm(16), back(16);
    render::PremultiplyFlip(kStraightTopDown.data(), 8, 2, 2, pm.data());
    render::UnpremultiplyFlip(pm.data(), 2, 2, back.data(), 8);
    // Opaque: exact. Alpha 128: within the 8-bit rounding of two steps.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(back[c], kStraightTopDown[c]);
    for (int c = 4; c < 8; ++c) EXPECT_NEAR(back[c], kStraightTopDown[c], 2);
    for (int c = 8; c < 12; ++c) EXPECT_EQ(back[c], 0) << "alpha 0 carries no colour";
    EXPECT_EQ(back[15], 1);
}

TEST(PixelConvertTest, UnpremultiplyClampsColourAboveAlpha) {
    const std::vector<uint8_t> invalid = {200, 0, 0, 100};  // red above alpha
    std::vector<uint8_t> out(4);
    render::UnpremultiplyFlip(invalid.data(), 1, 1, out.data(), 4);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[3], 100);
}

TEST(PixelConvertTest, CompositeIsPremultipliedOverTheBackground) {
    // Bottom-up: the bottom pixel is transparent, the top one half-covered red.
    const std::vector<uint8_t> pm = {0, 0, 0, 0, 128, 0, 0, 128};
    std::vector<uint8_t> out(8);
    render::CompositeFlip(pm.data(), 1, 2, render::Rgb8{0, 0, 255}, out.data(), 4);
    const std::vector<uint8_t> expected = {128, 0, 127, 255,   // top: red + blue * (1 - 128/255)
                                           0,   0, 255, 255};  // bottom: the background
    EXPECT_EQ(out, expected);
}

// Opaque and clear pixels take shortcuts; every colour at every alpha must
// still give what the rounding formulas give.
TEST(PixelConvertTest, EveryColourAtEveryAlphaFollowsTheFormulas) {
    std::vector<uint8_t> in(256 * 4), out(256 * 4);
    const render::Rgb8 background{30, 140, 250};
    for (uint32_t a = 0; a < 256; ++a) {
        SCOPED_TRACE(a);
        for (uint32_t c = 0; c < 256; ++c) {
            const uint8_t px[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c), static_cast<uint8_t>(c / 2),
                                   static_cast<uint8_t>(a)};
            std::copy(px, px + 4, &in[c * 4]);
        }
        const auto mul = [](uint32_t v, uint32_t alpha) { return static_cast<int>((v * alpha * 2 + 255) / 510); };
        render::PremultiplyFlip(in.data(), 256 * 4, 256, 1, out.data());
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(out[i], i % 4 == 3 ? static_cast<int>(a) : mul(in[i], a)) << "premultiply, byte " << i;
        }
        render::UnpremultiplyFlip(in.data(), 256, 1, out.data(), 256 * 4);
        for (size_t i = 0; i < in.size(); ++i) {
            const int expected = a == 0       ? 0
                                 : i % 4 == 3 ? static_cast<int>(a)
                                              : std::min<int>(255, (in[i] * 255 + a / 2) / a);
            ASSERT_EQ(out[i], expected) << "unpremultiply, byte " << i;
        }
        render::CompositeFlip(in.data(), 256, 1, background, out.data(), 256 * 4);
        const uint8_t bg[3] = {background.r, background.g, background.b};
        for (size_t i = 0; i < in.size(); ++i) {
            const int expected = i % 4 == 3 ? 255 : std::min<int>(255, in[i] + mul(bg[i % 4], 255 - a));
            ASSERT_EQ(out[i], expected) << "composite, byte " << i;
        }
    }
}

TEST(PixelConvertTest, RowStrideLeavesPaddingAlone) {
    const std::vector<uint8_t> pm = {10, 10, 10, 255, 20, 20, 20, 255};  // 1x2
    std::vector<uint8_t> out(16, 0xAB);                                  // rows 8 bytes apart
    render::UnpremultiplyFlip(pm.data(), 1, 2, out.data(), 8);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[8], 10);
    EXPECT_EQ(out[4], 0xAB);
    EXPECT_EQ(out[12], 0xAB);
}

}  // namespace
