#pragma once
// One run of vyri-render: load the plug-in, check the request, open the input
// and the output, then drive the plug-in frame by frame through its exported
// entry point on a headless GL context.
#include "RenderOptions.h"

namespace render {

// Returns the exit code; throws RenderError for every failure, after the
// output's temporary files are removed.
int RunRender(const RenderOptions& options);

}  // namespace render
