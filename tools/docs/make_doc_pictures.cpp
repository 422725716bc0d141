// Renders the pictures the README shows: a frame of the built-in sample beside
// the same frame through the plug-in, for the default look and a few other
// settings, and strips of successive frames of debris materials in motion,
// written as PNG files into the folder given on the command line.
//
//   fx_doc_pictures docs/
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GlContext.h"
#include "HeadlessHost.h"
#include "SampleClip.h"

namespace {

constexpr uint32_t kWidthPx = 480, kHeightPx = 270;  // one half of a picture
constexpr uint32_t kGapPx = 4;
constexpr double kPictureTimeSec = 1.6;
// Frames before the pictured one, so the analysis fields and the inertia have
// settled into the sample's motion as they would in a running clip.
constexpr int kRunUpFrames = 8;

struct Setting {
    const char* name;
    float value;
};

struct Look {
    const char* fileName;
    std::vector<Setting> settings;  // on top of the defaults
};

const std::vector<Look> kLooks = {
    {"collage_default.png", {}},
    {"collage_background.png", {{"Background", 1.0f}, {"Hue", 0.58f}}},
    {"collage_torn.png", {{"Background", 1.0f}, {"Hue", 0.08f}, {"Tear", 1.0f}, {"Paper", 1.0f}, {"Scale", 0.92f}}},
    {"collage_half_mix.png", {{"Background", 1.0f}, {"Hue", 0.33f}, {"Mix", 0.5f}}},
    // The framework's looks around the keyed figure ("Person" scope). Scale 1
    // prints the figure where the mask field sees it, and Inertia 0 keeps the
    // 3D and reveal pictures free of the displacement the third one shows.
    {"collage_person_3d.png", {{"Scope", 1.0f}, {"Scale", 1.0f}, {"Inertia", 0.0f}, {"Studio_3D", 1.0f}}},
    // The run-up starts with the figure already walking: a sudden start
    // swings the spring, and the print lags and tears around the body.
    {"collage_person_inertia.png", {{"Scope", 1.0f}, {"Scale", 1.0f}, {"Inertia", 2.0f}}},
    // Background 1 makes the whole collage opaque: the parts that move show
    // it, the leg that stands and the empty picture show the input.
    {"collage_person_reveal.png",
     {{"Scope", 1.0f}, {"Scale", 1.0f}, {"Inertia", 0.0f}, {"Motion_Mode", 1.0f}, {"Background", 1.0f}}},
};

// Debris strips: frames of one run, left to right, so pieces can be followed
// as they break off the walking figure, fly and fall. Pieces break off the
// keyed person's outline, hence "Person" scope; Background stays 0 because
// pieces behind the performer's plane hide under opaque pixels, and the
// paper background would cover all but the few flying at the camera.
constexpr uint32_t kStripWidthPx = 320, kStripHeightPx = 180;  // one frame of a strip
// The walk is fastest at the clip's start, so most pieces break off early;
// the pictured frames follow them for half a second after the run-up.
constexpr int kStripFrames[] = {12, 17, 22, 27};

struct Strip {
    const char* fileName;
    std::vector<Setting> settings;  // on top of the defaults
};

const std::vector<Strip> kStrips = {
    {"debris_leaf_paper.png", {{"Scope", 1.0f}, {"Material", 4.0f}, {"Debris", 1.0f}}},
    {"debris_sparks.png", {{"Scope", 1.0f}, {"Material", 9.0f}, {"Debris", 1.0f}}},
    {"debris_digital.png", {{"Scope", 1.0f}, {"Material", 11.0f}, {"Debris", 1.0f}}},
};

// The two greys of the checker that shows transparency.
struct Checker {
    int dark, light;
};
constexpr Checker kLightChecker{105, 150};
// Glowing sparks and pale pieces read better on a dark ground.
constexpr Checker kDarkChecker{26, 38};

// A premultiplied RGBA8 picture (rows bottom-up) laid over a grey checker, so
// transparent parts show as such, into rows top-down of an RGB24 canvas.
void Paste(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t left, std::vector<uint8_t>& rgb,
           uint32_t canvasWidth, Checker greys = kLightChecker) {
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
            const int checker = ((x / 12 + y / 12) % 2) != 0 ? greys.light : greys.dark;
            uint8_t* out = &rgb[(static_cast<size_t>(y) * canvasWidth + left + x) * 3];
            for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>(p[ch] + checker * (255 - p[3]) / 255);
        }
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = context != nullptr && frame != nullptr && packet != nullptr;
    if (ok) {
        context->width = static_cast<int>(width);
        context->height = static_cast<int>(height);
        context->pix_fmt = AV_PIX_FMT_RGB24;
        context->time_base = {1, 1};
        frame->format = AV_PIX_FMT_RGB24;
        frame->width = context->width;
        frame->height = context->height;
        ok = avcodec_open2(context, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
    }
    if (ok) {
        for (uint32_t y = 0; y < height; ++y)
            std::copy_n(&rgb[static_cast<size_t>(y) * width * 3], width * 3, frame->data[0] + y * frame->linesize[0]);
        ok = avcodec_send_frame(context, frame) >= 0 && avcodec_receive_packet(context, packet) >= 0;
    }
    if (ok) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ok = file != nullptr &&
             std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file) == static_cast<size_t>(packet->size);
        if (file != nullptr) ok = std::fclose(file) == 0 && ok;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return ok;
}

