// The one draw per frame that runs the effect, and the blit that stretches a
// reduced-size result over the host's framebuffer.
#include "pipeline/MainPass.h"

#include <optional>
#include <utility>

#include "gl/InternalVertex.h"
#include "pipeline/FXBase.h"
#include "shaders/GlslTexts.h"
#include "shaders/PassSource.h"

namespace pipeline {
namespace {

void BindTexture(GLint unit, GLuint texture) { fxgl::BindTexture(static_cast<GLuint>(unit), texture); }

}  // namespace

void MainPass::Build(const fxgl::Program* const (&variants)[kMainVariants]) {
    for (int v = 0; v < kMainVariants; ++v) AddVariant(static_cast<MainVariant>(v), *variants[v]);

    GLuint empty = 0;
    glGenTextures(1, &empty);
    emptyReveal = fxgl::Texture(empty);
    const unsigned char transparent[4] = {0, 0, 0, 0};
    fxgl::BindTextureToEdit(0, empty);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, transparent);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void MainPass::AddVariant(MainVariant v, const fxgl::Program& program) {
    // The locations of the framework's own uniforms, and the sampler units,
    // which never change.
    Uniforms& u = uniforms[v];
    u = Uniforms{};
    if (!program.Exists()) return;
    u.maxUV.Reset(program.Location("maxUV"));
    u.fieldTexel.Reset(program.Location("fieldTexel"));
    u.beatClock.Reset(program.Location("beatClock"));
    fxgl::UseProgram(program);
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

bool BlitPass::Build(std::string& log) {
    if (!program.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_blit), log)) return false;
    fxgl::UseProgram(program);
    glUniform1i(program.Location("src"), 0);
    return true;
}

bool BlitPass::Ensure(int w, int h) {
    if (width == w && height == h && scaled.Exists()) return width > 0;
    scaled.Release();
    if (scaled.Create(w, h, GL_RGBA8)) {
        width = w;
        height = h;
        return true;
    }
    width = height = 0;
    return false;
}

void BlitPass::Run(const fxgl::ScreenQuad& quad, const GLint hostViewport[4]) const {
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    fxgl::UseProgram(program);
    fxgl::BindTexture(0, scaled.TextureId());
    quad.Draw();
}

}  // namespace pipeline

pipeline::MainTextures FXBase::MainInputs(const fields::CurrentInput& input) const {
    pipeline::MainTextures t;
    t.input = input.texture;
    t.maxU = input.maxU;
    t.maxV = input.maxV;
    t.mask = gpu_->mask.targets.smoothed.Latest().TextureId();
    t.physics = gpu_->physics.targets.physics.Latest().TextureId();
    if (motionFieldFlag_) t.motion = gpu_->motion.targets.field.Latest().TextureId();
    if (motionControlsOwned_) t.reveal = &gpu_->stabilisation.targets.reveal.Latest();
    return t;
}

void FXBase::RunMainPass(pipeline::MainPass& pass, const fxgl::RenderTarget* destination,
                         const pipeline::MainTextures& textures) {
    using namespace pipeline;
    std::optional<fxgl::ScopedTargetBinding> bind;
    if (destination != nullptr) {
        bind.emplace(*destination);
        glViewport(0, 0, destination->Width(), destination->Height());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The program's sampler units were set once at initialisation.
    MainPass::Uniforms& u = pass.uniforms[CurrentVariant()];
    fxgl::UseProgram(MainProgram().Id());
    u.maxUV.Set(textures.maxU, textures.maxV);
    u.fieldTexel.Set(gpu_->fieldSize.TexelX(), gpu_->fieldSize.TexelY());
    if (destination != nullptr)
        SetResolution(static_cast<float>(destination->Width()), static_cast<float>(destination->Height()));

    // A phase that falls back by more than half a bar means a new bar began.
    const float phase = BarPhase();
    if (previousBarPhase_ - 0.5f > phase) bars_ += 1.0f;
    u.beatClock.Set(bars_ + phase);
    previousBarPhase_ = phase;

    // Every unit the program reads gets a texture or is emptied: during a
    // frame a unit may still hold an earlier pass's texture.
    const bool motion = textures.motion != 0 && u.readsMotion;
    const bool reveal = textures.reveal != nullptr && u.readsReveal;
    if (reveal)
        BindTexture(kMainRevealUnit, textures.reveal->Exists() ? textures.reveal->TextureId() : pass.emptyReveal.Id());
    else if (u.readsReveal)
        BindTexture(kMainRevealUnit, 0);
    BindTexture(kMainPhysicsUnit, textures.physics);
    if (motion)
        BindTexture(kMainMotionUnit, textures.motion);
    else if (u.readsMotion)
        BindTexture(kMainMotionUnit, 0);
    BindTexture(kMainMaskUnit, textures.mask);
    BindTexture(kMainInputUnit, textures.input);

    BeforeDraw();
    Quad().Draw();
    AfterDraw();
}
