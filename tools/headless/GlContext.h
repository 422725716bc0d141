#pragma once
// An OpenGL 4.1 core context on Mesa's EGL surfaceless platform: no window, no
// display server. Tests, the renderer and the benchmark all draw through it.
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
    GlContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace headless
