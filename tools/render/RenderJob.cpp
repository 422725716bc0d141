#include "RenderJob.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "DecoderWarnings.h"
#include "Ffmpeg.h"
#include "FramePipeline.h"
#include "FrameSink.h"
#include "FrameSource.h"
#include "ParameterValues.h"
#include "PixelReadback.h"
#include "Progress.h"
#include "RenderError.h"
#include "tools/headless/GlContext.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/SampleClip.h"

namespace fs = std::filesystem;

namespace render {
namespace {

// Set by SIGINT/SIGTERM and polled once per frame, so an interrupted render
// unwinds normally and its destructors remove the temporary output.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

// The plug-in beside this program first (a copied build), then where the
// package installs it next to this program (/usr/bin and /usr/lib/vyri-collage),
// then the one this program was built with.
std::string FindPlugin(const std::string& requested) {
    // As a path, never a library search: a bare name means the file in the current folder.
    if (!requested.empty()) return fs::absolute(requested).string();
    std::vector<std::string> looked;
#ifdef FX_RENDER_PLUGIN_FILE_NAME
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = exe.parent_path() / FX_RENDER_PLUGIN_FILE_NAME;
        if (fs::exists(beside)) return beside.string();
        looked.push_back(beside.string());
#ifdef FX_RENDER_PLUGIN_INSTALL_DIR
        const fs::path installed =
            (exe.parent_path() / FX_RENDER_PLUGIN_INSTALL_DIR / FX_RENDER_PLUGIN_FILE_NAME).lexically_normal();
        if (fs::exists(installed)) return installed.string();
        looked.push_back(installed.string());
#endif
    }
#endif
#ifdef FX_RENDER_PLUGIN_BUILD_PATH
    if (fs::exists(FX_RENDER_PLUGIN_BUILD_PATH)) return FX_RENDER_PLUGIN_BUILD_PATH;
    looked.push_back(FX_RENDER_PLUGIN_BUILD_PATH);
#endif
    std::string where;
    for (const std::string& path : looked) where += (where.empty() ? "" : ", ") + Quoted(path);
    throw RenderError(kExitGl, "cannot find the plug-in" + (where.empty() ? "" : " (looked at " + where + ")") +
                                   "; name it with --plugin PATH");
}

std::unique_ptr<headless::PluginLibrary> LoadPlugin(const std::string& path) {
    std::string error;
    auto library = headless::PluginLibrary::Load(path, error);
    if (!library) throw RenderError(kExitGl, error);
    if (!library->Initialise()) throw RenderError(kExitGl, "the plug-in " + Quoted(path) + " failed to initialise");
    return library;
}

void PrintParameters(const headless::PluginLibrary& library, const std::vector<headless::ParameterInfo>& parameters) {
    const headless::PluginInfo info = library.Info();
    std::printf("%s (%s), FFGL %u.%u, version %u.%u, %zu parameters\n", info.name.c_str(), info.uniqueId.c_str(),
                info.apiMajor, info.apiMinor, info.versionMajor, info.versionMinor, parameters.size());
    std::fputs(FormatParameterTable(parameters).c_str(), stdout);
}

// The requested size with -1 sides filled in from the input's proportions,
// rounded to even so every codec takes it.
void OutputSize(const RenderOptions& o, const FrameSource& source, uint32_t& width, uint32_t& height) {
    const double aspect = static_cast<double>(source.Width()) / source.Height();
    const auto even = [](double v) { return static_cast<uint32_t>(std::max(2.0, 2.0 * std::round(v / 2.0))); };
    if (o.width == 0 && o.height == 0) {
        width = source.Width();
        height = source.Height();
    } else if (o.width == -1) {
        height = static_cast<uint32_t>(o.height);
        width = even(height * aspect);
    } else if (o.height == -1) {
        width = static_cast<uint32_t>(o.width);
        height = even(width / aspect);
    } else {
        width = static_cast<uint32_t>(o.width);
        height = static_cast<uint32_t>(o.height);
    }
}

// Frames each queue between two threads holds: enough to ride out one slow
// frame on either side, few enough to keep the memory in flight small.
constexpr size_t kQueueDepth = 3;
// Frame n is fetched from GL after frame n + kReadbackLag has been drawn.
constexpr size_t kReadbackLag = 2;
// Tiny slack so a frame stamped exactly at --start or at the end of -t is
// not lost to the rounding of its timestamp.
constexpr double kTimeSlackSec = 1e-6;

void CheckInterrupted() {
    if (gInterrupted) throw RenderError(kExitInterrupted, "interrupted; no output was written");
}

// Damaged frames named one by one before the rest are only counted.
constexpr int64_t kDamageWarnings = 3;

// The decoding thread: the input's frames in the requested span, converted
// to the plug-in's picture form at the output size. Damaged frames are
// rendered as decoded, with a warning, and counted in `damaged`.
void DecodeFrames(FrameSource& source, const RenderOptions& o, int64_t maxFrames, uint32_t width, uint32_t height,
                  FrameChannel& decoded, Progress& progress, int64_t& damaged) {
    const double secondsPerTick = source.TimeBase().ToDouble();
    int64_t taken = 0;
    int64_t originPts = 0;
    int64_t pts = 0;
    while ((maxFrames < 0 || taken < maxFrames) && source.Advance(pts)) {
        CheckInterrupted();
        const double timeSec = pts * secondsPerTick;
        if (timeSec < o.startSec - kTimeSlackSec) continue;
        if (o.durationSec > 0 && timeSec >= o.startSec + o.durationSec - kTimeSlackSec) break;
        if (taken == 0) originPts = pts;
        if (source.Damaged() && ++damaged <= kDamageWarnings) {
            progress.Warn("vyri-render: warning: frame " + std::to_string(taken + 1) + " of input " +
                          Quoted(source.Description()) + " is damaged; it renders with what could be decoded" +
                          (damaged == kDamageWarnings ? " (further damaged frames are only counted)" : ""));
        }
        Frame frame;
        if (!decoded.free.Pop(frame)) return;
        source.Picture(width, height, frame.pixels);
        frame.pts = pts - originPts;
        frame.timeSec = timeSec;
        if (!decoded.full.Push(frame)) return;
        ++taken;
    }
    decoded.full.Close();
}

// The GL thread (the one that made the context): each frame through the
// plug-in, read back a few frames later through pixel buffers.
void RenderFrames(headless::Instance& instance, double bpm, uint32_t width, uint32_t height,
                  FramePipeline& pipeline, FrameChannel& decoded, FrameChannel& rendered) {
    PixelReadback readback(width, height, kReadbackLag + 1);
    const auto handOnOldest = [&] {
        Frame frame;
        if (!rendered.free.Pop(frame)) return false;
        frame.pts = readback.FinishOldest(frame.pixels.data());
        return rendered.full.Push(frame);
    };
    int64_t count = 0;
    Frame frame;
    while (decoded.full.Pop(frame)) {
        CheckInterrupted();
        instance.SetTime(frame.timeSec);
        if (bpm > 0) {
            const double bars = frame.timeSec * bpm / 240.0;
            instance.SetBeatInfo(static_cast<float>(bpm), static_cast<float>(bars - std::floor(bars)));
        }
        instance.SetInput(frame.pixels.data(), width, height);
        const int64_t pts = frame.pts;
        // The upload has copied the picture: its buffer can take the next one.
        if (!decoded.free.Push(frame)) return;
        ++count;
        if (!instance.Process()) {
            throw RenderError(kExitGl, "the plug-in failed to render frame " + std::to_string(count));
        }
        if (readback.Full() && !handOnOldest()) return;
        readback.Start(instance.HostFramebuffer(), pts);
    }
    if (pipeline.Failed()) return;
    while (readback.Pending() > 0) {
        if (!handOnOldest()) return;
    }
    rendered.full.Close();
}

// The conversion thread: rendered frames into the encoder's picture form.
void ConvertFrames(FrameSink& sink, FrameChannel& rendered, FrameChannel& converted) {
    Frame in;
    Frame out;
    while (rendered.full.Pop(in)) {
        CheckInterrupted();
        if (!converted.free.Pop(out)) return;
        sink.Convert(in.pixels.data(), *out.picture);
        out.pts = in.pts;
        if (!rendered.free.Push(in) || !converted.full.Push(out)) return;
    }
    converted.full.Close();
}

// The encoding thread: the encoder and the muxer, nothing else, so the
// slowest stage of a light effect runs at the codec's own speed.
void EncodeFrames(FrameSink& sink, FrameChannel& converted, Progress& progress, int64_t& written) {
    Frame frame;
    while (converted.full.Pop(frame)) {
        CheckInterrupted();
        sink.Encode(*frame.picture, frame.pts);
        ++written;
        progress.Update(written);
        if (!converted.free.Push(frame)) return;
    }
}

int64_t ExpectedFrames(const RenderOptions& o, const FrameSource& source, int64_t maxFrames) {
    const double rate = source.FrameRate().ToDouble();
    int64_t expected = source.FrameCountHint();
    if (expected > 0 && o.startSec > 0) expected = std::max<int64_t>(0, expected - std::llround(o.startSec * rate));
    if (o.durationSec > 0) {
        const int64_t inDuration = std::llround(std::ceil(o.durationSec * rate - 1e-6));
        expected = expected > 0 ? std::min(expected, inDuration) : inDuration;
    }
    if (maxFrames > 0) expected = expected > 0 ? std::min(expected, maxFrames) : maxFrames;
    return expected;
}

}  // namespace

