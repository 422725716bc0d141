#include "GlContext.h"

#include <GL/glew.h>
#include <windows.h>

#include <utility>
#include <vector>

namespace headless {

// WGL needs a window with a pixel format even when nothing is drawn to it: the
// host draws into its own framebuffers, so the window stays hidden.
struct GlContext::Native {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;

    // Another context of the process may be current: only this one goes.
    void Release() {
        if (context != nullptr && wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
        if (context != nullptr) wglDeleteContext(context);
        if (dc != nullptr) ReleaseDC(window, dc);
        if (window != nullptr) DestroyWindow(window);
        context = nullptr;
        dc = nullptr;
        window = nullptr;
    }
};

GlContext::GlContext(std::unique_ptr<Native> native) : native_(std::move(native)) {}

namespace {

constexpr wchar_t kWindowClass[] = L"VyriHeadlessGl";

// From the WGL_ARB_create_context and WGL_ARB_create_context_profile extensions.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

bool RegisterWindowClass() {
    WNDCLASSW windowClass = {};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A legacy context first: wglCreateContextAttribsARB can only be looked up while
// some context is current.
CreateContextAttribs LoadCreateContextAttribs(HDC dc) {
    HGLRC legacy = wglCreateContext(dc);
    if (legacy == nullptr || !wglMakeCurrent(dc, legacy)) {
        if (legacy != nullptr) wglDeleteContext(legacy);
        return nullptr;
    }
    auto create = reinterpret_cast<CreateContextAttribs>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    return create;
}

}  // namespace

// WGL makes its context on whatever GPU drives the desktop and offers no
// choice: the list holds that one context.
int GpuCount() { return 1; }

std::vector<GpuDevice> ListGpus() {
    const HDC previousDc = wglGetCurrentDC();
    const HGLRC previousContext = wglGetCurrentContext();
    GpuDevice gpu;
    gpu.origin = "WGL";
    {
        std::string error;
        const std::unique_ptr<GlContext> context = GlContext::Create(error);
        if (context) {
            gpu.renderer = context->Renderer();
            gpu.software = context->Software();
        } else {
            gpu.problem = error;
        }
    }
    if (previousContext != nullptr) wglMakeCurrent(previousDc, previousContext);
    return {gpu};
}

std::unique_ptr<GlContext> GlContext::Create(std::string& error, int gpu) {
    if (gpu != kDefaultGpu && gpu != 0) {
        error = "there is no GPU " + std::to_string(gpu) + " (1 listed)";
        return nullptr;
    }
    if (!RegisterWindowClass()) {
        error = "cannot register the GL window class";
        return nullptr;
    }
    auto native = std::make_unique<Native>();
    native->window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 16, 16, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    native->dc = native->window != nullptr ? GetDC(native->window) : nullptr;
    if (native->dc == nullptr) {
        error = "cannot create a hidden window for GL (is there a display?)";
        native->Release();
        return nullptr;
    }
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.iLayerType = PFD_MAIN_PLANE;
    const int formatIndex = ChoosePixelFormat(native->dc, &format);
    if (formatIndex == 0 || !SetPixelFormat(native->dc, formatIndex, &format)) {
        error = "no OpenGL pixel format on the hidden window";
        native->Release();
        return nullptr;
    }
    const CreateContextAttribs createContextAttribs = LoadCreateContextAttribs(native->dc);
    if (createContextAttribs == nullptr) {
        error = "wglCreateContextAttribsARB is not available";
        native->Release();
        return nullptr;
    }
    const int attribs[] = {kContextMajorVersion,   4, kContextMinorVersion, 1, kContextProfileMask,
                           kContextCoreProfileBit, 0};
    native->context = createContextAttribs(native->dc, nullptr, attribs);
    if (native->context == nullptr || !wglMakeCurrent(native->dc, native->context)) {
        error = "wglCreateContextAttribsARB for OpenGL 4.1 core failed";
        native->Release();
        return nullptr;
    }
    // The host needs GL entry points of its own; core profiles hide the
    // extension strings GLEW would otherwise go by.
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        error = "glewInit failed";
        native->Release();
        return nullptr;
    }
    // glewInit's extension probing may leave GL_INVALID_ENUM on a core profile.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {}
    auto made = std::unique_ptr<GlContext>(new GlContext(std::move(native)));
    made->device_ = "WGL";
    return made;
}

GlContext::~GlContext() { native_->Release(); }

void GlContext::MakeCurrent() const { wglMakeCurrent(native_->dc, native_->context); }

std::string GlContext::Renderer() const {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return text != nullptr ? text : "";
}

}  // namespace headless
