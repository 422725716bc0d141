// What the debris passes keep between frames: their targets (cleared, kept
// across a render-size change, never half built), the clock, counter and
// state copy each frame advances, and the material row reaching every uniform
// of both passes.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DebrisPassSuite.h"

namespace {

using namespace fxtest;  // the debris tests' own support

using DebrisSetupGLTest = DebrisPassSuite;

// --- targets -----------------------------------------------------------------

TEST_F(DebrisSetupGLTest, TargetsAreClearedAndSurviveARenderSizeChange) {
    EXPECT_EQ(state_.capture.Width(), kSize);
    EXPECT_EQ(state_.capture.Format(), static_cast<GLenum>(GL_RGBA8));
    for (const auto& stage : state_.stages)
        for (const auto& copy : stage) {
            EXPECT_EQ(copy.Width(), kPieceCount);
            EXPECT_EQ(copy.Height(), 1);
            EXPECT_EQ(copy.Format(), static_cast<GLenum>(GL_RGBA32F));
            for (float v : Read(copy).rgba) ASSERT_EQ(v, 0.0f);
        }
    for (const auto& atlas : state_.atlas) {
        EXPECT_EQ(atlas.Width(), debris::kAtlasWidth);
        EXPECT_EQ(atlas.Height(), debris::kAtlasHeight);
        for (uint8_t v : ReadBytes(atlas)) ASSERT_EQ(v, 0);
    }

    Pieces pieces;
    pieces[7] = LivePiece(0.25f, 0.75f, 0.02f, 4.9f);
    WritePieces(state_, clock_.current, pieces);
    const GLuint stateTexture = state_.stages[0][0].TextureId();
    const GLuint atlasTexture = state_.atlas[1].TextureId();

    const GLint otherViewport[4] = {3, 2, 11, 9};
    glViewport(otherViewport[0], otherViewport[1], otherViewport[2], otherViewport[3]);
    ASSERT_TRUE(debris::EnsureDebrisTargets(state_, 24, 12, otherViewport));
    EXPECT_EQ(state_.captureWidth, 24);
    EXPECT_EQ(state_.captureHeight, 12);
    EXPECT_EQ(state_.capture.Width(), 24);
    EXPECT_EQ(state_.stages[0][0].TextureId(), stateTexture);
    EXPECT_EQ(state_.atlas[1].TextureId(), atlasTexture);
    EXPECT_EQ(ReadPieces(state_, clock_.current)[7].y, 0.75f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), std::vector<GLint>(otherViewport, otherViewport + 4));

    EXPECT_FALSE(debris::EnsureDebrisTargets(state_, 0, 12, otherViewport));
    EXPECT_FALSE(debris::EnsureDebrisTargets(state_, 24, -1, otherViewport));
}

TEST_F(DebrisSetupGLTest, FailedCreationLeavesNoHalfBuiltSet) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    EXPECT_FALSE(debris::EnsureDebrisTargets(state_, maxSize + 1, kSize, kHostViewport));
    // The size is refused before any GL call, so no error reaches the host.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(state_.capture.Exists());
    for (const auto& stage : state_.stages)
        for (const auto& copy : stage) EXPECT_FALSE(copy.Exists());
    EXPECT_FALSE(state_.atlas[0].Exists() || state_.atlas[1].Exists());
    EXPECT_EQ(state_.captureWidth, 0);
    EXPECT_EQ(state_.captureHeight, 0);

    ASSERT_TRUE(debris::EnsureDebrisTargets(state_, kSize, kSize, kHostViewport));
    EXPECT_TRUE(state_.capture.Exists() && state_.stages[3][1].Exists() && state_.atlas[1].Exists());
}

TEST_F(DebrisSetupGLTest, MissingMemberRebuildsTheWholeSet) {
    WritePieces(state_, 0, Pieces{LivePiece(0.5f, 0.5f, 0.02f, 1.0f)});
    state_.stages[3][1].Release();
    ASSERT_TRUE(debris::EnsureDebrisTargets(state_, kSize, kSize, kHostViewport));
    for (const auto& stage : state_.stages)
        for (const auto& copy : stage) EXPECT_TRUE(copy.Exists());
    // Rebuilt means cleared: no piece keeps half a state.
    EXPECT_EQ(CountAlive(ReadPieces(state_, 0)), 0);
}

