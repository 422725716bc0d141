/*
 * Finds which platform context is current on the calling thread without any GL call, by asking the
 * window-system library itself. Current keeps the first getter that reports a context, along with
 * its handle, and IsCurrent asks that same getter again and compares.
 */
#include "gl/CurrentContext.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <OpenGL/OpenGL.h>
#else
#include <dlfcn.h>
#endif

namespace fxgl {
namespace {

#if defined(_WIN32)
void* WglCurrent() { return reinterpret_cast<void*>(wglGetCurrentContext()); }
#elif defined(__APPLE__)
void* CglCurrent() { return reinterpret_cast<void*>(CGLGetCurrentContext()); }
#else
// The host's window-system library is already loaded when a context is
// current; the plug-in does not load (or link) one itself.
using ContextGetter = void* (*)();
ContextGetter LoadedGetter(const char* library, const char* name) {
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so an absent
    // library yields a null getter rather than a load.
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    auto getter = reinterpret_cast<ContextGetter>(dlsym(handle, name));
    dlclose(handle);  // the host's own reference keeps it loaded
    return getter;
}
#endif

}  // namespace

ContextIdentity ContextIdentity::Current() {
    ContextIdentity identity;
#if defined(_WIN32)
    const Getter candidates[] = {&WglCurrent};
#elif defined(__APPLE__)
    const Getter candidates[] = {&CglCurrent};
#else
    const Getter candidates[] = {LoadedGetter("libEGL.so.1", "eglGetCurrentContext"),
                                 LoadedGetter("libGLX.so.0", "glXGetCurrentContext"),
                                 LoadedGetter("libGL.so.1", "glXGetCurrentContext")};
#endif
    // Order decides: the first getter reporting a context wins, so with both EGL and GLX loaded an
    // EGL context is the one remembered.
    for (Getter getter : candidates) {
        if (getter == nullptr) continue;
        if (void* handle = getter()) {
            identity.getter_ = getter;
            identity.handle_ = handle;
            break;
        }
    }
    return identity;
}

// With no getter remembered, this is always true.
bool ContextIdentity::IsCurrent() const { return getter_ == nullptr || getter_() == handle_; }

}  // namespace fxgl
