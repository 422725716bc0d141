#include "pipeline/FXBase.h"

#include <algorithm>
#include <string>

#include "pipeline/FrameSettings.h"
#include "pipeline/ParameterTable.h"
#include "protocol/Registry.h"
#include "shaders/EffectAssembly.h"

FXBase::FXBase() : perf_(protocol::PluginInfoRecord().PluginName) {}

void FXBase::ConfigureEffect(std::string_view body, Make3D make3D, debris::Material defaultMaterial,
                             ScopeKind scopeKind) {
    protocol::ParameterStore& store = Parameters();
    defaultMaterial_ =
        static_cast<debris::Material>(std::clamp(static_cast<int>(defaultMaterial), 0, debris::kMaterialCount - 1));

    // An effect that declares its own Motion_Sens handles motion itself.
    motionControlsOwned_ = store.Find(params::kMotionSens) < 0;
    motionFieldFlag_ = motionControlsOwned_;
    // Only the low byte counts, for the parameter and the shader switch alike,
    // so a flag like 256 can never ask for a uniform that was not registered.
    const bool wants3D = (static_cast<int>(make3D) & 0xFF) != 0;
    for (const params::Row& row : params::kFramework) {
        const std::string_view name = row.name;
        const bool motionControl = name == params::kMotionMode || name == params::kMotion ||
                                   name == params::kMotionSens || name == params::kMotionDecay;
        if (motionControl && !motionControlsOwned_) continue;
        if (name == params::kStudio3D && !wants3D) continue;
        if (name == params::kMaterial)
            params::Register(store, row, row.defaultValue, debris::MaterialOptionLabels());
        else if (name == params::kScope)
            params::Register(store, row, scopeKind == ScopeKind::FullFrame ? 0.0f : 1.0f);
        else if (name == params::kMaskSource)
            params::Register(store, row, scopeKind == ScopeKind::PersonLumaKey ? 1.0f : 0.0f);
        else
            params::Register(store, row);
    }

    for (uint32_t i = 0; i < store.Count(); ++i) {
        std::string shown = store.At(i)->name;
        std::replace(shown.begin(), shown.end(), '_', ' ');
        store.SetDisplayName(i, std::move(shown));
    }

    shaders::EffectSwitches switches{};
    switches.genericInertia = !shaders::BodyDoesOwnInertia(body);
    switches.make3D = wants3D;
    switches.motionReveal = motionControlsOwned_;
    mainSources_.code[pipeline::kFullProgram] = shaders::AssembleEffectSource(body, switches);

    // The default look leaves out what it never shows; with nothing to leave
    // out every frame runs the full program.
    volumeLeftOut_ = store.Find(params::kVolume3D) >= 0 && shaders::BodyShadesVolumeOnlyByParameter(body);
    if (switches.make3D || switches.motionReveal || volumeLeftOut_)
        mainSources_.code[pipeline::kDefaultLookProgram] =
            shaders::AssembleDefaultLookSource(body, switches, volumeLeftOut_);
    // The studio 3D look and the reveal mostly run with the volume off; the
    // full program would still shade the volume there, for every pixel, only
    // to throw it away.
    if (volumeLeftOut_ && (switches.make3D || switches.motionReveal))
        mainSources_.code[pipeline::kWithoutVolumeProgram] = shaders::AssembleWithoutVolumeSource(body, switches);
}

pipeline::MainVariant FXBase::FrameVariant() const {
    const pipeline::MainPass& main = gpu_->main;
    if (main.Has(pipeline::kDefaultLookProgram) && DefaultLookFrame()) return pipeline::kDefaultLookProgram;
    if (main.Has(pipeline::kWithoutVolumeProgram) && VolumeOffFrame()) return pipeline::kWithoutVolumeProgram;
    return pipeline::kFullProgram;
}

bool FXBase::DefaultLookFrame() const {
    const protocol::ParameterStore& store = Parameters();
    const protocol::Parameter* studio = store.Lookup(params::kStudio3D);
    if (studio != nullptr && studio->value > pipeline::kOffThreshold) return false;
    if (motionControlsOwned_ && pipeline::RevealRequested(store)) return false;
    if (volumeLeftOut_ && !(store.ValueOr(params::kVolume3D, 0.0f) <= pipeline::kOffThreshold)) return false;
    return true;
}

bool FXBase::VolumeOffFrame() const {
    // The exact negation of vol3D's own test.
    return volumeLeftOut_ && Parameters().ValueOr(params::kVolume3D, 0.0f) <= pipeline::kOffThreshold;
}

bool FXBase::Init() {
    pipeline::GpuState& gpu = gpu_.emplace(perf_);
    std::string log;
    // The main programs are the largest: a driver that compiles in the
    // background works on them while the passes' programs are built here.
    const fxgl::ParallelCompiles parallel;
    gpu.main.Start(mainSources_, Parameters());
    gpu.inputSampler = fxgl::MakeTargetSampler();
    const bool built = gpu.quad.Create() && gpu.inputSampler && gpu.mask.Build(log) &&
                       (!motionFieldFlag_ || gpu.motion.Build(log)) && gpu.physics.Build(log) &&
                       gpu.debris.Build(log) && gpu.stabilisation.Build(log) && gpu.blit.Build(log) &&
                       gpu.main.Finish(Parameters(), gpu.quad, log);
    PrintShaderLog(log);
    return built;
}

void FXBase::Clean() { gpu_.reset(); }

bool FXBase::FieldTargetsComplete() const {
    return gpu_ && gpu_->mask.targets.Complete() && (!motionFieldFlag_ || gpu_->motion.targets.Complete()) &&
           gpu_->physics.targets.Complete();
}

bool FXBase::AllocateFields(const fields::FieldSize& size) {
    // Every member is checked, not only the raw and scratch targets: after a
    // creation that failed half-way no pass may bind a target that is missing.
    pipeline::GpuState& gpu = *gpu_;
    if (gpu.fieldSize.width == size.width && gpu.fieldSize.height == size.height && FieldTargetsComplete()) return true;

    if (!gpu.mask.targets.Create(size)) return false;
    gpu.fieldSize = size;
    if (motionFieldFlag_ && !gpu.motion.targets.Create(size)) return false;
    if (!gpu.physics.targets.Create(size)) return false;
    lastHostTime_ = -1.0;
    return true;
}
