// The renderer runs its frames through threads and reads them back a few
// frames late; what it writes must be exactly what a plain frame-at-a-time
// loop writes with the same pieces: the same PNG files byte for byte, the same
// decoded video frames. The collage keeps state from frame to frame, so a
// frame out of order, dropped or read back from the wrong buffer shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FrameSink.h"
#include "FrameSource.h"
#include "RenderJob.h"
#include "host/GlContext.h"
#include "host/HeadlessHost.h"
#include "host/SampleClip.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kW = 64, kH = 36;

const fs::path kRoot = fs::path(FX_TEST_OUTPUT_DIR) / ("pipeline-" + std::to_string(getpid()));

struct Case {
    const char* name;
    const char* plugin;
    const char* output;  // file name in the case's folder
    int frames;
    double bpm;
    double startSec = 0.0;                   // --start: the source's own time goes to the plug-in as host time
    std::vector<std::string> settings = {};  // --set NAME=NUMBER
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The renderer as it was before its pipeline: decode, upload, draw, read back
// at once, convert and encode, one frame after the other on one thread.
void RenderFrameByFrame(const Case& c, const std::string& output) {
    const std::unique_ptr<render::FrameSource> source =
        render::OpenSampleSource(headless::kSampleFramesPerSec, c.startSec + headless::kSampleDurationSec);
    const render::OutputFormat format = render::MakeOutputFormat(output, "");
    const std::unique_ptr<render::FrameSink> sink =
        render::OpenFrameSink(format, kW, kH, source->TimeBase(), source->FrameRate());
    std::string error;
    const auto context = headless::GlContext::Create(error);
    ASSERT_TRUE(context) << error;
    const auto library = headless::PluginLibrary::Load(c.plugin, error);
    ASSERT_TRUE(library && library->Initialise()) << error;
    const auto instance = headless::Instance::Create(*library, kW, kH, error);
    ASSERT_TRUE(instance) << error;
    for (const std::string& setting : c.settings) {
        const size_t equals = setting.find('=');
        ASSERT_TRUE(instance->SetParameter(setting.substr(0, equals), std::stof(setting.substr(equals + 1))));
    }

    render::FramePtr picture = sink->NewPicture();
    std::vector<uint8_t> input, rendered;
    int64_t pts = 0;
    for (int i = 0; i < c.frames && source->Advance(pts);) {
        const double timeSec = pts * source->TimeBase().ToDouble();
        if (timeSec < c.startSec - 1e-6) continue;
        ++i;
        instance->SetTime(timeSec);
        if (c.bpm > 0) {
            const double bars = timeSec * c.bpm / 240.0;
            instance->SetBeatInfo(static_cast<float>(c.bpm), static_cast<float>(bars - std::floor(bars)));
        }
        source->Picture(kW, kH, input);
        instance->SetInput(input.data(), kW, kH);
        ASSERT_TRUE(instance->Process());
        instance->ReadPixels(rendered);
        sink->Convert(rendered.data(), *picture);
        sink->Encode(*picture, pts);
    }
    sink->Finish();
}

// Every frame of a file, decoded by the renderer's own reader.
std::vector<std::vector<uint8_t>> DecodeAll(const std::string& path) {
    std::vector<std::vector<uint8_t>> frames;
    const std::unique_ptr<render::FrameSource> source = render::OpenMediaSource(path, 0.0);
    int64_t pts = 0;
    while (source->Advance(pts)) {
        frames.emplace_back();
        source->Picture(kW, kH, frames.back());
    }
    return frames;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RenderPipelineGLTest : public ::testing::TestWithParam<Case> {};

TEST_P(RenderPipelineGLTest, WritesWhatTheFrameByFrameLoopWrites) {
    const Case& c = GetParam();
    // As vyri-render's main() does: the plug-in's clock follows the host time,
    // so a time-driven look shows which time the plug-in was given.
    setenv("FX_HOST_CLOCK", "1", 1);
    const fs::path dir = kRoot / c.name;
    fs::remove_all(dir);
    fs::create_directories(dir / "reference");
    fs::create_directories(dir / "pipeline");
    const std::string reference = (dir / "reference" / c.output).string();
    RenderFrameByFrame(c, reference);
    if (HasFatalFailure()) return;

    render::RenderOptions options;
    options.output = (dir / "pipeline" / c.output).string();
    options.pluginPath = c.plugin;
    options.width = kW;
    options.height = kH;
    options.maxFrames = c.frames;
    options.bpm = c.bpm;
    options.startSec = c.startSec;
    options.settings = c.settings;
    options.quiet = true;
    ASSERT_EQ(render::RunRender(options), 0);

    if (std::string(c.output).find(".png") != std::string::npos) {
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(dir / "reference")) {
            SCOPED_TRACE(entry.path().filename().string());
            const fs::path twin = dir / "pipeline" / entry.path().filename();
            ASSERT_TRUE(fs::exists(twin));
            EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(twin)) << "the files differ";
            ++files;
        }
        EXPECT_EQ(files, static_cast<size_t>(c.frames));
    } else {
        const auto expected = DecodeAll(reference);
        const auto actual = DecodeAll(options.output);
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.frames));
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(actual[i] == expected[i]) << "frame " << i;
    }
    if (!HasFailure()) fs::remove_all(dir);
}

// More frames than the queues and the read-back ring hold, so every buffer
// goes round more than once.
INSTANTIATE_TEST_SUITE_P(Renders, RenderPipelineGLTest,
                         ::testing::Values(Case{"CollageToPngSequence", FX_PLUGIN_PATH, "frame_%02d.png", 9, 128.0},
                                           Case{"PassThroughToH264", FX_PASS_THROUGH_PLUGIN_PATH, "clip.mp4", 40, 0.0},
                                           // The studio rim's lumps drift with the host time.
                                           Case{"StartOneSecondIn",
                                                FX_PLUGIN_PATH,
                                                "frame_%02d.png",
                                                3,
                                                0.0,
                                                1.0,
                                                {"Scope=1", "Studio_3D=1", "Inertia=0"}}),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
