#include "fields/StabilisationPass.h"

#include <algorithm>

#include "fields/FieldMath.h"
#include "gl/InternalVertex.h"
#include "shaders/GlslTexts.h"
#include "shaders/PassSource.h"
#include "shaders/SharedConstants.h"

namespace fields {
namespace {

constexpr GLuint kInputUnit = kHostInputUnit;  // stabilisation: inputTexture; reveal: curTex
constexpr GLuint kPreviousUnit = 1;            // prevTex of both
constexpr GLuint kHistoryUnit = 2;             // reveal: histTex

// New members are cleared: the first frame after creation reads the previous
// member as "previous picture" (its colour is kept where the current alpha is
// near zero) and as "previous history", and neither may be undefined memory.
bool CreatePair(fxgl::PingPong& pair, int widthPx, int heightPx) {
    for (fxgl::RenderTarget& member : pair.side) {
        if (!member.Create(widthPx, heightPx, GL_RGBA8)) return false;
        fxgl::ClearTarget(member);
    }
    return true;
}

bool PairExists(const fxgl::PingPong& pair) { return pair.side[0].Exists() && pair.side[1].Exists(); }

struct TargetsReady {
    bool stabilisation = false;
    bool reveal = false;
};

// The reveal pair exists only while the reveal runs: at 1080p it is 16.6 MB
// that a frame without the reveal would hold for nothing.
TargetsReady EnsureTargets(StabilisationState& state, int widthPx, int heightPx, bool revealOn) {
    // Any missing stabilisation member counts, not only the first: a creation
    // that failed at the second member would otherwise leave a pass without a target.
    if (state.width != widthPx || state.height != heightPx || !PairExists(state.stabilised)) {
        state.stabilised.Release();
        state.reveal.Release();
        const bool created = CreatePair(state.stabilised, widthPx, heightPx) &&
                             (!revealOn || CreatePair(state.reveal, widthPx, heightPx));
        // Recorded even after a failure; the missing members make the next frame try again.
        state.width = widthPx;
        state.height = heightPx;
        state.stabCounter = kWarmUpFrames;
        state.revealCounter = kWarmUpFrames;
        return {created, created && revealOn};
    }
    if (!revealOn) {
        state.reveal.Release();
        return {true, false};
    }
    if (!PairExists(state.reveal)) {
        // The reveal was off, or an earlier failure left the stabilisation
        // pair without its reveal pair: make just the history, which starts over.
        state.reveal.Release();
        const bool created = CreatePair(state.reveal, widthPx, heightPx);
        state.revealCounter = kWarmUpFrames;
        return {true, created};
    }
    return {true, true};
}

}  // namespace

bool StabilisationProgram::Build(std::string& log) {
    if (!program.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_stabilise), log)) return false;
    inputTexture = program.Location("inputTexture");
    prevTex = program.Location("prevTex");
    amin.Reset(program.Location("amin"));
    warm.Reset(program.Location("warm"));
    fxgl::UseProgram(program);
    glUniform1i(inputTexture, kInputUnit);
    glUniform1i(prevTex, kPreviousUnit);
    return true;
}

bool RevealProgram::Build(std::string& log) {
    if (!program.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_reveal_history), log))
        return false;
    curTex = program.Location("curTex");
    prevTex = program.Location("prevTex");
    histTex = program.Location("histTex");
    texel.Reset(program.Location("texel"));
    thr.Reset(program.Location("thr"));
    decay.Reset(program.Location("decay"));
    warm.Reset(program.Location("warm"));
    fxgl::UseProgram(program);
    glUniform1i(curTex, kInputUnit);
    glUniform1i(prevTex, kPreviousUnit);
    glUniform1i(histTex, kHistoryUnit);
    return true;
}

void StabilisationState::Release() {
    stabilised.Release();
    reveal.Release();
    width = 0;
    height = 0;
    stabActive = revealActive = false;
}

GLuint RunStabilisation(const StabilisationProgram& stab, const RevealProgram& reveal, const fxgl::ScreenQuad& quad,
                        const HostInputSize& input, bool clampToRenderSize, int renderWidth, int renderHeight,
                        bool hasMotionReveal, const FieldSettings& settings, float previousDtSec,
                        StabilisationState& state) {
    const bool revealOn = hasMotionReveal && settings.revealRequested;
    const bool stabilise = (settings.personScope && settings.edgeSmooth > shaders::kOffThreshold) || revealOn;

    // A pass that starts again must not blend in history from before it stopped.
    if (stabilise && !state.stabActive) {
        state.stabCounter = kWarmUpFrames;
        state.revealCounter = kWarmUpFrames;
    }
    if (revealOn && !state.revealActive) state.revealCounter = kWarmUpFrames;
    if (!stabilise) {
        state.stabActive = false;
        state.revealActive = false;
        state.reveal.Release();  // no reveal without the stabilisation
        return input.texture;
    }
    state.stabActive = true;
    state.revealActive = revealOn;

    int widthPx = std::max(1, input.hardwareWidth);
    int heightPx = std::max(1, input.hardwareHeight);
    if (clampToRenderSize) {
        widthPx = std::min(widthPx, std::max(1, renderWidth));
        heightPx = std::min(heightPx, std::max(1, renderHeight));
    }
    const TargetsReady ready = EnsureTargets(state, widthPx, heightPx, revealOn);
    if (!ready.stabilisation || !stab.program.Exists()) return input.texture;

    fxgl::SetViewport(0, 0, widthPx, heightPx);
    {
        fxgl::ScopedTargetBinding bind(state.stabilised.Next());
        fxgl::UseProgram(stab.program);
        fxgl::BindTexture(kInputUnit, input.texture);
        fxgl::BindTexture(kPreviousUnit, state.stabilised.Latest().TextureId());
        stab.amin.Set(StabilisationAmin(settings.edgeSmooth, previousDtSec));
        stab.warm.Set(WarmValue(state.stabCounter));
        quad.Draw();
    }
    state.stabilised.Flip();
    CountDown(state.stabCounter);

    if (revealOn && ready.reveal && reveal.program.Exists()) {
        {
            fxgl::ScopedTargetBinding bind(state.reveal.Next());
            fxgl::UseProgram(reveal.program);
            fxgl::BindTexture(kInputUnit, state.stabilised.Latest().TextureId());
            fxgl::BindTexture(kPreviousUnit, state.stabilised.Previous().TextureId());
            fxgl::BindTexture(kHistoryUnit, state.reveal.Latest().TextureId());
            reveal.texel.Set(1.0f / static_cast<float>(widthPx), 1.0f / static_cast<float>(heightPx));
            reveal.thr.Set(RevealThreshold(settings.motionSens));
            reveal.decay.Set(DecayFactor(settings.motionDecay, previousDtSec));
            // Both pictures and the history must be valid.
            const bool warm = state.revealCounter < 1 && state.stabCounter < 1;
            reveal.warm.Set(warm ? 1.0f : 0.0f);
            quad.Draw();
        }
        state.reveal.Flip();
        CountDown(state.revealCounter);
    }
    return state.stabilised.Latest().TextureId();
}

}  // namespace fields
