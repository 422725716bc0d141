#pragma once
// The GPUs a headless GL context can be made on. Linux: the EGL devices the
// driver lists (EGL_EXT_device_enumeration with EGL_EXT_platform_device), so a
// workstation's GPU driver is reached even where Mesa's surfaceless display
// would only find a software rasterizer; with no device listed, the
// surfaceless display is the one entry. Windows: WGL has no device choice, so
// the list holds the one context it makes.
#include <string>
#include <vector>

namespace headless {

// GlContext::Create's choice: the first hardware device that gives a
// context, then a software one, then the surfaceless display.
constexpr int kDefaultGpu = -1;

struct GpuDevice {
    int index = 0;          // what --gpu takes
    std::string renderer;   // GL_RENDERER of a context made on it; empty when none could be made
    bool software = false;  // a rasterizer on the processor (llvmpipe, softpipe, a generic driver)
    std::string origin;     // where it comes from: "EGL device", "EGL surfaceless display", "WGL"
    std::string problem;    // why no context could be made on it; empty when one could
};

// Every device, each with a context made on it for a moment to read its
// renderer. Leaves no context current.
std::vector<GpuDevice> ListGpus();
// How many devices there are (what --gpu may pick from), without making a context.
int GpuCount();
// True for GL_RENDERER strings of the rasterizers that run on the processor.
bool IsSoftwareRenderer(const std::string& glRenderer);

}  // namespace headless
