#include "pipeline/FXBase.h"

#include <algorithm>
#include <string>

#include "pipeline/FrameSettings.h"
#include "pipeline/ParameterTable.h"
#include "protocol/Registry.h"
#include "shaders/EffectAssembly.h"
#include "gl/InternalVertex.h"
#include "shaders/GlslTexts.h"

FXBase::FXBase() : perf_(protocol::PluginInfoRecord().PluginName) {}

void FXBase::ConfigureEffect(std::string_view body, Make3D make3D, debris::Material defaultMaterial,
                             ScopeKind scopeKind) {
    protocol::ParameterStore& store = Parameters();
    defaultMaterial_ = static_cast<debris::Material>(
        std::clamp(static_cast<int>(defaultMaterial), 0, debris::kMaterialCount - 1));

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

    EffectSwitches switches{};
    switches.genericInertia = !BodyDoesOwnInertia(body);
    switches.make3D = wants3D;
    switches.motionReveal = motionControlsOwned_;
    SetFragmentShader(AssembleEffectSource(body, switches));

    // The default look leaves out what it never shows; with nothing to leave
    // out every frame runs the full program.
    volumeLeftOut_ = store.Find(params::kVolume3D) >= 0 && BodyShadesVolumeOnlyByParameter(body);
    if (switches.make3D || switches.motionReveal || volumeLeftOut_)
        SetDefaultLookShader(AssembleDefaultLookSource(body, switches, volumeLeftOut_));
}

bool FXBase::DefaultLookFrame() const {
    // The exact negations of the programs' own tests, so a frame never runs
    // the lean program where the full one would draw something else.
    const protocol::ParameterStore& store = Parameters();
    const protocol::Parameter* studio = store.Lookup(params::kStudio3D);
    if (studio != nullptr && studio->value > pipeline::kOffThreshold) return false;
    if (motionControlsOwned_ && pipeline::RevealRequested(store)) return false;
    if (volumeLeftOut_ && !(store.ValueOr(params::kVolume3D, 0.0f) <= pipeline::kOffThreshold)) return false;
    return true;
}

bool FXBase::Init() {
    std::string log;
    const bool built = maskProgram_.Build(log) && blurProgram_.Build(log) &&
                       (!motionFieldFlag_ || motionProgram_.Build(log)) && physicsProgram_.Build(log) &&
                       debrisSimProgram_.Build(log) && debrisRenderProgram_.Build(log) && atlasProgram_.Build(log) &&
                       stabilisationProgram_.Build(log) && fieldSmoothingProgram_.Build(log) &&
                       revealProgram_.Build(log) && blitProgram_.Build(fxgl::InternalVertexSource(), kGlsl_blit, log);
    PrintShaderLog(log);
    if (!built) return false;

    blitSrc_ = blitProgram_.Location("src");
    glUseProgram(blitProgram_.Id());
    glUniform1i(blitSrc_, 0);

    // Per variant: the locations of the framework's own uniforms, and the
    // sampler units, which never change.
    for (int v = 0; v < pipeline::kMainVariants; ++v) {
        const fxgl::Program& program = VariantProgram(static_cast<pipeline::MainVariant>(v));
        MainUniforms& u = mainUniforms_[v];
        u = MainUniforms{};
        if (!program.Exists()) continue;
        u.maxUV.Reset(program.Location("maxUV"));
        u.fieldTexel.Reset(program.Location("fieldTexel"));
        u.beatClock.Reset(program.Location("beatClock"));
        glUseProgram(program.Id());
        const std::pair<const char*, GLint> samplers[] = {
            {"inputTexture", kMainInputUnit}, {"maskField", kMainMaskUnit},     {"motionField", kMainMotionUnit},
            {"physField", kMainPhysicsUnit},  {"revealField", kMainRevealUnit},
        };
        for (const auto& [name, unit] : samplers) {
            const GLint location = program.Location(name);
            if (location >= 0) glUniform1i(location, unit);
        }
        u.readsMotion = program.Location("motionField") >= 0;
        u.readsReveal = program.Location("revealField") >= 0;
    }
    glUseProgram(0);

    GLuint empty = 0;
    glGenTextures(1, &empty);
    emptyReveal_ = fxgl::Texture(empty);
    const unsigned char transparent[4] = {0, 0, 0, 0};
    glBindTexture(GL_TEXTURE_2D, empty);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, transparent);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void FXBase::Clean() {
    maskProgram_.program.Release();
    blurProgram_.program.Release();
    motionProgram_.program.Release();
    physicsProgram_.Release();
    debrisSimProgram_.program.Release();
    debrisRenderProgram_.Release();
    atlasProgram_.program.Release();
    stabilisationProgram_.program.Release();
    fieldSmoothingProgram_.program.Release();
    revealProgram_.program.Release();
    blitProgram_.Release();
    emptyReveal_.Reset();

    stabilisation_.Release();
    maskField_.Release();
    motionField_.Release();
    physicsField_.Release();
    fieldSize_.height = 0;
    scaledOutput_.Release();
    debris_.Release();

    perf_.ReleaseGl();
    passQueries_.Release();
}

bool FXBase::FieldTargetsComplete() const {
    return maskField_.Complete() && (!motionFieldFlag_ || motionField_.Complete()) && physicsField_.Complete();
}

bool FXBase::AllocateFields(int width, int height) {
    // Every member is checked, not only the raw and scratch targets: after a
    // creation that failed half-way no pass may bind a target that is missing.
    if (fieldSize_.width == width && fieldSize_.height == height && FieldTargetsComplete()) return true;

    const fields::FieldSize size{width, height};
    if (!maskField_.Create(size)) return false;
    fieldSize_ = size;
    if (motionFieldFlag_ && !motionField_.Create(size)) return false;
    if (!physicsField_.Create(size)) return false;
    lastHostTime_ = -1.0;
    return true;
}

bool FXBase::ScaledOutputState::Ensure(int w, int h) {
    if (width == w && height == h && target.Exists()) return width > 0;
    target.Release();
    if (target.Create(w, h, GL_RGBA8)) {
        width = w;
        height = h;
        return true;
    }
    width = height = 0;
    return false;
}

void FXBase::ScaledOutputState::Release() {
    target.Release();
    width = height = 0;
}
