// The main pass as a host drives it: the bar clock behind `beatClock`, and
// the target and `resolution` the effect draws with in direct, scaled and
// debris frames. Internal state is read through the testing build's probe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GlTestSupport.h"
#include "SampleClip.h"

namespace {

using headless::Instance;
using headless::PluginLibrary;

class MainPassGLTest : public fxtest::TestingPluginSuite {
protected:
    // An instance whose input is one flat colour.
    static std::unique_ptr<Instance> InstantiateOnSolidInput(uint32_t width, uint32_t height) {
        auto instance = Instantiate(width, height);
        if (instance) {
            const auto picture = fxtest::SolidPicture(width, height, 0.4f, 0.5f, 0.6f, 1.0f);
            instance->SetInput(picture.data(), width, height);
        }
        return instance;
    }
};

// A new bar begins when the host's bar phase falls back by more than half a
// bar; a smaller fall (a host correcting its clock) counts nothing. The
// collage reads no `beatClock`, so the program drops the uniform; the clock is
// checked through the counters it is made of (beatClock = bars + phase).
TEST_F(MainPassGLTest, BarClockCountsABarWhenThePhaseFallsByMoreThanHalf) {
    auto instance = InstantiateOnSolidInput(32, 18);
    ASSERT_TRUE(instance);

    // A host that sends no beat information: the clock stays at 0.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(instance->Process());
        const FxProbeSnapshot s = probe_->State(instance->Handle());
        EXPECT_EQ(s.bars, 0.0f);
        EXPECT_EQ(s.previousBarPhase, 0.0f);
    }

    struct Step {
        float phase, bars;
    };
    const Step steps[] = {
        {0.9f, 0.0f},   // no fall
        {0.1f, 1.0f},   // 0.8 back: a new bar, beatClock 1.1
        {0.6f, 1.0f},   //
        {0.2f, 1.0f},   // 0.4 back: no bar
        {0.95f, 1.0f},  //
        {0.0f, 2.0f},   // to the downbeat itself
        {0.0f, 2.0f},   // a phase that stands still counts nothing
        {0.75f, 2.0f},  //
        {0.25f, 2.0f},  // exactly half a bar back is not more than half
        {0.7f, 2.0f},   //
        {0.1f, 3.0f},   // 0.6 back
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.phase);
        ASSERT_TRUE(instance->SetBeatInfo(120.0f, step.phase));
        ASSERT_TRUE(instance->Process());
        const FxProbeSnapshot s = probe_->State(instance->Handle());
        EXPECT_EQ(s.bars, step.bars);
        EXPECT_EQ(s.previousBarPhase, step.phase);
    }
}

// Where the main pass draws and the `resolution` the effect sees. Direct
// frames keep the host viewport's size; scaled and debris frames use their
// target's. Rows run in order on one instance, so a direct frame after a
// scaled one also shows that the scaled size does not linger.
TEST_F(MainPassGLTest, TargetAndResolutionFollowTheRenderScaleAndDebris) {
    auto instance = InstantiateOnSolidInput(64, 36);
    ASSERT_TRUE(instance);
    struct Case {
        const char* name;
        float renderScale;  // "Auto", "Full", "75%", "50%"
        float material;     // "None", "Auto", ...
        int target;         // 0 host framebuffer, 1 scaled output, 2 debris capture
        int width, height;
    };
    const Case cases[] = {
        {"full", 1, 0, 0, 64, 36},
        {"50%", 3, 0, 1, 32, 18},
        {"75%", 2, 0, 1, 48, 27},
        {"full after scaled", 1, 0, 0, 64, 36},
        {"auto keeps a small viewport whole", 0, 0, 0, 64, 36},
        {"debris at 50%", 3, 1, 2, 32, 18},
        {"debris at full", 1, 1, 2, 64, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(instance->SetParameter("Render_Scale", c.renderScale));
        ASSERT_TRUE(instance->SetParameter("Material", c.material));
        ASSERT_TRUE(instance->Process());
        const FxProbeSnapshot s = probe_->State(instance->Handle());
        EXPECT_EQ(s.mainTarget, c.target);
        EXPECT_EQ(s.renderWidth, c.width);
        EXPECT_EQ(s.renderHeight, c.height);
        EXPECT_EQ(s.resolution[0], static_cast<float>(c.width));
        EXPECT_EQ(s.resolution[1], static_cast<float>(c.height));
        if (c.target == 1) {
            EXPECT_EQ(s.scaledWidth, c.width);
            EXPECT_EQ(s.scaledHeight, c.height);
        }
        if (c.target == 2) {
            EXPECT_EQ(s.debrisCaptureWidth, c.width);
            EXPECT_EQ(s.debrisCaptureHeight, c.height);
        }
    }
}

}  // namespace

namespace {

struct LookCase {
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    int variant;  // the program the frame must pick: 0 full, 1 default look, 2 full without volume
};

}  // namespace

