// Frames per second of the collage effect on a 1280x720 clip of 60 frames with
// default parameters, printed with the GL renderer that produced them. Two
// figures: the plug-in alone (upload, process, read back), and the whole
// vyri-render run to H.264 including start-up and encoding.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RenderError.h"
#include "RenderJob.h"
#include "tools/headless/GlContext.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/SampleClip.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int kFrames = 60;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    std::string pluginPath;
#ifdef FX_PLUGIN_PATH
    pluginPath = FX_PLUGIN_PATH;
#endif
    if (argc > 1) pluginPath = argv[1];
    if (pluginPath.empty()) {
        std::fprintf(stderr, "usage: fx_render_bench PLUGIN_PATH\n");
        return 1;
    }

    std::string error;
    auto context = headless::GlContext::Create(error);
    if (!context) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 4;
    }
    std::printf("renderer: %s\n", context->Renderer().c_str());
    auto library = headless::PluginLibrary::Load(pluginPath, error);
    if (!library || !library->Initialise()) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
        return 4;
    }

    // The clip is made before the plug-in is timed, so only its work is measured.
    std::vector<std::vector<uint8_t>> clip(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        headless::RenderSampleFrame(i / headless::kSampleFramesPerSec, kWidth, kHeight, clip[i]);
    }
    // The sample clip's own cost, drawn into one reused buffer as the renderer does.
    std::vector<uint8_t> scratch;
    const auto sampleStart = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        headless::RenderSampleFrame(i / headless::kSampleFramesPerSec, kWidth, kHeight, scratch);
    }
    const double sampleMs = SecondsSince(sampleStart) * 1000.0 / kFrames;

    const auto createStart = Clock::now();
    auto instance = headless::Instance::Create(*library, kWidth, kHeight, error);
    if (!instance) {
        std::fprintf(stderr, "the plug-in cannot start: %s\n", error.c_str());
        return 4;
    }
    const double createSec = SecondsSince(createStart);

    double firstFrameSec = 0.0;
    const auto loopStart = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        const auto frameStart = Clock::now();
        instance->SetTime(i / headless::kSampleFramesPerSec);
        instance->SetInput(clip[i].data(), kWidth, kHeight);
        if (!instance->Process()) {
            std::fprintf(stderr, "frame %d failed\n", i);
            return 4;
        }
        const std::vector<uint8_t> pixels = instance->ReadPixels();  // waits for the frame to finish
        if (i == 0) firstFrameSec = SecondsSince(frameStart);
    }
    const double loopSec = SecondsSince(loopStart);
    // vyri-render makes its own context below; EGL shares one display per process.
    instance.reset();
    library.reset();
    context.reset();

    std::printf("sample clip: %.2f ms per 1280x720 frame\n", sampleMs);
    std::printf("plug-in start (instantiate, compile shaders): %.2f s\n", createSec);
    std::printf("plug-in, %d frames of %ux%u, default parameters: %.2f fps (first frame %.0f ms)\n", kFrames, kWidth,
                kHeight, kFrames / loopSec, firstFrameSec * 1000.0);

    // The whole renderer: start-up, sample clip, plug-in, H.264 encoding.
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "fx_render_bench.mp4";
    render::RenderOptions options;
    options.output = out.string();
    options.pluginPath = pluginPath;
    options.maxFrames = kFrames;
    options.overwrite = true;
    options.quiet = true;
    const auto renderStart = Clock::now();
    try {
        render::RunRender(options);
    } catch (const render::RenderError& e) {
        std::fprintf(stderr, "vyri-render failed: %s\n", e.what());
        return e.Code();
    }
    const double renderSec = SecondsSince(renderStart);
    std::filesystem::remove(out);
    std::printf("vyri-render to H.264, %d frames of %ux%u, start-up included: %.2f fps (%.1f s)\n", kFrames, kWidth,
                kHeight, kFrames / renderSec, renderSec);
    return 0;
}
