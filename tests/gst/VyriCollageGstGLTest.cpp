// The vyricollage element in GStreamer: its properties as gst-inspect shows
// them, its frames against the renderer's, controlled properties, caps
// changes, flushes and the errors a user meets.
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "GstTestSupport.h"
#include "host/HeadlessHost.h"
#include "host/ParameterNames.h"
#include "protocol/FfglAbi.h"

namespace {

namespace fs = std::filesystem;
using gsttest::ElementHarness;
using gsttest::Picture;
using gsttest::RunCommand;
using gsttest::TestPicture;

// Wraps a value in single quotes for the shell line that RunCommand runs, so a path or a label
// with spaces stays one argument; LaunchQuote below does the same job for gst_parse_launch.
std::string Quote(const std::string& s) { return "'" + s + "'"; }
// A value on a gst_parse_launch line, which takes double quotes only.
std::string LaunchQuote(const std::string& s) { return "\"" + s + "\""; }

// The pictures a pipeline decodes from a numbered PNG sequence.
std::vector<Picture> ReadPngSequence(const std::string& pattern, int firstIndex) {
    // The location is a printf-style pattern that multifilesrc fills from firstIndex upwards; the
    // caps give the PNGs a frame rate, and videoconvert to RGBA makes every pixel four bytes,
    // which the row copy below relies on.
    const std::string launch = "multifilesrc location=" + LaunchQuote(pattern) +
                               " index=" + std::to_string(firstIndex) +
                               " caps=image/png,framerate=25/1 ! pngdec ! videoconvert ! "
                               "video/x-raw,format=RGBA ! appsink name=sink sync=false";
    GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // Frames start to flow after this call; each pull-sample blocks until a decoded sample arrives
    // or the stream has ended.
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<Picture> pictures;
    for (;;) {
        GstSample* sample = nullptr;
        g_signal_emit_by_name(sink, "pull-sample", &sample);
        // pull-sample yields null once the stream has ended, and that is the only way out of this
        // loop.
        if (sample == nullptr) break;
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        GstVideoFrame frame;
        // A frame that fails to map is skipped, so the result can hold fewer pictures than there
        // were files; callers check the count.
        if (gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            Picture p;
            p.width = GST_VIDEO_FRAME_WIDTH(&frame);
            p.height = GST_VIDEO_FRAME_HEIGHT(&frame);
            // Rows may be padded, so the stride can exceed width * 4; copying only width * 4 bytes
            // per row packs the picture tightly, e.g. a 60-pixel row copies 240 bytes even if its
            // stride is 256, so whole vectors can be compared byte for byte.
            const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
            const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
            for (int y = 0; y < p.height; ++y)
                p.rgba.insert(p.rgba.end(), data + y * stride, data + y * stride + p.width * 4);
            gst_video_frame_unmap(&frame);
            pictures.push_back(std::move(p));
        }
        gst_sample_unref(sample);
    }
    // The pipeline goes to NULL before its references are dropped, and the sink reference from
    // gst_bin_get_by_name is released on its own.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return pictures;
}

// Encodes each picture as one PNG through pngenc and multifilesink, and blocks until the writer
// has finished or reported an error; a failure is recorded as a gtest failure, which callers
// detect with HasFailure().
void WritePngSequence(const std::vector<Picture>& pictures, const std::string& pattern) {
    // format=time makes appsrc treat the buffer timestamps as times, so the PTS set below is what
    // the stream carries.
    const std::string launch = "appsrc name=src format=time ! pngenc ! multifilesink location=" + LaunchQuote(pattern);
    GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        GstCaps* caps =
            gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", G_TYPE_INT, p.width, "height",
                                G_TYPE_INT, p.height, "framerate", GST_TYPE_FRACTION, 25, 1, nullptr);
        // The buffer gets its own copy of the bytes, so the const pictures are never touched.
        GstBuffer* buffer = gst_buffer_new_memdup(p.rgba.data(), p.rgba.size());
        // Frames are stamped at 25 per second: frame i starts at i / 25 s, e.g. frame 3 at 120 ms,
        // the same rate the caps announce.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(i, GST_SECOND, 25);
        GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(src, "push-sample", sample, &flow);
        // The sample, the buffer and the caps each hold a reference taken here, so all three are
        // released after the push.
        gst_sample_unref(sample);
        gst_buffer_unref(buffer);
        gst_caps_unref(caps);
    }
    GstFlowReturn flow = GST_FLOW_OK;
    // End-of-stream lets pngenc and multifilesink write out the last frame; the bus wait then
    // takes at most 30 s for either EOS or an error.
    g_signal_emit_by_name(src, "end-of-stream", &flow);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* done = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                  static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // An ASSERT in a void helper returns from this helper only; the test goes on, which is why
    // callers follow WritePngSequence with ASSERT_FALSE(HasFailure()).
    ASSERT_NE(done, nullptr) << "the PNG writer did not finish";
    if (GST_MESSAGE_TYPE(done) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(done, &error, nullptr);
        // ADD_FAILURE records the error and lets the cleanup below still run.
        ADD_FAILURE() << "writing " << pattern << ": " << error->message;
        g_error_free(error);
    }
    gst_message_unref(done);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(pipeline);
}

