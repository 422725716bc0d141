#pragma once
// The GL half of an instance as hosts drive it: checks each frame before any
// GL call, keeps the effect clock and turns the host's calls into the
// initialisation, update, render and clean-up hooks. A frame ends with the GL
// context in the default state hosts expect, whatever state the host handed
// over: only the host's framebuffer and viewport are given back as they were.
// Instantiation and de-instantiation give back every binding exactly as the
// host had it (see gl/GlStateGuard.h).
#include <GL/glew.h>

#include <string>

#include "gl/CurrentContext.h"
#include "pipeline/FrameClock.h"
#include "protocol/PluginInstance.h"

namespace pipeline {

// The effect clock as of the frame under way.
struct ClockReading {
    float time = 0.0f, deltaTime = 0.0f;  // seconds
    int frame = 0;                        // frames processed by this instance, 1 on the first
};

class QuickEffect : public protocol::PluginInstance {
public:
    bool InstantiateGL(const protocol::Viewport& viewport) override;
    bool DeInstantiateGL() override;
    bool ProcessOpenGL(const ffgl::ProcessOpenGLStruct& frame) override;

protected:
    // Makes every GL object of the instance; a frame never makes one. When it
    // fails, Clean follows.
    virtual bool Init() = 0;
    // Once per frame, after the clock has advanced and before Render. No
    // program is current: the main program is made current once a frame, by
    // the main pass, and an effect sets uniforms of its own there (FXBase's
    // before-draw hook).
    virtual void Update() {}
    virtual bool Render(const ffgl::ProcessOpenGLStruct& frame) = 0;
    // Frees everything Init made, in one step, also after an Init that failed half-way.
    virtual void Clean() = 0;

    // Compile and link errors go to standard output, after their stage
    // prefix, and once to the host's log.
    void PrintShaderLog(const std::string& log);

    const ClockReading& Clock() const { return clock_; }
    // The viewport the host set for this frame, read once when the frame began.
    const GLint* HostViewport() const { return hostViewport_; }
    // fxgl::MaxTargetSide() of the host's context, read at GL instantiation.
    int MaxTargetSide() const { return maxTargetSide_; }

private:
    // False, with the reason sent once to the host's log, for a frame that
    // cannot be drawn; asks the driver nothing in another context.
    bool AcceptFrame(const ffgl::ProcessOpenGLStruct& frame);

    bool initialised_ = false;  // from a successful Init to Clean
    GLint hostViewport_[4] = {0, 0, 0, 0};
    fxgl::ContextIdentity context_;  // the host's context at GL instantiation

    FrameClock frameClock_;
    ClockReading clock_;
    int maxTargetSide_ = 0;
};

}  // namespace pipeline
