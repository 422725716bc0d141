// fx_cost_frames: renders frames of the built-in sample through the plug-in and
// nothing else, for instruction counts under callgrind (scripts/cost-callgrind.sh).
//   fx_cost_frames [--plugin PATH] [--set NAME=VALUE]... [--dump FILE] WIDTH HEIGHT FRAMES
// --dump writes the last frame's output, RGBA8 rows bottom-up, for captures.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "GlContext.h"
#include "HeadlessHost.h"
#include "SampleClip.h"

// Parses the command line, then starts a headless GL context, loads and initialises the plug-in,
// and creates an instance at WIDTH x HEIGHT. Each --set is applied to that instance before any
// frame is drawn. Each frame renders the sample clip at its own time, then passes it to the
// instance as input, sets the time and processes it. Any failure prints a message and returns 1.
// With --dump, only the final frame's pixels are written out.
int main(int argc, char** argv) {
    const char* pluginPath = FX_PLUGIN_PATH;
    const char* dumpPath = nullptr;
    std::vector<std::pair<std::string, float>> settings;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        // An option takes the next argument only if one remains, so a trailing --plugin, --dump or
        // --set is counted as a positional argument instead.
        if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
            pluginPath = argv[++i];
        } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
            dumpPath = argv[++i];
        } else if (std::strcmp(argv[i], "--set") == 0 && i + 1 < argc) {
            const std::string s = argv[++i];
            const size_t eq = s.find('=');
            // A --set with no '=' stops all parsing, so every argument after it is ignored.
            if (eq == std::string::npos) break;
            // strtof returns 0 when the text after '=' is not a number.
            settings.emplace_back(s.substr(0, eq), std::strtof(s.c_str() + eq + 1, nullptr));
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 3) {
        std::fprintf(stderr, "usage: %s [--plugin PATH] [--set NAME=VALUE]... WIDTH HEIGHT FRAMES\n", argv[0]);
        return 1;
    }
    const uint32_t w = static_cast<uint32_t>(std::atoi(positional[0])),
                   h = static_cast<uint32_t>(std::atoi(positional[1]));
    // atoi returns 0 for text that is not a number, so FRAMES 0 skips the render loop entirely.
    const int frames = std::atoi(positional[2]);
    std::string error;
    auto context = headless::GlContext::Create(error);
    // The library is loaded only if a context was created; otherwise error already holds the
    // context's message.
    auto library = context ? headless::PluginLibrary::Load(pluginPath, error) : nullptr;
    if (!library || !library->Initialise()) {
        std::fprintf(stderr, "cannot start: %s\n", error.c_str());
        return 1;
    }
    auto instance = headless::Instance::Create(*library, w, h, error);
    if (!instance) {
        std::fprintf(stderr, "no instance: %s\n", error.c_str());
        return 1;
    }
    for (const auto& [name, value] : settings)
        if (!instance->SetParameter(name, value)) {
            std::fprintf(stderr, "no parameter %s\n", name.c_str());
            return 1;
        }
    std::vector<uint8_t> picture;
    for (int i = 0; i < frames; ++i) {
        const double t = i / headless::kSampleFramesPerSec;
        // The same picture buffer is refilled on every frame.
        headless::RenderSampleFrame(t, w, h, picture);
        instance->SetInput(picture.data(), w, h);
        instance->SetTime(t);
        if (!instance->Process()) {
            std::fprintf(stderr, "frame %d failed\n", i);
            return 1;
        }
    }
    if (dumpPath != nullptr) {
        // ReadPixels returns whatever the last successful Process left in the output.
        const std::vector<uint8_t> pixels = instance->ReadPixels();
        std::ofstream out(dumpPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        if (!out) return 1;
    }
    return 0;
}
