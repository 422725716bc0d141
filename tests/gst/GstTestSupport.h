#pragma once
// What the element's tests share: a process environment that finds the
// build tree's element and effect library and runs GStreamer's GL headless,
// small RGBA pictures, a harness around the element, and running commands.
#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gsttest {

// Sets the variables GStreamer and the element read (plug-in path, the effect
// library, a registry and preset folders of the test's own, headless EGL,
// FX_HOST_CLOCK), then initialises GStreamer. Call first in main().
void InitGstForTests(int* argc, char*** argv);

// The folder for this process's files, made empty at start.
const std::string& OutputDir();

// Straight RGBA, rows top-down, tightly packed: GStreamer's RGBA.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// A figure that moves with `frame` over a background whose alpha runs from 0
// to 255, with colour under part-transparent pixels: something keyed, moving
// and premultiplied differently everywhere.
Picture TestPicture(int width, int height, int frame);

// glupload ! vyricollage ! gldownload in a harness: pushes RGBA pictures
// timestamped at `fps`, pulls the results.
class ElementHarness {
public:
    // `properties` as on a gst-launch line, e.g. "background=1 hue=0.5".
    explicit ElementHarness(const std::string& properties = "", int fps = 25);
    ~ElementHarness();
    ElementHarness(const ElementHarness&) = delete;
    ElementHarness& operator=(const ElementHarness&) = delete;

    GstElement* Effect() const { return effect_; }
    // Pushes one picture as frame `index` (new caps when its size changed)
    // and returns the element's output; empty when none came.
    Picture Push(const Picture& picture, int index);
    // A flushing seek's events: flush, then a new segment from time 0.
    void Flush();
    // GL errors pending on the element's context (GL_NO_ERROR when clean).
    unsigned GlError() const;

private:
    GstHarness* harness_ = nullptr;
    GstElement* effect_ = nullptr;
    int fps_ = 25, width_ = 0, height_ = 0;
};

// Runs a shell command; its standard output and error together in `output`.
int RunCommand(const std::string& command, std::string& output);

}  // namespace gsttest
