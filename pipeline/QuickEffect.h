#pragma once
// The GL half of an instance as hosts drive it: composes and compiles the
// main-pass program from its fragment code, keeps the effect clock, loads the
// default and parameter uniforms before every frame and calls the
// initialisation, render and clean-up hooks. A frame ends with the GL context
// in the default state hosts expect, whatever state the host handed over: only
// the host's framebuffer and viewport are given back as they were.
// Instantiation and de-instantiation give back every binding exactly as the
// host had it (see gl/GlStateGuard.h).
//
// The main pass may come in up to three variants: the full program and
// optionally a lean one for the default look, which leaves out code the
// default look never takes, both compiled at GL instantiation; and optionally
// the full program without the volume shading, for the other looks while the
// volume is off, compiled after the first frame that could have used it. The
// effect picks one for each frame; each variant keeps its own uniform
// locations and values.
#include <string>
#include <vector>

#include "fields/FieldTypes.h"
#include "gl/CurrentContext.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "pipeline/FrameClock.h"
#include "protocol/PluginInstance.h"

namespace pipeline {

enum MainVariant { kFullProgram = 0, kDefaultLookProgram = 1, kWithoutVolumeProgram = 2, kMainVariants = 3 };

// The GL objects of the host-facing half: the main program's variants with
// their uniform locations, the screen quad every pass draws and the sampler the
// host's input is read with. They belong to the effect's GPU state, so they are
// made in Init (by QuickEffect::BuildMainPrograms) and freed with everything
// else in Clean.
struct MainPrograms {
    struct Variant {
        fxgl::Program program;                        // empty for a variant that was not built
        std::vector<fxgl::CachedUniform> parameters;  // by parameter index
        fxgl::CachedUniform resolution, bpm, phase;
        GLint time = -1, deltaTime = -1, frame = -1;
    };
    Variant variants[kMainVariants];
    MainVariant current = kFullProgram;  // the variant this frame runs, or the last frame ran
    bool lateVariantTried = false;       // the without-volume program is compiled at most once
    fxgl::ScreenQuad quad;
    fxgl::Sampler inputSampler;  // on fields::kHostInputUnit for every frame
};

class QuickEffect : public protocol::PluginInstance {
public:
    bool InstantiateGL(const protocol::Viewport& viewport) override;
    bool DeInstantiateGL() override;
    bool ProcessOpenGL(const ffgl::ProcessOpenGLStruct& frame) override;

protected:
    // The fragment code composed after the header and the parameter uniforms.
    void SetFragmentShader(std::string code) { fragmentCode_ = std::move(code); }
    const std::string& FragmentShader() const { return fragmentCode_; }
    // The default look's fragment code; without it every frame runs the full program.
    void SetDefaultLookShader(std::string code) { defaultLookCode_ = std::move(code); }
    const std::string& DefaultLookShader() const { return defaultLookCode_; }
    // The full fragment code without the volume shading; without it a frame
    // that is not the default look always runs the full program.
    void SetWithoutVolumeShader(std::string code) { withoutVolumeCode_ = std::move(code); }

    // Makes every GL object of the instance, the main programs among them
    // (BuildMainPrograms). When it fails, Clean follows.
    virtual bool Init() = 0;
    virtual void Update() {}
    virtual bool Render(const ffgl::ProcessOpenGLStruct& frame) = 0;
    // Frees everything Init made, in one step, also after an Init that failed half-way.
    virtual void Clean() = 0;
    // The main programs Init built into the effect's GPU state; null outside
    // GL instantiation.
    virtual MainPrograms* Programs() = 0;
    // Asked once per frame, before any uniform is loaded: may this frame run
    // the default-look program? Only asked when that program exists.
    virtual bool DefaultLookFrame() const { return false; }
    // Asked like DefaultLookFrame, when the frame is not the default look: may
    // it run the program without the volume shading? Only asked when that
    // program exists.
    virtual bool VolumeOffFrame() const { return false; }
    // Called once a variant has been compiled after Init.
    virtual void VariantAdded(MainVariant) {}

    // Compile and link errors go to standard output, after their stage
    // prefix, and once to the host's log.
    void PrintShaderLog(const std::string& log);

    // Compiles both variants of the main program (a frame never compiles),
    // makes the quad and the input sampler, and has the driver finish each
    // variant. False, with the log sent to PrintShaderLog, on failure.
    bool BuildMainPrograms(MainPrograms& programs);

    // While the programs exist (from Init to Clean): the variant this frame
    // runs, or the last frame ran.
    const fxgl::Program& MainProgram() { return CurrentVariantData().program; }
    MainVariant CurrentVariant() { return Programs() != nullptr ? Programs()->current : kFullProgram; }
    // The current variant's `resolution`, which the effect sets again when it
    // draws into a target of another size. Its program must be current.
    void SetResolution(float width, float height) { CurrentVariantData().resolution.Set(width, height); }
    // Makes a variant current and loads the frame's uniforms into it, the
    // clock as of the last frame. False when that variant was not built.
    bool UseVariant(MainVariant v);
    const fxgl::ScreenQuad& Quad() { return Programs()->quad; }
    // The viewport the host set for this frame, read once when the frame began.
    const GLint* HostViewport() const { return hostViewport_; }
    // fxgl::MaxTargetSide() of the host's context, read at GL instantiation.
    int MaxTargetSide() const { return maxTargetSide_; }

private:
    MainPrograms::Variant& CurrentVariantData() { return Programs()->variants[Programs()->current]; }
    // False, with the reason sent once to the host's log, for a frame that
    // cannot be drawn; asks the driver nothing in another context.
    bool AcceptFrame(const ffgl::ProcessOpenGLStruct& frame);
    bool BuildVariant(MainPrograms::Variant& variant, const std::string& code, std::string& log);
    void PrepareVariant(const MainPrograms::Variant& variant, const fxgl::ScreenQuad& quad);
    // The leanest built variant that draws this frame's look.
    MainVariant FrameVariant(const MainPrograms& programs) const;
    void BuildLateVariant(MainPrograms& programs);

    std::string fragmentCode_, defaultLookCode_, withoutVolumeCode_;
    GLint hostViewport_[4] = {0, 0, 0, 0};
    fxgl::ContextIdentity context_;  // the host's context at GL instantiation

    FrameClock clock_;
    int maxTargetSide_ = 0;
    int frame_ = 0;
    float time_ = 0.0f, delta_ = 0.0f;  // the clock's last tick
};

}  // namespace pipeline
