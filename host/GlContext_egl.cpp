#include "GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>

#include <cstring>
#include <utility>
#include <vector>

namespace headless {

struct GlContext::Native {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

GlContext::GlContext(std::unique_ptr<Native> native) : native_(std::move(native)) {}

namespace {

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

bool HasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + length, name)) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

// One place a context can be made: an EGL device or the surfaceless display.
struct Candidate {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool software = false;  // as the device reports itself
    bool surfaceless = false;
    std::string name;
};

PFNEGLGETPLATFORMDISPLAYEXTPROC PlatformDisplayEntry() {
    return reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
}

// The driver's EGL devices in its own order; empty when it cannot list them
// or cannot open a display on one (the client extensions say).
std::vector<Candidate> EglDevices() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(client, "EGL_EXT_device_enumeration") || !HasExtension(client, "EGL_EXT_platform_device")) {
        return {};
    }
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    const PFNEGLGETPLATFORMDISPLAYEXTPROC platformDisplay = PlatformDisplayEntry();
    if (queryDevices == nullptr || queryString == nullptr || platformDisplay == nullptr) return {};
    EGLint count = 0;
    if (!queryDevices(0, nullptr, &count) || count <= 0) return {};
    std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
    if (!queryDevices(count, devices.data(), &count)) return {};
    std::vector<Candidate> candidates;
    for (EGLint i = 0; i < count; ++i) {
        Candidate c;
        c.display = platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[static_cast<size_t>(i)], nullptr);
        c.software =
            HasExtension(queryString(devices[static_cast<size_t>(i)], EGL_EXTENSIONS), "EGL_MESA_device_software");
        c.name = "EGL device " + std::to_string(i);
        candidates.push_back(c);
    }
    return candidates;
}

Candidate SurfacelessDisplay() {
    Candidate c;
    const PFNEGLGETPLATFORMDISPLAYEXTPROC platformDisplay = PlatformDisplayEntry();
    if (platformDisplay != nullptr)
        c.display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    c.surfaceless = true;
    c.name = "EGL surfaceless display";
    return c;
}

// The devices, or the surfaceless display alone when there are none: what
// the indices of --gpu count.
std::vector<Candidate> Listed() {
    std::vector<Candidate> listed = EglDevices();
    if (listed.empty()) listed.push_back(SurfacelessDisplay());
    return listed;
}

// A current OpenGL 4.1 core context on `display`, or EGL_NO_CONTEXT with the reason.
EGLContext OpenContext(EGLDisplay display, std::string& error) {
    if (display == EGL_NO_DISPLAY) {
        error = "no EGL display (is Mesa's libegl-mesa0 installed?)";
        return EGL_NO_CONTEXT;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        error = "eglInitialize failed";
        return EGL_NO_CONTEXT;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "eglBindAPI(EGL_OPENGL_API) failed";
        return EGL_NO_CONTEXT;
    }
    const EGLint contextAttribs[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 1, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // No config and no surface; the host draws into its own FBOs.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        error = "eglCreateContext for OpenGL 4.1 core failed";
        return EGL_NO_CONTEXT;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        error = "eglMakeCurrent failed";
        eglDestroyContext(display, context);
        return EGL_NO_CONTEXT;
    }
    // The host needs GL entry points of its own. GLEW looks for GLX after the
    // core functions are loaded and reports "no GLX display" under EGL.
    glewExperimental = GL_TRUE;
    const GLenum glewResult = glewInit();
    if (glewResult != GLEW_OK && glewResult != GLEW_ERROR_NO_GLX_DISPLAY) {
        error = "glewInit failed";
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        return EGL_NO_CONTEXT;
    }
    return context;
}

std::string CurrentRenderer() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return text != nullptr ? text : "";
}

}  // namespace

int GpuCount() { return static_cast<int>(Listed().size()); }

std::vector<GpuDevice> ListGpus() {
    // Whatever was current stays current afterwards.
    const EGLDisplay previousDisplay = eglGetCurrentDisplay();
    const EGLContext previousContext = eglGetCurrentContext();
    const std::vector<Candidate> listed = Listed();
    std::vector<GpuDevice> gpus;
    for (size_t i = 0; i < listed.size(); ++i) {
        GpuDevice gpu;
        gpu.index = static_cast<int>(i);
        gpu.origin = listed[i].surfaceless ? "EGL surfaceless display" : "EGL device";
        std::string error;
        const EGLContext context = OpenContext(listed[i].display, error);
        if (context == EGL_NO_CONTEXT) {
            gpu.problem = error;
            gpu.software = listed[i].software;
        } else {
            gpu.renderer = CurrentRenderer();
            gpu.software = listed[i].software || IsSoftwareRenderer(gpu.renderer);
            eglMakeCurrent(listed[i].display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(listed[i].display, context);
        }
        gpus.push_back(gpu);
    }
    if (previousContext != EGL_NO_CONTEXT) {
        eglMakeCurrent(previousDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, previousContext);
    }
    return gpus;
}

std::unique_ptr<GlContext> GlContext::Create(std::string& error, int gpu) {
    const std::vector<Candidate> listed = Listed();
    std::vector<Candidate> order;
    bool hardwareListed = false;
    for (const Candidate& c : listed) hardwareListed = hardwareListed || (!c.software && !c.surfaceless);
    if (gpu == kDefaultGpu) {
        // Hardware first: a software rasterizer is orders of magnitude slower.
        for (const Candidate& c : listed) {
            if (!c.software) order.push_back(c);
        }
        for (const Candidate& c : listed) {
            if (c.software) order.push_back(c);
        }
        // Some drivers list devices but reach the GPU only through a display
        // of their own: the surfaceless display is the last resort.
        if (!listed.front().surfaceless) order.push_back(SurfacelessDisplay());
    } else if (gpu >= 0 && static_cast<size_t>(gpu) < listed.size()) {
        order.push_back(listed[static_cast<size_t>(gpu)]);
    } else {
        error = "there is no GPU " + std::to_string(gpu) + " (" + std::to_string(listed.size()) + " listed)";
        return nullptr;
    }
    std::string firstError;
    for (const Candidate& c : order) {
        std::string why;
        const EGLContext context = OpenContext(c.display, why);
        if (context == EGL_NO_CONTEXT) {
            if (firstError.empty()) firstError = c.name + ": " + why;
            continue;
        }
        auto native = std::make_unique<Native>();
        native->display = c.display;
        native->context = context;
        auto made = std::unique_ptr<GlContext>(new GlContext(std::move(native)));
        made->device_ = c.name;
        made->hardwareSkipped_ = hardwareListed && made->Software();
        return made;
    }
    error = firstError;
    return nullptr;
}

GlContext::~GlContext() {
    // Another context of the process may be current, and contexts share
    // their display: only this context goes, and the display stays
    // initialised until the process ends.
    if (eglGetCurrentContext() == native_->context)
        eglMakeCurrent(native_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(native_->display, native_->context);
}

void GlContext::MakeCurrent() const {
    eglMakeCurrent(native_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, native_->context);
}

std::string GlContext::Renderer() const { return CurrentRenderer(); }

}  // namespace headless