int RunRender(const RenderOptions& o) {
    av_log_set_level(o.verbose ? AV_LOG_WARNING : AV_LOG_QUIET);
    DecoderWarnings::Install();
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    // Parameters come first: the plug-in answers its metadata without GL, so
    // a mistyped name or value is reported in a moment.
    const std::unique_ptr<headless::PluginLibrary> library = LoadPlugin(FindPlugin(o.pluginPath));
    const std::vector<headless::ParameterInfo> parameters = library->Parameters();
    if (o.listParameters) {
        PrintParameters(*library, parameters);
        return kExitOk;
    }
    const std::vector<ParameterAssignment> assignments = ResolveAssignments(o.settings, parameters);

    OutputFormat format = MakeOutputFormat(o.output, o.codec);
    format.overwrite = o.overwrite;
    format.background = o.background;
    format.h264Crf = o.h264Crf;
    // A single picture can hold only one frame.
    const int64_t maxFrames = IsSinglePicture(format) ? 1 : o.maxFrames;

    // The sample clip never ends; --start and -t cut it like any input.
    const double sampleFps = o.framesPerSec > 0 ? o.framesPerSec : headless::kSampleFramesPerSec;
    const double sampleEndSec = o.startSec + (o.durationSec > 0 ? o.durationSec : headless::kSampleDurationSec);
    const std::unique_ptr<FrameSource> source =
        o.input.empty() ? OpenSampleSource(sampleFps, sampleEndSec) : OpenMediaSource(o.input, o.framesPerSec);
    uint32_t width = 0, height = 0;
    OutputSize(o, *source, width, height);

    const std::unique_ptr<FrameSink> sink = OpenFrameSink(format, width, height, source->TimeBase(), source->FrameRate());

    std::string error;
    const std::unique_ptr<headless::GlContext> context = headless::GlContext::Create(error);
    if (!context) throw RenderError(kExitGl, "cannot create an OpenGL 4.1 context: " + error);
    const std::unique_ptr<headless::Instance> instance = headless::Instance::Create(*library, width, height, error);
    if (!instance) throw RenderError(kExitGl, "the plug-in cannot start: " + error);
    for (const ParameterAssignment& a : assignments) {
        if (!instance->SetParameter(a.index, a.value)) {
            throw RenderError(kExitGl, "the plug-in refused the value of " + parameters[a.index].name);
        }
    }

    Progress progress(!o.quiet, ExpectedFrames(o, *source, maxFrames));
    const auto started = std::chrono::steady_clock::now();
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    const auto pixelFrame = [&] {
        Frame frame;
        frame.pixels.resize(frameBytes);
        return frame;
    };
    const auto pictureFrame = [&] {
        Frame frame;
        frame.picture = sink->NewPicture();
        return frame;
    };
    FrameChannel decoded(kQueueDepth, pixelFrame);
    FrameChannel rendered(kQueueDepth, pixelFrame);
    FrameChannel converted(kQueueDepth, pictureFrame);
    int64_t written = 0;
    int64_t damaged = 0;
    {
        // Declared after everything its threads use, so it is joined before any of it goes.
        FramePipeline pipeline;
        pipeline.Watch(decoded);
        pipeline.Watch(rendered);
        pipeline.Watch(converted);
        pipeline.Start([&] { DecodeFrames(*source, o, maxFrames, width, height, decoded, progress, damaged); });
        pipeline.Start([&] { ConvertFrames(*sink, rendered, converted); });
        pipeline.Start([&] { EncodeFrames(*sink, converted, progress, written); });
        try {
            RenderFrames(*instance, o.bpm, width, height, pipeline, decoded, rendered);
        } catch (...) {
            pipeline.Fail(std::current_exception());
        }
        pipeline.Join();
    }
    CheckInterrupted();
    if (written == 0) {
        throw RenderError(kExitInput,
                          "input " + Quoted(source->Description()) + " has no frame in the requested time span");
    }
    sink->Finish();
    progress.Finish(written);
    if (!o.quiet) {
        const double elapsedSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string damage =
            damaged == 0 ? "" : "; " + std::to_string(damaged) + " of them damaged in the input";
        std::fprintf(stderr, "vyri-render: wrote %lld frame%s of %ux%u to %s in %.1f s%s\n",
                     static_cast<long long>(written), written == 1 ? "" : "s", width, height, o.output.c_str(),
                     elapsedSec, damage.c_str());
    }
    return kExitOk;
}

}  // namespace render
