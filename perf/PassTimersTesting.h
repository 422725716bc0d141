#pragma once
// Test access to the process-wide pass-timer state, which otherwise is fixed at library load.
#include <cstdio>

namespace perf {
class GpuQueries;
}

namespace perf::PassTimers::Testing {

// Puts the timers back into their load-time state with the given switch, printing to `out` and
// querying through `gpu`; both must outlive the timers' use. Makes no GL call: query names of a
// previous state are forgotten, not deleted.
void Reinitialise(bool on, std::FILE* out, perf::GpuQueries& gpu);

}  // namespace perf::PassTimers::Testing
