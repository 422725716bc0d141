#include "fields/PhysicsFieldPass.h"

#include "gl/InternalVertex.h"

extern const char kGlsl_physics[];

namespace fields {
namespace {

constexpr GLuint kFieldUnit = 0;
constexpr GLuint kPhysicsUnit = 1;
constexpr GLuint kSpringUnit = 2;

}  // namespace

bool PhysicsProgram::Build(std::string& log) {
    if (!program.Build(fxgl::InternalVertexSource(), kGlsl_physics, log)) return false;
    fieldTex = program.Location("fieldTex");
    physTex = program.Location("physTex");
    physVTex = program.Location("physVTex");
    fieldTexel = program.Location("fieldTexel");
    dt = program.Location("dt");
    warm = program.Location("warm");
    inertia = program.Location("inertia");
    stage = program.Location("stage");
    fxgl::ScopedProgram use(program);
    glUniform1i(fieldTex, kFieldUnit);
    glUniform1i(physTex, kPhysicsUnit);
    glUniform1i(physVTex, kSpringUnit);
    return true;
}

bool PhysicsFieldState::Complete() const {
    return physics.side[0].Exists() && physics.side[1].Exists() && spring.side[0].Exists() &&
           spring.side[1].Exists();
}

bool PhysicsFieldState::Create(const FieldSize& size) {
    Release();
    for (int k = 0; k < 2; ++k) {
        if (!physics.side[k].Create(size.width, size.height, kFieldFormat) ||
            !spring.side[k].Create(size.width, size.height, kFieldFormat))
            return false;
        fxgl::ClearTarget(physics.side[k]);
        fxgl::ClearTarget(spring.side[k]);
    }
    warm = kWarmUpFrames;
    return true;
}

void PhysicsFieldState::Release() {
    physics.Release();
    spring.Release();
}

void RunPhysicsField(const PhysicsProgram& program, const fxgl::ScreenQuad& quad, GLuint maskFieldTexture,
                     const FieldSize& size, float dtSec, float inertia, fxgl::PingPong& physics,
                     fxgl::PingPong& spring, int& warmCounter) {
    // Drawing with a missing target would draw over the host's framebuffer.
    if (!physics.side[0].Exists() || !physics.side[1].Exists() || !spring.side[0].Exists() ||
        !spring.side[1].Exists() || !program.program.Exists())
        return;

    glViewport(0, 0, size.width, size.height);
    {
        fxgl::ScopedProgram use(program.program);
        // Both draws read the previous members: the body draw must not see the
        // spring state the first draw has just written.
        fxgl::ScopedTexture field(kFieldUnit, maskFieldTexture);
        fxgl::ScopedTexture body(kPhysicsUnit, physics.Latest().TextureId());
        fxgl::ScopedTexture springState(kSpringUnit, spring.Latest().TextureId());
        glUniform2f(program.fieldTexel, size.TexelX(), size.TexelY());
        glUniform1f(program.dt, dtSec);
        glUniform1f(program.warm, WarmValue(warmCounter));
        glUniform1f(program.inertia, inertia);
        {
            fxgl::ScopedTargetBinding bind(spring.Next());
            glUniform1f(program.stage, 0.0f);
            quad.Draw();
        }
        {
            fxgl::ScopedTargetBinding bind(physics.Next());
            glUniform1f(program.stage, 1.0f);
            quad.Draw();
        }
    }
    // The pairs share one index in meaning: both flip together.
    physics.Flip();
    spring.Flip();
    CountDown(warmCounter);
}

}  // namespace fields
