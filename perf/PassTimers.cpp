#include "perf/PassTimers.h"

#include "perf/GpuQueries.h"
#include "perf/PassTimersTesting.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kFramesPerLine = 30;
constexpr std::array<const char*, kPassGroupCount> kGroupNames = {
    "stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};

struct TimerState {
    bool on = false;
    PassTimers::Queries own;                   // used outside BeginFrame .. Collect
    PassTimers::Queries* frame = nullptr;      // the set of the frame being timed; null for `own`
    std::array<bool, kPassGroupCount> used{};  // run this frame, result still to read
    std::array<double, kPassGroupCount> sumsMs{};
    int openGroup = -1;
    std::int32_t framesSinceLine = 0;
    std::FILE* out = nullptr;
    perf::GpuQueries* gpu = nullptr;
};

TimerState LoadTimeState(bool on, std::FILE* out, perf::GpuQueries& gpu) {
    TimerState state;
    state.on = on;
    state.out = out;
    state.gpu = &gpu;
    return state;
}

// Read once, when the library is loaded: the switch holds for the life of the library.
TimerState timers = LoadTimeState(std::getenv("FX_PASS_TIMES") != nullptr, stderr, perf::GlQueries());

}  // namespace

const char* PassGroupName(int group) {
    return group >= 0 && group < kPassGroupCount ? kGroupNames[group] : "?";
}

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
    const std::array<double, kPassGroupCount>& s = timers.sumsMs;
    std::fprintf(timers.out,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 s[0] / kFramesPerLine, s[1] / kFramesPerLine, s[2] / kFramesPerLine, s[3] / kFramesPerLine,
                 s[4] / kFramesPerLine, s[5] / kFramesPerLine, s[6] / kFramesPerLine, s[7] / kFramesPerLine);
    timers.sumsMs.fill(0.0);
}

bool Enabled() { return timers.on; }

void Testing::Reinitialise(bool on, std::FILE* out, perf::GpuQueries& gpu) { timers = LoadTimeState(on, out, gpu); }

}  // namespace PassTimers
