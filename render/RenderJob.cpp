#include "RenderJob.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "AudioTrack.h"
#include "DecoderWarnings.h"
#include "EmergencyExit.h"
#include "Ffmpeg.h"
#include "FramePipeline.h"
#include "FrameSink.h"
#include "FrameSource.h"
#include "GpuChoice.h"
#include "Interrupt.h"
#include "Keyframes.h"
#include "NumberedPattern.h"
#include "ParameterValues.h"
#include "PendingFile.h"
#include "PixelReadback.h"
#include "PluginFaults.h"
#include "PresetChoice.h"
#include "Progress.h"
#include "ProgressReport.h"
#include "RenderError.h"
#include "SizeLimits.h"
#include "host/GlContext.h"
#include "host/HeadlessHost.h"
#include "host/SampleClip.h"

namespace fs = std::filesystem;

namespace render {
namespace {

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

std::unique_ptr<headless::PluginLibrary> LoadPlugin(const std::string& path, CrashReport& crashes) {
    std::string error;
    auto library = headless::PluginLibrary::Load(path, error);
    if (!library) throw RenderError(kExitGl, error);
    crashes.Watch(*library);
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
// rounded to a multiple of `step` so the codec takes it.
void OutputSize(const RenderOptions& o, uint32_t step, uint32_t inputWidth, uint32_t inputHeight, uint32_t& width,
                uint32_t& height) {
    const double aspect = static_cast<double>(inputWidth) / inputHeight;
    const auto rounded = [step](double v) {
        return static_cast<uint32_t>(std::max<double>(step, step * std::round(v / step)));
    };
    if (o.width == 0 && o.height == 0) {
        width = inputWidth;
        height = inputHeight;
    } else if (o.width == -1) {
        height = static_cast<uint32_t>(o.height);
        width = rounded(height * aspect);
    } else if (o.height == -1) {
        width = static_cast<uint32_t>(o.width);
        height = rounded(width / aspect);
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
    if (Interrupted()) throw RenderError(kExitInterrupted, "interrupted; no output was written");
}

// Damaged frames named one by one before the rest are only counted.
constexpr int64_t kDamageWarnings = 3;

// The decoding thread: the input's frames in the requested span, converted
// to the plug-in's picture form at the output size, after those of the
// pre-roll, which are rendered but not written. Damaged frames are rendered
// as decoded, with a warning, and counted in `damaged`. The sound's origin is
// set before the first written frame is handed on, so the encoding thread,
// which writes the sound, sees it.
void DecodeFrames(FrameSource& source, const RenderOptions& o, int64_t maxFrames, uint32_t width, uint32_t height,
                  FrameChannel& decoded, Progress& progress, AudioTrack* audio, int64_t& damaged) {
    const double secondsPerTick = source.TimeBase().ToDouble();
    const double renderFromSec = std::max(0.0, o.startSec - o.prerollSec);
    int64_t taken = 0;
    int64_t originPts = 0;
    int64_t pts = 0;
    bool resizeWarned = false;
    while ((maxFrames < 0 || taken < maxFrames) && source.Advance(pts)) {
        CheckInterrupted();
        const double timeSec = pts * secondsPerTick;
        // Until the output starts, the sound before this frame is never written.
        if (audio != nullptr && taken == 0) audio->DropBefore(source.StartSec() + timeSec);
        if (timeSec < renderFromSec - kTimeSlackSec) continue;
        if (o.durationSec > 0 && timeSec >= o.startSec + o.durationSec - kTimeSlackSec) break;
        const bool preroll = timeSec < o.startSec - kTimeSlackSec;
        if (!preroll && taken == 0) {
            originPts = pts;
            if (audio != nullptr) audio->SetOrigin(source.StartSec() + timeSec);
        }
        if (!preroll && source.Damaged() && ++damaged <= kDamageWarnings) {
            progress.Warn("vyri-render: warning: frame " + std::to_string(taken + 1) + " of input " +
                          Quoted(source.Description()) + " is damaged; it renders with what could be decoded" +
                          (damaged == kDamageWarnings ? " (further damaged frames are only counted)" : ""));
        }
        if (!resizeWarned && (source.FrameWidth() != source.Width() || source.FrameHeight() != source.Height())) {
            resizeWarned = true;
            progress.Warn("vyri-render: warning: frame " + std::to_string(taken + 1) + " of input " +
                          Quoted(source.Description()) + " is " + std::to_string(source.FrameWidth()) + "x" +
                          std::to_string(source.FrameHeight()) + ", not " + std::to_string(source.Width()) + "x" +
                          std::to_string(source.Height()) + " like the first; it is scaled to the output size " +
                          "(further frames of another size are not named)");
        }
        Frame frame;
        if (!decoded.free.Pop(frame)) return;
        source.Picture(width, height, frame.pixels);
        frame.pts = preroll ? 0 : pts - originPts;
        frame.timeSec = timeSec;
        frame.preroll = preroll;
        if (!decoded.full.Push(frame)) return;
        if (!preroll) ++taken;
    }
    if (source.CutShort()) {
        // Counted with the damaged frames: the summary says the input was not whole.
        ++damaged;
        progress.Warn("vyri-render: warning: input " + Quoted(source.Description()) + " breaks off after frame " +
                      std::to_string(taken) + " (a truncated or damaged file); the frames before it are rendered");
    }
    decoded.full.Close();
}

// The GL thread (the one that made the context): each frame through the
// plug-in, read back a few frames later through pixel buffers. Keyframed
// parameters get their value at the frame's output time before the frame.
void RenderFrames(headless::Instance& instance, double bpm, const std::vector<ParameterTrack>& tracks,
                  double secondsPerTick, uint32_t width, uint32_t height, FramePipeline& pipeline,
                  FrameChannel& decoded, FrameChannel& rendered) {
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
        ++count;
        for (const ParameterTrack& track : tracks) {
            if (!instance.SetParameter(track.index, track.ValueAt(static_cast<double>(frame.pts) * secondsPerTick))) {
                throw RenderError(kExitGl, "the plug-in refused a keyframed value of parameter " +
                                               std::to_string(track.index) + " at frame " + std::to_string(count));
            }
        }
        instance.SetInput(frame.pixels.data(), width, height);
        const int64_t pts = frame.pts;
        const bool preroll = frame.preroll;
        // The upload has copied the picture: its buffer can take the next one.
        if (!decoded.free.Push(frame)) return;
        SetCrashFrame(count);
        ClearGlErrors();
        if (!instance.Process()) {
            throw RenderError(kExitGl, "the plug-in failed to render frame " + std::to_string(count));
        }
        CheckPluginGlErrors(ffgl::kProcessOpenGL, count);
        // A pre-roll frame only builds up the effect's state: nothing to read back.
        if (preroll) continue;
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
void EncodeFrames(FrameSink& sink, FrameChannel& converted, Progress& progress, ProgressReport* report,
                  const FrameSource& source, int64_t& written) {
    const double secondsPerTick = source.TimeBase().ToDouble();
    const double frameSec = 1.0 / source.FrameRate().ToDouble();
    Frame frame;
    while (converted.full.Pop(frame)) {
        CheckInterrupted();
        sink.Encode(*frame.picture, frame.pts);
        ++written;
        progress.Update(written);
        if (report != nullptr) {
            report->Update(written, frame.pts * secondsPerTick + frameSec);
            if (const std::string failure = report->TakeFailure(); !failure.empty()) progress.Warn(failure);
        }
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
    InstallEmergencyExit();
    InterruptWatch interrupts;
    if (o.listGpus) {
        PrintGpus();
        return kExitOk;
    }
    CheckGpuIndex(o.gpu);
    if (o.listPresets) {
        const std::vector<std::string> folders = headless::PresetFolders();
        std::fputs(FormatPresetList(headless::FindPresets(folders), folders).c_str(), stdout);
        return kExitOk;
    }
    // The progress file is replaced before anything else can fail, so a
    // reader never takes an earlier run's report for this one's.
    std::unique_ptr<ProgressReport> report;
    if (!o.progressPath.empty() && !o.listParameters) {
        CheckProgressPath(o.progressPath, o.input, o.output);
        report = std::make_unique<ProgressReport>(o.progressPath);
    }

    // Parameters come first: the plug-in answers its metadata without GL, so
    // a mistyped name or value is reported in a moment.
    CrashReport crashes;
    const std::unique_ptr<headless::PluginLibrary> library = LoadPlugin(FindPlugin(o.pluginPath), crashes);
    const std::vector<headless::ParameterInfo> parameters = library->Parameters();
    if (o.listParameters) {
        PrintParameters(*library, parameters);
        return kExitOk;
    }
    const std::vector<ParameterAssignment> settings = ResolveAssignments(o.settings, parameters);
    const std::vector<ParameterTrack> tracks = ResolveKeyframes(o.keys, parameters, settings);
    const std::vector<ParameterAssignment> assignments =
        o.preset.empty() ? settings : MergePreset(ResolvePreset(o.preset, parameters), settings, tracks);

    OutputFormat format = MakeOutputFormat(o.output, o.codec);
    format.overwrite = o.overwrite;
    format.background = o.background;
    format.h264Crf = o.h264Crf;
    format.hapChunks = o.hapChunks;
    // A single picture can hold only one frame.
    const int64_t maxFrames = IsSinglePicture(format) ? 1 : o.maxFrames;

    // The sample clip never ends; --start and -t cut it like any input.
    const double sampleFps = o.framesPerSec > 0 ? o.framesPerSec : headless::kSampleFramesPerSec;
    const double sampleEndSec = o.startSec + (o.durationSec > 0 ? o.durationSec : headless::kSampleDurationSec);
    // Checked before the first frame is decoded: a huge picture fails in a
    // moment instead of after gigabytes of decoding.
    const bool sizeRequested = o.width != 0 || o.height != 0;
    const SizeCheck checkSize = [&](uint32_t inputWidth, uint32_t inputHeight) {
        uint32_t w = 0, h = 0;
        OutputSize(o, SizeStep(format.codec), inputWidth, inputHeight, w, h);
        CheckMemoryBudget(o.input, inputWidth, inputHeight, w, h, sizeRequested);
    };
    // The input's sound goes into video outputs unless left out; pictures,
    // sequences and the sample clip have none.
    const bool withSound = !o.noAudio && !IsPictureOutput(format);
    const std::unique_ptr<FrameSource> source = o.input.empty()
                                                    ? OpenSampleSource(sampleFps, sampleEndSec)
                                                    : OpenMediaSource(o.input, o.framesPerSec, checkSize, withSound);
    uint32_t width = 0, height = 0;
    OutputSize(o, SizeStep(format.codec), source->Width(), source->Height(), width, height);
    CheckMemoryBudget(source->Description(), source->Width(), source->Height(), width, height, sizeRequested);

    AudioTrack* const audio = source->Sound();
    // A crash or a stuck thread ends the process without unwinding: it can
    // still clear the temporary files from this folder.
    PrepareEmergencyRemoval(o.output);
    const std::unique_ptr<FrameSink> sink =
        OpenFrameSink(format, width, height, source->TimeBase(), source->FrameRate(), audio);

    const std::unique_ptr<headless::GlContext> context = OpenGlContext(o.gpu);
    const std::string renderer = DescribeRenderer(*context);
    if (o.verbose) std::fprintf(stderr, "vyri-render: GL renderer: %s\n", renderer.c_str());
    if (context->HardwareSkipped()) {
        std::fprintf(stderr,
                     "vyri-render: warning: rendering on a software rasterizer (%s) although a hardware GPU is "
                     "listed; see vyri-render --list-gpus\n",
                     renderer.c_str());
    }
    CheckGlLimits(source->Description(), width, height, sizeRequested);
    std::string error;
    ClearGlErrors();
    const std::unique_ptr<headless::Instance> instance = headless::Instance::Create(*library, width, height, error);
    if (!instance) throw RenderError(kExitGl, "the plug-in cannot start: " + error);
    CheckPluginGlErrors(ffgl::kInstantiateGL);
    for (const ParameterAssignment& a : assignments) {
        if (!instance->SetParameter(a.index, a.value)) {
            throw RenderError(kExitGl, "the plug-in refused the value of " + parameters[a.index].name);
        }
    }
    CheckPluginGlErrors(ffgl::kSetParameter);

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
        pipeline.Start([&] { DecodeFrames(*source, o, maxFrames, width, height, decoded, progress, audio, damaged); });
        pipeline.Start([&] { ConvertFrames(*sink, rendered, converted); });
        pipeline.Start([&] { EncodeFrames(*sink, converted, progress, report.get(), *source, written); });
        try {
            RenderFrames(*instance, o.bpm, tracks, source->TimeBase().ToDouble(), width, height, pipeline, decoded,
                         rendered);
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
    // An interrupt up to here leaves nothing; from here on the output is put
    // in place whole, however the render is asked to stop.
    interrupts.Finishing();
    CheckInterrupted();
    sink->Commit();
    if (report) {
        report->Finish();
        if (const std::string failure = report->TakeFailure(); !failure.empty()) progress.Warn(failure);
    }
    progress.Finish(written);
    if (!o.quiet) {
        const double elapsedSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string damage = damaged == 0 ? "" : "; " + std::to_string(damaged) + " of them damaged in the input";
        const std::string sound =
            audio != nullptr && audio->Wrote() ? ", with the input's sound (" + audio->CodecName() + ")" : "";
        std::fprintf(stderr, "vyri-render: wrote %lld frame%s of %ux%u to %s in %.1f s on %s%s%s\n",
                     static_cast<long long>(written), written == 1 ? "" : "s", width, height, o.output.c_str(),
                     elapsedSec, context->Renderer().c_str(), sound.c_str(), damage.c_str());
    }
    return kExitOk;
}

}  // namespace render
