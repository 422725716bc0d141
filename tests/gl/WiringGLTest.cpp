// Which parameter feeds which pass, and which frame interval each pass uses, in
// whole frames. Two instances of the testing plug-in run in lockstep on the
// same frames and differ in one thing only; the probe reads every pass's
// result back, so a parameter read under a wrong name, or a clock step moved
// to another place in the frame, shows as a field that changes where it must
// not, or stays where it must change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "debris/DebrisSystem.h"

namespace {

using fxtest::kClipFrameSec;
using fxtest::kClipHeightPx;
using fxtest::kClipWidthPx;
using headless::Instance;

// Option values.
constexpr float kFullFrame = 0, kPerson = 1;
constexpr float kAlpha = 0, kLumaKey = 1;
constexpr float kLeafPaper = debris::MaterialOptionValue(debris::Material::LeafPaper);

const char* const kPieceTargets[] = {"debris.s0", "debris.s1", "debris.s2", "debris.s3"};

using fxtest::Setting;

class WiringGLTest : public fxtest::TestingPluginSuite {
protected:
    void SetUp() override {
        TestingPluginSuite::SetUp();
        std::string error;
        a_ = Instance::Create(*library_, kClipWidthPx, kClipHeightPx, error);
        ASSERT_TRUE(a_) << error;
        b_ = Instance::Create(*library_, kClipWidthPx, kClipHeightPx, error);
        ASSERT_TRUE(b_) << error;
    }
    void TearDown() override {
        a_.reset();
        b_.reset();
        TestingPluginSuite::TearDown();
    }

    static void Set(Instance& instance, const Setting& s) {
        EXPECT_TRUE(instance.SetParameter(s.name, s.value)) << s.name;
    }

    // Frame `frame` of the sample clip as input, processed at host time `timeSec`.
    void Frame(Instance& instance, int frame, double timeSec) {
        EXPECT_TRUE(clip_.Process(instance, frame * kClipFrameSec, timeSec));
    }

    // Brings an instance's pass state back to a fresh start: a frame at another
    // size, then back, re-creates every field and the stabilisation targets;
    // the debris pieces are cleared by hand. The clocks both instances share
    // (debris counter and clock, beat) advance alike in both.
    void Restart(Instance& instance) {
        ASSERT_TRUE(instance.Resize(kClipWidthPx + 16, kClipHeightPx));
        Frame(instance, 0, 0.0);
        ASSERT_TRUE(instance.Resize(kClipWidthPx, kClipHeightPx));
        int w = 0, h = 0;
        for (const char* target : kPieceTargets) {
            if (probe_->Read(instance.Handle(), target, &w, &h).empty()) continue;
            EXPECT_TRUE(probe_->Write(instance.Handle(), target, std::vector<float>(size_t(w) * h * 4, 0.0f), w, h));
        }
        if (!probe_->Read(instance.Handle(), "debris.atlas", &w, &h).empty()) {
            EXPECT_TRUE(
                probe_->Write(instance.Handle(), "debris.atlas", std::vector<float>(size_t(w) * h * 4, 0.0f), w, h));
        }
    }

    // A pass's result: a probe target, "debris" (the four piece stages) or
    // "picture" (the host framebuffer).
    std::vector<float> Result(const Instance& instance, const std::string& what) const {
        if (what == "picture") return instance.ReadPixelsFloat();
        if (what == "debris") {
            std::vector<float> all;
            for (const char* target : kPieceTargets) {
                const std::vector<float> stage = probe_->Read(instance.Handle(), target);
                all.insert(all.end(), stage.begin(), stage.end());
            }
            return all;
        }
        return probe_->Read(instance.Handle(), what.c_str());
    }

    // Largest difference between the two instances' results (infinite when
    // either is missing or the sizes differ).
    float Difference(const std::string& what) const {
        const std::vector<float> ra = Result(*a_, what), rb = Result(*b_, what);
        if (ra.empty() || ra.size() != rb.size()) return INFINITY;
        float most = 0.0f;
        for (size_t i = 0; i < ra.size(); ++i) most = std::max(most, std::fabs(ra[i] - rb[i]));
        return most;
    }

