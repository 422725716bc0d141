// Golden check. `render` plays a fixed table of looks over the built-in sample
// clip through a plug-in library and writes every frame, raw premultiplied
// RGBA8 rows bottom-up, one file per look. `compare` checks two such folders
// pixel for pixel: scripts/test-windows.sh renders the table through the Linux
// library (EGL) and the Windows DLL (WGL under wine), and the same shaders on
// the same rasterizer must agree exactly, so any difference is a platform fault
// in the plug-in or the host.
//
// A look that changes on both platforms agrees with itself, so the last frame
// of every look is also kept in the repository (tests/golden/reference, one
// PNG per look holding the premultiplied bytes as drawn). `check` compares a
// rendered folder with them (the `golden.references` test does so for Linux,
// scripts/test-windows.sh for both); `store` writes them, which only
// scripts/update-golden-references.sh does, on purpose, when a look is meant
// to change. Both need libpng and exist in the Linux build only.
//
//   fx_golden_frames render PLUGIN OUTPUT_FOLDER
//   fx_golden_frames compare FOLDER_A FOLDER_B
//   fx_golden_frames check FOLDER REFERENCE_FOLDER
//   fx_golden_frames store FOLDER REFERENCE_FOLDER
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#ifdef FX_GOLDEN_PNG
#include <png.h>
#endif

#include "GlContext.h"
#include "HeadlessHost.h"
#include "SampleClip.h"

