#pragma once
// Which GL context is current on the calling thread, by the platform's own
// handle (EGL or GLX on Linux, WGL on Windows, CGL on macOS), asked without
// any GL call: a host that calls with another context current must get no GL
// call of ours in that context.
namespace fxgl {

class ContextIdentity {
public:
    // The context current now. Where the platform offers no way to ask (or no
    // context is current), the identity is unknown and every context matches.
    static ContextIdentity Current();
    bool IsCurrent() const;

private:
    using Getter = void* (*)();
    Getter getter_ = nullptr;
    void* handle_ = nullptr;
};

}  // namespace fxgl
