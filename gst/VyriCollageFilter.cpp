#include "VyriCollageFilter.h"

#include <gst/gl/gl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EdgePasses.h"
#include "EffectLibrary.h"
#include "host/ParameterNames.h"

GST_DEBUG_CATEGORY_STATIC(vyri_collage_debug);
#define GST_CAT_DEFAULT vyri_collage_debug

namespace vyrigst {
namespace {

const std::vector<headless::ParameterInfo>& Parameters() { return TheEffectLibrary().parameters; }

// What one element keeps besides its GObject: the property values the
// application set, and the FFGL instance with its edge passes on the GL thread.
struct ElementState {
    // Written by property setters and events, read once per buffer, under the object lock.
    std::vector<float> values;  // as the plug-in takes them: an option's value, not its index
    bool resetPending = false;

    // Handed from the streaming thread to the GL thread for one buffer;
    // gst_gl_context_thread_add waits until the GL thread is done.
    std::vector<float> frameValues;
    bool frameReset = false;
    bool frameHasTime = false;
    double frameTimeSec = 0.0;
    GLuint inputTexture = 0, outputTexture = 0;
    int width = 0, height = 0;
    std::string frameError;  // empty when the frame was drawn

    // GL thread only, between gl_start and gl_stop.
    std::unique_ptr<headless::Instance> instance;
    std::vector<float> sentValues;  // NaN: not sent to this instance yet
    EdgePasses edges;
};

std::vector<float> DefaultValues() {
    std::vector<float> values;
    for (const auto& p : Parameters()) values.push_back(p.defaultValue);
    return values;
}

bool IsOption(const headless::ParameterInfo& p) { return p.type == ffgl::kTypeOption && !p.labels.empty(); }

int OptionIndex(const headless::ParameterInfo& p, float value) {
    for (size_t i = 0; i < p.labelValues.size(); ++i) {
        if (p.labelValues[i] == value) return static_cast<int>(i);
    }
    return 0;
}

std::string CamelName(const std::string& parameterName) {
    std::string name;
    bool upper = true;
    for (const char c : parameterName) {
        if (g_ascii_isalnum(c) == 0) {
            upper = true;
            continue;
        }
        name += upper ? g_ascii_toupper(c) : c;
        upper = false;
    }
    return name;
}

// An option parameter's labels as a registered enum type, so gst-inspect lists
// them and gst-launch and preset files accept a label or its nick. The type
// lives as long as the process, and so does its value table.
GType OptionType(const headless::ParameterInfo& p) {
    const std::string typeName = "GstVyriCollage" + CamelName(p.name);
    if (const GType known = g_type_from_name(typeName.c_str())) return known;
    auto* values = g_new0(GEnumValue, p.labels.size() + 1);
    for (size_t i = 0; i < p.labels.size(); ++i) {
        values[i].value = static_cast<gint>(i);
        values[i].value_name = g_intern_string(p.labels[i].c_str());
        values[i].value_nick = g_intern_string(headless::LabelNick(p.labels[i]).c_str());
    }
    return g_enum_register_static(g_intern_string(typeName.c_str()), values);
}

GParamSpec* PropertySpec(const headless::ParameterInfo& p) {
    const char* name = g_intern_string(headless::PropertyName(p.name).c_str());
    std::string shown = p.displayName.empty() ? p.name : p.displayName;
    std::replace(shown.begin(), shown.end(), '_', ' ');
    const char* nick = g_intern_string(shown.c_str());
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE | G_PARAM_STATIC_STRINGS);
    if (IsOption(p)) {
        const char* blurb = g_intern_string((shown + ": the effect's option parameter " + p.name).c_str());
        return g_param_spec_enum(name, nick, blurb, OptionType(p), OptionIndex(p, p.defaultValue), flags);
    }
    const char* blurb = g_intern_string((shown + ": the effect's parameter " + p.name).c_str());
    return g_param_spec_float(name, nick, blurb, p.min, p.max, std::clamp(p.defaultValue, p.min, p.max), flags);
}

}  // namespace
}  // namespace vyrigst

