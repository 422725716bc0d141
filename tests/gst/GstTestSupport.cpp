/*
 * Prepares GStreamer for the element's tests and drives the element through a harness.
 * InitGstForTests points GStreamer's plug-in, registry, preset and data lookups at the build tree
 * and this process's own folder, then initialises GStreamer, so it must run before anything else.
 * TestPicture makes deterministic straight-alpha RGBA frames. ElementHarness wraps glupload, the
 * element and gldownload: Push sends timestamped frames and unpacks each result into a tightly
 * packed Picture, while Flush and GlError act on the same harness and element. RunCommand captures
 * a shell command's combined output.
 */
#include "GstTestSupport.h"

#include <gst/check/gstharness.h>
#include <gst/gl/gl.h>
#include <gst/video/video.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace gsttest {

namespace fs = std::filesystem;

void InitGstForTests(int* argc, char*** argv) {
    // Each run starts from an empty folder, so nothing left by an earlier process with the same
    // pid can leak into it.
    fs::remove_all(OutputDir());
    fs::create_directories(OutputDir() + "/user-data");
    // The build system fixes these paths, so the tests load the build tree's element and effect
    // library rather than installed ones.
    setenv("GST_PLUGIN_PATH", FX_GST_PLUGIN_DIR, 1);
    setenv("VYRI_COLLAGE_PLUGIN", FX_PLUGIN_PATH, 1);
    // A registry of our own: the user's cache never sees the build tree's element.
    setenv("GST_REGISTRY", (OutputDir() + "/registry.bin").c_str(), 1);
    // The factory presets from the source tree; saved user presets stay here.
    setenv("GST_PRESET_PATH", FX_GST_PRESET_DIR, 1);
    // User data the element writes lands in this process's folder, not in the user's home.
    setenv("XDG_DATA_HOME", (OutputDir() + "/user-data").c_str(), 1);
    // GStreamer's GL without a display; EGL's surfaceless platform fails here.
    setenv("GST_GL_PLATFORM", "egl", 1);
    setenv("GST_GL_WINDOW", "egl-device", 1);
    // The effect's clock follows the timestamps, as in the renderer.
    setenv("FX_HOST_CLOCK", "1", 1);
    // GStreamer reads these variables when it initialises, so every setenv must come before this
    // call.
    gst_init(argc, argv);
}

const std::string& OutputDir() {
    // CTest runs each test in a process of its own, two at a time.
    static const std::string dir = std::string(FX_TEST_OUTPUT_DIR) + "/run-" + std::to_string(getpid());
    return dir;
}

Picture TestPicture(int width, int height, int frame) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.resize(static_cast<size_t>(width) * height * 4);
    // For width 64, frame 5 gives 16 + 15 % 32 = 31, and frame 20 gives 16 + 60 % 32 = 28. The
    // figure sweeps the middle half and wraps around; width must be at least 2, or the modulo
    // divides by zero.
    const int centre = width / 4 + (frame * 3) % (width / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p.rgba[(static_cast<size_t>(y) * width + x) * 4];
            const bool figure = std::abs(x - centre) < width / 8 && y > height / 5;
            if (figure) {
                px[0] = static_cast<uint8_t>(40 + (y * 7) % 160);
                px[1] = static_cast<uint8_t>(200 - (x * 5) % 150);
                px[2] = static_cast<uint8_t>(90 + frame * 11);
                px[3] = 255;
            } else {
                px[0] = static_cast<uint8_t>(x * 255 / width);
                px[1] = static_cast<uint8_t>(y * 255 / height);
                px[2] = 180;
                // Alpha goes from 0 at the top-left corner to 255 at the bottom-right: for 64x36,
                // (63,35) gives 98 * 255 / 98 = 255.
                px[3] = static_cast<uint8_t>((x + y) * 255 / (width + height - 2));
            }
        }
    }
    return p;
}

ElementHarness::ElementHarness(const std::string& properties, int fps) : fps_(fps) {
    harness_ = gst_harness_new_parse(("glupload ! vyricollage name=fx " + properties + " ! gldownload").c_str());
    effect_ = gst_bin_get_by_name(GST_BIN(harness_->element), "fx");
    gst_harness_set_sink_caps_str(harness_, "video/x-raw,format=RGBA");
}

ElementHarness::~ElementHarness() {
    if (effect_ != nullptr) gst_object_unref(effect_);
    gst_harness_teardown(harness_);
}

Picture ElementHarness::Push(const Picture& picture, int index) {
    // width_ starts at 0, so the first push always sets caps; later ones do so only when the size
    // changes.
    if (picture.width != width_ || picture.height != height_) {
        width_ = picture.width;
        height_ = picture.height;
        gst_harness_set_src_caps(harness_, gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width",
                                                               G_TYPE_INT, width_, "height", G_TYPE_INT, height_,
                                                               "framerate", GST_TYPE_FRACTION, fps_, 1, nullptr));
    }
    GstBuffer* buffer = gst_buffer_new_memdup(picture.rgba.data(), picture.rgba.size());
    // Frame 50 at 25 fps is stamped 2 s, with a duration of 40 ms.
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(static_cast<guint64>(index), GST_SECOND, static_cast<guint64>(fps_));
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, static_cast<guint64>(fps_));
    Picture out;
    if (gst_harness_push(harness_, buffer) != GST_FLOW_OK) return out;
    GstBuffer* result = gst_harness_pull(harness_);
    if (result == nullptr) return out;
    // The negotiated output caps give the stride used to map the frame.
    GstCaps* caps = gst_pad_get_current_caps(harness_->sinkpad);
    GstVideoInfo info;
    gst_video_info_from_caps(&info, caps);
    gst_caps_unref(caps);
    GstVideoFrame frame;
    if (gst_video_frame_map(&frame, &info, result, GST_MAP_READ)) {
        out.width = GST_VIDEO_FRAME_WIDTH(&frame);
        out.height = GST_VIDEO_FRAME_HEIGHT(&frame);
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        // Copying row by row drops any stride padding, so out.rgba stays tightly packed.
        for (int y = 0; y < out.height; ++y)
            out.rgba.insert(out.rgba.end(), data + y * stride, data + y * stride + out.width * 4);
        gst_video_frame_unmap(&frame);
    }
    gst_buffer_unref(result);
    return out;
}

void ElementHarness::Flush() {
    gst_harness_push_event(harness_, gst_event_new_flush_start());
    // TRUE resets the running time, and the new segment restarts timestamps from 0.
    gst_harness_push_event(harness_, gst_event_new_flush_stop(TRUE));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_harness_push_event(harness_, gst_event_new_segment(&segment));
}

namespace {
void ReadGlError(GstGLContext*, gpointer data) { *static_cast<GLenum*>(data) = glGetError(); }
}  // namespace

unsigned ElementHarness::GlError() const {
    GstGLContext* context = nullptr;
    g_object_get(effect_, "context", &context, nullptr);
    // Before negotiation the element has no context, and this counts as no error.
    if (context == nullptr) return GL_NO_ERROR;
    GLenum error = GL_NO_ERROR;
    // Runs ReadGlError on the context's own thread and waits for it, so error is filled once this
    // returns.
    gst_gl_context_thread_add(context, ReadGlError, &error);
    gst_object_unref(context);
    return error;
}

int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    const int status = pclose(pipe);
    // A child killed by a signal, like a failed popen, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace gsttest
