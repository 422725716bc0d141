#pragma once
// The effect framework every effect class derives from. It owns all state of
// the frame pipeline: configuration fixed at construction, the GPU state (every
// pass's programs and targets, GL initialisation to GL de-initialisation; the
// targets are made by the frame driver on demand and re-made when a size rule
// changes) and the bookkeeping carried from frame to frame.
#include <optional>
#include <string_view>

#include "debris/DebrisSystem.h"
#include "perf/PassGroups.h"
#include "perf/PerfLog.h"
#include "pipeline/GpuState.h"
#include "pipeline/MainPass.h"
#include "pipeline/QuickEffect.h"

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

    // Hooks for effect classes; all empty here (Update is QuickEffect's).
    virtual void BeforeDraw() {}   // main program bound, all its uniforms and textures set
    virtual void AfterDraw() {}    // right after the main draw, before any unit is unbound
    virtual void AfterFields() {}  // analysis fields complete, host framebuffer and viewport current

    bool Init() override;
    bool Render(const ffgl::ProcessOpenGLStruct& frame) override;
    void Clean() override;

private:
    friend struct FxTestAccess;

    enum class MainTarget { Host, Scaled, Debris };

    // Starts a pass group: records it for the test probe and starts its timer.
    void BeginGroup(perf::PassGroup group);
    bool AllocateFields(const fields::FieldSize& size);
    // The leanest built variant of the main program that draws this frame's look.
    pipeline::MainVariant FrameVariant() const;
    // May this frame run the default-look program, or the one without the
    // volume shading? The exact negations of the programs' own tests, so a
    // frame never runs a lean program where the full one would draw something else.
    bool DefaultLookFrame() const;
    bool VolumeOffFrame() const;
    bool FieldTargetsComplete() const;
    // The latest fields and `input` as the main pass reads them.
    pipeline::MainTextures MainInputs(const fields::CurrentInput& input) const;
    // Draws variant `v` of the main program into `destination`, or into the
    // framebuffer bound now when null. False when that variant was not built.
    bool RunMainPass(pipeline::MainVariant v, const fxgl::RenderTarget* destination,
                     const pipeline::MainTextures& textures);

    // Configuration, fixed during construction.
    pipeline::MainSources mainSources_;
    debris::Material defaultMaterial_ = debris::Material::Fragment;  // what "Auto" selects
    bool motionFieldFlag_ = false;
    bool motionControlsOwned_ = false;
    bool volumeLeftOut_ = false;  // the default-look and without-volume programs have no volume shading

    perf::PerfLog perf_;  // declared before gpu_, which releases the log's queries when it goes
    // Present from Init to Clean.
    std::optional<pipeline::GpuState> gpu_;
    // Survives re-initialisation: a re-initialised instance's pieces go on counting.
    debris::DebrisClock debrisClock_;

    double lastHostTime_ = -1.0;
    float frameInterval_ = 1.0f / 60.0f;

    float bars_ = 0.0f;
    float previousBarPhase_ = 0.0f;

    // Per-frame values kept for the test probe only; recomputed every frame.
    float lastRenderScale_ = 1.0f;
    int lastRenderWidth_ = 0, lastRenderHeight_ = 0;
    MainTarget lastMainTarget_ = MainTarget::Host;
    perf::PassGroupRecord ranGroups_;
};