using vyrigst::ElementState;

struct GstVyriCollage {
    GstGLFilter parent;
    ElementState* state;
};

struct GstVyriCollageClass {
    GstGLFilterClass parent_class;
};

#define GST_VYRI_COLLAGE(obj) (reinterpret_cast<GstVyriCollage*>(obj))

static void gst_vyri_collage_preset_init(gpointer iface, gpointer data);

G_DEFINE_TYPE_WITH_CODE(GstVyriCollage, gst_vyri_collage, GST_TYPE_GL_FILTER,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_PRESET, gst_vyri_collage_preset_init))

// Property id n + 1 is the plug-in's parameter n.
static void gst_vyri_collage_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    auto* self = GST_VYRI_COLLAGE(object);
    const auto& parameters = vyrigst::Parameters();
    if (id == 0 || id > parameters.size()) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    const auto& p = parameters[id - 1];
    float v = 0.0f;
    if (G_VALUE_HOLDS_ENUM(value)) {
        const auto index = static_cast<size_t>(g_value_get_enum(value));
        v = index < p.labelValues.size() ? p.labelValues[index] : p.defaultValue;
    } else {
        v = g_value_get_float(value);
    }
    GST_OBJECT_LOCK(self);
    self->state->values[id - 1] = v;
    GST_OBJECT_UNLOCK(self);
}

static void gst_vyri_collage_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    auto* self = GST_VYRI_COLLAGE(object);
    const auto& parameters = vyrigst::Parameters();
    if (id == 0 || id > parameters.size()) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    GST_OBJECT_LOCK(self);
    const float v = self->state->values[id - 1];
    GST_OBJECT_UNLOCK(self);
    if (G_VALUE_HOLDS_ENUM(value))
        g_value_set_enum(value, vyrigst::OptionIndex(parameters[id - 1], v));
    else
        g_value_set_float(value, v);
}

static gchar** gst_vyri_collage_get_preset_property_names(GstPreset*) {
    // Only the effect's parameters make a look; the base classes' properties
    // (qos, the element's name) do not belong in a preset.
    const auto& parameters = vyrigst::Parameters();
    auto** names = g_new0(gchar*, parameters.size() + 1);
    for (size_t i = 0; i < parameters.size(); ++i)
        names[i] = g_strdup(headless::PropertyName(parameters[i].name).c_str());
    return names;
}

static void gst_vyri_collage_preset_init(gpointer iface, gpointer) {
    static_cast<GstPresetInterface*>(iface)->get_property_names = gst_vyri_collage_get_preset_property_names;
}

static GstStateChangeReturn gst_vyri_collage_change_state(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        const auto& effect = vyrigst::TheEffectLibrary();
        if (!effect.error.empty()) {
            GST_ELEMENT_ERROR(element, LIBRARY, INIT,
                              ("Cannot use the effect's FFGL plug-in: %s.", effect.error.c_str()),
                              ("Install the vyri-collage package, or name the plug-in file in %s before the "
                               "element is first used.",
                               vyrigst::kLibraryVariable));
            return GST_STATE_CHANGE_FAILURE;
        }
    }
    return GST_ELEMENT_CLASS(gst_vyri_collage_parent_class)->change_state(element, transition);
}

static void gst_vyri_collage_before_transform(GstBaseTransform* trans, GstBuffer* buffer) {
    // Controlled properties take the value at this buffer's stream time.
    const GstClockTime streamTime =
        gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (GST_CLOCK_TIME_IS_VALID(streamTime)) gst_object_sync_values(GST_OBJECT(trans), streamTime);
}

static gboolean gst_vyri_collage_sink_event(GstBaseTransform* trans, GstEvent* event) {
    // After a flush (a flushing seek) the next buffer starts a new stretch of
    // video: the effect starts again from its first frame, as a new render does.
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        auto* self = GST_VYRI_COLLAGE(trans);
        GST_OBJECT_LOCK(self);
        self->state->resetPending = true;
        GST_OBJECT_UNLOCK(self);
    }
    return GST_BASE_TRANSFORM_CLASS(gst_vyri_collage_parent_class)->sink_event(trans, event);
}

