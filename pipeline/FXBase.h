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
#include "pipeline/gl/RenderTarget.h"

struct FxTestAccess;  // test-only window into the state (plug-in test build)

class FXBase : public pipeline::QuickEffect {
public:
    FXBase();

protected:
    // Registers the framework's common parameters after the effect's own ones
    // and assembles the main-pass fragment code around `body`.
    void ConfigureEffect(std::string_view body, int make3D, int defaultMaterial, int scopeKind);

    // Hooks for effect classes; all empty here.
    virtual void BeforeDraw() {}   // main program bound, all framework uniforms and textures set
    virtual void AfterDraw() {}    // right after the main draw, before any unit is unbound
    virtual void AfterFields() {}  // analysis fields complete, host framebuffer and viewport current

    bool Init() override;
    bool Render(const ffgl::ProcessOpenGLStruct& frame) override;
    void Clean() override;

private:
    friend struct FxTestAccess;

    enum class MainTarget { Host, Scaled, Debris };

    bool AllocateFields(int width, int height);
    bool FieldTargetsComplete() const;
    bool AllocateScaledOutput(int width, int height);
    void RunMainPass(MainTarget target, const ffgl::FFGLTextureStruct& input, GLuint currentInput);
    void RunBlit(const GLint hostViewport[4]);

    // Configuration, fixed during construction.
    int defaultMaterial_ = 0;
    bool motionFieldFlag_ = false;
    bool motionControlsOwned_ = false;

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

    // Main-pass uniform locations of the framework's own uniforms.
    GLint maxUVLocation_ = -1, fieldTexelLocation_ = -1, resolutionLocation_ = -1, beatClockLocation_ = -1;
    GLint inputTextureLocation_ = -1, maskFieldLocation_ = -1, motionFieldLocation_ = -1, physFieldLocation_ = -1,
          revealFieldLocation_ = -1;

    // Field targets (480 x H_f) and their bookkeeping.
    fields::FieldSize fieldSize_{fields::kFieldWidth, 0};
    fxgl::RenderTarget rawField_, fieldScratch_;
    fxgl::PingPong smoothedField_, motionField_, physics_, spring_;
    int fieldWarm_ = 2, motionWarm_ = 0, physicsWarm_ = 0;

    double lastHostTime_ = -1.0;
    float frameInterval_ = 1.0f / 60.0f;

    fields::StabilisationState stabilisation_;

    fxgl::RenderTarget scaledOutput_;
    int scaledWidth_ = 0, scaledHeight_ = 0;

    float bars_ = 0.0f;
    float previousBarPhase_ = 0.0f;

    debris::DebrisState debris_;

    PerfLog perf_;
    PassTimers::Queries passQueries_;

    // Per-frame values kept for the test probe only; recomputed every frame.
    float lastRenderScale_ = 1.0f;
    int lastRenderWidth_ = 0, lastRenderHeight_ = 0;
    MainTarget lastMainTarget_ = MainTarget::Host;
};
