#pragma once
// Per-instance frame-time log. While switched on, by "FX_PERF" or a "perf_on" marker in one of
// the candidate folders (looked at every 3 s), it measures each frame's CPU and GPU time and every
// 5 s appends one line of averages to "perf.log". Its eight GL queries exist from the first
// measured frame until ReleaseGl; the next measured frame makes them again.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace perf {

class GpuQueries;

class PerfLog {
public:
    // Everything the log reads from outside. Set once at construction; tests swap in a manual
    // clock, a fake environment, their own folders and fake queries.
    struct Services {
        std::function<double()> nowSec;                       // monotonic
        std::function<const char*(const char* name)> getEnv;  // nullptr when unset
        std::function<const std::vector<std::string>&()> candidateFolders;
        GpuQueries* gpu = nullptr;  // not owned; outlives the log
    };
    // The steady clock, the process environment, the process-wide folders and the current context.
    static Services RealServices();

    // The identity record's 16-byte name field; read up to 16 bytes, terminated or not.
    explicit PerfLog(const char* pluginName16);
    PerfLog(const char* pluginName16, Services services);
    PerfLog(const PerfLog&) = delete;
    PerfLog& operator=(const PerfLog&) = delete;

    // Frame start: after the host viewport is read, before the first pass group.
    void Begin();
    // The last step of the frame, after the pass timers are collected.
    void End(int viewportWidth, int viewportHeight, float renderScale);
    // GL de-init; the switch and the window go on.
    void ReleaseGl();

private:
    static constexpr int kSlotCount = 4;

    bool EvaluateSwitch(double nowSec);
    void StartWindow(double nowSec);
    void ReadArrivedStamps();
    void WriteLine(double nowSec, int viewportWidth, int viewportHeight, float renderScale);

    Services services_;
    std::array<char, 24> name_{};  // room past 16 so it is always terminated
    bool on_ = false;
    bool stampsMade_ = false;
    // Slot s owns the start query 2s and the end query 2s+1. A ring, so results are read a few
    // frames later when they are ready instead of stalling the frame that made them.
    std::array<std::uint32_t, 2 * kSlotCount> stampNames_{};
    std::array<bool, kSlotCount> pending_{};
    int slot_ = 0;
    double nextCheckSec_ = 0.0;  // 0: the first frame looks at the switch at once
    double nextReportSec_ = 0.0;
    double windowStartSec_ = 0.0;
    double frameStartSec_ = 0.0;
    double cpuSumMs_ = 0.0, cpuMaxMs_ = 0.0;
    double gpuSumMs_ = 0.0, gpuMaxMs_ = 0.0;
    std::int32_t frameCount_ = 0;
    std::int32_t gpuSampleCount_ = 0;
    std::string logFolder_;  // "" writes to the current directory
    // Marker and log paths are built here, so once its capacity suffices a switched-on log
    // allocates nothing in its frames either.
    std::string pathScratch_;
};

}  // namespace perf