// The default look runs a program without the studio 3D look, the volume
// shading and the reveal, and the other looks with the volume off run the full
// program without the volume shading; each must draw exactly what the full
// program draws for that look, and a look with the volume on must run the full
// program. The walking figure gives the fields (and so the inertia
// displacement) something to show.
TEST_F(MainPassGLTest, LeanerProgramsDrawWhatTheFullProgramDraws) {
    const LookCase cases[] = {
        {"defaults", {}, 1},
        {"person scope, other colours", {{"Scope", 1}, {"Hue", 0.3f}, {"Tear", 0}, {"Background", 1}}, 1},
        {"thresholds just not reached", {{"Studio_3D", 0.001f}, {"Volume_3D", 0.001f}, {"Motion", 0.001f}}, 1},
        {"reveal on, motion zero", {{"Motion_Mode", 1}, {"Motion", 0}}, 1},
        {"studio 3D", {{"Studio_3D", 0.0011f}}, 2},
        {"reveal", {{"Motion_Mode", 1}}, 2},
        {"person, studio 3D and reveal, volume just not on",
         {{"Scope", 1}, {"Studio_3D", 1}, {"Motion_Mode", 1}, {"Volume_3D", 0.001f}},
         2},
        {"volume", {{"Volume_3D", 0.5f}}, 0},
        {"studio 3D and volume", {{"Studio_3D", 1}, {"Volume_3D", 0.0011f}}, 0},
    };
    constexpr uint32_t kW = 96, kH = 54;
    std::vector<uint8_t> picture;
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = InstantiateOnSolidInput(kW, kH);
        ASSERT_TRUE(instance);
        for (const auto& [name, value] : c.settings) ASSERT_TRUE(instance->SetParameter(name, value));
        for (int frame = 0; frame < 4; ++frame) {
            const double t = 1.0 + frame / headless::kSampleFramesPerSec;
            headless::RenderSampleFrame(t, kW, kH, picture);
            instance->SetInput(picture.data(), kW, kH);
            instance->SetTime(t);
            ASSERT_TRUE(instance->Process());
            // Every variant exists from instantiation on, so the first frame runs its look's too.
            EXPECT_EQ(probe_->State(instance->Handle()).mainVariant, c.variant);
        }
        if (c.variant == 0) continue;
        ASSERT_TRUE(probe_->DrawMain(*instance, 0));
        const std::vector<uint8_t> full = instance->ReadPixels();
        ASSERT_TRUE(probe_->DrawMain(*instance, c.variant));
        const std::vector<uint8_t> lean = instance->ReadPixels();
        ASSERT_TRUE(probe_->DrawMain(*instance, -1));
        EXPECT_EQ(instance->ReadPixels(), lean) << "the frame's own program is the leaner one";
        int worst = 0;
        for (size_t i = 0; i < full.size(); ++i) worst = std::max(worst, std::abs(int(full[i]) - int(lean[i])));
        // Both programs compute the look with the same operations.
        EXPECT_EQ(worst, 0) << "see " << fxtest::DumpImage("variant_full", full, kW, kH) << " and "
                            << fxtest::DumpImage("variant_leaner", lean, kW, kH);
    }
}

// The inertia displacement has a dead band: a still figure's spring settles
// with tiny left-over displacements, and drawing them would make the collage
// creep by fractions of a pixel. Below the band the main pass draws exactly
// what no displacement draws; a displacement past it moves the picture.
TEST_F(MainPassGLTest, TinyInertiaDisplacementDrawsWhatNoDisplacementDraws) {
    constexpr uint32_t kW = 96, kH = 54;
    auto instance = Instantiate(kW, kH);
    ASSERT_TRUE(instance);
    for (const auto& [name, value] : {std::pair<const char*, float>{"Scope", 1}, {"Scale", 1}, {"Inertia", 2}})
        ASSERT_TRUE(instance->SetParameter(name, value));
    std::vector<uint8_t> picture;
    for (int frame = 0; frame < 3; ++frame) {
        const double t = 1.0 + frame / headless::kSampleFramesPerSec;
        headless::RenderSampleFrame(t, kW, kH, picture);
        instance->SetInput(picture.data(), kW, kH);
        instance->SetTime(t);
        ASSERT_TRUE(instance->Process());
    }
    int w = 0, h = 0;
    ASSERT_FALSE(probe_->Read(instance->Handle(), "physics", &w, &h).empty());
    // One displacement (uv, to the right) everywhere in the physics field.
    const auto drawWithDisplacement = [&](float d) {
        std::vector<float> field;
        for (int i = 0; i < w * h; ++i) field.insert(field.end(), {0.0f, 0.0f, d, 0.0f});
        EXPECT_TRUE(probe_->Write(instance->Handle(), "physics", field, w, h));
        EXPECT_TRUE(probe_->DrawMain(*instance, -1));
        return instance->ReadPixels();
    };
    const std::vector<uint8_t> still = drawWithDisplacement(0.0f);
    // 0.0014 uv at Inertia 2 would move the picture by a quarter of a pixel.
    EXPECT_TRUE(drawWithDisplacement(0.0014f) == still) << "a displacement inside the dead band shows";
    EXPECT_FALSE(drawWithDisplacement(0.01f) == still) << "a displacement past the dead band does not show";
}