    std::unique_ptr<Instance> a_, b_;
    fxtest::SampleClipInput clip_;
};

struct WiringCase {
    const char* parameter;
    float base, changed;           // instance a keeps `base`, b gets `changed`
    std::vector<Setting> context;  // set on both first
    const char* feeds;             // result that must change
    const char* mustNotFeed;       // result that must stay bit for bit the same
    int frames;
};

// With "Full Frame" scope and the motion reveal off there is no stabilisation,
// so the mask and motion fields depend on nothing but the input and their own
// parameters (the motion field runs for the debris, which reads it); with
// "Person" scope the mask comes from the figure's outline.
const WiringCase kCases[] = {
    {"Motion_Sens", 0.6f, 0.1f, {{"Scope", kFullFrame}, {"Material", kLeafPaper}}, "motion", "field", 4},
    {"Motion_Decay", 0.92f, 0.3f, {{"Scope", kFullFrame}, {"Material", kLeafPaper}}, "motion", "field", 4},
    {"Edge_Smooth", 0.8f, 0.1f, {{"Scope", kFullFrame}}, "field", "motion", 4},
    {"Mask_Source", kAlpha, kLumaKey, {{"Scope", kPerson}, {"Luma_Key", 0.5f}}, "field", "motion", 4},
    {"Luma_Key", 0.12f, 0.6f, {{"Scope", kPerson}, {"Mask_Source", kLumaKey}}, "field", "motion", 4},
    {"Inertia", 1.0f, 0.2f, {{"Scope", kPerson}}, "physics", "field", 4},
    // A value beyond the range is used as sent, not as the range's end.
    {"Inertia", 2.0f, 5.0f, {{"Scope", kPerson}}, "physics", "field", 4},
    {"Volume_3D", 0.0f, 1.0f, {{"Scope", kPerson}}, "picture", "physics", 3},
    {"Collide", 1.0f, 0.0f, {{"Scope", kPerson}, {"Material", kLeafPaper}, {"Debris", 1}}, "debris", "physics", 12},
    {"Ground", 1.0f, 0.0f, {{"Scope", kPerson}, {"Material", kLeafPaper}, {"Debris", 1}}, "debris", "physics", 12},
};

TEST_F(WiringGLTest, EachParameterFeedsItsPassAndNotAnother) {
    for (const WiringCase& c : kCases) {
        SCOPED_TRACE(c.parameter);
        // Back to the values the earlier cases changed.
        for (Instance* instance : {a_.get(), b_.get()}) {
            for (const Setting& s : {Setting{"Scope", kFullFrame}, Setting{"Mask_Source", kAlpha},
                                     Setting{"Luma_Key", 0.12f}, Setting{"Material", 0}, Setting{"Debris", 0.35f}})
                Set(*instance, s);
            for (const WiringCase& other : kCases) Set(*instance, {other.parameter, other.base});
            for (const Setting& s : c.context) Set(*instance, s);
        }
        Set(*a_, {c.parameter, c.base});
        Set(*b_, {c.parameter, c.changed});
        Restart(*a_);
        Restart(*b_);
        for (int f = 1; f <= c.frames; ++f) {
            Frame(*a_, f, f * kClipFrameSec);
            Frame(*b_, f, f * kClipFrameSec);
        }
        EXPECT_GT(Difference(c.feeds), 1e-4f) << c.parameter << " does not reach " << c.feeds;
        EXPECT_EQ(Difference(c.mustNotFeed), 0.0f) << c.parameter << " reaches " << c.mustNotFeed;
    }
}

// The stabilisation, mask and motion passes blend with the interval the
// previous frame measured; the host-time step happens after them, and the
// physics field (like the debris) uses this frame's interval. Two instances
// see the same pictures; at one frame the host clock steps further for b.
TEST_F(WiringGLTest, TheFieldsUseThePreviousIntervalAndThePhysicsTheCurrentOne) {
    for (Instance* instance : {a_.get(), b_.get()}) {
        Set(*instance, {"Scope", kPerson});
        Set(*instance, {"Motion_Mode", 1});          // the reveal history runs too
        Set(*instance, {"Material", kLeafPaper});  // and the motion field, for the debris
        Restart(*instance);
    }
    constexpr int kSteps = 5;
    for (int f = 1; f < kSteps; ++f) {
        Frame(*a_, f, f * kClipFrameSec);
        Frame(*b_, f, f * kClipFrameSec);
    }
    // Frame kSteps: a steps 1/30 s, b 1/15 s.
    Frame(*a_, kSteps, kSteps * kClipFrameSec);
    Frame(*b_, kSteps, (kSteps + 1) * kClipFrameSec);
    EXPECT_FLOAT_EQ(probe_->State(a_->Handle()).frameInterval, static_cast<float>(kClipFrameSec));
    EXPECT_FLOAT_EQ(probe_->State(b_->Handle()).frameInterval, static_cast<float>(2 * kClipFrameSec));
    for (const char* unchanged : {"stab", "reveal", "field", "motion"})
        EXPECT_EQ(Difference(unchanged), 0.0f) << unchanged << " used this frame's interval";
    EXPECT_GT(Difference("physics"), 1e-4f) << "the physics field used the previous interval";

    // One frame later, with equal steps again, the fields see the difference.
    Frame(*a_, kSteps + 1, (kSteps + 1) * kClipFrameSec);
    Frame(*b_, kSteps + 1, (kSteps + 2) * kClipFrameSec);
    for (const char* changed : {"stab", "field", "motion"})
        EXPECT_GT(Difference(changed), 0.0f) << changed << " did not use the previous interval";
}

// Only the debris and bodies that call motionAt read the motion field, so a
// look without either leaves its pass out: the field stays as it was while
// the pictures change.
TEST_F(WiringGLTest, TheMotionFieldRunsOnlyForALookThatReadsIt) {
    Set(*b_, {"Material", kLeafPaper});
    Restart(*a_);
    Restart(*b_);
    for (int f = 1; f <= 3; ++f) {
        Frame(*a_, f, f * kClipFrameSec);
        Frame(*b_, f, f * kClipFrameSec);
    }
    const std::vector<float> a = Result(*a_, "motion"), b = Result(*b_, "motion");
    Frame(*a_, 4, 4 * kClipFrameSec);
    Frame(*b_, 4, 4 * kClipFrameSec);
    EXPECT_EQ(Result(*a_, "motion"), a) << "the default look ran the motion pass";
    EXPECT_NE(Result(*b_, "motion"), b) << "the debris look left the motion pass out";
}

}  // namespace
