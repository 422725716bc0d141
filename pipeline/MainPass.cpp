// The one draw per frame that runs the effect, and the blit that stretches a
// reduced-size result over the host's framebuffer.
#include <optional>

#include "pipeline/FXBase.h"

namespace {

void BindTexture(GLint unit, GLuint texture) { fxgl::BindTexture(static_cast<GLuint>(unit), texture); }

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

    // The program's sampler units were set once at initialisation.
    MainUniforms& u = mainUniforms_[CurrentVariant()];
    fxgl::UseProgram(MainProgram().Id());
    u.maxUV.Set(input.maxU, input.maxV);
    u.fieldTexel.Set(fieldSize_.TexelX(), fieldSize_.TexelY());
    if (destination != nullptr)
        SetResolution(static_cast<float>(destination->Width()), static_cast<float>(destination->Height()));

    // A phase that falls back by more than half a bar means a new bar began.
    const float phase = BarPhase();
    if (previousBarPhase_ - 0.5f > phase) bars_ += 1.0f;
    u.beatClock.Set(bars_ + phase);
    previousBarPhase_ = phase;

    // Bound from the highest unit down, so unit 0 is active for the draw.
    // Every unit the program reads gets a texture or is emptied: during a
    // frame a unit may still hold an earlier pass's texture.
    const bool motion = motionFieldFlag_ && u.readsMotion;
    const bool reveal = motionControlsOwned_ && u.readsReveal;
    if (reveal) {
        const fxgl::RenderTarget& history = stabilisation_.reveal.Latest();
        BindTexture(kMainRevealUnit, history.Exists() ? history.TextureId() : emptyReveal_.Id());
    } else if (u.readsReveal) {
        BindTexture(kMainRevealUnit, 0);
    }
    BindTexture(kMainPhysicsUnit, physicsField_.physics.Latest().TextureId());
    if (motion)
        BindTexture(kMainMotionUnit, motionField_.field.Latest().TextureId());
    else if (u.readsMotion)
        BindTexture(kMainMotionUnit, 0);
    BindTexture(kMainMaskUnit, maskField_.smoothed.Latest().TextureId());
    BindTexture(kMainInputUnit, input.texture);

    BeforeDraw();
    Quad().Draw();
    AfterDraw();

    // Outside a frame only what was bound is emptied, ending on unit 0; in a
    // frame the state guard empties the units at its end.
    if (fxgl::ActiveShadow() != nullptr) return;
    if (reveal) BindTexture(kMainRevealUnit, 0);
    BindTexture(kMainPhysicsUnit, 0);
    if (motion) BindTexture(kMainMotionUnit, 0);
    BindTexture(kMainMaskUnit, 0);
    BindTexture(kMainInputUnit, 0);
    glActiveTexture(GL_TEXTURE0);
}

void FXBase::RunBlit(const GLint hostViewport[4]) {
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    fxgl::ScopedProgram program(blitProgram_);
    fxgl::ScopedTexture source(0, scaledOutput_.target.TextureId());
    Quad().Draw();
}
