/*
 * Builds two programs and owns the physics and spring ping-pong pairs they update. The first draw
 * writes the mask field's differences into a padded RGBA32F signal target. The second draw solves
 * the flow and writes spring and body states at once through a dual framebuffer per pair index.
 * Both pairs then flip together, so their latest indices stay equal.
 */
#include "fields/PhysicsFieldPass.h"

#include "gl/InternalVertex.h"
#include "shaders/GlslTexts.h"
#include "shaders/PassSource.h"

namespace fields {
namespace {

// Build writes these units into the sampler uniforms once, and RunPhysicsField binds textures to
// the same constants; both programs read the spring state on unit 2.
constexpr GLuint kFieldUnit = 0;
constexpr GLuint kPhysicsUnit = 1;
constexpr GLuint kSpringUnit = 2;
constexpr GLuint kSignalUnit = 3;

}  // namespace

bool PhysicsProgram::Build(std::string& log) {
    if (!signal.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_physics_signal), log) ||
        !program.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_physics), log))
        return false;
    {
        fxgl::UseProgram(signal);
        glUniform1i(signal.Location("fieldTex"), kFieldUnit);
        glUniform1i(signal.Location("physVTex"), kSpringUnit);
        glUniform1i(signal.Location("pad"), kSignalPad);
    }
    fieldTexel.Reset(program.Location("fieldTexel"));
    dt.Reset(program.Location("dt"));
    warm.Reset(program.Location("warm"));
    inertia.Reset(program.Location("inertia"));
    fxgl::UseProgram(program);
    glUniform1i(program.Location("fieldTex"), kFieldUnit);
    glUniform1i(program.Location("physTex"), kPhysicsUnit);
    glUniform1i(program.Location("physVTex"), kSpringUnit);
    glUniform1i(program.Location("signalTex"), kSignalUnit);
    glUniform1f(program.Location("signalPad"), static_cast<float>(kSignalPad));
    return true;
}

bool PhysicsTargets::Create(const fxgl::PingPong& physics, const fxgl::PingPong& spring) {
    Release();
    // The signal target is sized from physics member 0, padded on every side, so the pairs must
    // exist first: a 100 x 60 field gives a 108 x 68 signal target.
    const fxgl::RenderTarget& like = physics.side[0];
    // Output 0 is the spring state, output 1 the body state.
    return signal.Create(like.Width() + 2 * kSignalPad, like.Height() + 2 * kSignalPad, GL_RGBA32F) &&
           pairs[0].Create(spring.side[0], physics.side[0]) && pairs[1].Create(spring.side[1], physics.side[1]);
}

void PhysicsTargets::Release() {
    signal.Release();
    pairs[0].Release();
    pairs[1].Release();
}

bool PhysicsFieldState::Complete() const {
    return physics.side[0].Exists() && physics.side[1].Exists() && spring.side[0].Exists() && spring.side[1].Exists() &&
           targets.Exists();
}

bool PhysicsFieldState::Create(const FieldSize& size) {
    Release();
    // Each member is cleared at creation, so the first draw reads zeroed states rather than
    // undefined memory.
    for (int k = 0; k < 2; ++k) {
        if (!physics.side[k].Create(size.width, size.height, kFieldFormat) ||
            !spring.side[k].Create(size.width, size.height, kFieldFormat))
            return false;
        fxgl::ClearTarget(physics.side[k]);
        fxgl::ClearTarget(spring.side[k]);
    }
    // The dual targets attach the members just created, so they are made after the pairs.
    if (!targets.Create(physics, spring)) return false;
    warm = kWarmUpFrames;
    return true;
}

void PhysicsFieldState::Release() {
    physics.Release();
    spring.Release();
    targets.Release();
}

void RunPhysicsField(const PhysicsProgram& program, const fxgl::ScreenQuad& quad, GLuint maskFieldTexture,
                     const FieldSize& size, float dtSec, float inertia, fxgl::PingPong& physics, fxgl::PingPong& spring,
                     const PhysicsTargets& targets, int& warmCounter) {
    // Drawing with a missing target would draw over the host's framebuffer.
    if (!physics.side[0].Exists() || !physics.side[1].Exists() || !spring.side[0].Exists() ||
        !spring.side[1].Exists() || !targets.Exists() || !program.program.Exists() || !program.signal.Exists())
        return;
    // The pairs share one index in meaning, so one index names both next members.
    const int next = 1 - physics.latest;

    // Both programs sample the mask field and the spring state, so they are bound once, before the
    // signal draw, and stay bound for the second draw.
    fxgl::BindTexture(kFieldUnit, maskFieldTexture);
    fxgl::BindTexture(kSpringUnit, spring.Latest().TextureId());
    {
        // The signal draw covers the padded target, so its viewport is the target's size, not the
        // field's.
        glViewport(0, 0, targets.signal.Width(), targets.signal.Height());
        fxgl::ScopedTargetBinding bind(targets.signal);
        fxgl::UseProgram(program.signal);
        quad.Draw();
    }
    {
        glViewport(0, 0, size.width, size.height);
        // The pair framebuffer for `next` has the next spring and physics members attached, so one
        // draw fills both.
        fxgl::ScopedTargetBinding bind(targets.pairs[next].FramebufferId());
        fxgl::UseProgram(program.program);
        fxgl::BindTexture(kPhysicsUnit, physics.Latest().TextureId());
        fxgl::BindTexture(kSignalUnit, targets.signal.TextureId());
        program.fieldTexel.Set(size.TexelX(), size.TexelY());
        program.dt.Set(dtSec);
        program.warm.Set(WarmValue(warmCounter));
        program.inertia.Set(inertia);
        quad.Draw();
    }
    physics.Flip();
    spring.Flip();
    CountDown(warmCounter);
}

}  // namespace fields