// How many channel bytes differ, and by how much at most.
struct Difference {
    // Count of channel bytes (R, G, B or A) that differ at all.
    size_t bytes = 0;
    // Largest absolute difference of any one channel byte, from 0 to 255.
    int largest = 0;
};

// Walks only the bytes both pictures have, so a size mismatch is not counted here; callers check
// width and height first. Example: channel bytes 10 and 12 give bytes = 1 and largest = 2.
Difference Compare(const Picture& a, const Picture& b) {
    Difference d;
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        const int delta = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
        if (delta != 0) ++d.bytes;
        d.largest = std::max(d.largest, delta);
    }
    return d;
}

// True only when both size and every byte match, unlike Compare, which tolerates a length
// mismatch.
bool SamePicture(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

}  // namespace

TEST(VyriCollageGstGLTest, PropertiesAreTheParametersWithTheirRanges) {
    std::string why;
    // The plug-in's own parameter list, read straight from the library through the headless host,
    // is the reference each GObject property must match.
    auto library = headless::PluginLibrary::Load(FX_PLUGIN_PATH, why);
    ASSERT_NE(library, nullptr) << why;
    const auto parameters = library->Parameters();
    ASSERT_EQ(parameters.size(), 22u);

    GstElement* effect = gst_element_factory_make("vyricollage", nullptr);
    ASSERT_NE(effect, nullptr);
    for (const auto& p : parameters) {
        SCOPED_TRACE(p.name);
        GParamSpec* spec =
            g_object_class_find_property(G_OBJECT_GET_CLASS(effect), headless::PropertyName(p.name).c_str());
        ASSERT_NE(spec, nullptr);
        EXPECT_TRUE(spec->flags & GST_PARAM_CONTROLLABLE);
        EXPECT_TRUE(spec->flags & G_PARAM_WRITABLE);
        // An option parameter must become an enum property whose value names are its labels in
        // order; a standard one a float property with the parameter's own minimum, maximum and
        // default.
        if (p.type == ffgl::kTypeOption) {
            ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(spec));
            GEnumClass* options = G_PARAM_SPEC_ENUM(spec)->enum_class;
            ASSERT_EQ(options->n_values, p.labels.size());
            for (guint i = 0; i < options->n_values; ++i) EXPECT_EQ(options->values[i].value_name, p.labels[i]);
            // The enum's default is an index into the labels, so it is mapped through labelValues
            // back to the float default the plug-in reports.
            EXPECT_EQ(p.labelValues[G_PARAM_SPEC_ENUM(spec)->default_value], p.defaultValue);
        } else {
            ASSERT_TRUE(G_IS_PARAM_SPEC_FLOAT(spec));
            EXPECT_EQ(G_PARAM_SPEC_FLOAT(spec)->minimum, p.min);
            EXPECT_EQ(G_PARAM_SPEC_FLOAT(spec)->maximum, p.max);
            EXPECT_EQ(G_PARAM_SPEC_FLOAT(spec)->default_value, p.defaultValue);
        }
    }
    // An option is set by its label, its nick or its number, and reads back as set.
    gst_util_set_object_arg(G_OBJECT(effect), "material", "Leaf Paper");
    gint material = -1;
    g_object_get(effect, "material", &material, nullptr);
    EXPECT_EQ(material, 4);
    gst_util_set_object_arg(G_OBJECT(effect), "material", "gas-fire");
    g_object_get(effect, "material", &material, nullptr);
    EXPECT_EQ(material, 7);
    gst_object_unref(effect);

    // gst-inspect, as a user sees it: every parameter, controllable, with its range.
    std::string output;
    ASSERT_EQ(RunCommand("gst-inspect-1.0 vyricollage", output), 0) << output;
    // The regex counts lines with exactly these flags; expecting 22 means one per plug-in
    // parameter and none from any other property.
    const std::regex controllable("flags: readable, writable, controllable");
    const auto count =
        std::distance(std::sregex_iterator(output.begin(), output.end(), controllable), std::sregex_iterator());
    EXPECT_EQ(count, 22) << output;
    EXPECT_NE(output.find("motion-decay"), std::string::npos);
    // The spacing is part of the match: it is gst-inspect's own column layout for a float of range
    // 0 to 0.99 and default 0.92.
    EXPECT_NE(output.find("Range:               0 -            0.99 Default:            0.92"), std::string::npos);
    EXPECT_NE(output.find("License                  MIT/X11"), std::string::npos);
}

