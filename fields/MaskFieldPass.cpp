/*
 * Builds the mask, blur and smoothing programs and runs the mask field once per frame. The mask
 * program draws the raw field from the host input. Two blur draws then bounce between raw and
 * scratch, leaving the result back in raw. The smoothing draw blends raw with the latest smoothed
 * field into the other side of a ping-pong, which then flips. MaskFieldState owns the targets and
 * the warm-up counter that Create resets. RunMaskField takes these as separate references and
 * returns without drawing if any target or program is missing.
 */
#include "fields/MaskFieldPass.h"

#include "fields/FieldMath.h"
#include "gl/InternalVertex.h"
#include "shaders/GlslTexts.h"
#include "shaders/PassSource.h"

namespace fields {
namespace {

constexpr GLuint kInputUnit = kHostInputUnit;  // mask: inputTexture; blur: src; smoothing: curTex
constexpr GLuint kPreviousUnit = 1;            // smoothing: prevTex

// Expects blur.ones to be in use already; RunMaskField selects it before both calls.
void DrawOnes(const fxgl::ScreenQuad& quad, const fxgl::RenderTarget& source, const fxgl::RenderTarget& target) {
    fxgl::ScopedTargetBinding bind(target);
    fxgl::BindTexture(kInputUnit, source.TextureId());
    quad.Draw();
}

// The direction is one texel along one axis, and passIndex tells the shader which of the two draws
// this is.
void DrawBlur(const BlurProgram& blur, const fxgl::ScreenQuad& quad, const fxgl::RenderTarget& source,
              const fxgl::RenderTarget& target, float dirX, float dirY, float passIndex) {
    fxgl::ScopedTargetBinding bind(target);
    fxgl::BindTexture(kInputUnit, source.TextureId());
    glUniform2f(blur.dir, dirX, dirY);
    glUniform1f(blur.passIndex, passIndex);
    quad.Draw();
}

}  // namespace

bool MaskProgram::Build(std::string& log) {
    if (!program.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_mask), log)) return false;
    inputTexture = program.Location("inputTexture");
    maxUV.Reset(program.Location("maxUV"));
    fieldTexel.Reset(program.Location("fieldTexel"));
    maskMode.Reset(program.Location("maskMode"));
    lumaKey.Reset(program.Location("lumaKey"));
    fxgl::UseProgram(program);
    // glGetUniformLocation needs no program in use, but glUniform1i does, hence UseProgram just
    // before it.
    glUniform1i(inputTexture, kInputUnit);
    return true;
}

bool BlurProgram::Build(std::string& log) {
    // Both programs must build; if the blur fails, the ones program is not attempted.
    if (!program.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_blur), log) ||
        !ones.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_mask_ones), log))
        return false;
    src = program.Location("src");
    dir = program.Location("dir");
    passIndex = program.Location("passIndex");
    {
        fxgl::UseProgram(program);
        glUniform1i(src, kInputUnit);
    }
    fxgl::UseProgram(ones);
    glUniform1i(ones.Location("src"), kInputUnit);
    return true;
}

bool FieldSmoothingProgram::Build(std::string& log) {
    if (!program.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_field_smooth), log))
        return false;
    curTex = program.Location("curTex");
    prevTex = program.Location("prevTex");
    amin.Reset(program.Location("amin"));
    warm.Reset(program.Location("warm"));
    fxgl::UseProgram(program);
    glUniform1i(curTex, kInputUnit);
    glUniform1i(prevTex, kPreviousUnit);
    return true;
}

bool MaskFieldState::Complete() const {
    // All four targets must exist, matching the check at the start of RunMaskField.
    return raw.Exists() && scratch.Exists() && smoothed.side[0].Exists() && smoothed.side[1].Exists();
}

bool MaskFieldState::Create(const FieldSize& size) {
    Release();
    // The counter is reset before any creation, so even a failed Create restarts the warm-up;
    // targets made before a failure stay until Release.
    warm = kWarmUpFrames;
    if (!raw.Create(size.width, size.height, kFieldFormat) || !scratch.Create(size.width, size.height, kFieldFormat))
        return false;
    for (fxgl::RenderTarget& member : smoothed.side)
        if (!member.Create(size.width, size.height, kFieldFormat)) return false;
    return true;
}

void MaskFieldState::Release() {
    raw.Release();
    scratch.Release();
    smoothed.Release();
}

void RunMaskField(const MaskProgram& mask, const BlurProgram& blur, const FieldSmoothingProgram& smoothing,
                  const fxgl::ScreenQuad& quad, const CurrentInput& input, const FieldSize& size,
                  const FieldSettings& settings, float previousDtSec, fxgl::RenderTarget& raw,
                  fxgl::RenderTarget& scratch, fxgl::PingPong& smoothed, int& warmCounter) {
    // A missing target would leave framebuffer 0 bound, i.e. draw over the
    // host's picture; a missing program would draw with none.
    if (!raw.Exists() || !scratch.Exists() || !smoothed.side[0].Exists() || !smoothed.side[1].Exists() ||
        !mask.program.Exists() || !blur.program.Exists() || !blur.ones.Exists() || !smoothing.program.Exists())
        return;

    const bool wholePicture = settings.maskMode == MaskMode::WholePicture;
    // One viewport at the field size serves every draw below.
    glViewport(0, 0, size.width, size.height);
    {
        fxgl::ScopedTargetBinding bind(raw);
        fxgl::UseProgram(mask.program);
        fxgl::BindTexture(kInputUnit, input.texture);
        mask.maxUV.Set(input.maxU, input.maxV);
        mask.fieldTexel.Set(size.TexelX(), size.TexelY());
        mask.maskMode.Set(MaskModeUniform(settings.maskMode));
        mask.lumaKey.Set(settings.lumaKey);
        quad.Draw();
    }
    if (wholePicture) {
        // The blurs of a mask of ones are ones: the stand-in passes r and a
        // through as the blurs do, in the same two draws, without their taps.
        fxgl::UseProgram(blur.ones);
        DrawOnes(quad, raw, scratch);
        DrawOnes(quad, scratch, raw);
    } else {
        // raw -> scratch along x, then scratch -> raw along y: no pass reads its own target.
        fxgl::UseProgram(blur.program);
        DrawBlur(blur, quad, raw, scratch, size.TexelX(), 0.0f, 0.0f);
        // The y pass writes back into raw, so the smoothing reads the fully blurred field from raw
        // in both branches.
        DrawBlur(blur, quad, scratch, raw, 0.0f, size.TexelY(), 1.0f);
    }
    {
        // The draw writes Next while reading Latest; Flip then makes the new result the latest for
        // the next frame and for readers.
        fxgl::ScopedTargetBinding bind(smoothed.Next());
        fxgl::UseProgram(smoothing.program);
        fxgl::BindTexture(kInputUnit, raw.TextureId());
        fxgl::BindTexture(kPreviousUnit, smoothed.Latest().TextureId());
        // An edgeSmooth of 0.5 at 1/60 s gives 1 - 0.45 = 0.55; at or below the off threshold the
        // factor is 1, which takes the new value outright.
        smoothing.amin.Set(SmoothingAmin(settings.edgeSmooth, previousDtSec));
        smoothing.warm.Set(WarmValue(warmCounter));
        quad.Draw();
    }
    smoothed.Flip();
    // After Create sets 2, frames 1 and 2 draw with warm 0, and frame 3 onwards draws with warm 1;
    // the counter stops at 0.
    CountDown(warmCounter);
}

}  // namespace fields
