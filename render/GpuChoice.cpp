/*
 * Lists the GPUs with the default one marked, checks a --gpu index against the device count, opens
 * the GL context on the chosen device and names the renderer that runs; each failure is thrown as
 * a RenderError with its own exit code.
 */
#include "GpuChoice.h"

#include <cstdio>
#include <vector>

#include "RenderError.h"

namespace render {

void PrintGpus() {
    const std::vector<headless::GpuDevice> gpus = headless::ListGpus();
    // The default choice as GlContext::Create makes it: hardware first.
    int chosen = -1;
    // The first pass takes the first usable hardware device and the second, only if none was
    // found, the first usable software one; chosen stays -1 when no device is usable, so no row is
    // marked as the default.
    for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
        for (const headless::GpuDevice& gpu : gpus) {
            if (gpu.problem.empty() && gpu.software == (pass == 1)) {
                chosen = gpu.index;
                break;
            }
        }
    }
    std::printf("%5s  %-8s  %s\n", "index", "kind", "GL renderer");
    for (const headless::GpuDevice& gpu : gpus) {
        const std::string what = gpu.problem.empty() ? gpu.renderer : "(unusable: " + gpu.problem + ")";
        std::printf("%5d  %-8s  %s  [%s%s]\n", gpu.index, gpu.software ? "software" : "hardware", what.c_str(),
                    gpu.origin.c_str(), gpu.index == chosen ? ", the default" : "");
    }
}

void CheckGpuIndex(int gpu) {
    // The default choice is not an index, so it skips the range check.
    if (gpu == headless::kDefaultGpu) return;
    const int count = headless::GpuCount();
    if (gpu < 0 || gpu >= count) {
        // With a single GPU the range reads just "index 0".
        throw RenderError(kExitUsage, "--gpu " + std::to_string(gpu) + ": there is no such GPU; this machine has " +
                                          std::to_string(count) + " (index 0" +
                                          (count > 1 ? " to " + std::to_string(count - 1) : std::string()) +
                                          "); vyri-render --list-gpus lists them");
    }
}

std::unique_ptr<headless::GlContext> OpenGlContext(int gpu) {
    std::string error;
    std::unique_ptr<headless::GlContext> context = headless::GlContext::Create(error, gpu);
    if (!context) throw RenderError(kExitGl, "cannot create an OpenGL 4.1 context: " + error);
    return context;
}

std::string DescribeRenderer(const headless::GlContext& context) {
    return context.Renderer() + ", " + (context.Software() ? "software" : "hardware") + ", " + context.Device();
}

}  // namespace render
