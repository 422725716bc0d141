#include <gtest/gtest.h>

#include "pipeline/TargetSizing.h"

namespace {

struct FieldHeightCase {
    const char* name;
    uint32_t viewW, viewH;
    int expectH;
};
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

TEST(FieldHeight, FollowsTheRecordedViewportShape) {
    for (const auto& c : kFieldHeights) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pipeline::FieldHeight(c.viewW, c.viewH), c.expectH);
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

TEST(RenderSize, ScaleAndSizeFromTheOptionAndViewport) {
    for (const auto& c : kRenderCases) {
        SCOPED_TRACE(c.name);
        const float s = pipeline::RenderScale(c.hasParameter, c.option, c.vw, c.vh);
        EXPECT_FLOAT_EQ(s, c.expectScale);
        const pipeline::Size size = pipeline::RenderSize(c.vw, c.vh, s);
        EXPECT_EQ(size.width, c.expectW);
        EXPECT_EQ(size.height, c.expectH);
    }
}

TEST(RenderSize, AutomaticRuleKeepsAboutTenMegapixelsAtFullSize) {
    // r = sqrt(8294400 / P) reaches 0.92 at about 9.8 million pixels.
    EXPECT_FLOAT_EQ(pipeline::RenderScale(true, 0, 4096, 2300), 1.0f);
    EXPECT_LT(pipeline::RenderScale(true, 0, 4400, 2400), 0.92f);
}

struct IntervalCase {
    const char* name;
    double last, now;
    float expect;
};
constexpr IntervalCase kIntervals[] = {
    {"no previous time", -1.0, 5.0, 1.0f / 60.0f},
    {"repeated time (paused clip)", 2.0, 2.0, 1.0f / 60.0f},
    {"backwards", 3.0, 2.0, 1.0f / 60.0f},
    {"0.1 s step clamps to 1/15", 1.0, 1.1, 1.0f / 15.0f},
    {"tiny step clamps to 1/240", 1.0, 1.001, 1.0f / 240.0f},
    {"30 fps", 1.0, 1.0 + 1.0 / 30.0, static_cast<float>(1.0 / 30.0)},
};

TEST(FrameInterval, ClampsTheHostTimeDifference) {
    for (const auto& c : kIntervals) {
        SCOPED_TRACE(c.name);
        double last = c.last;
        EXPECT_FLOAT_EQ(pipeline::NextFrameInterval(c.now, last), c.expect);
        EXPECT_EQ(last, c.now);
    }
}

TEST(RoundHalfAway, HalvesGoAwayFromZero) {
    EXPECT_EQ(pipeline::RoundHalfAway(2.5), 3);
    EXPECT_EQ(pipeline::RoundHalfAway(-2.5), -3);
    EXPECT_EQ(pipeline::RoundHalfAway(2.49), 2);
}

}  // namespace
