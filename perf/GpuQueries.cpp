#include "perf/GpuQueries.h"

#include <GL/glew.h>

namespace perf {
namespace {

class GlQueryCalls final : public GpuQueries {
public:
    void Generate(int count, std::uint32_t* names) override { glGenQueries(count, names); }
    void Delete(int count, const std::uint32_t* names) override { glDeleteQueries(count, names); }
    void Timestamp(std::uint32_t name) override { glQueryCounter(name, GL_TIMESTAMP); }
    void BeginElapsed(std::uint32_t name) override {
        // Software GL runs a frame in tiles on several threads and times a query from its first
        // tile start to its last tile end. Two adjustments keep its figures meaningful; on a GPU
        // they cost a submission and a no-op while the timers are on.
        // The flush hands the earlier groups' work over, so an empty group does not span the
        // tiles of the draws before it.
        glFlush();
        // Clearing no buffer makes the driver take on the bound framebuffer now rather than at
        // the next draw: begun in one without pixels (framebuffer 0 of a surfaceless context,
        // read from by the host), the query never starts and its result is the whole GPU clock.
        // An incomplete framebuffer is skipped: the clear would leave an error for the host.
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) glClear(0);
        glBeginQuery(GL_TIME_ELAPSED, name);
    }
    void EndElapsed() override { glEndQuery(GL_TIME_ELAPSED); }
    bool ResultAvailable(std::uint32_t name) override {
        GLuint available = GL_FALSE;
        glGetQueryObjectuiv(name, GL_QUERY_RESULT_AVAILABLE, &available);
        return available != GL_FALSE;
    }
    std::uint64_t ResultNs(std::uint32_t name) override {
        GLuint64 ns = 0;
        glGetQueryObjectui64v(name, GL_QUERY_RESULT, &ns);
        return ns;
    }
};

}  // namespace

GpuQueries& GlQueries() {
    // Never destroyed: an instance made by a host's request after this
    // library's static destructors ran (a late metadata query) still takes it.
    static GlQueryCalls* const calls = new GlQueryCalls();
    return *calls;
}

}  // namespace perf
