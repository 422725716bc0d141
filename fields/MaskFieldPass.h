#pragma once
// Mask field: mask, horizontal blur, vertical blur and temporal smoothing, four
// draws at the field size into the raw, scratch and smoothed targets.
#include <string>

#include "fields/FieldTypes.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"

namespace fields {

struct MaskProgram {
    fxgl::Program program;
    GLint inputTexture = -1;
    fxgl::CachedUniform maxUV, fieldTexel, maskMode, lumaKey;
    bool Build(std::string& log);
};

struct BlurProgram {
    fxgl::Program program;
    GLint src = -1, dir = -1, passIndex = -1;
    fxgl::Program ones;  // the blur passes' stand-in for a mask of ones (the whole picture)
    bool Build(std::string& log);
};

struct FieldSmoothingProgram {
    fxgl::Program program;
    GLint curTex = -1, prevTex = -1;
    fxgl::CachedUniform amin, warm;
    bool Build(std::string& log);
};

// Targets of the pass (part of the effect state), all at the field size.
struct MaskFieldState {
    fxgl::RenderTarget raw, scratch;  // mask, then the horizontal blur
    fxgl::PingPong smoothed;          // the mask field other passes read
    int warm = kWarmUpFrames;

    bool Complete() const;               // every target exists
    bool Create(const FieldSize& size);  // (re)creates all targets and restarts the warm-up
    void Release();
};

// Runs the four draws (for the whole picture, whose mask blurs to ones, two
// single-tap stand-ins take the blurs' place); `previousDtSec` is the interval
// stored by the previous frame. `smoothed.latest` names
// the new field afterwards and the warm-up counter is counted down. Leaves
// framebuffer, program and texture bindings as they were; sets the viewport to
// the field size. Draws nothing when a target or program is missing (it would
// draw into the host's framebuffer).
void RunMaskField(const MaskProgram& mask, const BlurProgram& blur, const FieldSmoothingProgram& smoothing,
                  const fxgl::ScreenQuad& quad, const CurrentInput& input, const FieldSize& size,
                  const FieldSettings& settings, float previousDtSec, fxgl::RenderTarget& raw,
                  fxgl::RenderTarget& scratch, fxgl::PingPong& smoothed, int& warmCounter);

// The mask-field pass as an instance holds it: its programs (built at GL
// initialisation) and its targets (made by the frame driver for the field size).
struct MaskPass {
    MaskProgram mask;
    BlurProgram blur;
    FieldSmoothingProgram smoothing;
    MaskFieldState targets;

    bool Build(std::string& log) { return mask.Build(log) && blur.Build(log) && smoothing.Build(log); }
    void Run(const fxgl::ScreenQuad& quad, const CurrentInput& input, const FieldSize& size,
             const FieldSettings& settings, float previousDtSec) {
        RunMaskField(mask, blur, smoothing, quad, input, size, settings, previousDtSec, targets.raw, targets.scratch,
                     targets.smoothed, targets.warm);
    }
};

}  // namespace fields
