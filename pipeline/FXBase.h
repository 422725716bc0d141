#pragma once
// The effect framework every effect class derives from. It owns all state of
// the frame pipeline: configuration fixed at construction, the internal
// programs (GL initialisation to GL de-initialisation), the render targets
// (created by the frame driver on demand, re-created when a size rule changes)
// and the bookkeeping carried from frame to frame.
#include <string_view>

#include "debris/DebrisSystem.h"
#include "fields/FieldTypes.h"
#include "fields/MaskFieldPass.h"
#include "fields/MotionFieldPass.h"
#include "fields/PhysicsFieldPass.h"
#include "fields/StabilisationPass.h"
#include "perf/PassTimers.h"
#include "perf/PerfLog.h"
#include "pipeline/QuickEffect.h"
#include "gl/RenderTarget.h"

struct FxTestAccess;  // test-only window into the state (plug-in test build)

// Whether an effect gets the studio 3D look and its Studio_3D parameter. Only
// the low byte of the value counts, for the parameter and the shader alike.
enum class Make3D : int { Off = 0, On = 1 };

// The picture an effect works on by default: the Scope and Mask_Source defaults.
// Values not listed act as Person.
enum class ScopeKind : int {
    Person = 0,         // Scope "Person", mask from the alpha
    PersonLumaKey = 1,  // Scope "Person", mask from a luma key
    FullFrame = 2,      // Scope "Full Frame"
};

class FXBase : public pipeline::QuickEffect {
public:
    FXBase();

protected:
    // Registers the framework's common parameters after the effect's own ones
    // and assembles the main-pass fragment code around `body`.
    void ConfigureEffect(std::string_view body, Make3D make3D, debris::Material defaultMaterial, ScopeKind scopeKind);

    // Hooks for effect classes; all empty here.
    virtual void BeforeDraw() {}   // main program bound, all framework uniforms and textures set
    virtual void AfterDraw() {}    // right after the main draw, before any unit is unbound
    virtual void AfterFields() {}  // analysis fields complete, host framebuffer and viewport current

    bool Init() override;
    bool Render(const ffgl::ProcessOpenGLStruct& frame) override;
    void Clean() override;
    bool DefaultLookFrame() const override;

private:
    friend struct FxTestAccess;

    enum class MainTarget { Host, Scaled, Debris };

    // The reduced-size picture the main pass draws when the render scale is
    // below full and there is no debris; the blit stretches it over the host's.
    struct ScaledOutputState {
        fxgl::RenderTarget target;
        int width = 0, height = 0;
        bool Ensure(int w, int h);  // (re)creates on a size change; false when there is none
        void Release();
    };

    bool AllocateFields(int width, int height);
    bool FieldTargetsComplete() const;
    void RunMainPass(MainTarget target, const fields::CurrentInput& input);
    void RunBlit(const GLint hostViewport[4]);

    // Configuration, fixed during construction.
    debris::Material defaultMaterial_ = debris::Material::Fragment;  // what "Auto" selects
    bool motionFieldFlag_ = false;
    bool motionControlsOwned_ = false;
    bool volumeLeftOut_ = false;  // the default-look program has no volume shading

    // Internal programs, in compile order.
    fields::MaskProgram maskProgram_;
    fields::BlurProgram blurProgram_;
    fields::MotionProgram motionProgram_;
    fields::PhysicsProgram physicsProgram_;
    debris::SimulationProgram debrisSimProgram_;
    debris::RenderProgram debrisRenderProgram_;
    debris::AtlasProgram atlasProgram_;
    fields::StabilisationProgram stabilisationProgram_;
    fields::FieldSmoothingProgram fieldSmoothingProgram_;
    fields::RevealProgram revealProgram_;
    fxgl::Program blitProgram_;
    GLint blitSrc_ = -1;
    // Bound as `revealField` while the reveal history has no target, so the
    // wrapper never samples whatever happens to sit on unit 6.
    fxgl::Texture emptyReveal_;

    // Fixed texture units of the main-pass programs.
    static constexpr GLint kMainInputUnit = fields::kHostInputUnit, kMainMaskUnit = 1, kMainMotionUnit = 3, kMainPhysicsUnit = 5,
                           kMainRevealUnit = 6;
    // The framework's own main-pass uniforms, per program variant.
    struct MainUniforms {
        fxgl::CachedUniform maxUV, fieldTexel, beatClock;
        bool readsMotion = false, readsReveal = false;
    };
    MainUniforms mainUniforms_[pipeline::kMainVariants];

    // One state object per pass: its targets, warm-up counter and Release().
    // The three field passes share the field size (480 x H_f).
    fields::FieldSize fieldSize_{fields::kFieldWidth, 0};
    fields::StabilisationState stabilisation_;  // stabilisation and reveal history
    fields::MaskFieldState maskField_;
    fields::MotionFieldState motionField_;      // only with motionFieldFlag_
    fields::PhysicsFieldState physicsField_;
    ScaledOutputState scaledOutput_;
    debris::DebrisState debris_;

    double lastHostTime_ = -1.0;
    float frameInterval_ = 1.0f / 60.0f;

    float bars_ = 0.0f;
    float previousBarPhase_ = 0.0f;

    PerfLog perf_;
    PassTimers::Queries passQueries_;

    // Per-frame values kept for the test probe only; recomputed every frame.
    float lastRenderScale_ = 1.0f;
    int lastRenderWidth_ = 0, lastRenderHeight_ = 0;
    MainTarget lastMainTarget_ = MainTarget::Host;
};
