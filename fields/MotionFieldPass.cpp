/*
 * Builds the motion program with its sampler units fixed once, creates and clears both members of
 * the motion ping-pong, and runs one draw per frame that reads the host input and the latest
 * member and writes the next one. Creation and Restart reset the warm-up counter, and each run
 * counts it down after its draw.
 */
#include "fields/MotionFieldPass.h"

#include "fields/FieldMath.h"
#include "gl/InternalVertex.h"
#include "shaders/GlslTexts.h"
#include "shaders/PassSource.h"

namespace fields {
namespace {

// Build writes these unit numbers into the sampler uniforms once, so the BindTexture calls in
// RunMotionField must use the same constants.
constexpr GLuint kInputUnit = kHostInputUnit;
constexpr GLuint kPreviousUnit = 1;

}  // namespace

bool MotionProgram::Build(std::string& log) {
    if (!program.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_motion), log)) return false;
    inputTexture = program.Location("inputTexture");
    prevTex = program.Location("prevTex");
    maxUV.Reset(program.Location("maxUV"));
    fieldTexel.Reset(program.Location("fieldTexel"));
    sens.Reset(program.Location("sens"));
    decay.Reset(program.Location("decay"));
    warm.Reset(program.Location("warm"));
    // glUniform1i acts on the current program, so the program is made current first, through the
    // shadow setter.
    fxgl::UseProgram(program);
    glUniform1i(inputTexture, kInputUnit);
    glUniform1i(prevTex, kPreviousUnit);
    return true;
}

bool MotionFieldState::Complete() const { return field.side[0].Exists() && field.side[1].Exists(); }

bool MotionFieldState::Create(const FieldSize& size) {
    // Releasing first lets Create run again for a new field size; if the second member fails, the
    // first stays and Complete reports false.
    Release();
    for (fxgl::RenderTarget& member : field.side)
        if (!member.Create(size.width, size.height, kFieldFormat)) return false;
    Restart();
    return true;
}

void MotionFieldState::Restart() {
    for (const fxgl::RenderTarget& member : field.side) fxgl::ClearTarget(member);
    warm = kWarmUpFrames;
    stale = false;
}

void MotionFieldState::Release() { field.Release(); }

void RunMotionField(const MotionProgram& program, const fxgl::ScreenQuad& quad, const CurrentInput& input,
                    const FieldSize& size, const FieldSettings& settings, float previousDtSec, fxgl::PingPong& motion,
                    int& warmCounter) {
    // Drawing with a missing target would draw over the host's framebuffer.
    if (!motion.side[0].Exists() || !motion.side[1].Exists() || !program.program.Exists()) return;

    fxgl::SetViewport(0, 0, size.width, size.height);
    {
        fxgl::ScopedTargetBinding bind(motion.Next());
        fxgl::UseProgram(program.program);
        fxgl::BindTexture(kInputUnit, input.texture);
        // The draw reads the previous field from Latest and writes Next, so it never samples the
        // texture it draws into.
        fxgl::BindTexture(kPreviousUnit, motion.Latest().TextureId());
        program.maxUV.Set(input.maxU, input.maxV);
        program.fieldTexel.Set(size.TexelX(), size.TexelY());
        program.sens.Set(settings.motionSens);
        program.decay.Set(DecayFactor(settings.motionDecay, previousDtSec));
        program.warm.Set(WarmValue(warmCounter));
        quad.Draw();
    }
    // The flip comes after the draw, so Latest names the new field for readers in this frame and
    // for the next run.
    motion.Flip();
    CountDown(warmCounter);
}

}  // namespace fields