static gboolean gst_vyri_collage_gl_start(GstGLBaseFilter* base) {
    auto* self = GST_VYRI_COLLAGE(base);
    std::string why;
    if (!headless::AdoptCurrentContext(why)) {
        GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("The effect cannot run on this GL context: %s.", why.c_str()),
                          ("Let GStreamer make a desktop OpenGL context: unset GST_GL_API or set it to opengl3."));
        return FALSE;
    }
    std::string log;
    if (!self->state->edges.Create(log)) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Cannot compile the element's alpha conversion programs."),
                          ("%s", log.c_str()));
        return FALSE;
    }
    return GST_GL_BASE_FILTER_CLASS(gst_vyri_collage_parent_class)->gl_start(base);
}

static void gst_vyri_collage_gl_stop(GstGLBaseFilter* base) {
    auto* self = GST_VYRI_COLLAGE(base);
    self->state->instance.reset();
    self->state->edges.Release();
    GST_GL_BASE_FILTER_CLASS(gst_vyri_collage_parent_class)->gl_stop(base);
}

// One buffer on the GL thread: (re)instantiate when needed, send what changed,
// then the three draws: premultiply, the plug-in's frame, straighten.
static void gst_vyri_collage_render(GstGLContext*, gpointer data) {
    ElementState& s = *GST_VYRI_COLLAGE(data)->state;
    const auto& effect = vyrigst::TheEffectLibrary();
    const auto width = static_cast<uint32_t>(s.width), height = static_cast<uint32_t>(s.height);
    s.frameError.clear();
    if (s.frameReset) s.instance.reset();
    if (s.instance == nullptr) {
        s.instance = headless::Instance::Create(*effect.library, width, height, s.frameError);
        if (s.instance == nullptr) return;
        std::fill(s.sentValues.begin(), s.sentValues.end(), std::numeric_limits<float>::quiet_NaN());
    } else if (s.instance->Width() != width || s.instance->Height() != height) {
        // A new size mid-stream: resized as a host resizes a layer, keeping the effect's state.
        if (!s.instance->Resize(width, height)) {
            s.frameError = "the plug-in refused the new size";
            return;
        }
    }
    for (size_t i = 0; i < s.frameValues.size(); ++i) {
        if (s.frameValues[i] == s.sentValues[i]) continue;
        s.instance->SetParameter(static_cast<uint32_t>(i), s.frameValues[i]);
        s.sentValues[i] = s.frameValues[i];
    }
    if (s.frameHasTime) s.instance->SetTime(s.frameTimeSec);
    if (!s.edges.Premultiply(s.inputTexture, s.width, s.height)) {
        s.frameError = "cannot create the premultiplied input texture";
        return;
    }
    if (!s.instance->Process(s.edges.Input())) {
        s.frameError = "the plug-in failed to process the frame";
        return;
    }
    if (!s.edges.Unpremultiply(s.instance->HostFramebufferTexture(), s.outputTexture, s.width, s.height))
        s.frameError = "cannot draw into GStreamer's output texture";
}

static gboolean gst_vyri_collage_filter_texture(GstGLFilter* filter, GstGLMemory* input, GstGLMemory* output) {
    auto* self = GST_VYRI_COLLAGE(filter);
    ElementState& s = *self->state;
    s.inputTexture = gst_gl_memory_get_texture_id(input);
    s.outputTexture = gst_gl_memory_get_texture_id(output);
    s.width = gst_gl_memory_get_texture_width(output);
    s.height = gst_gl_memory_get_texture_height(output);
    GST_OBJECT_LOCK(self);
    std::copy(s.values.begin(), s.values.end(), s.frameValues.begin());
    s.frameReset = std::exchange(s.resetPending, false);
    GST_OBJECT_UNLOCK(self);
    gst_gl_context_thread_add(GST_GL_BASE_FILTER(filter)->context, gst_vyri_collage_render, self);
    if (!s.frameError.empty()) {
        GST_ELEMENT_ERROR(self, LIBRARY, FAILED,
                          ("The effect failed on a %dx%d frame: %s.", s.width, s.height, s.frameError.c_str()),
                          (nullptr));
        return FALSE;
    }
    return TRUE;
}

