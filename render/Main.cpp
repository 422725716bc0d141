// vyri-render: renders clips through the Vyri Collage effect without a display.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "RenderError.h"
#include "RenderJob.h"
#include "RenderOptions.h"

int main(int argc, char** argv) {
    // An offline render follows the clip's timestamps, not the wall clock: the
    // plug-in reads the switch when it instantiates, so every run of the same
    // command gives the same pictures.
#ifdef _WIN32
    _putenv_s("FX_HOST_CLOCK", "1");
#else
    setenv("FX_HOST_CLOCK", "1", 1);
#endif
    const render::ParsedCommandLine parsed = render::ParseCommandLine(argc, argv);
    if (!parsed.options) return parsed.exitCode;
    try {
        return render::RunRender(*parsed.options);
    } catch (const render::RenderError& e) {
        std::fprintf(stderr, "vyri-render: %s\n", e.what());
        return e.Code();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vyri-render: internal error: %s\n", e.what());
        return render::kExitGl;
    }
}
