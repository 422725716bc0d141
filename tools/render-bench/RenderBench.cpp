// Frames per second of the collage effect on a 1280x720 clip of 60 frames with
// default parameters, printed with the GL renderer that produced them. Two
// figures: the plug-in alone (upload, process, read back), and the whole
// vyri-render run to H.264 including start-up and encoding.
//
// Then the renderer against the ffmpeg program transcoding the same 640x360
// H.264 clip to H.264 with the same settings: with a near-free pass-through
// effect (what is left is the renderer's own cost around the codecs) and with
// the collage. Printed as ratios of wall-clock times and of processor times
// (all threads: the work done, whatever else the machine runs), medians of 5
// rounds.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RenderError.h"
#include "RenderJob.h"
#include "host/GlContext.h"
#include "host/HeadlessHost.h"
#include "host/SampleClip.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int kFrames = 60;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The clip both sides transcode: the sample clip through the pass-through effect.
constexpr int kClipWidth = 640, kClipHeight = 360;
constexpr double kClipSec = 10.0;  // 300 frames at the sample's 30 fps
constexpr int kRounds = 5;
constexpr int kEffectFrames = 30;  // the collage on llvmpipe is too slow for the whole clip

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Wall-clock and processor seconds (all threads) of one run; negative when it fails.
struct Timing {
    double wallSec = -1.0, cpuSec = -1.0;
};

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One vyri-render run in this process.
Timing TimeRender(const render::RenderOptions& options) {
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds(RUSAGE_SELF);
    try {
        render::RunRender(options);
    } catch (const render::RenderError& e) {
        std::fprintf(stderr, "vyri-render failed: %s\n", e.what());
        return {};
    }
    return {SecondsSince(start), CpuSeconds(RUSAGE_SELF) - cpuStart};
}

// One shell command (the shell's own share is negligible).
Timing TimeCommand(const std::string& command) {
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) return {};
    return {SecondsSince(start), CpuSeconds(RUSAGE_CHILDREN) - cpuStart};
}

// The renderer's H.264 settings as ffmpeg options: x264's medium preset at
// CRF 18, yuv420p tagged BT.709, index at the front. Both leave x264's thread
// count at its own default (automatic).
std::string FfmpegTranscode(const std::string& in, const std::string& out, int frames) {
    return "ffmpeg -v error -nostdin -y -i " + Quote(in) + " -frames:v " + std::to_string(frames) +
           " -an -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -color_range tv -colorspace bt709"
           " -color_primaries bt709 -color_trc bt709 -movflags +faststart " +
           Quote(out);
}

struct Comparison {
    Timing render, ffmpeg;  // medians
    bool ok = false;
};

Timing Medians(const std::vector<Timing>& timings) {
    std::vector<double> wall, cpu;
    for (const Timing& t : timings) {
        wall.push_back(t.wallSec);
        cpu.push_back(t.cpuSec);
    }
    return {Median(wall), Median(cpu)};
}

Comparison CompareWithFfmpeg(const std::string& clip, const std::string& pluginPath, int frames, int rounds) {
    const std::filesystem::path dir = std::filesystem::path(clip).parent_path();
    render::RenderOptions options;
    options.input = clip;
    options.output = (dir / "rendered.mp4").string();
    options.pluginPath = pluginPath;
    options.maxFrames = frames;
    options.overwrite = true;
    options.quiet = true;
    std::vector<Timing> renders, ffmpegs;
    // Interleaved rounds, so a change in the machine's load hits both sides alike.
    for (int round = 0; round < rounds; ++round) {
        renders.push_back(TimeRender(options));
        ffmpegs.push_back(TimeCommand(FfmpegTranscode(clip, (dir / "ffmpeg.mp4").string(), frames)));
    }
    const auto positive = [](const Timing& t) { return t.wallSec > 0; };
    Comparison c;
    c.ok =
        std::all_of(renders.begin(), renders.end(), positive) && std::all_of(ffmpegs.begin(), ffmpegs.end(), positive);
    c.render = Medians(renders);
    c.ffmpeg = Medians(ffmpegs);
    return c;
}

void PrintComparison(const char* what, int frames, int rounds, const Comparison& c) {
    std::printf(
        "vyri-render with %s, %d frames of %dx%d H.264 to H.264, medians of %d: %.2f s, ffmpeg %.2f s: "
        "%.2fx the time; processor time %.2f s against %.2f s: %.2fx\n",
        what, frames, kClipWidth, kClipHeight, rounds, c.render.wallSec, c.ffmpeg.wallSec,
        c.render.wallSec / c.ffmpeg.wallSec, c.render.cpuSec, c.ffmpeg.cpuSec, c.render.cpuSec / c.ffmpeg.cpuSec);
}

// The renderer against ffmpeg, with the pass-through effect and with the collage.
int CompareRendererWithFfmpeg(const std::string& collagePath) {
#ifdef FX_PASS_THROUGH_PLUGIN_PATH
    const std::string passThroughPath = FX_PASS_THROUGH_PLUGIN_PATH;
#else
    const std::string passThroughPath;
#endif
    if (passThroughPath.empty() || std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        std::printf("renderer against ffmpeg: skipped (needs the pass-through plug-in and the ffmpeg program)\n");
        return 0;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "fx_render_bench";
    std::filesystem::create_directories(dir);
    const std::string clip = (dir / "clip.mp4").string();
    render::RenderOptions make;
    make.output = clip;
    make.pluginPath = passThroughPath;
    make.width = kClipWidth;
    make.height = kClipHeight;
    make.durationSec = kClipSec;
    make.overwrite = true;
    make.quiet = true;
    if (TimeRender(make).wallSec < 0) return 4;
    const int clipFrames = static_cast<int>(kClipSec * headless::kSampleFramesPerSec + 0.5);

    const Comparison passThrough = CompareWithFfmpeg(clip, passThroughPath, clipFrames, kRounds);
    const Comparison collage = CompareWithFfmpeg(clip, collagePath, kEffectFrames, 1);
    std::filesystem::remove_all(dir);
    if (!passThrough.ok || !collage.ok) return 4;
    PrintComparison("the pass-through effect", clipFrames, kRounds, passThrough);
    PrintComparison("the collage", kEffectFrames, 1, collage);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pluginPath;
#ifdef FX_PLUGIN_PATH
    pluginPath = FX_PLUGIN_PATH;
#endif
    bool ffmpegOnly = false;  // the comparison with ffmpeg alone: the collage's frame rates take minutes
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ffmpeg-only") == 0) {
            ffmpegOnly = true;
        } else {
            pluginPath = argv[i];
        }
    }
    if (pluginPath.empty()) {
        std::fprintf(stderr, "usage: fx_render_bench [PLUGIN_PATH] [--ffmpeg-only]\n");
        return 1;
    }
    if (ffmpegOnly) return CompareRendererWithFfmpeg(pluginPath);

    std::string error;
    auto context = headless::GlContext::Create(error);
    if (!context) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 4;
    }
    std::printf("renderer: %s (%s, %s)\n", context->Renderer().c_str(), context->Software() ? "software" : "hardware",
                context->Device().c_str());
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
    std::fflush(stdout);
    return CompareRendererWithFfmpeg(pluginPath);
}
