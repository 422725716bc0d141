#pragma once
// The framework's side of the main pass and of the blit that follows it on a
// scaled frame. The main program itself belongs to QuickEffect; what lives here
// is built at GL initialisation and goes with the instance's GPU state.
#include <string>

#include "fields/FieldTypes.h"
#include "gl/GlObject.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "pipeline/QuickEffect.h"

namespace pipeline {

// Fixed texture units of the main-pass programs.
constexpr GLint kMainInputUnit = fields::kHostInputUnit, kMainMaskUnit = 1, kMainMotionUnit = 3, kMainPhysicsUnit = 5,
                kMainRevealUnit = 6;

// What the main pass reads: the current input and the latest analysis fields.
struct MainTextures {
    GLuint input = 0;
    float maxU = 1.0f, maxV = 1.0f;  // visible part of the input texture
    GLuint mask = 0, physics = 0;
    GLuint motion = 0;                           // 0 when the effect has no motion field
    const fxgl::RenderTarget* reveal = nullptr;  // the reveal history, when the effect has one
};

// Per main-program variant, the locations of the framework's own uniforms (the
// samplers are set once, here), and the texture bound as `revealField` while
// the reveal history has no target, so the program never samples whatever
// happens to sit on that unit.
struct MainPass {
    struct Uniforms {
        fxgl::CachedUniform maxUV, fieldTexel, beatClock;
        bool readsMotion = false, readsReveal = false;
    };
    Uniforms uniforms[kMainVariants];
    fxgl::Texture emptyReveal;

    // `variants` as QuickEffect compiled them; a variant that does not exist is skipped.
    void Build(const fxgl::Program* const (&variants)[kMainVariants]);
    // One variant's uniforms, for a variant compiled after Build.
    void AddVariant(MainVariant v, const fxgl::Program& program);
};

// The reduced-size picture the main pass draws when the render scale is below
// full and there is no debris, and the program that stretches it over the
// host's framebuffer.
struct BlitPass {
    fxgl::Program program;
    fxgl::RenderTarget scaled;
    int width = 0, height = 0;  // of `scaled`; 0 x 0 while there is none

    bool Build(std::string& log);
    bool Ensure(int w, int h);  // (re)creates `scaled` on a size change; false when there is none
    void Run(const fxgl::ScreenQuad& quad, const GLint hostViewport[4]) const;
};

}  // namespace pipeline
