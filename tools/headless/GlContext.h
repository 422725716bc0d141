#pragma once
// An OpenGL 4.1 core context without a visible window. Tests, the renderer and
// the benchmark all draw through it. Linux: Mesa's EGL surfaceless platform, no
// display server (GlContext_egl.cpp). Windows: WGL on a hidden window
// (GlContext_wgl.cpp).
#include <memory>
#include <string>

namespace headless {

class GlContext {
public:
    // Creates the context and makes it current on the calling thread. Empty on
    // failure, with the reason in `error`. A process may hold several.
    static std::unique_ptr<GlContext> Create(std::string& error);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    void MakeCurrent() const;
    std::string Renderer() const;  // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"

private:
    struct Native;  // the platform's handles
    explicit GlContext(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace headless