static gboolean gst_vyri_collage_filter(GstGLFilter* filter, GstBuffer* input, GstBuffer* output) {
    // The plug-in's clock follows the buffer's running time, which starts at
    // 0 with the stream as the renderer's host time starts at its first frame.
    ElementState& s = *GST_VYRI_COLLAGE(filter)->state;
    const GstClockTime runningTime =
        gst_segment_to_running_time(&GST_BASE_TRANSFORM(filter)->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(input));
    s.frameHasTime = GST_CLOCK_TIME_IS_VALID(runningTime);
    s.frameTimeSec = s.frameHasTime ? static_cast<double>(runningTime) / GST_SECOND : 0.0;
    return gst_gl_filter_filter_texture(filter, input, output);
}

static void gst_vyri_collage_finalize(GObject* object) {
    auto* self = GST_VYRI_COLLAGE(object);
    delete self->state;  // its GL objects were released in gl_stop
    self->state = nullptr;
    G_OBJECT_CLASS(gst_vyri_collage_parent_class)->finalize(object);
}

static void gst_vyri_collage_init(GstVyriCollage* self) {
    // Late buffers are the sink's to drop: the element hands on every one.
    gst_base_transform_set_qos_enabled(GST_BASE_TRANSFORM(self), FALSE);
    self->state = new ElementState();
    self->state->values = vyrigst::DefaultValues();
    self->state->frameValues = self->state->values;
    self->state->sentValues = self->state->values;
}

static void gst_vyri_collage_class_init(GstVyriCollageClass* klass) {
    GST_DEBUG_CATEGORY_INIT(vyri_collage_debug, "vyricollage", 0, "Vyri Collage effect");
    auto* object = G_OBJECT_CLASS(klass);
    auto* element = GST_ELEMENT_CLASS(klass);
    auto* transform = GST_BASE_TRANSFORM_CLASS(klass);
    auto* base = GST_GL_BASE_FILTER_CLASS(klass);
    auto* filter = GST_GL_FILTER_CLASS(klass);

    object->set_property = gst_vyri_collage_set_property;
    object->get_property = gst_vyri_collage_get_property;
    object->finalize = gst_vyri_collage_finalize;
    gst_element_class_set_static_metadata(element, "Vyri Collage", "Filter/Effect/Video",
                                          "Turns the picture into a paper collage: a grey, paper-textured print "
                                          "on a torn sheet over coloured paper",
                                          "Vyri Collage maintainers <vyri-collage@users.noreply.github.com>");
    element->change_state = gst_vyri_collage_change_state;
    transform->before_transform = gst_vyri_collage_before_transform;
    transform->sink_event = gst_vyri_collage_sink_event;
    // Any API, so that an unusable context is refused with the element's own
    // words rather than a failed negotiation.
    base->supported_gl_api = GST_GL_API_ANY;
    base->gl_start = gst_vyri_collage_gl_start;
    base->gl_stop = gst_vyri_collage_gl_stop;
    filter->filter = gst_vyri_collage_filter;
    filter->filter_texture = gst_vyri_collage_filter_texture;
    gst_gl_filter_add_rgba_pad_templates(filter);

    const auto& effect = vyrigst::TheEffectLibrary();
    if (!effect.error.empty()) GST_WARNING("no effect properties: %s", effect.error.c_str());
    const auto& parameters = effect.parameters;
    for (size_t i = 0; i < parameters.size(); ++i)
        g_object_class_install_property(object, static_cast<guint>(i + 1), vyrigst::PropertySpec(parameters[i]));
}
