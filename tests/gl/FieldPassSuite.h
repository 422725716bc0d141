#pragma once
// Shared by the tests that run the analysis-field passes directly on tiny
// synthetic inputs: every pass program built once per executable, the field
// size, and the tolerances of the formats the fields are read back in.
//
// Tolerances: field targets are RGBA16F (about 1e-3 relative); pictures
// (inputs, stabilised pair, reveal history) are RGBA8 (1/255 steps).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <optional>
#include <string>

#include "GlTestSupport.h"
#include "fields/FieldMath.h"
#include "fields/MaskFieldPass.h"
#include "fields/MotionFieldPass.h"
#include "fields/PhysicsFieldPass.h"
#include "fields/StabilisationPass.h"
#include "gl/GlLoader.h"
#include "gl/GlStateGuard.h"
#include "gl/InternalVertex.h"
#include "pipeline/FrameSettings.h"

namespace fxtest {

constexpr float kDt60 = 1.0f / 60.0f;
constexpr float kHalfTol = 2e-3f;          // RGBA16F field around 1: ~1e-3 steps, plus filtering
constexpr float kByteTol = 1.5f / 255.0f;  // one RGBA8 step of the output plus rounding of the input
constexpr float kInputTol = 6e-3f;         // an RGBA8 input step (1/255) carried through a field

// The settings a frame reads from a store without the framework's parameters:
// the parameter table's defaults, "Person" scope.
inline fields::FieldSettings DefaultSettings() { return pipeline::ReadFrameSettings(protocol::ParameterStore()); }

// A field of the fixed analysis width; 16 rows keep llvmpipe fast.
inline const fields::FieldSize kField{fields::kFieldWidth, 16};

// Every program of the passes, built once for the executable.
struct FieldPrograms {
    fxgl::ScreenQuad quad;
    fields::MaskProgram mask;
    fields::BlurProgram blur;
    fields::FieldSmoothingProgram smoothing;
    fields::MotionProgram motion;
    fields::PhysicsProgram physics;
    fields::StabilisationProgram stab;
    fields::RevealProgram reveal;
    std::string log;
    bool built = false;

    void Build() {
        built = quad.Create() && mask.Build(log) && blur.Build(log) && smoothing.Build(log) && motion.Build(log) &&
                physics.Build(log) && stab.Build(log) && reveal.Build(log);
    }
};

// Each test runs inside a plug-in call's guard, as the passes do in a frame.
class FieldPassSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fxgl::GlStateGuard call;
        programs_ = std::make_unique<FieldPrograms>();
        if (fxgl::EnsureGlLoaded()) programs_->Build();
    }
    static void TearDownTestSuite() { programs_.reset(); }  // the context is still current here

    void SetUp() override {
        ASSERT_TRUE(programs_->built) << programs_->log;
        call_.emplace();
    }
    void TearDown() override {
        call_.reset();
        // The passes leave the viewport at their own size on purpose (the frame
        // driver sets the host's back once); everything else must be as found.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(DefaultStateViolations(0, viewport), "");
    }

    static const FieldPrograms& P() { return *programs_; }

    std::optional<fxgl::GlStateGuard> call_;

private:
    static inline std::unique_ptr<FieldPrograms> programs_;
};

}  // namespace fxtest
