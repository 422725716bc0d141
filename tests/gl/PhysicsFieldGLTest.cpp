// The physics-field pass on synthetic mask fields: body velocity of a moving
// figure, the inertial spring's swing, the clamps of one step, and the solve
// against its two-draw reference form.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FieldPassSuite.h"

namespace {

using namespace fxtest;  // the field tests' own support

using PhysicsFieldGLTest = FieldPassSuite;

void MakeClearedPair(fxgl::PingPong& pair, int width, int height, GLenum format) {
    for (fxgl::RenderTarget& side : pair.side) {
        ASSERT_TRUE(side.Create(width, height, format));
        fxgl::ClearTarget(side);
    }
}

// The pass's own state, made as the frame driver makes it for the field size,
// and the mask field it reads.
struct PhysicsRig {
    fxgl::RenderTarget field = MakeTarget(kField.width, kField.height, fields::kFieldFormat);
    fields::PhysicsFieldState state;

    PhysicsRig() { EXPECT_TRUE(state.Create(kField)); }
    void Run(const FieldPrograms& p, float inertia, float dt = kDt60) {
        fields::RunPhysicsField(p.physics, p.quad, field.TextureId(), kField, dt, inertia, state.physics, state.spring,
                                state.targets, state.warm);
    }
};

// A mask-field row that only varies along x: g = mask, a = luma.
template <class Column>
Image FieldOfColumns(Column column) {
    return Fill(kField.width, kField.height, [&](int x, int) {
        const auto [g, a] = column(static_cast<float>(x));
        return Rgba{g, g, g, a};
    });
}

// A body 200 texels wide with soft sides and a luma texture of 24-texel
// period that moves with it; `left` is its left side in texels.
Image MovingFigure(float left) {
    return FieldOfColumns([left](float x) {
        const auto smooth = [](float e0, float e1, float v) {
            const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
            return t * t * (3 - 2 * t);
        };
        const float g = smooth(left - 10, left + 10, x) * (1 - smooth(left + 190, left + 210, x));
        const float texture = 0.5f + 0.5f * std::sin(6.2831853f * (x - left) / 24.0f);
        return std::array<float, 2>{g, g * texture};
    });
}

struct FigureTrace {
    std::vector<float> velX, velY, dispX;  // at a texel that stays inside the body
    float maxVel = 0, maxDisp = 0, maxVelFarOutside = 0;
};

// 2 texels per frame at 60 fps = 0.25 uv/s to the right, from standstill.
FigureTrace RunMovingFigure(const FieldPrograms& p, float inertia) {
    constexpr int kFrames = 45;
    PhysicsRig rig;
    FigureTrace trace;
    for (int frame = 0; frame < kFrames; ++frame) {
        Upload(rig.field, MovingFigure(130.0f + 2.0f * static_cast<float>(frame)));
        rig.Run(p, inertia);
        const Image state = Read(rig.state.physics.Latest());
        const Rgba inside = state.At(250, 8);
        trace.velX.push_back(inside[0]);
        trace.velY.push_back(inside[1]);
        trace.dispX.push_back(inside[2]);
        trace.maxVel = std::max({trace.maxVel, state.MaxAbs(0), state.MaxAbs(1)});
        trace.maxDisp = std::max({trace.maxDisp, state.MaxAbs(2), state.MaxAbs(3)});
        trace.maxVelFarOutside = std::max(trace.maxVelFarOutside, std::fabs(state.At(5, 8)[0]));
    }
    return trace;
}

TEST_F(PhysicsFieldGLTest, MovingFigureGetsBodyVelocityAndTheSpringOvershoots) {
    const FigureTrace trace = RunMovingFigure(P(), 1.0f);
    for (size_t frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(trace.velX[frame], 0.0f) << "warm-up frame " << frame;
        EXPECT_EQ(trace.dispX[frame], 0.0f) << "warm-up frame " << frame;
    }
    for (size_t frame = 10; frame < trace.velX.size(); ++frame) {
        SCOPED_TRACE(frame);
        // The true speed is 0.25 uv/s; the regularised solve and the carried
        // velocity may pull it somewhat (llvmpipe: 0.20 .. 0.27), not change
        // its order or direction.
        EXPECT_GT(trace.velX[frame], 0.15f);
        EXPECT_LT(trace.velX[frame], 0.4f);
        EXPECT_LT(std::fabs(trace.velY[frame]), 0.05f);
    }
    EXPECT_LT(trace.maxVelFarOutside, 0.05f);
    EXPECT_LE(trace.maxVel, 4.0f);
    EXPECT_LE(trace.maxDisp, 0.08f);

    // The start pushes the spring against the motion, then it swings past rest
    // (llvmpipe: down to -0.032, back up to +0.010 about 20 frames later).
    const auto lowest = std::min_element(trace.dispX.begin(), trace.dispX.end());
    EXPECT_LT(*lowest, -0.01f);
    EXPECT_GT(*std::max_element(lowest, trace.dispX.end()), 0.005f);
}

TEST_F(PhysicsFieldGLTest, InertiaZeroGivesNoDisplacement) {
    const FigureTrace trace = RunMovingFigure(P(), 0.0f);
    EXPECT_GT(trace.velX.back(), 0.1f);
    EXPECT_EQ(trace.maxDisp, 0.0f);
}

// One warm physics step from a seeded state, read at the centre texel.
struct PhysicsStepCase {
    const char* name;
    bool ramp;             // signal rising 5 per uv along x; else a uniform 0.5
    float previousSignal;  // added to the signal for the spring's stored copy
    Rgba physicsSeed;      // body velocity, displacement
    Rgba springSeed;       // spring velocity (b, a come from the field)
    Rgba expectPhysics;
    std::array<float, 2> expectSpringVel;
    float velocityTolerance;  // half floats around 4 are 4e-3 apart
};
// keep inside half the body (g = 0.5): exp(-dt * 2.75) = 0.95520.
const PhysicsStepCase kPhysicsSteps[] = {
    // The measured flow is about 5.9 uv/s: clamped to 4, pulled in by 60 %,
    // and the resulting acceleration of 144 uv/s^2 clamped to 6.
    {"flow clamped to 4, acceleration to 6",
     true,
     0.5f,
     {0, 0, 0, 0},
     {0, 0, 0, 0},
     {2.4f, 0, -0.005f, 0},
     {-0.3f, 0},
     2e-3f},
    {"displacement clamped to 0.08",
     false,
     0.0f,
     {0, 0, 0.079f, -0.079f},
     {5, -5, 0, 0},
     {0, 0, 0.08f, -0.08f},
     {4.2807f, -4.2807f},
     5e-3f},
    // No structure, however large the change: the velocity only fades.
    {"uniform field measures no flow",
     false,
     0.3f,
     {1, -0.5f, 0, 0},
     {0, 0, 0, 0},
     {0.95520f, -0.47760f, 0.00224f, -0.00112f},
     {0.13440f, -0.06720f},
     2e-3f},
};

TEST_F(PhysicsFieldGLTest, PhysicsStepClampsAndIgnoresFlatFields) {
    for (const PhysicsStepCase& c : kPhysicsSteps) {
        SCOPED_TRACE(c.name);
        PhysicsRig rig;
        rig.state.warm = 0;
        const Image field = FieldOfColumns([&](float x) {
            const float s = c.ramp ? 0.5f + (x - 240.0f) * 5.0f / 480.0f : 0.5f;
            return std::array<float, 2>{s, s};  // signal 0.75 g + 0.25 a = s
        });
        Upload(rig.field, field);
        Upload(rig.state.physics.Latest(), Solid(kField.width, kField.height, c.physicsSeed));
        Upload(rig.state.spring.Latest(), Fill(kField.width, kField.height, [&](int x, int y) {
                   const float previous = field.At(x, y)[1] + c.previousSignal;
                   return Rgba{c.springSeed[0], c.springSeed[1], previous, previous};
               }));
        rig.Run(P(), 1.0f);
        const Rgba body = Read(rig.state.physics.Latest()).At(240, 8);
        const Rgba spring = Read(rig.state.spring.Latest()).At(240, 8);
        // Displacements are small numbers and need a tighter bound than velocities.
        constexpr float kDisplacementTol = 1e-4f;
        for (int i = 0; i < 4; ++i) {
            const float tolerance = i < 2 ? c.velocityTolerance : kDisplacementTol;
            EXPECT_NEAR(body[i], c.expectPhysics[i], tolerance) << "physics channel " << i;
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(spring[i], c.expectSpringVel[i], c.velocityTolerance) << "spring channel " << i;
        // The spring keeps this frame's signal for the next one.
        EXPECT_NEAR(spring[2], field.At(240, 8)[1], kHalfTol);
        EXPECT_NEAR(spring[3], field.At(240, 8)[3], kHalfTol);
    }
}

// The pass as first written, two draws that each run the whole solve, kept as a
// test asset: the single solve must give the same states.
struct ReferencePhysics {
    fxgl::Program program;
    GLint fieldTexel = -1, dt = -1, warm = -1, inertia = -1, stage = -1;

    bool Build(std::string& log) {
        std::ifstream file(std::string(FX_SOURCE_DIR) + "/tests/gl/reference/physics_two_draws.glsl");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.empty() || !program.Build(fxgl::InternalVertexSource(), text, log)) return false;
        fieldTexel = program.Location("fieldTexel");
        dt = program.Location("dt");
        warm = program.Location("warm");
        inertia = program.Location("inertia");
        stage = program.Location("stage");
        fxgl::UseProgram(program);
        glUniform1i(program.Location("fieldTex"), 0);
        glUniform1i(program.Location("physTex"), 1);
        glUniform1i(program.Location("physVTex"), 2);
        return true;
    }
    void Run(const fxgl::ScreenQuad& quad, GLuint field, const fields::FieldSize& size, float dtSec, float inertiaValue,
             fxgl::PingPong& physics, fxgl::PingPong& spring, int& warmCounter) const {
        glViewport(0, 0, size.width, size.height);
        fxgl::UseProgram(program);
        fxgl::BindTexture(0, field);
        fxgl::BindTexture(1, physics.Latest().TextureId());
        fxgl::BindTexture(2, spring.Latest().TextureId());
        glUniform2f(fieldTexel, size.TexelX(), size.TexelY());
        glUniform1f(dt, dtSec);
        glUniform1f(warm, fields::WarmValue(warmCounter));
        glUniform1f(inertia, inertiaValue);
        for (int s = 0; s < 2; ++s) {
            fxgl::ScopedTargetBinding bind(s == 0 ? spring.Next() : physics.Next());
            glUniform1f(stage, static_cast<float>(s));
            quad.Draw();
        }
        physics.Flip();
        spring.Flip();
        fields::CountDown(warmCounter);
    }
};

// A textured body moving right and up over a textured background that moves
// the other way; both reach every border, where the taps clamp.
Image MovingPicture(int height, int frame) {
    const float t = static_cast<float>(frame);
    return Fill(kField.width, height, [&](int xi, int yi) {
        const float x = static_cast<float>(xi), y = static_cast<float>(yi);
        const float left = -40.0f + 7.0f * t;
        const float body = std::clamp((x - left) / 20.0f, 0.0f, 1.0f) *
                           std::clamp((left + 260.0f - x) / 20.0f, 0.0f, 1.0f) *
                           std::clamp((y + 0.7f * t - 2.0f) / 4.0f, 0.0f, 1.0f);
        const float luma = 0.5f + 0.25f * std::sin((x - 3.0f * t) * 0.31f) * std::cos((y + 0.5f * t) * 0.9f) +
                           0.2f * body * std::sin((x - left) * 0.5f + y);
        return Rgba{body, body, body, luma};
    });
}

// The largest difference of any texel in half-float steps of its channel's
// largest magnitude in `reference` (1024 steps per octave).
float HalfSteps(const Image& actual, const Image& reference) {
    float worst = 0.0f;
    for (int c = 0; c < 4; ++c) {
        const float step = std::max(reference.MaxAbs(c), 1e-3f) / 1024.0f;
        for (size_t i = static_cast<size_t>(c); i < actual.rgba.size(); i += 4)
            worst = std::max(worst, std::fabs(actual.rgba[i] - reference.rgba[i]) / step);
    }
    return worst;
}

TEST_F(PhysicsFieldGLTest, PhysicsSolvedOnceMatchesTheTwoDrawForm) {
    std::string log;
    ReferencePhysics reference;
    ASSERT_TRUE(reference.Build(log)) << log;
    // Frames 0 and 1 are the warm-up; the field then grows to 24 rows, which
    // starts the warm-up again on new targets, as a resize does in the frame.
    int frame = 0;
    for (const int height : {16, 24}) {
        const fields::FieldSize size{fields::kFieldWidth, height};
        fxgl::RenderTarget field = MakeTarget(size.width, height, GL_RGBA16F);
        fxgl::PingPong physics, spring, refPhysics, refSpring;
        MakeClearedPair(physics, size.width, height, GL_RGBA16F);
        MakeClearedPair(spring, size.width, height, GL_RGBA16F);
        MakeClearedPair(refPhysics, size.width, height, GL_RGBA16F);
        MakeClearedPair(refSpring, size.width, height, GL_RGBA16F);
        fields::PhysicsTargets targets;
        ASSERT_TRUE(targets.Create(physics, spring));
        int warm = 2, refWarm = 2;
        for (int k = 0; k < 6; ++k, ++frame) {
            SCOPED_TRACE(::testing::Message() << "frame " << frame << ", " << height << " rows");
            Upload(field, MovingPicture(height, frame));
            const float dt = k == 3 ? 1.0f / 24.0f : kDt60;
            fields::RunPhysicsField(P().physics, P().quad, field.TextureId(), size, dt, 1.0f, physics, spring, targets,
                                    warm);
            reference.Run(P().quad, field.TextureId(), size, dt, 1.0f, refPhysics, refSpring, refWarm);
            const Image body = Read(physics.Latest()), refBody = Read(refPhysics.Latest());
            const Image springState = Read(spring.Latest()), refSpringState = Read(refSpring.Latest());
            if (k >= 2) {
                EXPECT_GT(refBody.MaxAbs(0), 0.05f) << "the figure should move";
            }
            // Both forms blend the same values with the same weights, only in
            // another order, so float rounding may tip a stored half float to
            // its neighbour (llvmpipe: one step of the velocity). The spring
            // velocity takes that step divided by dt through the acceleration
            // and carries it to the next frames (llvmpipe: up to 2.6 steps).
            // The signal copy in the spring's ba is the field's, exactly.
            EXPECT_LE(HalfSteps(body, refBody), 4.0f);
            EXPECT_LE(HalfSteps(springState, refSpringState), 4.0f);
            for (size_t i = 2; i < springState.rgba.size(); i += 4)
                ASSERT_TRUE(springState.rgba[i] == refSpringState.rgba[i] &&
                            springState.rgba[i + 1] == refSpringState.rgba[i + 1])
                    << "signal copy differs at texel " << i / 4;
        }
    }
}

}  // namespace
