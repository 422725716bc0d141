// The main pass's programs, the uniforms and textures it loads each frame, and
// the blit that stretches a reduced-size result over the host's framebuffer.
#include "pipeline/MainPass.h"

#include <string_view>
#include <utility>

#include "gl/InternalVertex.h"
#include "shaders/GlslTexts.h"
#include "shaders/MainProgramSource.h"
#include "shaders/PassSource.h"

namespace pipeline {
namespace {

void BindTexture(GLint unit, GLuint texture) { fxgl::BindTexture(static_cast<GLuint>(unit), texture); }

// Some drivers (llvmpipe among them) finish a program only at its first draw;
// one draw into a pixel of the host's format does that at instantiation, so
// the first frame of a look does not stall.
void DrawOnce(const fxgl::Program& program, const fxgl::ScreenQuad& quad) {
    fxgl::RenderTarget pixel;
    if (!pixel.Create(1, 1, GL_RGBA8)) return;
    {
        fxgl::ScopedTargetBinding bind(pixel);
        fxgl::SetViewport(0, 0, 1, 1);
        fxgl::UseProgram(program);
        quad.Draw();
    }
    pixel.Release();
}

}  // namespace

void MainPass::Start(const MainSources& sources, const protocol::ParameterStore& parameters) {
    std::vector<std::string_view> names;
    names.reserve(parameters.Count());
    for (const protocol::Parameter& p : parameters.All()) names.emplace_back(p.name);
    for (int v = 0; v < kMainVariants; ++v) {
        Variant& variant = variants_[v];
        variant = Variant{};
        variant.wanted = v == kFullProgram || !sources.code[v].empty();
        if (variant.wanted)
            variant.program.Start(shaders::MainVertexSource(), shaders::ComposeMainFragment(names, sources.code[v]));
    }
    current_ = kFullProgram;
}

bool MainPass::Finish(const protocol::ParameterStore& parameters, const fxgl::ScreenQuad& quad, std::string& log) {
    // Every variant started is waited for, also after one failed, so none is
    // left half-built.
    bool built = true;
    for (Variant& variant : variants_)
        if (variant.wanted && !variant.program.Finish(log)) built = false;
    if (!built) return false;
    for (Variant& variant : variants_)
        if (variant.wanted) Locate(variant, parameters);

    GLuint empty = 0;
    glGenTextures(1, &empty);
    emptyReveal_ = fxgl::Texture(empty);
    const unsigned char transparent[4] = {0, 0, 0, 0};
    fxgl::BindTexture(0, empty);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, transparent);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    for (const Variant& variant : variants_)
        if (variant.wanted) DrawOnce(variant.program, quad);
    return true;
}

void MainPass::Locate(Variant& variant, const protocol::ParameterStore& parameters) {
    const fxgl::Program& program = variant.program;
    variant.time = program.Location("time");
    variant.deltaTime = program.Location("deltaTime");
    variant.frame = program.Location("frame");
    variant.resolution.Reset(program.Location("resolution"));
    variant.bpm.Reset(program.Location("bpm"));
    variant.phase.Reset(program.Location("phase"));
    variant.maxUV.Reset(program.Location("maxUV"));
    variant.fieldTexel.Reset(program.Location("fieldTexel"));
    variant.beatClock.Reset(program.Location("beatClock"));
    variant.parameters.assign(parameters.Count(), fxgl::CachedUniform());
    for (size_t i = 0; i < variant.parameters.size(); ++i)
        variant.parameters[i].Reset(program.Location(parameters.All()[i].name.c_str()));

    // The sampler units never change, so they are set once here.
    fxgl::UseProgram(program);
    const std::pair<const char*, GLint> samplers[] = {
        {"inputTexture", kMainInputUnit}, {"maskField", kMainMaskUnit},     {"motionField", kMainMotionUnit},
        {"physField", kMainPhysicsUnit},  {"revealField", kMainRevealUnit},
    };
    for (const auto& [name, unit] : samplers) {
        const GLint location = program.Location(name);
        if (location >= 0) glUniform1i(location, unit);
    }
    variant.readsMotion = program.Location("motionField") >= 0;
    variant.readsReveal = program.Location("revealField") >= 0;
}

bool MainPass::Prepare(MainVariant v, const MainUniforms& values, const protocol::ParameterStore& parameters,
                       const MainTextures& textures) {
    Variant& u = variants_[v];
    if (!u.program.Exists()) return false;
    current_ = v;
    fxgl::UseProgram(u.program);
    // The clock changes every frame; everything else only now and then.
    if (u.time >= 0) glUniform1f(u.time, values.time);
    if (u.deltaTime >= 0) glUniform1f(u.deltaTime, values.deltaTime);
    if (u.frame >= 0) glUniform1i(u.frame, values.frame);
    u.resolution.Set(values.width, values.height);
    u.bpm.Set(values.bpm);
    u.phase.Set(values.phase);
    const std::vector<protocol::Parameter>& all = parameters.All();
    for (size_t i = 0; i < all.size() && i < u.parameters.size(); ++i) u.parameters[i].Set(all[i].value);
    u.maxUV.Set(textures.maxU, textures.maxV);
    u.fieldTexel.Set(values.fieldTexelX, values.fieldTexelY);
    u.beatClock.Set(values.beatClock);

    // Every unit the program reads gets a texture or is emptied: during a
    // frame a unit may still hold an earlier pass's texture.
    const bool motion = textures.motion != 0 && u.readsMotion;
    const bool reveal = textures.reveal != nullptr && u.readsReveal;
    if (reveal)
        BindTexture(kMainRevealUnit, textures.reveal->Exists() ? textures.reveal->TextureId() : emptyReveal_.Id());
    else if (u.readsReveal)
        BindTexture(kMainRevealUnit, 0);
    BindTexture(kMainPhysicsUnit, textures.physics);
    if (motion)
        BindTexture(kMainMotionUnit, textures.motion);
    else if (u.readsMotion)
        BindTexture(kMainMotionUnit, 0);
    BindTexture(kMainMaskUnit, textures.mask);
    BindTexture(kMainInputUnit, textures.input);
    return true;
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
    fxgl::SetViewport(hostViewport);
    fxgl::UseProgram(program);
    fxgl::BindTexture(0, scaled.TextureId());
    quad.Draw();
}

}  // namespace pipeline