// The factory presets are the README's looks, each a whole look; a user's
// preset is saved where GStreamer keeps them and loads in a new element.
TEST(VyriCollageGstGLTest, FactoryPresetsAreWholeLooksAndUserPresetsSave) {
    GstElement* effect = gst_element_factory_make("vyricollage", nullptr);
    ASSERT_NE(effect, nullptr);
    gchar** names = gst_preset_get_preset_names(GST_PRESET(effect));
    ASSERT_NE(names, nullptr);
    // Ten factory presets; the four names checked are a sample of them.
    EXPECT_EQ(g_strv_length(names), 10u);
    for (const char* look : {"Default", "Blue Paper", "Person Studio 3D", "Debris Sparks"})
        EXPECT_TRUE(g_strv_contains(names, look)) << look;

    // Every preset gives every property a value it accepts.
    GKeyFile* file = g_key_file_new();
    // Each preset group in the installed file must list all 22 properties, and each value must
    // parse as its property's type, so a misspelt key or an unknown enum nick fails here.
    ASSERT_TRUE(g_key_file_load_from_file(file, FX_GST_PRESET_DIR "/GstVyriCollage.prs", G_KEY_FILE_NONE, nullptr));
    for (gchar** name = names; *name != nullptr; ++name) {
        SCOPED_TRACE(*name);
        gsize count = 0;
        gchar** keys = g_key_file_get_keys(file, *name, &count, nullptr);
        EXPECT_EQ(count, 22u);
        for (gsize k = 0; k < count; ++k) {
            GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(effect), keys[k]);
            ASSERT_NE(spec, nullptr) << keys[k];
            gchar* text = g_key_file_get_value(file, *name, keys[k], nullptr);
            GValue value = G_VALUE_INIT;
            g_value_init(&value, spec->value_type);
            EXPECT_TRUE(gst_value_deserialize_with_pspec(&value, text, spec)) << keys[k] << "=" << text;
            g_value_unset(&value);
            g_free(text);
        }
        g_strfreev(keys);
    }
    g_key_file_free(file);
    g_strfreev(names);

    const auto floatOf = [](GstElement* e, const char* name) {
        // -1 stays as the result if the property cannot be read.
        gfloat v = -1.0f;
        g_object_get(e, name, &v, nullptr);
        return v;
    };
    ASSERT_TRUE(gst_preset_load_preset(GST_PRESET(effect), "Torn Orange Paper"));
    EXPECT_EQ(floatOf(effect, "tear"), 1.0f);
    EXPECT_EQ(floatOf(effect, "scale"), 0.92f);
    ASSERT_TRUE(gst_preset_load_preset(GST_PRESET(effect), "Person Studio 3D"));
    // Loading a second preset must overwrite every value: Torn Orange Paper sets tear to 1, and a
    // look that omitted tear would leave that 1 behind instead of its own 0.5.
    EXPECT_EQ(floatOf(effect, "tear"), 0.5f) << "a look kept a value of the look before";

    gst_util_set_object_arg(G_OBJECT(effect), "material", "leaf-paper");
    // The saved preset holds the current values: Person Studio 3D's, with material changed to
    // leaf-paper (4).
    ASSERT_TRUE(gst_preset_save_preset(GST_PRESET(effect), "My Look"));
    // User presets of this run are expected under gsttest::OutputDir(), not in the installed
    // directory.
    EXPECT_TRUE(fs::exists(gsttest::OutputDir() + "/user-data/gstreamer-1.0/presets/GstVyriCollage.prs"));
    gst_object_unref(effect);

    GstElement* fresh = gst_element_factory_make("vyricollage", nullptr);
    // A new element must read the saved look back from the file; scope 1 comes from Person Studio
    // 3D, loaded before the save.
    ASSERT_TRUE(gst_preset_load_preset(GST_PRESET(fresh), "My Look"));
    gint material = -1, scope = -1;
    g_object_get(fresh, "material", &material, "scope", &scope, nullptr);
    EXPECT_EQ(material, 4);
    EXPECT_EQ(scope, 1);
    // Deleting the look keeps a later run from starting with it already saved.
    gst_preset_delete_preset(GST_PRESET(fresh), "My Look");
    gst_object_unref(fresh);
}

