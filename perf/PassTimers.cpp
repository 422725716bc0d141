#include "perf/PassTimers.h"

#include "perf/GpuQueries.h"
#include "perf/PassTimersTesting.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace perf {
namespace {

constexpr int kFramesPerLine = 30;

struct TimerState {
    bool on = false;
    PassTimers::Queries own;                   // used outside BeginFrame .. Collect
    PassTimers::Queries* frame = nullptr;      // the set of the frame being timed; null for `own`
    std::array<bool, kPassGroupCount> used{};  // run this frame, result still to read
    std::array<double, kPassGroupCount> sumsMs{};
    int openGroup = -1;
    std::int32_t framesSinceLine = 0;
    std::FILE* out = nullptr;
    GpuQueries* gpu = nullptr;
};

TimerState LoadTimeState(bool on, std::FILE* out, GpuQueries& gpu) {
    TimerState state;
    state.on = on;
    state.out = out;
    state.gpu = &gpu;
    return state;
}

// Read once, when the library is loaded: the switch holds for the life of the library.
TimerState timers = LoadTimeState(std::getenv("FX_PASS_TIMES") != nullptr, stderr, GlQueries());

}  // namespace

namespace PassTimers {

struct Access {
    // The names of the set timing this frame, made now when they are not yet.
    static const std::array<std::uint32_t, kPassGroupCount>& Names() {
        Queries& q = timers.frame != nullptr ? *timers.frame : timers.own;
        if (q.madeBy_ == nullptr) {
            timers.gpu->Generate(kPassGroupCount, q.names_.data());
            q.madeBy_ = timers.gpu;
        }
        return q.names_;
    }
    static void Release(Queries& q) {
        if (q.madeBy_ != nullptr) q.madeBy_->Delete(kPassGroupCount, q.names_.data());
        q.madeBy_ = nullptr;
        q.names_.fill(0);
    }
};

void Queries::Release() { Access::Release(*this); }

void BeginFrame(Queries& queries) {
    if (timers.on) timers.frame = &queries;
}

void Mark(int group) {
    if (!timers.on || group < 0 || group >= kPassGroupCount) return;
    const std::array<std::uint32_t, kPassGroupCount>& names = Access::Names();
    if (timers.openGroup >= 0) timers.gpu->EndElapsed();
    timers.gpu->BeginElapsed(names[group]);
    timers.used[group] = true;
    timers.openGroup = group;
}

void Collect() {
    if (!timers.on) return;
    // The host gets its context back with no query running.
    if (timers.openGroup >= 0) {
        timers.gpu->EndElapsed();
        timers.openGroup = -1;
    }
    for (int g = 0; g < kPassGroupCount; ++g) {
        if (!timers.used[g]) continue;
        timers.sumsMs[g] += static_cast<double>(timers.gpu->ResultNs(Access::Names()[g])) / 1e6;
        timers.used[g] = false;
    }
    timers.frame = nullptr;
    // Counting up to the line and back, rather than a running total, so no counter ever overflows.
    if (++timers.framesSinceLine < kFramesPerLine) return;
    timers.framesSinceLine = 0;
    // Always over 30 frames: a group that ran in fewer of them shows its share of the frame.
    // Assembled first and written in one call, so lines of other writers never cut into it.
    // A group's average is at most about 6e11 ms (a 64-bit nanosecond count), 16 digits.
    char line[256];
    int length = std::snprintf(line, sizeof line, "passes ms:");
    for (int g = 0; g < kPassGroupCount; ++g)
        length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length), " %s %.3f", PassGroupName(g),
                                timers.sumsMs[g] / kFramesPerLine);
    std::fprintf(timers.out, "%s\n", line);
    timers.sumsMs.fill(0.0);
}

bool Enabled() { return timers.on; }

void Testing::Reinitialise(bool on, std::FILE* out, GpuQueries& gpu) { timers = LoadTimeState(on, out, gpu); }

}  // namespace PassTimers
}  // namespace perf
