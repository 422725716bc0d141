#pragma once
// Which GPU the renderer draws on: --list-gpus, the check of --gpu N before
// any work is begun, and what the user is told about the renderer that runs.
#include <string>

#include "host/GlContext.h"

namespace render {

// Prints every device the renderer can draw on (index, software or hardware,
// GL renderer) and which one it takes by default.
void PrintGpus();

// Throws RenderError(kExitUsage) when `gpu` is neither the default choice
// nor an index the list holds.
void CheckGpuIndex(int gpu);

// The context on the chosen GPU. Throws RenderError(kExitGl) when none can be made.
std::unique_ptr<headless::GlContext> OpenGlContext(int gpu);

// "llvmpipe (LLVM 15.0.6, 256 bits), software, EGL device 0"
std::string DescribeRenderer(const headless::GlContext& context);

}  // namespace render
