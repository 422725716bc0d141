/*
 * Table tests for the sizing helpers in pipeline: the analysis field's height for a viewport
 * shape, the field size clamped to the context's largest side, the render scale chosen from an
 * option and the viewport, the render size that scale gives, and the rounding these rest on,
 * including values far outside int.
 */
#include <gtest/gtest.h>

#include <limits>

#include "pipeline/TargetSizing.h"

namespace {

struct FieldHeightCase {
    const char* name;
    uint32_t viewW, viewH;
    int expectH;
};
// The field is 480 wide and its height is 480 x viewH / viewW rounded, at least 16: 1080 x 1920
// gives 853.3, so 853; 4000 x 10 gives 1.2, raised to 16.
constexpr FieldHeightCase kFieldHeights[] = {
    {"1920x1080", 1920, 1080, 270},
    {"square", 700, 700, 480},
    {"10x10", 10, 10, 480},
    {"wide floors at 16", 4000, 10, 16},
    {"100x1 floors at 16", 100, 1, 16},
    {"portrait", 1080, 1920, 853},
    {"half rounds away from zero", 960, 33, 17},  // 16.5
    {"zero sides count as 1", 0, 0, 480},
};

TEST(TargetSizingTest, FieldHeightFollowsTheRecordedViewportShape) {
    for (const auto& c : kFieldHeights) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pipeline::FieldHeight(c.viewW, c.viewH), c.expectH);
    }
}

struct FieldSizeCase {
    const char* name;
    uint32_t viewW, viewH;
    int maxSide;
    int expectW, expectH;
};
// When the usual height passes maxSide, the height becomes maxSide and the width shrinks to keep
// the aspect: 36 x 1280 would be 17067 high, so the width is 36 x 16384 / 1280 = 460.8, rounded to
// 461. A 1-wide strip of 2^32-1 rounds to 0 and is held at 1.
constexpr FieldSizeCase kFieldSizes[] = {
    {"1920x1080 keeps the usual field", 1920, 1080, 16384, 480, 270},
    {"portrait keeps the usual field", 1080, 1920, 16384, 480, 853},
    {"128x640 keeps the usual field", 128, 640, 16384, 480, 2400},
    {"the tallest usual field fills the limit", 15, 512, 16384, 480, 16384},
    {"36x1280 strip (17067 high) keeps its aspect at the limit", 36, 1280, 16384, 461, 16384},
    {"1x35 (the height alone would be 16800)", 1, 35, 16384, 468, 16384},
    {"16x16384 strip", 16, 16384, 16384, 16, 16384},
    {"1-wide strip of 2^32-1 never goes below 1", 1, 4294967295u, 16384, 1, 16384},
    {"1-pixel-high band", 1280, 1, 16384, 480, 16},
    {"a context with a small limit", 100, 1000, 1024, 102, 1024},
};

TEST(TargetSizingTest, FieldSizeStaysWithinTheContextAndKeepsTheAspect) {
    for (const auto& c : kFieldSizes) {
        SCOPED_TRACE(c.name);
        const fields::FieldSize size = pipeline::FieldSizeForViewport(c.viewW, c.viewH, c.maxSide);
        EXPECT_EQ(size.width, c.expectW);
        EXPECT_EQ(size.height, c.expectH);
    }
}

struct RenderCase {
    const char* name;
    bool hasParameter;
    float option;
    int vw, vh;
    float expectScale;
    int expectW, expectH;
};
// Option 0 is automatic, 1 full, 2 75%, 3 50%. Automatically, 5120 x 2880 is 14,745,600 pixels and
// sqrt(8,294,400 / 14,745,600) = 0.75. The render size is each side times the scale, rounded, at
// least 16.
constexpr RenderCase kRenderCases[] = {
    {"5120x2880 auto renders at 3840x2160", true, 0, 5120, 2880, 0.75f, 3840, 2160},
    {"3840x2160 auto stays full", true, 0, 3840, 2160, 1.0f, 3840, 2160},
    {"1920x1080 at 50%", true, 3, 1920, 1080, 0.5f, 960, 540},
    {"1920x1080 at 75%", true, 2, 1920, 1080, 0.75f, 1440, 810},
    {"1920x1080 full", true, 1, 1920, 1080, 1.0f, 1920, 1080},
    {"10x10 floors at 16", true, 0, 10, 10, 1.0f, 16, 16},
    {"missing parameter uses the automatic rule", false, 3, 1920, 1080, 1.0f, 1920, 1080},
    {"option rounds to nearest (2.5 -> 3, 50%)", true, 2.5f, 1920, 1080, 0.5f, 960, 540},
    {"unknown option value is automatic", true, 7, 1920, 1080, 1.0f, 1920, 1080},
};

TEST(TargetSizingTest, RenderSizeScaleAndSizeFromTheOptionAndViewport) {
    for (const auto& c : kRenderCases) {
        SCOPED_TRACE(c.name);
        const float s = pipeline::RenderScale(c.hasParameter, c.option, c.vw, c.vh);
        EXPECT_FLOAT_EQ(s, c.expectScale);
        const pipeline::Size size = pipeline::RenderSize(c.vw, c.vh, s);
        EXPECT_EQ(size.width, c.expectW);
        EXPECT_EQ(size.height, c.expectH);
    }
}

TEST(TargetSizingTest, RenderSizeAutomaticRuleKeepsAboutTenMegapixelsAtFullSize) {
    // r = sqrt(8294400 / P) reaches 0.92 at about 9.8 million pixels.
    EXPECT_FLOAT_EQ(pipeline::RenderScale(true, 0, 4096, 2300), 1.0f);
    // 4096 x 2300 is 9,420,800 pixels, r about 0.94, yet it stays at full size; 4400 x 2400 is
    // 10,560,000 pixels, r about 0.89.
    EXPECT_LT(pipeline::RenderScale(true, 0, 4400, 2400), 0.92f);
}

TEST(TargetSizingTest, RoundHalfAwayHalvesGoAwayFromZero) {
    EXPECT_EQ(pipeline::RoundHalfAway(2.5), 3);
    EXPECT_EQ(pipeline::RoundHalfAway(-2.5), -3);
    EXPECT_EQ(pipeline::RoundHalfAway(2.49), 2);
}

TEST(TargetSizingTest, RoundHalfAwayAnyHostValueConvertsWithinRange) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(pipeline::RoundHalfAway(std::numeric_limits<double>::quiet_NaN()), 0);
    // Results are held within plus or minus 1,000,000,000 and NaN gives 0, so any double the host
    // passes converts to an int.
    EXPECT_EQ(pipeline::RoundHalfAway(1e30), 1000000000);
    EXPECT_EQ(pipeline::RoundHalfAway(-1e30), -1000000000);
    EXPECT_EQ(pipeline::RoundHalfAway(inf), 1000000000);
    EXPECT_EQ(pipeline::RoundHalfAway(-inf), -1000000000);
    // Render_Scale far out or not a number falls back to the automatic rule.
    EXPECT_FLOAT_EQ(pipeline::RenderScale(true, -1e30f, 1920, 1080), 1.0f);
    EXPECT_FLOAT_EQ(pipeline::RenderScale(true, std::numeric_limits<float>::quiet_NaN(), 1920, 1080), 1.0f);
}

}  // namespace