// vyri-render reads the element's preset files: a look saved from a live
// pipeline renders offline as the same values given with --set, and --set
// wins over the preset.
TEST(VyriCollageGstGLTest, RendererRendersTheElementsPresets) {
    const std::string dir = gsttest::OutputDir() + "/presets";
    fs::create_directories(dir);
    // One 48x32 frame is enough, since a preset has no time dependence; the pattern has no number,
    // so it names a single file.
    WritePngSequence({TestPicture(48, 32, 0)}, dir + "/in.png");
    ASSERT_FALSE(HasFailure());

    GstElement* effect = gst_element_factory_make("vyricollage", nullptr);
    ASSERT_TRUE(gst_preset_load_preset(GST_PRESET(effect), "Torn Orange Paper"));
    gst_util_set_object_arg(G_OBJECT(effect), "material", "leaf-paper");
    // This preset lands in the user preset file, which --list-presets must then list beside the
    // factory looks.
    ASSERT_TRUE(gst_preset_save_preset(GST_PRESET(effect), "Saved Live"));
    gst_object_unref(effect);

    const auto render = [&](const std::string& args, std::string& output) {
        return RunCommand(Quote(FX_RENDER_EXE) + " -q -y --plugin " + Quote(FX_PLUGIN_PATH) + " " + args, output);
    };
    const auto readFile = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string output;
    ASSERT_EQ(render("--list-presets", output), 0) << output;
    EXPECT_NE(output.find("\"Saved Live\""), std::string::npos) << output;
    EXPECT_NE(output.find("\"Blue Paper\""), std::string::npos) << output;

    // A preset file that holds a single group, [Mine]; scope is given by its nick, person.
    std::ofstream(dir + "/mine.prs") << "[_presets_]\nversion=1.0.0\n\n[Mine]\nbackground=1\nscope=person\n";
    const std::string in = Quote(dir + "/in.png");
    struct Case {
        const char* name;
        std::string preset, same;
    };
    // Each case renders the same input twice, once through the preset and once through the
    // equivalent --set values; in "set wins" the --set of Hue=0.3 must replace Blue Paper's hue.
    const Case cases[] = {
        {"saved live", "--preset 'Saved Live'",
         "--set Background=1 --set Hue=0.08 --set Tear=1 --set Paper=1 --set Scale=0.92 --set Material='Leaf Paper'"},
        {"set wins", "--preset 'Blue Paper' --set Hue=0.3", "--set Background=1 --set Hue=0.3"},
        {"a file of one preset", "--preset " + Quote(dir + "/mine.prs"), "--set Background=1 --set Scope=Person"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(render(in + " -o " + Quote(dir + "/preset.png") + " " + c.preset, output), 0) << output;
        ASSERT_EQ(render(in + " -o " + Quote(dir + "/set.png") + " " + c.same, output), 0) << output;
        // PNG files are compared byte for byte, since both renders go through the same encoder.
        EXPECT_EQ(readFile(dir + "/preset.png"), readFile(dir + "/set.png"));
        ASSERT_EQ(render(in + " -o " + Quote(dir + "/default.png"), output), 0) << output;
        // Guards against a preset that is silently ignored, which would let both renders above
        // equal the default and still pass.
        EXPECT_NE(readFile(dir + "/preset.png"), readFile(dir + "/default.png")) << "the preset changed nothing";
    }

    // An unknown look exits with status 1 and lists the valid presets; a file holding several
    // groups is refused, since it cannot say which one is meant.
    EXPECT_EQ(render(in + " -o x.png --preset 'No Such Look'", output), 1);
    EXPECT_NE(output.find("the presets are:"), std::string::npos) << output;
    EXPECT_EQ(render(in + " -o x.png --preset " + Quote(FX_GST_PRESET_DIR "/GstVyriCollage.prs"), output), 1);
    EXPECT_NE(output.find("holds several presets"), std::string::npos) << output;
}

// The renderer and the element host the same plug-in with the same clock,
// and both convert alpha in the same integer arithmetic, so an RGBA sequence
// comes out byte for byte the same.
TEST(VyriCollageGstGLTest, RgbaSequenceEqualsTheRenderersFrames) {
    struct Look {
        const char* name;
        const char* renderSettings;
        const char* properties;
    };
    // Opaque paper with the motion reveal and the spring (state carried from
    // frame to frame), and the default look, whose output keeps the input's
    // partial alpha (both conversions at work).
    const Look looks[] = {
        {"paper", "--set Background=1 --set Hue=0.58 --set Motion_Mode=Motion --set Inertia=2",
         "background=1 hue=0.58 motion-mode=motion inertia=2"},
        {"default", "", ""},
    };
    const std::string dir = gsttest::OutputDir() + "/sequence";
    fs::create_directories(dir);
    std::vector<Picture> input;
    // Five 64x48 frames whose content changes with i, so motion and the spring see movement.
    for (int i = 0; i < 5; ++i) input.push_back(TestPicture(64, 48, i));
    WritePngSequence(input, dir + "/in_%04d.png");
    ASSERT_FALSE(HasFailure());

    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        const std::string outPattern = dir + "/" + look.name + "_%04d.png";
        std::string output;
        const std::string render = Quote(FX_RENDER_EXE) + " " + Quote(dir + "/in_%04d.png") + " -o " +
                                   Quote(outPattern) + " -y -q --plugin " + Quote(FX_PLUGIN_PATH) + " " +
                                   look.renderSettings;
        ASSERT_EQ(RunCommand(render, output), 0) << output;
        // The renderer's output frames are read from number 1 onwards.
        const std::vector<Picture> rendered = ReadPngSequence(outPattern, 1);
        ASSERT_EQ(rendered.size(), input.size());

        ElementHarness element(look.properties);
        size_t partial = 0;
        for (size_t i = 0; i < input.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            // Each frame passes through the element with its frame number, so the element sees the
            // same timing as the renderer.
            const Picture out = element.Push(input[i], static_cast<int>(i));
            ASSERT_EQ(out.width, 64);
            ASSERT_EQ(out.height, 48);
            const Difference d = Compare(out, rendered[i]);
            EXPECT_EQ(d.bytes, 0u) << "largest difference " << d.largest;
            // Alpha is every fourth byte from offset 3; a value strictly between 0 and 255 is
            // partial.
            for (size_t p = 3; p < out.rgba.size(); p += 4) partial += out.rgba[p] > 0 && out.rgba[p] < 255;
        }
        if (std::string(look.name) == "default") {
            // Without partial alpha the byte equality above would not exercise either alpha
            // conversion.
            EXPECT_GT(partial, 0u) << "no partial alpha to convert";
        }
        EXPECT_EQ(element.GlError(), static_cast<unsigned>(GL_NO_ERROR));
    }
}

