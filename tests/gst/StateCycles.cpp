// Takes a pipeline with two vyricollage elements from NULL to PLAYING and
// back, again and again, and fails when a cycle leaves a GStreamer object
// alive (GStreamer's leaks tracer), posts an error or leaves a GL error on the
// element's context. Usage: fx_gst_cycles [CYCLES] (default 5; the soak
// script runs 50). Exit code 0 is the pass.
#include <gst/gl/gl.h>
#include <gst/gl/gstglfuncs.h>
#include <gst/gst.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "GstTestSupport.h"

namespace {

constexpr int kFramesPerCycle = 3;

struct Counter {
    GMutex mutex;
    GCond cond;
    int frames = 0;
};

void CountFrame(GstElement*, GstBuffer*, GstPad*, gpointer data) {
    auto* counter = static_cast<Counter*>(data);
    g_mutex_lock(&counter->mutex);
    ++counter->frames;
    g_cond_signal(&counter->cond);
    g_mutex_unlock(&counter->mutex);
}

void ReadGlError(GstGLContext*, gpointer data) { *static_cast<GLenum*>(data) = glGetError(); }

// GL names alive on a context. Mesa hands out names from a low counter, so a
// scan of the first few thousand sees every object these small pipelines make.
void CountLiveGlNames(GstGLContext* context, gpointer data) {
    const GstGLFuncs* gl = context->gl_vtable;
    int live = 0;
    for (GLuint name = 1; name < 4096; ++name) {
        live += gl->IsTexture(name) ? 1 : 0;
        live += gl->IsFramebuffer(name) ? 1 : 0;
        live += gl->IsBuffer(name) ? 1 : 0;
        live += gl->IsProgram(name) ? 1 : 0;
        live += gl->IsShader(name) ? 1 : 0;
        live += gl->IsVertexArray != nullptr && gl->IsVertexArray(name) ? 1 : 0;
    }
    *static_cast<int*>(data) = live;
}

GstTracer* LeaksTracer() {
    GList* tracers = gst_tracing_get_active_tracers();
    GstTracer* found = nullptr;
    for (GList* t = tracers; t != nullptr; t = t->next) {
        if (found == nullptr && g_str_equal(G_OBJECT_TYPE_NAME(t->data), "GstLeaksTracer"))
            found = GST_TRACER(gst_object_ref(t->data));
    }
    g_list_free_full(tracers, gst_object_unref);
    return found;
}

// The objects created and not destroyed between two checkpoints of the leaks
// tracer, by type. Its lists name every creation and every destruction, so
// an address created more often than destroyed holds a live object.
std::map<std::string, int> CreatedAndAlive(const GstStructure* checkpoint) {
    std::map<std::string, int> perAddress;
    const auto tally = [&](const char* field, int step) {
        const GValue* list = gst_structure_get_value(checkpoint, field);
        for (guint i = 0; list != nullptr && i < gst_value_list_get_size(list); ++i) {
            const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(list, i));
            const char* type = gst_structure_get_string(entry, "type-name");
            const char* address = gst_structure_get_string(entry, "address");
            if (type != nullptr && address != nullptr) perAddress[std::string(type) + " " + address] += step;
        }
    };
    tally("objects-created-list", 1);
    tally("objects-removed-list", -1);
    std::map<std::string, int> alive;
    for (const auto& [key, net] : perAddress)
        if (net > 0) alive[key.substr(0, key.find(' '))] += net;
    return alive;
}

