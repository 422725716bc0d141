#pragma once
// The GL half of an instance as hosts drive it: composes and compiles the
// main-pass program from its fragment code, owns the screen quad, keeps the
// effect clock, loads the default and parameter uniforms before every frame
// and calls the initialisation, render and clean-up hooks. Every host call
// ends with the GL context in the default state hosts expect (see
// gl/GlStateGuard.h), whatever state the host handed over: only the host's
// framebuffer and viewport are given back as they were.
#include <string>
#include <vector>

#include "gl/Program.h"
#include "gl/ScreenQuad.h"
#include "pipeline/FrameClock.h"
#include "protocol/PluginInstance.h"

namespace pipeline {

class QuickEffect : public protocol::PluginInstance {
public:
    bool InstantiateGL(const protocol::Viewport& viewport) override;
    bool DeInstantiateGL() override;
    bool ProcessOpenGL(const ffgl::ProcessOpenGLStruct& frame) override;

protected:
    // The fragment code composed after the header and the parameter uniforms.
    void SetFragmentShader(std::string code) { fragmentCode_ = std::move(code); }
    const std::string& FragmentShader() const { return fragmentCode_; }

    virtual bool Init() { return true; }
    virtual void Update() {}
    virtual bool Render(const ffgl::ProcessOpenGLStruct& frame) = 0;
    virtual void Clean() {}

    // Compile and link errors go to standard output, after their stage prefix.
    static void PrintShaderLog(const std::string& log);

    const fxgl::Program& MainProgram() const { return mainProgram_; }
    const fxgl::ScreenQuad& Quad() const { return quad_; }
    // fxgl::MaxTargetSide() of the host's context, read at GL instantiation.
    int MaxTargetSide() const { return maxTargetSide_; }

private:
    void LoadFrameUniforms();

    std::string fragmentCode_;
    fxgl::Program mainProgram_;
    fxgl::ScreenQuad quad_;
    std::vector<GLint> parameterLocations_;  // by parameter index
    GLint timeLocation_ = -1, deltaTimeLocation_ = -1, frameLocation_ = -1, resolutionLocation_ = -1,
          bpmLocation_ = -1, phaseLocation_ = -1;

    FrameClock clock_;
    int maxTargetSide_ = 0;
    int frame_ = 0;
};

}  // namespace pipeline