// A controlled property takes its value at each buffer's time: every frame of
// a ramp equals a run held at that frame's value.
TEST(VyriCollageGstGLTest, ControllerRampEqualsConstantValues) {
    constexpr int kFrames = 4;
    // The linear source below runs from 0 at t=0 to 1 at 4/25 s, so a frame at i/25 s reads i/4:
    // 0, 0.25, 0.5, 0.75.
    const double ramp[kFrames] = {0.0, 0.25, 0.5, 0.75};  // exact in float, one step per frame
    std::vector<Picture> ramped;
    {
        ElementHarness element("background=1");
        GstControlSource* source = gst_interpolation_control_source_new();
        g_object_set(source, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
        auto* timed = GST_TIMED_VALUE_CONTROL_SOURCE(source);
        gst_timed_value_control_source_set(timed, 0, 0.0);
        gst_timed_value_control_source_set(timed, gst_util_uint64_scale(kFrames, GST_SECOND, 25), 1.0);
        // ramp[k] is used as the hue itself, so the test relies on hue spanning 0 to 1, where the
        // direct binding's 0..1 value and the property's value coincide.
        gst_object_add_control_binding(GST_OBJECT(element.Effect()),
                                       gst_direct_control_binding_new(GST_OBJECT(element.Effect()), "hue", source));
        for (int i = 0; i < kFrames; ++i) ramped.push_back(element.Push(TestPicture(48, 32, i), i));
        // The binding holds its own reference to the source, so this one is dropped; the element
        // goes away at the end of the block.
        gst_object_unref(source);
    }
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        ElementHarness element("background=1 hue=" + std::to_string(ramp[k]));
        Picture held;
        // The effect carries state from frame to frame, so the held run replays every frame up to
        // k instead of pushing frame k alone.
        for (int i = 0; i <= k; ++i) held = element.Push(TestPicture(48, 32, i), i);
        EXPECT_TRUE(SamePicture(held, ramped[k]));
        if (k > 0) {
            // Consecutive ramp frames must differ, otherwise a binding that changed nothing would
            // still pass.
            EXPECT_FALSE(SamePicture(ramped[k], ramped[k - 1])) << "the ramp changed nothing";
        }
    }
}

