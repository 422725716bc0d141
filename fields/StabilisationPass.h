#pragma once
// Input stabilisation (alpha smoothed over time) and the reveal history of
// changed pixels. Both run first in the frame; the stabilised picture then
// replaces the host's input for every later pass.
#include <string>

#include "fields/FieldTypes.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"

namespace fields {

struct StabilisationProgram {
    fxgl::Program program;
    GLint inputTexture = -1, prevTex = -1;
    fxgl::CachedUniform amin, warm;
    bool Build(std::string& log);
};

struct RevealProgram {
    fxgl::Program program;
    GLint curTex = -1, prevTex = -1, histTex = -1;
    fxgl::CachedUniform texel, thr, decay, warm;
    bool Build(std::string& log);
};

// Targets and bookkeeping of the two passes (part of the effect state).
struct StabilisationState {
    fxgl::PingPong stabilised;  // RGBA8, premultiplied
    fxgl::PingPong reveal;      // RGBA8, only with the framework's motion reveal
    int width = 0, height = 0;  // stored size
    int stabCounter = kWarmUpFrames, revealCounter = kWarmUpFrames;
    bool stabActive = false, revealActive = false;

    void Release();  // releases all four targets, forgets the size and stops both passes
};

struct HostInputSize {
    GLuint texture = 0;
    int hardwareWidth = 1, hardwareHeight = 1;
};

// Decides, (re)creates targets and runs the passes. Returns the texture that is
// the current input for the rest of the frame: the latest stabilised picture
// when the stabilisation ran, else the host's input texture.
// `hasMotionReveal`: the effect owns the framework's motion controls (the
// reveal runs when it does and the settings ask for it). `previousDtSec`: the
// interval stored by the previous frame.
// `clampToRenderSize`: render scale below 0.999, so the size is clamped to W x H.
// New pairs are cleared; a missing member of either pair is created again.
GLuint RunStabilisation(const StabilisationProgram& stab, const RevealProgram& reveal, const fxgl::ScreenQuad& quad,
                        const HostInputSize& input, bool clampToRenderSize, int renderWidth, int renderHeight,
                        bool hasMotionReveal, const FieldSettings& settings, float previousDtSec,
                        StabilisationState& state);

// The stabilisation and reveal-history passes: their programs (GL
// initialisation) and their targets (made by the pass at the input's size).
struct StabilisationPass {
    StabilisationProgram stabilise;
    RevealProgram reveal;
    StabilisationState targets;

    bool Build(std::string& log) { return stabilise.Build(log) && reveal.Build(log); }
    GLuint Run(const fxgl::ScreenQuad& quad, const HostInputSize& input, bool clampToRenderSize, int renderWidth,
               int renderHeight, bool hasMotionReveal, const FieldSettings& settings, float previousDtSec) {
        return RunStabilisation(stabilise, reveal, quad, input, clampToRenderSize, renderWidth, renderHeight,
                                hasMotionReveal, settings, previousDtSec, targets);
    }
};

}  // namespace fields
