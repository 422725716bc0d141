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
        // Clearing no buffer draws nothing, but makes the driver take on the bound framebuffer now
        // rather than at the next draw. Software GL starts the query in the framebuffer it last took
        // on; when that was one without pixels (a host that bound 0 on a surfaceless context and
        // read pixels), the start is lost and the result becomes the whole GPU clock.
        glClear(0);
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
    static GlQueryCalls calls;
    return calls;
}

}  // namespace perf