// A new size mid-stream resizes the instance: both sizes come out, drawn.
TEST(VyriCollageGstGLTest, CapsChangeMidStreamRendersBothSizes) {
    ElementHarness element("background=1");
    // The size changes at frame 2 (64x36 to 40x56) and back at frame 4, so both a growth in height
    // and a return are covered.
    const int sizes[][2] = {{64, 36}, {64, 36}, {40, 56}, {40, 56}, {64, 36}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Picture out = element.Push(TestPicture(sizes[i][0], sizes[i][1], i), i);
        ASSERT_EQ(out.width, sizes[i][0]);
        ASSERT_EQ(out.height, sizes[i][1]);
        // An opaque paper background covers every pixel of a drawn frame.
        size_t opaque = 0;
        // Counts alpha bytes of exactly 255; all of them must be opaque, proving every pixel of
        // the new size was drawn and none left unwritten.
        for (size_t p = 3; p < out.rgba.size(); p += 4) opaque += out.rgba[p] == 255;
        EXPECT_EQ(opaque, out.rgba.size() / 4);
    }
    EXPECT_EQ(element.GlError(), static_cast<unsigned>(GL_NO_ERROR));
}

// After a flush the effect starts again: the same frames give the same
// pictures as the first time, though the motion and the spring carry state.
TEST(VyriCollageGstGLTest, FlushStartsTheEffectAgain) {
    ElementHarness element("background=1 motion-mode=motion inertia=2");
    std::vector<Picture> first, again;
    // Picture indices 0, 4 and 8 make large steps between frames, so the motion state and the
    // spring differ clearly from a fresh start.
    for (int i = 0; i < 3; ++i) first.push_back(element.Push(TestPicture(48, 32, i * 4), i));
    element.Flush();
    for (int i = 0; i < 3; ++i) again.push_back(element.Push(TestPicture(48, 32, i * 4), i));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePicture(first[i], again[i])) << "frame " << i;
    // The state is real: without the flush, the frame differs.
    const Picture carried = element.Push(TestPicture(48, 32, 0), 3);
    EXPECT_FALSE(SamePicture(carried, first[0]));
}

// What a user meets when the effect cannot run: gst-launch prints the
// element's own sentence and exits non-zero; nothing crashes.
TEST(VyriCollageGstGLTest, UnusableLibraryOrContextIsAClearError) {
    struct Case {
        const char* name;
        std::string environment;
        const char* message;
    };
    const Case cases[] = {
        {"missing library", "VYRI_COLLAGE_PLUGIN=/nonexistent/VyriCollage.so",
         "Cannot use the effect's FFGL plug-in: cannot load plug-in /nonexistent/VyriCollage.so"},
        {"not an FFGL library", "VYRI_COLLAGE_PLUGIN=" + Quote(FX_NOT_FFGL_LIBRARY), "is not an FFGL plug-in"},
        {"another FFGL plug-in", "VYRI_COLLAGE_PLUGIN=" + Quote(FX_OTHER_FFGL_PLUGIN), "not Vyri Collage (VQ7C)"},
        {"OpenGL ES", "GST_GL_API=gles2", "the GL context is OpenGL ES"},
        {"OpenGL 3.3", "MESA_GL_VERSION_OVERRIDE=3.3", "the effect needs OpenGL 4.1 or later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        const int status = RunCommand(
            "env " + c.environment +
                " gst-launch-1.0 videotestsrc num-buffers=2 ! video/x-raw,format=RGBA,width=32,height=18 ! glupload "
                "! vyricollage ! gldownload ! fakesink",
            output);
        EXPECT_NE(status, 0) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // A crash would show a segmentation fault in the output instead of the element's sentence.
        EXPECT_EQ(output.find("Segmentation"), std::string::npos) << output;
    }
}

int main(int argc, char** argv) {
    // GStreamer is set up for the tests before gtest parses its own flags.
    gsttest::InitGstForTests(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A failed run keeps its pictures and logs to look at.
    if (result == 0) fs::remove_all(gsttest::OutputDir());
    return result;
}
