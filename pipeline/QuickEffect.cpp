#include "pipeline/QuickEffect.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "gl/GlLoader.h"
#include "gl/GlStateGuard.h"
#include "gl/RenderTarget.h"

namespace pipeline {

void QuickEffect::PrintShaderLog(const std::string& log) {
    if (log.empty()) return;
    // Hosts show standard output in their console; this is the one place a
    // broken shader can tell its author why.
    std::fputs(log.c_str(), stdout);
    std::fflush(stdout);
    ReportFailure(protocol::FailureCause::ShaderBuild, [&] { return "GL instantiation failed: " + log; });
}

bool QuickEffect::InstantiateGL(const protocol::Viewport& viewport) {
    if (!fxgl::EnsureGlLoaded()) return false;
    context_ = fxgl::ContextIdentity::Current();
    fxgl::GlStateGuard restore;
    maxTargetSide_ = fxgl::MaxTargetSide();
    initialised_ = Init();
    if (!initialised_) {
        Clean();
        return false;
    }
    RecordViewport(viewport);
    frameClock_.Start(HostClockRequested());
    return true;
}

bool QuickEffect::DeInstantiateGL() {
    fxgl::GlStateGuard restore;
    initialised_ = false;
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
    if (!initialised_ || !AcceptFrame(frame)) return false;
    fxgl::GlStateGuard restore(frame.HostFBO);
    std::copy(restore.HostViewport(), restore.HostViewport() + 4, hostViewport_);
    const FrameClock::Tick tick = frameClock_.Advance(HostTime());
    ++clock_.frame;
    clock_.time = tick.time;
    clock_.deltaTime = tick.delta;

    Update();
    return Render(frame);
}

}  // namespace pipeline
