#include "pipeline/QuickEffect.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "gl/GlLoader.h"
#include "gl/GlStateGuard.h"
#include "gl/RenderTarget.h"
#include "shaders/MainProgramSource.h"

namespace pipeline {

void QuickEffect::PrintShaderLog(const std::string& log) {
    if (log.empty()) return;
    // Hosts show standard output in their console; this is the one place a
    // broken shader can tell its author why.
    std::fputs(log.c_str(), stdout);
    std::fflush(stdout);
    ReportFailure(protocol::FailureCause::ShaderBuild, [&] { return "GL instantiation failed: " + log; });
}

bool QuickEffect::BuildVariant(MainPrograms::Variant& variant, const std::string& code, std::string& log) {
    std::vector<std::string_view> names;
    names.reserve(Parameters().Count());
    for (const protocol::Parameter& p : Parameters().All()) names.emplace_back(p.name);
    if (!variant.program.Build(shaders::MainVertexSource(), shaders::ComposeMainFragment(names, code), log))
        return false;
    const fxgl::Program& program = variant.program;
    variant.time = program.Location("time");
    variant.deltaTime = program.Location("deltaTime");
    variant.frame = program.Location("frame");
    variant.resolution.Reset(program.Location("resolution"));
    variant.bpm.Reset(program.Location("bpm"));
    variant.phase.Reset(program.Location("phase"));
    variant.parameters.assign(Parameters().Count(), fxgl::CachedUniform());
    for (size_t i = 0; i < variant.parameters.size(); ++i)
        variant.parameters[i].Reset(program.Location(Parameters().All()[i].name.c_str()));
    return true;
}

void QuickEffect::PrepareVariant(const MainPrograms::Variant& variant, const fxgl::ScreenQuad& quad) {
    // Some drivers (llvmpipe among them) finish a program only at its first
    // draw; one draw into a pixel of the host's format does that here, so a
    // frame that first switches looks does not stall.
    if (!variant.program.Exists()) return;
    fxgl::RenderTarget pixel;
    if (!pixel.Create(1, 1, GL_RGBA8)) return;
    {
        fxgl::ScopedTargetBinding bind(pixel);
        fxgl::SetViewport(0, 0, 1, 1);
        fxgl::UseProgram(variant.program);
        quad.Draw();
    }
    pixel.Release();
}

bool QuickEffect::BuildMainPrograms(MainPrograms& programs) {
    std::string log;
    programs.inputSampler = fxgl::MakeTargetSampler();
    const bool built =
        BuildVariant(programs.variants[kFullProgram], fragmentCode_, log) &&
        (defaultLookCode_.empty() || BuildVariant(programs.variants[kDefaultLookProgram], defaultLookCode_, log)) &&
        programs.quad.Create() && programs.inputSampler;
    PrintShaderLog(log);
    if (built)
        for (const MainPrograms::Variant& variant : programs.variants) PrepareVariant(variant, programs.quad);
    return built;
}

bool QuickEffect::InstantiateGL(const protocol::Viewport& viewport) {
    if (!fxgl::EnsureGlLoaded()) return false;
    context_ = fxgl::ContextIdentity::Current();
    fxgl::GlStateGuard restore;
    maxTargetSide_ = fxgl::MaxTargetSide();
    if (!Init()) {
        Clean();
        return false;
    }
    RecordViewport(viewport);
    clock_.Start(HostClockRequested());
    return true;
}

bool QuickEffect::DeInstantiateGL() {
    fxgl::GlStateGuard restore;
    Clean();
    return true;
}

bool QuickEffect::AcceptFrame(const ffgl::ProcessOpenGLStruct& frame) {
    using protocol::FailureCause;
    // Before any GL call: in another context each call would act on that
    // context's objects, or raise errors in it.
    if (!context_.IsCurrent()) {
        ReportFailure(FailureCause::OtherContext, [] {
            return std::string(
                "frame refused: called with another GL context current than the one the instance was "
                "created in");
        });
        return false;
    }
    if (frame.numInputTextures < 1 || frame.inputTextures == nullptr || frame.inputTextures[0] == nullptr) {
        ReportFailure(FailureCause::NoInput, [] { return std::string("frame refused: no input texture"); });
        return false;
    }
    const ffgl::FFGLTextureStruct& input = *frame.inputTextures[0];
    // A texture without size would make the visible part a division by zero.
    if (input.Width == 0 || input.Height == 0 || input.HardwareWidth == 0 || input.HardwareHeight == 0) {
        ReportFailure(FailureCause::InputWithoutSize, [&] {
            return "frame refused: the input texture has no size (" + std::to_string(input.Width) + "x" +
                   std::to_string(input.Height) + ", hardware " + std::to_string(input.HardwareWidth) + "x" +
                   std::to_string(input.HardwareHeight) + ")";
        });
        return false;
    }
    // A deleted texture (or any other name) would raise an error on the host's queue at the first bind.
    if (glIsTexture(input.Handle) == GL_FALSE) {
        ReportFailure(FailureCause::InputNotTexture,
                      [&] { return "frame refused: the input " + std::to_string(input.Handle) + " is not a texture"; });
        return false;
    }
    return true;
}

bool QuickEffect::ProcessOpenGL(const ffgl::ProcessOpenGLStruct& frame) {
    MainPrograms* programs = Programs();
    if (programs == nullptr || !programs->variants[kFullProgram].program.Exists() || !AcceptFrame(frame)) return false;
    fxgl::GlStateGuard restore(frame.HostFBO);
    std::copy(restore.HostViewport(), restore.HostViewport() + 4, hostViewport_);
    // Hosts hand over textures with filters and wrap modes of their own; the
    // input is read like every target instead, and the host's texture keeps
    // its parameters. The guard unbinds the sampler at the end.
    fxgl::BindSampler(fields::kHostInputUnit, programs->inputSampler.Id());
    const FrameClock::Tick tick = clock_.Advance(HostTime());
    ++frame_;
    time_ = tick.time;
    delta_ = tick.delta;

    UseVariant(FrameVariant(*programs));
    Update();
    const bool drawn = Render(frame);
    if (drawn && programs->current == kFullProgram && VolumeOffFrame()) BuildLateVariant(*programs);
    return drawn;
}

void QuickEffect::BuildLateVariant(MainPrograms& programs) {
    // Every look but the default one used to draw with the full program, so a
    // third program compiled at instantiation would cost every instance that
    // compile. It is made here instead, after a frame the full program has
    // drawn, the same picture the new one would have drawn; later frames of
    // the look run it. Tried once: should it fail, the full program goes on.
    MainPrograms::Variant& variant = programs.variants[kWithoutVolumeProgram];
    if (withoutVolumeCode_.empty() || programs.lateVariantTried) return;
    programs.lateVariantTried = true;
    std::string log;
    if (!BuildVariant(variant, withoutVolumeCode_, log)) {
        variant.program.Release();
        PrintShaderLog(log);
        return;
    }
    PrepareVariant(variant, programs.quad);
    VariantAdded(kWithoutVolumeProgram);
}

MainVariant QuickEffect::FrameVariant(const MainPrograms& programs) const {
    if (programs.variants[kDefaultLookProgram].program.Exists() && DefaultLookFrame()) return kDefaultLookProgram;
    if (programs.variants[kWithoutVolumeProgram].program.Exists() && VolumeOffFrame()) return kWithoutVolumeProgram;
    return kFullProgram;
}

bool QuickEffect::UseVariant(MainVariant which) {
    MainPrograms* programs = Programs();
    if (programs == nullptr || !programs->variants[which].program.Exists()) return false;
    programs->current = which;
    MainPrograms::Variant& variant = programs->variants[which];
    fxgl::UseProgram(variant.program);
    // The clock changes every frame; everything else only now and then.
    if (variant.time >= 0) glUniform1f(variant.time, time_);
    if (variant.deltaTime >= 0) glUniform1f(variant.deltaTime, delta_);
    if (variant.frame >= 0) glUniform1i(variant.frame, frame_);
    const protocol::Viewport& v = RecordedViewport();
    variant.resolution.Set(static_cast<float>(v.width), static_cast<float>(v.height));
    variant.bpm.Set(Bpm());
    variant.phase.Set(BarPhase());
    const auto& all = Parameters().All();
    for (size_t i = 0; i < all.size() && i < variant.parameters.size(); ++i) variant.parameters[i].Set(all[i].value);
    return true;
}

}  // namespace pipeline