// An instance of `width` x `height` with every parameter at its default, then
// `settings`; null (and a message) when that fails.
std::unique_ptr<headless::Instance> Instantiate(const headless::PluginLibrary& library,
                                                const std::vector<headless::ParameterInfo>& parameters, uint32_t width,
                                                uint32_t height, const std::vector<Setting>& settings) {
    std::string error;
    auto instance = headless::Instance::Create(library, width, height, error);
    if (!instance) {
        std::fprintf(stderr, "cannot instantiate the plug-in: %s\n", error.c_str());
        return nullptr;
    }
    for (const headless::ParameterInfo& p : parameters) instance->SetParameter(p.index, p.defaultValue);
    for (const Setting& s : settings) {
        if (!instance->SetParameter(s.name, s.value)) {
            std::fprintf(stderr, "no parameter %s\n", s.name);
            return nullptr;
        }
    }
    return instance;
}

// The sample's frame at `timeSec` through the plug-in; the sample picture is
// left in `input`.
bool ProcessSampleFrame(headless::Instance& instance, double timeSec, std::vector<uint8_t>& input) {
    headless::RenderSampleFrame(timeSec, instance.Width(), instance.Height(), input);
    instance.SetInput(input.data(), instance.Width(), instance.Height());
    instance.SetTime(timeSec);
    if (instance.Process()) return true;
    std::fprintf(stderr, "the plug-in failed a frame\n");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    std::string error;
    const auto context = headless::GlContext::Create(error);
    if (!context) {
        std::fprintf(stderr, "no OpenGL context: %s\n", error.c_str());
        return 1;
    }
    const auto library = headless::PluginLibrary::Load(FX_PLUGIN_PATH, error);
    if (!library || !library->Initialise()) {
        std::fprintf(stderr, "cannot use the plug-in: %s\n", error.c_str());
        return 1;
    }
    const std::vector<headless::ParameterInfo> parameters = library->Parameters();

    const uint32_t canvasWidth = 2 * kWidthPx + kGapPx;
    std::vector<uint8_t> input, canvas;
    for (const Look& look : kLooks) {
        // A fresh instance per look, so no look inherits another's motion.
        const auto instance = Instantiate(*library, parameters, kWidthPx, kHeightPx, look.settings);
        if (!instance) return 1;
        for (int frame = kRunUpFrames; frame >= 0; --frame) {
            const double timeSec = kPictureTimeSec - frame / headless::kSampleFramesPerSec;
            if (!ProcessSampleFrame(*instance, timeSec, input)) return 1;
        }
        canvas.assign(static_cast<size_t>(canvasWidth) * kHeightPx * 3, 255);
        Paste(input, kWidthPx, kHeightPx, 0, canvas, canvasWidth);
        Paste(instance->ReadPixels(), kWidthPx, kHeightPx, kWidthPx + kGapPx, canvas, canvasWidth);
        const std::string path = folder + look.fileName;
        if (!WritePng(path, canvas, canvasWidth, kHeightPx)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }

    constexpr uint32_t kStripCount = std::size(kStripFrames);
    const uint32_t stripWidth = kStripCount * kStripWidthPx + (kStripCount - 1) * kGapPx;
    for (const Strip& strip : kStrips) {
        const auto instance = Instantiate(*library, parameters, kStripWidthPx, kStripHeightPx, strip.settings);
        if (!instance) return 1;
        canvas.assign(static_cast<size_t>(stripWidth) * kStripHeightPx * 3, 255);
        uint32_t pasted = 0;
        for (int frame = 0; pasted < kStripCount; ++frame) {
            if (!ProcessSampleFrame(*instance, frame / headless::kSampleFramesPerSec, input)) return 1;
            if (frame != kStripFrames[pasted]) continue;
            Paste(instance->ReadPixels(), kStripWidthPx, kStripHeightPx, pasted * (kStripWidthPx + kGapPx), canvas,
                  stripWidth, kDarkChecker);
            ++pasted;
        }
        const std::string path = folder + strip.fileName;
        if (!WritePng(path, canvas, stripWidth, kStripHeightPx)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
