#include "GpuDevices.h"

namespace headless {

bool IsSoftwareRenderer(const std::string& glRenderer) {
    // Mesa's llvmpipe, softpipe and swrast, and the generic Windows driver.
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "GDI Generic"}) {
        if (glRenderer.find(name) != std::string::npos) return true;
    }
    return false;
}

}  // namespace headless