namespace {

constexpr uint32_t kWidthPx = 160, kHeightPx = 90;

struct Setting {
    const char* name;
    const char* value;  // a number or an option's label
};

struct Look {
    const char* name;
    std::vector<Setting> settings;  // on top of the defaults
    int frames;
    // A hardware texture larger than the picture, as hosts that round up to
    // powers of two hand over; the padding must never show.
    bool paddedInput = false;
};

// Instances follow the host's clock (FX_HOST_CLOCK), so the looks that animate
// on the clock, such as the 3D rim, draw the same frames on every run.
const std::vector<Look> kLooks = {
    {"default", {}, 6},
    {"background_padded", {{"Background", "1"}, {"Hue", "0.58"}}, 6, true},
    {"torn_paper", {{"Background", "1"}, {"Hue", "0.08"}, {"Tear", "1"}, {"Paper", "1"}, {"Scale", "0.92"}}, 6},
    {"half_mix_50", {{"Background", "1"}, {"Mix", "0.5"}, {"Render_Scale", "50%"}}, 6},
    {"person_inertia", {{"Scope", "Person"}, {"Scale", "1"}, {"Inertia", "2"}}, 10},
    {"person_studio_3d", {{"Scope", "Person"}, {"Scale", "1"}, {"Inertia", "0"}, {"Studio_3D", "1"}}, 8},
    {"motion_reveal", {{"Scope", "Person"}, {"Inertia", "0"}, {"Motion_Mode", "Motion"}, {"Background", "1"}}, 10},
    // Pieces break off where the figure moves; a dozen frames sees many born and flying.
    {"debris_leaf_paper", {{"Scope", "Person"}, {"Material", "Leaf Paper"}, {"Debris", "1"}}, 14},
    {"debris_sparks", {{"Scope", "Person"}, {"Material", "Sparks"}, {"Debris", "1"}}, 14},
};

// A number, or the value of the option labelled `text`.
bool ResolveValue(const headless::ParameterInfo& parameter, const std::string& text, float& value) {
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    if (end != text.c_str() && *end == '\0') return true;
    const auto found = std::find(parameter.labels.begin(), parameter.labels.end(), text);
    if (found == parameter.labels.end()) return false;
    value = parameter.labelValues[static_cast<size_t>(found - parameter.labels.begin())];
    return true;
}

bool RenderLook(const headless::PluginLibrary& library, const std::vector<headless::ParameterInfo>& parameters,
                const Look& look, const std::string& path) {
    std::string error;
    auto instance = headless::Instance::Create(library, kWidthPx, kHeightPx, error);
    if (!instance) {
        std::fprintf(stderr, "%s: cannot instantiate the plug-in: %s\n", look.name, error.c_str());
        return false;
    }
    for (const headless::ParameterInfo& p : parameters) instance->SetParameter(p.index, p.defaultValue);
    for (const Setting& s : look.settings) {
        const auto parameter = std::find_if(parameters.begin(), parameters.end(),
                                            [&s](const headless::ParameterInfo& p) { return p.name == s.name; });
        float value = 0.0f;
        if (parameter == parameters.end() || !ResolveValue(*parameter, s.value, value) ||
            !instance->SetParameter(parameter->index, value)) {
            std::fprintf(stderr, "%s: cannot set %s to %s\n", look.name, s.name, s.value);
            return false;
        }
    }
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> input, output;
    for (int frame = 0; frame < look.frames; ++frame) {
        const double timeSec = frame / headless::kSampleFramesPerSec;
        headless::RenderSampleFrame(timeSec, kWidthPx, kHeightPx, input);
        if (look.paddedInput) {
            instance->SetInput(input.data(), kWidthPx, kHeightPx, 256, 128);
        } else {
            instance->SetInput(input.data(), kWidthPx, kHeightPx);
        }
        instance->SetTime(timeSec);
        if (!instance->Process()) {
            std::fprintf(stderr, "%s: the plug-in failed frame %d\n", look.name, frame);
            return false;
        }
        instance->ReadPixels(output);
        out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
    }
    out.close();
    if (!out) std::fprintf(stderr, "%s: cannot write %s\n", look.name, path.c_str());
    return static_cast<bool>(out);
}

int Render(const std::string& pluginPath, const std::string& folder) {
    // Read at each instantiation; set to "1", since Windows' C runtime cannot
    // hold an empty value.
#ifdef _WIN32
    _putenv_s("FX_HOST_CLOCK", "1");
#else
    setenv("FX_HOST_CLOCK", "1", 1);
#endif
    std::string error;
    const auto context = headless::GlContext::Create(error);
    if (!context) {
        std::fprintf(stderr, "no OpenGL context: %s\n", error.c_str());
        return 1;
    }
    const auto library = headless::PluginLibrary::Load(pluginPath, error);
    if (!library || !library->Initialise()) {
        std::fprintf(stderr, "cannot use the plug-in: %s\n", error.c_str());
        return 1;
    }
    std::printf("rendering through %s on %s\n", pluginPath.c_str(), context->Renderer().c_str());
    const std::vector<headless::ParameterInfo> parameters = library->Parameters();
    int failed = 0;
    for (const Look& look : kLooks)
        if (!RenderLook(*library, parameters, look, folder + "/" + look.name + ".rgba")) ++failed;
    return failed == 0 ? 0 : 1;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One line per look; the closing line counts looks as tests.
int Compare(const std::string& folderA, const std::string& folderB) {
    const size_t frameBytes = static_cast<size_t>(kWidthPx) * kHeightPx * 4;
    int passed = 0, failed = 0;
    for (const Look& look : kLooks) {
        const std::vector<uint8_t> a = ReadFile(folderA + "/" + look.name + ".rgba");
        const std::vector<uint8_t> b = ReadFile(folderB + "/" + look.name + ".rgba");
        const size_t expectedBytes = frameBytes * static_cast<size_t>(look.frames);
        if (a.size() != expectedBytes || b.size() != expectedBytes) {
            std::printf("FAIL %-18s missing or short output (%zu and %zu of %zu bytes)\n", look.name, a.size(),
                        b.size(), expectedBytes);
            ++failed;
            continue;
        }
        int worst = 0;
        size_t differing = 0, firstFrame = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const int difference = std::abs(a[i] - b[i]);
            if (difference == 0) continue;
            if (differing++ == 0) firstFrame = i / frameBytes;
            worst = std::max(worst, difference);
        }
        if (differing == 0) {
            std::printf("ok   %-18s %d frames identical\n", look.name, look.frames);
            ++passed;
        } else {
            std::printf("FAIL %-18s %zu channel values differ (worst %d, first in frame %zu)\n", look.name, differing,
                        worst, firstFrame);
            ++failed;
        }
    }
    std::printf("golden: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

#ifdef FX_GOLDEN_PNG
// The last frame of a look's file; empty when the file is short.
std::vector<uint8_t> LastFrame(const std::string& folder, const Look& look) {
    const size_t frameBytes = static_cast<size_t>(kWidthPx) * kHeightPx * 4;
    const std::vector<uint8_t> all = ReadFile(folder + "/" + look.name + ".rgba");
    if (all.size() != frameBytes * static_cast<size_t>(look.frames)) return {};
    return std::vector<uint8_t>(all.end() - static_cast<std::ptrdiff_t>(frameBytes), all.end());
}

// A negative row stride tells libpng the rows run bottom-up, as GL reads them,
// so the PNG shows the picture the right way up.
constexpr png_int_32 kRowStride = -static_cast<png_int_32>(kWidthPx * 4);

int Store(const std::string& folder, const std::string& references) {
    int failed = 0;
    for (const Look& look : kLooks) {
        const std::vector<uint8_t> frame = LastFrame(folder, look);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kWidthPx;
        image.height = kHeightPx;
        image.format = PNG_FORMAT_RGBA;
        const std::string path = references + "/" + look.name + ".png";
        if (frame.empty() || !png_image_write_to_file(&image, path.c_str(), 0, frame.data(), kRowStride, nullptr)) {
            std::fprintf(stderr, "%s: cannot store %s\n", look.name, path.c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

std::vector<uint8_t> ReadReference(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (image.width != kWidthPx || image.height != kHeightPx ||
        !png_image_finish_read(&image, nullptr, pixels.data(), kRowStride, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return pixels;
}

// One line per look; the closing line counts looks as tests.
int Check(const std::string& folder, const std::string& references) {
    int passed = 0, failed = 0;
    for (const Look& look : kLooks) {
        const std::vector<uint8_t> frame = LastFrame(folder, look);
        const std::vector<uint8_t> reference = ReadReference(references + "/" + look.name + ".png");
        if (frame.empty() || reference.size() != frame.size()) {
            std::printf("FAIL %-18s missing output or reference\n", look.name);
            ++failed;
            continue;
        }
        int worst = 0;
        size_t differing = 0;
        for (size_t i = 0; i < frame.size(); ++i) {
            const int difference = std::abs(frame[i] - reference[i]);
            differing += difference != 0 ? 1 : 0;
            worst = std::max(worst, difference);
        }
        if (differing == 0) {
            std::printf("ok   %-18s last frame matches its reference\n", look.name);
            ++passed;
        } else {
            std::printf("FAIL %-18s %zu channel values differ from the reference (worst %d)\n", look.name, differing,
                        worst);
            ++failed;
        }
    }
    std::printf("references: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode == "render") return Render(argv[2], argv[3]);
    if (mode == "compare") return Compare(argv[2], argv[3]);
#ifdef FX_GOLDEN_PNG
    if (mode == "check") return Check(argv[2], argv[3]);
    if (mode == "store") return Store(argv[2], argv[3]);
#endif
    std::fprintf(stderr,
                 "usage: %s render PLUGIN OUTPUT_FOLDER\n       %s compare FOLDER_A FOLDER_B\n"
                 "       %s check FOLDER REFERENCE_FOLDER\n       %s store FOLDER REFERENCE_FOLDER\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
