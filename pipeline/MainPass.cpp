// The one draw per frame that runs the effect, and the blit that stretches a
// reduced-size result over the host's framebuffer.
#include <optional>

#include "pipeline/FXBase.h"

namespace {

// Fixed units of the main-pass program.
constexpr GLuint kInputUnit = 0, kMaskUnit = 1, kMotionUnit = 3, kPhysicsUnit = 5, kRevealUnit = 6;

void BindTexture(GLuint unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

void FXBase::RunMainPass(MainTarget target, const fields::CurrentInput& input) {
    const fxgl::RenderTarget* destination = nullptr;
    if (target == MainTarget::Debris) destination = &debris_.capture;
    if (target == MainTarget::Scaled) destination = &scaledOutput_.target;

    std::optional<fxgl::ScopedTargetBinding> bind;
    if (destination != nullptr) {
        bind.emplace(*destination);
        glViewport(0, 0, destination->Width(), destination->Height());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    glUseProgram(MainProgram().Id());
    BindTexture(kInputUnit, input.texture);
    glUniform1i(inputTextureLocation_, kInputUnit);
    glUniform2f(maxUVLocation_, input.maxU, input.maxV);
    glUniform2f(fieldTexelLocation_, fieldSize_.TexelX(), fieldSize_.TexelY());
    if (destination != nullptr)
        glUniform2f(resolutionLocation_, static_cast<float>(destination->Width()),
                    static_cast<float>(destination->Height()));

    BindTexture(kMaskUnit, maskField_.smoothed.Latest().TextureId());
    glUniform1i(maskFieldLocation_, kMaskUnit);

    // A phase that falls back by more than half a bar means a new bar began.
    const float phase = BarPhase();
    if (previousBarPhase_ - 0.5f > phase) bars_ += 1.0f;
    glUniform1f(beatClockLocation_, bars_ + phase);
    previousBarPhase_ = phase;

    if (motionFieldFlag_) {
        BindTexture(kMotionUnit, motionField_.field.Latest().TextureId());
        glUniform1i(motionFieldLocation_, kMotionUnit);
    }
    BindTexture(kPhysicsUnit, physicsField_.physics.Latest().TextureId());
    glUniform1i(physFieldLocation_, kPhysicsUnit);
    if (motionControlsOwned_) {
        const fxgl::RenderTarget& reveal = stabilisation_.reveal.Latest();
        BindTexture(kRevealUnit, reveal.Exists() ? reveal.TextureId() : emptyReveal_.Id());
        glUniform1i(revealFieldLocation_, kRevealUnit);
    }
    glActiveTexture(GL_TEXTURE0);

    BeforeDraw();
    Quad().Draw();
    AfterDraw();

    BindTexture(kPhysicsUnit, 0);
    BindTexture(kRevealUnit, 0);
    if (motionFieldFlag_) BindTexture(kMotionUnit, 0);
    BindTexture(kMaskUnit, 0);
    BindTexture(kInputUnit, 0);
    glUseProgram(0);
}

void FXBase::RunBlit(const GLint hostViewport[4]) {
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    fxgl::ScopedProgram program(blitProgram_);
    fxgl::ScopedTexture source(0, scaledOutput_.target.TextureId());
    Quad().Draw();
}
