#pragma once
// The GL query calls of the performance monitor. The log and the pass timers talk to them through
// this interface so their bookkeeping runs in unit tests without a context.
#include <cstdint>

namespace perf {

class GpuQueries {
public:
    virtual ~GpuQueries() = default;
    virtual void Generate(int count, std::uint32_t* names) = 0;
    virtual void Delete(int count, const std::uint32_t* names) = 0;
    // Records the GPU clock once all earlier commands have run.
    virtual void Timestamp(std::uint32_t name) = 0;
    virtual void BeginElapsed(std::uint32_t name) = 0;
    virtual void EndElapsed() = 0;
    virtual bool ResultAvailable(std::uint32_t name) = 0;
    // Waits for the GPU when the result has not arrived yet.
    virtual std::uint64_t ResultNs(std::uint32_t name) = 0;
};

// Issues the calls on the current context through the loaded GL entry points. Stateless, so one
// object serves every instance.
GpuQueries& GlQueries();

}  // namespace perf
