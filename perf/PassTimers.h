#pragma once
// Process-wide GPU timers for the frame's eight pass groups. Switched on by "FX_PASS_TIMES" (any
// value) when the library is loaded; then every 30 collected frames, counted over all instances,
// one "passes ms:" line of per-group averages goes to standard error. Off, a call tests one flag.

#include <array>
#include <cstdint>

#include "perf/PassGroups.h"

namespace perf {

class GpuQueries;

namespace PassTimers {

// The query objects one instance times its frames with. GL query objects belong to the context
// that made them (contexts never share them), and an instance lives in one context, so each
// instance keeps its own: made on its first timed frame, deleted by Release with its context
// current. The sums and the frame count stay process-wide.
class Queries {
public:
    void Release();

private:
    friend struct Access;
    std::array<std::uint32_t, kPassGroupCount> names_{};
    GpuQueries* madeBy_ = nullptr;  // null until made
};

// Times the frame up to the next Collect with `queries`. Marks outside such a frame use a set of
// the timers' own, for callers that are not an instance.
void BeginFrame(Queries& queries);

// Starts group 0..7 and ends the open one, in the order of the frame. Other values are ignored.
void Mark(int group);
inline void Mark(PassGroup group) { Mark(static_cast<int>(group)); }
// Once at the end of every drawn frame, before the performance log's End. Waits for the GPU.
void Collect();
bool Enabled();

}  // namespace PassTimers
}  // namespace perf
