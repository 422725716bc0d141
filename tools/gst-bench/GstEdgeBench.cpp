// What the GStreamer element adds to the plug-in's own frame: its two alpha
// conversions, timed beside the plug-in's PROCESS_OPENGL on one context, with
// the same input picture at the same size, at 640x360 and 1920x1080.
//
//   fx_gst_bench [FRAMES] [PLUGIN]    (default 5 frames a size, the built plug-in)
//
// Each draw is followed by glFinish so its time is its own; the element itself
// never waits, so in a pipeline the conversions overlap less than nothing.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gst/EdgePasses.h"
#include "host/GlContext.h"
#include "host/HeadlessHost.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A straight-alpha picture like a keyed camera frame: an opaque figure on a
// background whose alpha fades, so every conversion path is taken.
GLuint MakePicture(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            const bool figure = std::abs(x - width / 2) < width / 8 && y > height / 5;
            px[0] = static_cast<uint8_t>(x * 255 / width);
            px[1] = static_cast<uint8_t>(y * 255 / height);
            px[2] = 160;
            px[3] = figure ? 255 : static_cast<uint8_t>((x + y) * 255 / (width + height));
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

bool Measure(const headless::PluginLibrary& library, int width, int height, int frames) {
    std::string error;
    auto instance =
        headless::Instance::Create(library, static_cast<uint32_t>(width), static_cast<uint32_t>(height), error);
    vyrigst::EdgePasses edges;
    if (instance == nullptr || !edges.Create(error)) {
        std::fprintf(stderr, "%dx%d: %s\n", width, height, error.c_str());
        return false;
    }
    const GLuint input = MakePicture(width, height);
    const GLuint output = MakePicture(width, height);
    std::vector<double> premultiply, plugin, straighten;
    // Frame 0 warms up: the plug-in compiles late program variants and makes its targets.
    for (int i = 0; i <= frames; ++i) {
        instance->SetTime(i / 30.0);
        const auto t0 = Clock::now();
        edges.Premultiply(input, width, height);
        glFinish();
        const auto t1 = Clock::now();
        instance->Process(edges.Input());
        glFinish();
        const auto t2 = Clock::now();
        edges.Unpremultiply(instance->HostFramebufferTexture(), output, width, height);
        glFinish();
        const auto t3 = Clock::now();
        if (i == 0) continue;
        premultiply.push_back(Milliseconds(t0, t1));
        plugin.push_back(Milliseconds(t1, t2));
        straighten.push_back(Milliseconds(t2, t3));
    }
    const double added = Median(premultiply) + Median(straighten);
    std::printf("%4dx%-4d  plug-in %8.2f ms   premultiply %6.2f ms   straighten %6.2f ms   element adds %5.1f%%\n",
                width, height, Median(plugin), Median(premultiply), Median(straighten), 100.0 * added / Median(plugin));
    glDeleteTextures(1, &input);
    glDeleteTextures(1, &output);
    edges.Release();
    return glGetError() == GL_NO_ERROR;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string path = argc > 2 ? argv[2] : FX_PLUGIN_PATH;
    std::string error;
    auto context = headless::GlContext::Create(error);
    if (context == nullptr) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    auto library = headless::PluginLibrary::Load(path, error);
    if (library == nullptr || !library->Initialise()) {
        std::fprintf(stderr, "%s\n", error.empty() ? "the plug-in did not initialise" : error.c_str());
        return 1;
    }
    std::printf("%s, median of %d frames, default parameters\n", context->Renderer().c_str(), frames);
    const bool ok = Measure(*library, 640, 360, frames) && Measure(*library, 1920, 1080, frames);
    return ok ? 0 : 1;
}
