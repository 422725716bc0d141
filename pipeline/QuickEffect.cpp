#include "pipeline/QuickEffect.h"

#include <cstdio>

#include "gl/GlStateGuard.h"
#include "gl/GlLoader.h"
#include "gl/RenderTarget.h"
#include "shaders/MainProgramSource.h"

namespace pipeline {

void QuickEffect::PrintShaderLog(const std::string& log) {
    if (log.empty()) return;
    // Hosts show standard output in their console; this is the one place a
    // broken shader can tell its author why.
    std::fputs(log.c_str(), stdout);
    std::fflush(stdout);
}

bool QuickEffect::InstantiateGL(const protocol::Viewport& viewport) {
    if (!fxgl::EnsureGlLoaded()) return false;
    fxgl::GlStateGuard restore;
    maxTargetSide_ = fxgl::MaxTargetSide();

    std::vector<std::string_view> names;
    names.reserve(Parameters().Count());
    for (const protocol::Parameter& p : Parameters().All()) names.emplace_back(p.name);
    std::string log;
    const bool built = mainProgram_.Build(MainVertexSource(), ComposeMainFragment(names, fragmentCode_), log) &&
                       quad_.Create();
    PrintShaderLog(log);
    bool ok = built;
    if (ok) {
        const GLuint id = mainProgram_.Id();
        timeLocation_ = glGetUniformLocation(id, "time");
        deltaTimeLocation_ = glGetUniformLocation(id, "deltaTime");
        frameLocation_ = glGetUniformLocation(id, "frame");
        resolutionLocation_ = glGetUniformLocation(id, "resolution");
        bpmLocation_ = glGetUniformLocation(id, "bpm");
        phaseLocation_ = glGetUniformLocation(id, "phase");
        parameterLocations_.clear();
        for (const protocol::Parameter& p : Parameters().All())
            parameterLocations_.push_back(glGetUniformLocation(id, p.name.c_str()));
        ok = Init();
    }
    if (!ok) {
        Clean();
        mainProgram_.Release();
        quad_.Release();
        return false;
    }
    RecordViewport(viewport);
    clock_.Start(HostClockRequested());
    return true;
}

bool QuickEffect::DeInstantiateGL() {
    fxgl::GlStateGuard restore;
    Clean();
    mainProgram_.Release();
    quad_.Release();
    return true;
}

bool QuickEffect::ProcessOpenGL(const ffgl::ProcessOpenGLStruct& frame) {
    if (!mainProgram_.Exists()) return false;
    fxgl::GlStateGuard restore(frame.HostFBO);
    const FrameClock::Tick tick = clock_.Advance(HostTime());
    ++frame_;

    glUseProgram(mainProgram_.Id());
    glUniform1f(timeLocation_, tick.time);
    glUniform1f(deltaTimeLocation_, tick.delta);
    glUniform1i(frameLocation_, frame_);
    LoadFrameUniforms();
    Update();
    const bool ok = Render(frame);
    glUseProgram(0);
    return ok;
}

void QuickEffect::LoadFrameUniforms() {
    const protocol::Viewport& v = RecordedViewport();
    glUniform2f(resolutionLocation_, static_cast<float>(v.width), static_cast<float>(v.height));
    glUniform1f(bpmLocation_, Bpm());
    glUniform1f(phaseLocation_, BarPhase());
    const auto& all = Parameters().All();
    for (size_t i = 0; i < all.size() && i < parameterLocations_.size(); ++i)
        glUniform1f(parameterLocations_[i], all[i].value);
}

}  // namespace pipeline
