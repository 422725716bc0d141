#pragma once
// The main pass: the one draw per frame that runs the effect, with the
// program variants it may draw with. Everything here is built at GL
// instantiation and goes with the instance's GPU state. Also the blit that
// stretches a reduced-size result over the host's framebuffer.
//
// The main program comes in up to three variants: the full program; a lean
// one for the default look, which leaves out code the default look never
// takes; and the full program without the volume shading, for the other looks
// while the volume is off. All are compiled at instantiation, so no frame
// ever compiles; the effect picks one for each frame, and each keeps its own
// uniform locations and values.
#include <string>
#include <vector>

#include "fields/FieldTypes.h"
#include "gl/GlObject.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "protocol/ParameterStore.h"

namespace pipeline {

enum MainVariant { kFullProgram = 0, kDefaultLookProgram = 1, kWithoutVolumeProgram = 2, kMainVariants = 3 };

// Fixed texture units of the main-pass programs.
constexpr GLint kMainInputUnit = fields::kHostInputUnit, kMainMaskUnit = 1, kMainMotionUnit = 3, kMainPhysicsUnit = 5,
                kMainRevealUnit = 6;

// Each variant's fragment code, composed after the header and the parameter
// uniforms; a variant without code is not built (the full one always is).
struct MainSources {
    std::string code[kMainVariants];
};

// What the main pass reads: the current input and the latest analysis fields.
struct MainTextures {
    GLuint input = 0;
    float maxU = 1.0f, maxV = 1.0f;  // visible part of the input texture
    GLuint mask = 0, physics = 0;
    GLuint motion = 0;                           // 0 when the effect has no motion field
    const fxgl::RenderTarget* reveal = nullptr;  // the reveal history, when the effect has one
};

// The frame's values of the program's own uniforms.
struct MainUniforms {
    float time = 0.0f, deltaTime = 0.0f;  // the effect clock
    int frame = 0;
    float width = 0.0f, height = 0.0f;  // `resolution`: the size drawn into
    float bpm = 0.0f, phase = 0.0f, beatClock = 0.0f;
    float fieldTexelX = 0.0f, fieldTexelY = 0.0f;
};

class MainPass {
public:
    // Hands every variant with code to the driver and returns without waiting,
    // so its compiles can run while the caller builds other programs.
    void Start(const MainSources& sources, const protocol::ParameterStore& parameters);
    // Waits for what Start began, looks up the uniforms, sets the sampler
    // units and has the driver finish each variant with one draw into a pixel
    // (some drivers, llvmpipe among them, finish a program only at its first
    // draw, and the first frame of a look must not stall). False, with the
    // driver's log appended, when a variant does not build.
    bool Finish(const protocol::ParameterStore& parameters, const fxgl::ScreenQuad& quad, std::string& log);

    bool Has(MainVariant v) const { return variants_[v].program.Exists(); }
    bool ReadsMotion(MainVariant v) const { return variants_[v].readsMotion; }
    // The variant the last draw ran (the full one before any draw).
    MainVariant Current() const { return current_; }
    const fxgl::Program& CurrentProgram() const { return variants_[current_].program; }

    // Makes variant `v` current, the one place a frame does, loads `values`
    // and the parameters into it and binds every unit it samples: what is left
    // is the draw. False when that variant was not built.
    bool Prepare(MainVariant v, const MainUniforms& values, const protocol::ParameterStore& parameters,
                 const MainTextures& textures);

private:
    struct Variant {
        fxgl::Program program;                        // empty for a variant that was not built
        std::vector<fxgl::CachedUniform> parameters;  // by parameter index
        GLint time = -1, deltaTime = -1, frame = -1;
        fxgl::CachedUniform resolution, bpm, phase, maxUV, fieldTexel, beatClock;
        bool readsMotion = false, readsReveal = false;
        bool wanted = false;  // has code: Start began it
    };
    void Locate(Variant& variant, const protocol::ParameterStore& parameters);

    Variant variants_[kMainVariants];
    MainVariant current_ = kFullProgram;
    // Bound as `revealField` while the reveal history has no target, so the
    // program never samples whatever happens to sit on that unit.
    fxgl::Texture emptyReveal_;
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