// One PLAYING -> `stop` cycle (NULL, or READY, where the elements keep their
// GL context); false with the reason on standard error. `glContext`, when
// given, receives a reference to the element's context.
bool Cycle(GstElement* pipeline, GstElement* effect, Counter& counter, int index, GstState stop = GST_STATE_NULL,
           GstGLContext** glContext = nullptr) {
    g_mutex_lock(&counter.mutex);
    counter.frames = 0;
    g_mutex_unlock(&counter.mutex);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    bool ok = true;
    const gint64 deadline = g_get_monotonic_time() + 60 * G_TIME_SPAN_SECOND;
    g_mutex_lock(&counter.mutex);
    while (counter.frames < kFramesPerCycle && ok) ok = g_cond_wait_until(&counter.cond, &counter.mutex, deadline);
    g_mutex_unlock(&counter.mutex);
    if (!ok) std::fprintf(stderr, "cycle %d: no frames within 60 s\n", index);

    GstGLContext* context = nullptr;
    g_object_get(effect, "context", &context, nullptr);
    if (context != nullptr) {
        GLenum error = GL_NO_ERROR;
        gst_gl_context_thread_add(context, ReadGlError, &error);
        if (glContext != nullptr)
            *glContext = context;
        else
            gst_object_unref(context);
        if (error != GL_NO_ERROR) {
            std::fprintf(stderr, "cycle %d: GL error 0x%04x on the element's context\n", index, error);
            ok = false;
        }
    }
    gst_element_set_state(pipeline, stop);
    gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
    GstBus* bus = gst_element_get_bus(pipeline);
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::fprintf(stderr, "cycle %d: %s\n", index, error->message);
        g_error_free(error);
        gst_message_unref(message);
        ok = false;
    }
    gst_object_unref(bus);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 5;
    setenv("GST_TRACERS", "leaks", 1);
    gsttest::InitGstForTests(&argc, &argv);

    GstElement* pipeline = gst_parse_launch(
        "videotestsrc is-live=true ! video/x-raw,format=RGBA,width=64,height=36,framerate=30/1 ! glupload ! "
        "vyricollage name=fx ! vyricollage background=1 motion-mode=motion ! gldownload ! "
        "fakesink name=sink signal-handoffs=true",
        nullptr);
    if (pipeline == nullptr) return 2;
    GstElement* effect = gst_bin_get_by_name(GST_BIN(pipeline), "fx");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    Counter counter;
    g_mutex_init(&counter.mutex);
    g_cond_init(&counter.cond);
    g_signal_connect(sink, "handoff", G_CALLBACK(CountFrame), &counter);

    GstTracer* leaks = LeaksTracer();
    if (leaks == nullptr) {
        std::fprintf(stderr, "GStreamer's leaks tracer is not available\n");
        return 2;
    }
    // The first cycle fills GStreamer's caches (the GL display, buffer pool
    // types). The pipeline also keeps the latest GL context it was handed
    // (GstContext), replaced every cycle, so some objects of any one cycle
    // outlive it: a leak is what grows with the number of cycles, so the
    // objects one cycle leaves alive bound what all the others may leave.
    bool ok = Cycle(pipeline, effect, counter, 0);
    g_signal_emit_by_name(leaks, "activity-start-tracking");
    ok = ok && Cycle(pipeline, effect, counter, 1);
    GstStructure* checkpoint = nullptr;
    g_signal_emit_by_name(leaks, "activity-get-checkpoint", &checkpoint);
    const std::map<std::string, int> oneCycle = CreatedAndAlive(checkpoint);
    gst_structure_free(checkpoint);
    for (int i = 2; i <= cycles && ok; ++i) ok = Cycle(pipeline, effect, counter, i);
    g_signal_emit_by_name(leaks, "activity-get-checkpoint", &checkpoint);
    g_signal_emit_by_name(leaks, "activity-stop-tracking");
    for (const auto& [type, count] : CreatedAndAlive(checkpoint)) {
        const auto bound = oneCycle.find(type);
        if (bound != oneCycle.end() && count <= bound->second) continue;
        std::fprintf(stderr, "%d %s left alive by cycles 2 to %d (one cycle leaves %d)\n", count, type.c_str(), cycles,
                     bound != oneCycle.end() ? bound->second : 0);
        ok = false;
    }
    gst_structure_free(checkpoint);

    // The plug-in's own GL objects: a stop de-instantiates it on the element's
    // context, which survives READY, so stop-start cycles on that one context
    // must leave no more live GL names than the first stop did.
    int firstStop = -1;
    for (int i = 0; i < 4 && ok; ++i) {
        GstGLContext* context = nullptr;
        ok = Cycle(pipeline, effect, counter, cycles + 1 + i, GST_STATE_READY, &context);
        if (context == nullptr) continue;
        int live = 0;
        gst_gl_context_thread_add(context, CountLiveGlNames, &live);
        gst_object_unref(context);
        if (firstStop < 0) firstStop = live;
        if (live > firstStop) {
            std::fprintf(stderr, "%d live GL names after stop %d, %d after the first\n", live, i + 1, firstStop);
            ok = false;
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(leaks);
    gst_object_unref(sink);
    gst_object_unref(effect);
    gst_object_unref(pipeline);
    std::printf("%d NULL-PLAYING cycles with two elements: %s\n", cycles, ok ? "clean" : "FAILED");
    if (ok) std::filesystem::remove_all(gsttest::OutputDir());
    return ok ? 0 : 1;
}
