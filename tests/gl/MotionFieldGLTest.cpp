// The motion-field pass on uniform grey inputs: a luma step is reported once,
// the history fades by the decay at any frame rate, starts afresh after frames
// without the pass, and Motion_Sens sets the threshold.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "FieldPassSuite.h"

namespace {

using namespace fxtest;  // the field tests' own support

using MotionFieldGLTest = FieldPassSuite;

// The pass's own state, made as the frame driver makes it for the field size.
struct MotionRig {
    fields::MotionFieldState state;

    MotionRig() { EXPECT_TRUE(state.Create(kField)); }
    // One frame of a uniform grey input of the given luma.
    Image Run(const FieldPrograms& p, float luma, const fields::FieldSettings& settings, float dtSec = kDt60) {
        fxgl::RenderTarget input = MakeTexture(Solid(8, 8, {luma, luma, luma, 1}), GL_RGBA32F);
        fields::RunMotionField(p.motion, p.quad, {input.TextureId(), 1.0f, 1.0f}, kField, settings, dtSec, state.field,
                               state.warm);
        return Read(state.field.Latest());
    }
};

struct MotionFrame {
    const char* name;
    float luma, expectRaw, expectHistory;
};

TEST_F(MotionFieldGLTest, MotionReportsAStepOnceAndTheHistoryFadesByDecay) {
    for (float dt : {kDt60, 2 * kDt60}) {
        SCOPED_TRACE(dt == kDt60 ? "60 fps" : "30 fps");
        const float decay = fields::DecayFactor(0.9f, dt);  // 0.9 at 60 fps, its square at 30
        const MotionFrame frames[] = {
            {"warm-up: change from the cleared reference", 0.2f, 0, 0},
            {"warm-up: change", 0.5f, 0, 0},
            {"still input", 0.5f, 0, 0},
            {"brightness step", 0.9f, 1, 1},
            {"still again", 0.9f, 0, decay},
            {"fading", 0.9f, 0, decay * decay},
        };
        MotionRig rig;
        fields::FieldSettings settings = DefaultSettings();
        settings.motionDecay = 0.9f;
        for (const MotionFrame& f : frames) {
            SCOPED_TRACE(f.name);
            const Image field = rig.Run(P(), f.luma, settings, dt);
            for (const auto& [x, y] : {std::array<int, 2>{0, 0}, {240, 8}, {479, 15}}) {
                const Rgba m = field.At(x, y);
                EXPECT_NEAR(m[0], f.expectHistory, kHalfTol) << x << "," << y;
                EXPECT_NEAR(m[1], f.expectRaw, kHalfTol) << x << "," << y;
                EXPECT_NEAR(m[2], f.luma, kHalfTol) << x << "," << y;
                EXPECT_EQ(m[3], 1.0f);
            }
        }
    }
}

// A frame that nothing reads the field in leaves the pass out; the history it
// held is then from before those frames, so the next run starts afresh: no
// history, and a new warm-up instead of a step against the old reference.
TEST_F(MotionFieldGLTest, AfterFramesWithoutThePassTheHistoryStartsAfresh) {
    fields::MotionPass pass;
    std::string log;
    ASSERT_TRUE(pass.Build(log)) << log;
    ASSERT_TRUE(pass.targets.Create(kField));
    const fields::FieldSettings settings = DefaultSettings();
    auto run = [&](float luma) {
        fxgl::RenderTarget input = MakeTexture(Solid(8, 8, {luma, luma, luma, 1}), GL_RGBA32F);
        pass.Run(P().quad, {input.TextureId(), 1.0f, 1.0f}, kField, settings, kDt60);
        return Read(pass.targets.field.Latest()).At(240, 8);
    };
    for (float luma : {0.2f, 0.5f}) run(luma);  // warm-up
    ASSERT_NEAR(run(0.9f)[0], 1.0f, kHalfTol) << "a step fills the history";
    pass.Skip();
    const Rgba resumed = run(0.2f);
    EXPECT_EQ(resumed[0], 0.0f) << "no history from before the skipped frames";
    EXPECT_EQ(resumed[1], 0.0f) << "no step against the reference from before them";
    EXPECT_NEAR(run(0.9f)[1], 0.0f, kHalfTol) << "the warm-up runs again";
    EXPECT_NEAR(run(0.2f)[1], 1.0f, kHalfTol) << "then steps count again";
}

struct SensCase {
    const char* name;
    float sens, lumaChange, expectRaw;
};
const SensCase kSensCases[] = {
    {"sens 1: 0.06 counts in full", 1.0f, 0.06f, 1.0f},
    {"sens 1: 0.01 is below the threshold", 1.0f, 0.01f, 0.0f},
    {"sens 0: 0.38 counts in full", 0.0f, 0.38f, 1.0f},
    {"sens 0: 0.13 is below the threshold", 0.0f, 0.13f, 0.0f},
    {"sens 0: halfway between 0.14 and 0.37", 0.0f, 0.255f, 0.5f},
};

TEST_F(MotionFieldGLTest, MotionSensSetsTheThreshold) {
    for (const SensCase& c : kSensCases) {
        SCOPED_TRACE(c.name);
        MotionRig rig;
        fields::FieldSettings settings = DefaultSettings();
        settings.motionSens = c.sens;
        for (int frame = 0; frame < 3; ++frame) rig.Run(P(), 0.3f, settings);
        // The luma reference is stored in half precision: 1e-2 covers its
        // error through the steepest part of the smoothstep.
        EXPECT_NEAR(rig.Run(P(), 0.3f + c.lumaChange, settings).At(240, 8)[1], c.expectRaw, 1e-2f);
    }
}

}  // namespace
