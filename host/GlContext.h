#pragma once
// An OpenGL 4.1 core context without a visible window. Tests, the renderer and
// the benchmark all draw through it. Linux: an EGL device, hardware before
// software, or Mesa's EGL surfaceless platform when no device gives one; no
// display server (GlContext_egl.cpp). Windows: WGL on a hidden window
// (GlContext_wgl.cpp). GpuDevices.h lists the devices.
#include <memory>
#include <string>

#include "GpuDevices.h"

namespace headless {

class GlContext {
public:
    // Creates the context and makes it current on the calling thread. Empty on
    // failure, with the reason in `error`. A process may hold several. `gpu`
    // is an index of ListGpus(), or kDefaultGpu for the first hardware device
    // that works, then a software one.
    static std::unique_ptr<GlContext> Create(std::string& error, int gpu = kDefaultGpu);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    void MakeCurrent() const;
    std::string Renderer() const;  // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
    bool Software() const { return IsSoftwareRenderer(Renderer()); }
    // The device it runs on, e.g. "EGL device 0".
    const std::string& Device() const { return device_; }
    // True when a hardware device was listed but this context runs on a
    // software rasterizer: the hardware one failed, or another was asked for.
    bool HardwareSkipped() const { return hardwareSkipped_; }

private:
    struct Native;  // the platform's handles
    explicit GlContext(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
    std::string device_;
    bool hardwareSkipped_ = false;
};

}  // namespace headless
