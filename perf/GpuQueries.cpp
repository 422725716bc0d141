#include "perf/GpuQueries.h"

#include <GL/glew.h>

namespace perf {
namespace {

class GlQueryCalls final : public GpuQueries {
public:
    void Generate(int count, std::uint32_t* names) override { glGenQueries(count, names); }
    void Delete(int count, const std::uint32_t* names) override { glDeleteQueries(count, names); }
    void Timestamp(std::uint32_t name) override { glQueryCounter(name, GL_TIMESTAMP); }
    void BeginElapsed(std::uint32_t name) override { glBeginQuery(GL_TIME_ELAPSED, name); }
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