// --- frame bookkeeping -------------------------------------------------------

TEST_F(DebrisSetupGLTest, FrameAdvancesClockCounterAndCopyAndLeavesDefaultState) {
    clock_.clockSec = 4095.99f;
    clock_.frameCounter = 41;
    clock_.current = 0;
    // The frame runs as a host call of its own, after the fixture's call has
    // handed its state back, so the check below sees what a host gets.
    call_.reset();
    {
        fxgl::GlStateGuard frame(output_.FramebufferId());
        glViewport(0, 0, 5, 5);  // the render pass must set the host viewport itself
        debris::RunDebris(sim_, atlas_, render_, quad_, frame_, state_, clock_);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(viewport[i], kHostViewport[i]) << "viewport " << i;
    }
    EXPECT_EQ(fxtest::DefaultStateViolations(output_.FramebufferId(), kHostViewport), "");
    // 4095.99 + 1/60 wraps past 4096; one float step there is 0.0005.
    EXPECT_NEAR(clock_.clockSec, 4095.99f + kDt - 4096.0f, 1e-3f);
    EXPECT_EQ(clock_.frameCounter, 42u);
    EXPECT_EQ(clock_.current, 1);
}

// --- material uniforms ---------------------------------------------------------

struct FloatUniform {
    std::string name;
    GLint location;
};

// Every float uniform `program` declares and uses.
std::vector<FloatUniform> FloatUniforms(const fxgl::Program& program) {
    std::vector<FloatUniform> uniforms;
    GLint count = 0;
    glGetProgramiv(program.Id(), GL_ACTIVE_UNIFORMS, &count);
    for (GLuint i = 0; i < static_cast<GLuint>(count); ++i) {
        char name[64] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program.Id(), i, sizeof name, nullptr, &size, &type, name);
        if (type == GL_FLOAT) uniforms.push_back({name, glGetUniformLocation(program.Id(), name)});
    }
    return uniforms;
}

float UniformValue(const fxgl::Program& program, GLint location) {
    float value = 0.0f;
    glGetUniformfv(program.Id(), location, &value);
    return value;
}

// Each pass reads its material fields as uniforms; a field that is looked up
// but never uploaded keeps whatever an earlier frame left there, which no
// picture of a single material shows. So every float uniform starts marked,
// a simulation run and a render follow, and nothing may keep the mark.
TEST_F(DebrisSetupGLTest, EveryMaterialRowReachesEveryUniformOfBothPasses) {
    constexpr float kNeverSet = -12345.0f;
    frame_.settings.collide = 0.5f;
    for (int row = 0; row < debris::kMaterialCount; ++row) {
        const debris::MaterialPreset& preset = debris::MaterialRow(row);
        SCOPED_TRACE(preset.label);
        frame_.materialRow = row;
        const fxgl::Program* passes[] = {&sim_.program, &render_.ForShape(preset.mShape).program};
        for (const fxgl::Program* pass : passes) {
            fxgl::UseProgram(*pass);
            for (const FloatUniform& u : FloatUniforms(*pass)) glUniform1f(u.location, kNeverSet);
        }

        debris::RunSimulation(sim_, quad_, frame_, 1.0f, state_, clock_);
        Render();

        for (const fxgl::Program* pass : passes) {
            const char* passName = pass == &sim_.program ? "simulation" : "render";
            for (const FloatUniform& u : FloatUniforms(*pass))
                EXPECT_NE(UniformValue(*pass, u.location), kNeverSet) << passName << " never sets " << u.name;
            for (const debris::MaterialUniform& m : debris::kMaterialUniforms) {
                const GLint location = glGetUniformLocation(pass->Id(), m.name);
                if (location < 0) continue;  // a field this pass does not read
                EXPECT_EQ(UniformValue(*pass, location), preset.*m.field) << passName << " " << m.name;
            }
        }
        // The one material field that a parameter scales on its way in.
        EXPECT_EQ(UniformValue(sim_.program, glGetUniformLocation(sim_.program.Id(), "mCollide")),
                  preset.mCollide * frame_.settings.collide);
    }
}

}  // namespace
