// The one draw per frame that runs the effect, and the blit that stretches a
// reduced-size result over the host's framebuffer.
#include "pipeline/FXBase.h"

namespace {

void BindTexture(GLint unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

void FXBase::RunMainPass(MainTarget target, const ffgl::FFGLTextureStruct& input, GLuint currentInput) {
    const fxgl::RenderTarget* destination = nullptr;
    if (target == MainTarget::Debris) destination = &debris_.capture;
    if (target == MainTarget::Scaled) destination = &scaledOutput_;

    GLint previousDraw = 0, previousRead = 0;
    if (destination != nullptr) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
        glBindFramebuffer(GL_FRAMEBUFFER, destination->FramebufferId());
        glViewport(0, 0, destination->Width(), destination->Height());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The program's sampler units were set once at initialisation.
    MainUniforms& u = mainUniforms_[CurrentVariant()];
    glUseProgram(MainProgram().Id());
    u.maxUV.Set(static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
                static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight));
    u.fieldTexel.Set(fieldSize_.TexelX(), fieldSize_.TexelY());
    if (destination != nullptr)
        SetResolution(static_cast<float>(destination->Width()), static_cast<float>(destination->Height()));

    // A phase that falls back by more than half a bar means a new bar began.
    const float phase = BarPhase();
    if (previousBarPhase_ - 0.5f > phase) bars_ += 1.0f;
    u.beatClock.Set(bars_ + phase);
    previousBarPhase_ = phase;

    // Bound from the highest unit down, so unit 0 is active for the draw.
    const bool motion = motionFieldFlag_ && u.readsMotion;
    const bool reveal = motionControlsOwned_ && u.readsReveal;
    if (reveal) {
        const fxgl::RenderTarget& history = stabilisation_.reveal.Latest();
        BindTexture(kMainRevealUnit, history.Exists() ? history.TextureId() : emptyReveal_.Id());
    }
    BindTexture(kMainPhysicsUnit, physics_.Latest().TextureId());
    if (motion) BindTexture(kMainMotionUnit, motionField_.Latest().TextureId());
    BindTexture(kMainMaskUnit, smoothedField_.Latest().TextureId());
    BindTexture(kMainInputUnit, currentInput);

    BeforeDraw();
    Quad().Draw();
    AfterDraw();

    // Only what was bound is emptied, ending on unit 0.
    if (reveal) BindTexture(kMainRevealUnit, 0);
    BindTexture(kMainPhysicsUnit, 0);
    if (motion) BindTexture(kMainMotionUnit, 0);
    BindTexture(kMainMaskUnit, 0);
    BindTexture(kMainInputUnit, 0);

    if (destination != nullptr) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    }
}

void FXBase::RunBlit(const GLint hostViewport[4]) {
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    fxgl::ScopedProgram program(blitProgram_);
    fxgl::ScopedTexture source(0, scaledOutput_.TextureId());
    Quad().Draw();
}
