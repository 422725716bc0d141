#include "pipeline/FXBase.h"

#include <algorithm>
#include <string>

#include "pipeline/ParameterNames.h"
#include "protocol/Registry.h"
#include "shaders/EffectAssembly.h"
#include "shaders/MainProgramSource.h"

extern const char kGlsl_blit[];

FXBase::FXBase() : perf_(protocol::PluginInfoRecord().PluginName) {}

void FXBase::ConfigureEffect(std::string_view body, int make3D, int defaultMaterial, int scopeKind) {
    protocol::ParameterStore& store = Parameters();
    defaultMaterial_ = std::clamp(defaultMaterial, 0, 9);

    // An effect that declares its own Motion_Sens handles motion itself.
    motionControlsOwned_ = store.Find(params::kMotionSens) < 0;
    if (motionControlsOwned_) {
        store.AddOption(params::kMotionMode, {"No Motion", "Motion"}, 0);
        store.AddStandard(params::kMotion, 1.0f, 0.0f, 1.0f);
        store.AddStandard(params::kMotionSens, 0.6f, 0.0f, 1.0f);
        store.AddStandard(params::kMotionDecay, 0.92f, 0.0f, 0.99f);
        motionFieldFlag_ = true;
    }
    // Only the low byte counts, for the parameter and the shader switch alike,
    // so a flag like 256 can never ask for a uniform that was not registered.
    const bool wants3D = (make3D & 0xFF) != 0;
    if (wants3D) store.AddStandard(params::kStudio3D, 0.0f, 0.0f, 1.0f);

    store.AddStandard(params::kDebris, 0.35f, 0.0f, 1.0f);
    store.AddStandard(params::kCollide, 1.0f, 0.0f, 1.0f);
    store.AddStandard(params::kGround, 1.0f, 0.0f, 1.0f);
    store.AddOption(params::kMaterial,
                    {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
                     "Sparks", "Sand Dust", "Digital"},
                    0);
    store.AddStandard(params::kEdgeSmooth, 0.8f, 0.0f, 1.0f);
    store.AddStandard(params::kInertia, 1.0f, 0.0f, 2.0f);
    store.AddOption(params::kScope, {"Full Frame", "Person"}, scopeKind == 2 ? 0 : 1);
    store.AddOption(params::kMaskSource, {"Alpha (VyrAlpha)", "Luma Key"}, scopeKind == 1 ? 1 : 0);
    store.AddStandard(params::kLumaKey, 0.12f, 0.0f, 1.0f);
    store.AddOption(params::kRenderScale, {"Auto", "Full", "75%", "50%"}, 0);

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
}

bool FXBase::Init() {
    std::string log;
    const bool built = maskProgram_.Build(log) && blurProgram_.Build(log) &&
                       (!motionFieldFlag_ || motionProgram_.Build(log)) && physicsProgram_.Build(log) &&
                       debrisSimProgram_.Build(log) && debrisRenderProgram_.Build(log) && atlasProgram_.Build(log) &&
                       stabilisationProgram_.Build(log) && fieldSmoothingProgram_.Build(log) &&
                       revealProgram_.Build(log) && blitProgram_.Build(InternalVertexSource(), kGlsl_blit, log);
    PrintShaderLog(log);
    if (!built) return false;

    blitSrc_ = blitProgram_.Location("src");
    glUseProgram(blitProgram_.Id());
    glUniform1i(blitSrc_, 0);

    const fxgl::Program& main = MainProgram();
    maxUVLocation_ = main.Location("maxUV");
    fieldTexelLocation_ = main.Location("fieldTexel");
    resolutionLocation_ = main.Location("resolution");
    beatClockLocation_ = main.Location("beatClock");
    inputTextureLocation_ = main.Location("inputTexture");
    maskFieldLocation_ = main.Location("maskField");
    motionFieldLocation_ = main.Location("motionField");
    physFieldLocation_ = main.Location("physField");
    revealFieldLocation_ = main.Location("revealField");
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
    rawField_.Release();
    fieldScratch_.Release();

    motionProgram_.program.Release();
    motionField_.Release();

    physicsProgram_.program.Release();
    debrisSimProgram_.program.Release();
    stabilisationProgram_.program.Release();
    fieldSmoothingProgram_.program.Release();
    revealProgram_.program.Release();

    stabilisation_.Release();
    smoothedField_.Release();

    debrisRenderProgram_.Release();
    debris_.capture.Release();

    blitProgram_.Release();
    scaledOutput_.Release();
    scaledWidth_ = scaledHeight_ = 0;

    perf_.ReleaseGl();
    passQueries_.Release();
    stabilisation_.stabActive = stabilisation_.revealActive = false;

    atlasProgram_.program.Release();
    debris_.ReleaseTargets();

    physics_.Release();
    spring_.Release();
    fieldSize_.height = 0;
    emptyReveal_.Reset();
}

bool FXBase::FieldTargetsComplete() const {
    const auto pairExists = [](const fxgl::PingPong& p) { return p.side[0].Exists() && p.side[1].Exists(); };
    return rawField_.Exists() && fieldScratch_.Exists() && pairExists(smoothedField_) &&
           (!motionFieldFlag_ || pairExists(motionField_)) && pairExists(physics_) && pairExists(spring_);
}

bool FXBase::AllocateFields(int width, int height) {
    // Every member is checked, not only the raw and scratch targets: after a
    // creation that failed half-way no pass may bind a target that is missing.
    if (fieldSize_.width == width && fieldSize_.height == height && FieldTargetsComplete()) return true;

    constexpr GLenum kFieldFormat = GL_RGBA16F;
    rawField_.Release();
    fieldScratch_.Release();
    if (!rawField_.Create(width, height, kFieldFormat) || !fieldScratch_.Create(width, height, kFieldFormat))
        return false;
    for (fxgl::RenderTarget& member : smoothedField_.side) {
        member.Release();
        if (!member.Create(width, height, kFieldFormat)) return false;
    }
    fieldSize_.width = width;
    fieldSize_.height = height;
    fieldWarm_ = 2;

    if (motionFieldFlag_) {
        motionField_.Release();
        for (fxgl::RenderTarget& member : motionField_.side)
            if (!member.Create(width, height, kFieldFormat)) return false;
        for (const fxgl::RenderTarget& member : motionField_.side) fxgl::ClearTarget(member);
        motionWarm_ = 2;
    }
    for (int k = 0; k < 2; ++k) {
        physics_.side[k].Release();
        spring_.side[k].Release();
        if (!physics_.side[k].Create(width, height, kFieldFormat) ||
            !spring_.side[k].Create(width, height, kFieldFormat))
            return false;
        fxgl::ClearTarget(physics_.side[k]);
        fxgl::ClearTarget(spring_.side[k]);
    }
    physicsWarm_ = 2;
    lastHostTime_ = -1.0;
    return true;
}

bool FXBase::AllocateScaledOutput(int width, int height) {
    if (scaledWidth_ == width && scaledHeight_ == height && scaledOutput_.Exists()) return scaledWidth_ > 0;
    scaledOutput_.Release();
    if (scaledOutput_.Create(width, height, GL_RGBA8)) {
        scaledWidth_ = width;
        scaledHeight_ = height;
        return true;
    }
    scaledWidth_ = scaledHeight_ = 0;
    return false;
}
