// The conversions between file pictures (straight, top-down) and the plug-in's
// pictures (premultiplied, bottom-up).
#include <gtest/gtest.h>

#include <vector>

#include "PixelConvert.h"

namespace {

// A 2x2 picture whose rows tell top from bottom.
const std::vector<uint8_t> kStraightTopDown = {
    200, 100, 50, 255, 10,  20,  30,  128,  // top row: opaque, half transparent
    90,  90,  90, 0,   255, 255, 255, 1,    // bottom row: invisible, almost invisible
};

TEST(PixelConvert, PremultiplyFlipsRowsAndScalesColourByAlpha) {
    std::vector<uint8_t> pm(16);
    render::PremultiplyFlip(kStraightTopDown.data(), 8, 2, 2, pm.data());
    const std::vector<uint8_t> expected = {
        0,   0,   0,  0,   1, 1,  1,  1,    // bottom row comes first
        200, 100, 50, 255, 5, 10, 15, 128,  // 10*128/255 = 5.02, 30*128/255 = 15.06
    };
    EXPECT_EQ(pm, expected);
}

TEST(PixelConvert, UnpremultiplyRestoresVisibleColoursAndClearsInvisibleOnes) {
    std::vector<uint8_t> pm(16), back(16);
    render::PremultiplyFlip(kStraightTopDown.data(), 8, 2, 2, pm.data());
    render::UnpremultiplyFlip(pm.data(), 2, 2, back.data(), 8);
    // Opaque: exact. Alpha 128: within the 8-bit rounding of two steps.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(back[c], kStraightTopDown[c]);
    for (int c = 4; c < 8; ++c) EXPECT_NEAR(back[c], kStraightTopDown[c], 2);
    for (int c = 8; c < 12; ++c) EXPECT_EQ(back[c], 0) << "alpha 0 carries no colour";
    EXPECT_EQ(back[15], 1);
}

TEST(PixelConvert, UnpremultiplyClampsColourAboveAlpha) {
    const std::vector<uint8_t> invalid = {200, 0, 0, 100};  // red above alpha
    std::vector<uint8_t> out(4);
    render::UnpremultiplyFlip(invalid.data(), 1, 1, out.data(), 4);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[3], 100);
}

TEST(PixelConvert, CompositeIsPremultipliedOverTheBackground) {
    // Bottom-up: the bottom pixel is transparent, the top one half-covered red.
    const std::vector<uint8_t> pm = {0, 0, 0, 0, 128, 0, 0, 128};
    std::vector<uint8_t> out(8);
    render::CompositeFlip(pm.data(), 1, 2, render::Rgb8{0, 0, 255}, out.data(), 4);
    const std::vector<uint8_t> expected = {128, 0, 127, 255,   // top: red + blue * (1 - 128/255)
                                           0,   0, 255, 255};  // bottom: the background
    EXPECT_EQ(out, expected);
}

TEST(PixelConvert, RowStrideLeavesPaddingAlone) {
    const std::vector<uint8_t> pm = {10, 10, 10, 255, 20, 20, 20, 255};  // 1x2
    std::vector<uint8_t> out(16, 0xAB);                                  // rows 8 bytes apart
    render::UnpremultiplyFlip(pm.data(), 1, 2, out.data(), 8);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[8], 10);
    EXPECT_EQ(out[4], 0xAB);
    EXPECT_EQ(out[12], 0xAB);
}

}  // namespace
