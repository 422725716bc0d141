/*
 * Checks the frame-rate-aware factors: the two smoothing amounts derived from the edge-smooth
 * control, the per-frame decay and the reveal threshold. Each factor is expected at 60 fps and
 * again at 30 fps, where an amount kept per frame must come out squared.
 */
#include "fields/FieldMath.h"

#include <gtest/gtest.h>

namespace {

// At kDt60 a factor is expected to equal its per-frame value; kDt30 is one frame step twice over.
constexpr float kDt60 = 1.0f / 60.0f;
constexpr float kDt30 = 1.0f / 30.0f;
// The factors are single-precision results of a double power: 1e-6 is a few
// float steps around 0.3, far below any behavioural difference.
constexpr float kTolerance = 1e-6f;

struct AminCase {
    const char* name;
    float edgeSmooth, dtSec, expectSmoothing, expectStabilisation;
};
// At 30 fps the 72 % kept per 60 fps frame applies twice, so 0.72 × 0.72 = 0.5184 is kept and
// 0.4816 expected. At 0.001 only smoothing switches off, and stabilisation still keeps 0.09 %.
constexpr AminCase kAminCases[] = {
    {"default keeps 72 % per frame", 0.8f, kDt60, 0.28f, 0.28f},
    {"full smoothing keeps 90 %", 1.0f, kDt60, 0.1f, 0.1f},
    {"at the cut-off smoothing is off", 0.001f, kDt60, 1.0f, 0.9991f},
    {"zero copies the input", 0.0f, kDt60, 1.0f, 1.0f},
    {"negative is no NaN", -0.5f, kDt60, 1.0f, 1.0f},
    {"half rate retains the square", 0.8f, kDt30, 1.0f - 0.72f * 0.72f, 1.0f - 0.72f * 0.72f},
};

TEST(FieldMathTest, AminFollowsEdgeSmoothAndFrameRate) {
    for (const auto& c : kAminCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(fields::SmoothingAmin(c.edgeSmooth, c.dtSec), c.expectSmoothing, kTolerance);
        EXPECT_NEAR(fields::StabilisationAmin(c.edgeSmooth, c.dtSec), c.expectStabilisation, kTolerance);
    }
}

TEST(FieldMathTest, DecayAtHalfRateIsTheSquare) {
    for (float d : {0.5f, 0.9f, 0.92f, 0.99f}) {
        SCOPED_TRACE(d);
        const float at60 = fields::DecayFactor(d, kDt60);
        EXPECT_NEAR(at60, d, kTolerance);
        EXPECT_NEAR(fields::DecayFactor(d, kDt30), at60 * at60, kTolerance);
    }
}

// Decay is held between 0 and 0.999, so 1 and above still lose 0.1 % per frame, and 0 or less
// clears history at once.
TEST(FieldMathTest, DecayIsClampedSoHistoryAlwaysFades) {
    EXPECT_NEAR(fields::DecayFactor(1.0f, kDt60), 0.999f, kTolerance);
    EXPECT_NEAR(fields::DecayFactor(5.0f, kDt60), 0.999f, kTolerance);
    EXPECT_EQ(fields::DecayFactor(0.0f, kDt60), 0.0f);
    EXPECT_EQ(fields::DecayFactor(-1.0f, kDt60), 0.0f);
}

// The three points lie on one line, 0.14 − 0.11 × motion, which gives 0.14 − 0.066 = 0.074 at 0.6.
TEST(FieldMathTest, RevealThresholdRunsFromStrongToSmallChanges) {
    EXPECT_NEAR(fields::RevealThreshold(0.0f), 0.14f, kTolerance);
    EXPECT_NEAR(fields::RevealThreshold(0.6f), 0.074f, kTolerance);
    EXPECT_NEAR(fields::RevealThreshold(1.0f), 0.03f, kTolerance);
}

}  // namespace
