// vyri-render: renders clips through the Vyri Collage effect without a display.
#include <cstdio>
#include <exception>

#include "RenderError.h"
#include "RenderJob.h"
#include "RenderOptions.h"

int main(int argc, char** argv) {
    const render::ParsedCommandLine parsed = render::ParseCommandLine(argc, argv);
    // Without options, nothing renders and the parser's own exit code is returned.
    if (!parsed.options) return parsed.exitCode;
    try {
        return render::RunRender(*parsed.options);
    } catch (const render::RenderError& e) {
        // A RenderError carries its own exit code, which becomes the process's exit code.
        std::fprintf(stderr, "vyri-render: %s\n", e.what());
        return e.Code();
    } catch (const std::exception& e) {
        // Any other exception is printed as internal and mapped to kExitGl.
        std::fprintf(stderr, "vyri-render: internal error: %s\n", e.what());
        return render::kExitGl;
    }
}
