// The built-in sample clip: a keyed figure that moves, with a soft edge, the
// same every time.
#include <gtest/gtest.h>

#include <vector>

#include "host/SampleClip.h"

namespace {

constexpr uint32_t kW = 128, kH = 72;

struct Coverage {
    int transparent = 0, opaque = 0, soft = 0;
    double centroidX = 0.0;  // of alpha, in pixels
    bool premultiplied = true;
};

Coverage Measure(const std::vector<uint8_t>& rgba) {
    Coverage c;
    double weight = 0.0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint8_t a = rgba[i + 3];
        if (a == 0) {
            ++c.transparent;
        } else if (a == 255) {
            ++c.opaque;
        } else {
            ++c.soft;
        }
        if (rgba[i] > a || rgba[i + 1] > a || rgba[i + 2] > a) c.premultiplied = false;
        c.centroidX += static_cast<double>((i / 4) % kW) * a;
        weight += a;
    }
    c.centroidX = weight > 0 ? c.centroidX / weight : -1.0;
    return c;
}

TEST(SampleClipTest, KeyedFigureWithSoftEdgeOverTransparency) {
    std::vector<uint8_t> frame;
    headless::RenderSampleFrame(0.0, kW, kH, frame);
    ASSERT_EQ(frame.size(), kW * kH * 4);
    const Coverage c = Measure(frame);
    EXPECT_TRUE(c.premultiplied);
    // A figure: a solid body, mostly empty around it, and an anti-aliased outline.
    EXPECT_GT(c.opaque, 300);
    EXPECT_GT(c.transparent, static_cast<int>(kW * kH) / 2);
    EXPECT_GT(c.soft, 40);
    // Rows are bottom-up: the feet stand near the bottom, the head is well below the top.
    auto alphaAtRow = [&](uint32_t row) {
        int sum = 0;
        for (uint32_t x = 0; x < kW; ++x) sum += frame[(row * kW + x) * 4 + 3];
        return sum;
    };
    EXPECT_GT(alphaAtRow(6), 0);
    EXPECT_EQ(alphaAtRow(kH - 1), 0);
    EXPECT_EQ(alphaAtRow(0), 0);
}

TEST(SampleClipTest, WalksBothWaysAndRepeatsExactly) {
    std::vector<uint8_t> a, b, again;
    headless::RenderSampleFrame(1.0, kW, kH, a);
    headless::RenderSampleFrame(3.0, kW, kH, b);
    EXPECT_GT(Measure(a).centroidX, kW * 0.6) << "a quarter in, the figure is right of centre";
    EXPECT_LT(Measure(b).centroidX, kW * 0.4) << "three quarters in, left of centre";
    headless::RenderSampleFrame(1.0, kW, kH, again);
    EXPECT_EQ(a, again) << "deterministic";

    // Consecutive frames differ: optical flow has motion to find.
    std::vector<uint8_t> next;
    headless::RenderSampleFrame(1.0 + 1.0 / headless::kSampleFramesPerSec, kW, kH, next);
    EXPECT_NE(a, next);
}

TEST(SampleClipTest, ReusesTheCallersBufferAtAnySize) {
    std::vector<uint8_t> frame(7, 0xFF);
    headless::RenderSampleFrame(0.5, 16, 9, frame);
    EXPECT_EQ(frame.size(), 16u * 9u * 4u);
    headless::RenderSampleFrame(0.5, 0, 0, frame);
    EXPECT_TRUE(frame.empty());
}

}  // namespace
