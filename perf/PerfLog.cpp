#include "perf/PerfLog.h"

#include "perf/GpuQueries.h"
#include "perf/PerfFolders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace perf {
namespace {

constexpr double kSwitchCheckIntervalSec = 3.0;
constexpr double kReportIntervalSec = 5.0;
// Keeps the frame rate finite when a line is due right after its window started.
constexpr double kMinWindowSec = 0.001;

double SteadyNowSec() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PerfLog::Services PerfLog::RealServices() {
    Services services;
    services.nowSec = SteadyNowSec;
    services.getEnv = [](const char* name) { return static_cast<const char*>(std::getenv(name)); };
    services.candidateFolders = CandidateFolders;
    services.gpu = &GlQueries();
    return services;
}

PerfLog::PerfLog(const char* pluginName16) : PerfLog(pluginName16, RealServices()) {}

PerfLog::PerfLog(const char* pluginName16, Services services) : services_(std::move(services)) {
    for (size_t i = 0; pluginName16 != nullptr && i < 16 && pluginName16[i] != '\0'; ++i) name_[i] = pluginName16[i];
}

void PerfLog::Begin() {
    const double now = services_.nowSec();
    if (now >= nextCheckSec_) {
        if (!EvaluateSwitch(now)) return;
    } else if (!on_) {
        return;
    }
    frameStartSec_ = now;
    GpuQueries& gpu = *services_.gpu;
    if (!stampsMade_) {
        gpu.Generate(static_cast<int>(stampNames_.size()), stampNames_.data());
        stampsMade_ = true;
        pending_.fill(false);
        slot_ = 0;
    }
    ReadArrivedStamps();
    if (!pending_[slot_]) gpu.Timestamp(stampNames_[2 * slot_]);
}

void PerfLog::End(int viewportWidth, int viewportHeight, float renderScale) {
    if (!on_) return;
    const double now = services_.nowSec();
    // With all four slots still waiting the frame goes without a GPU sample rather than stall.
    // stampsMade_ guards an End with no Begin since GL init, which would stamp query name 0.
    if (stampsMade_ && !pending_[slot_]) {
        services_.gpu->Timestamp(stampNames_[2 * slot_ + 1]);
        pending_[slot_] = true;
        slot_ = (slot_ + 1) % kSlotCount;
    }
    ++frameCount_;
    const double cpuMs = (now - frameStartSec_) * 1000.0;
    cpuSumMs_ += cpuMs;
    cpuMaxMs_ = std::max(cpuMaxMs_, cpuMs);
    if (now < nextReportSec_) return;
    WriteLine(now, viewportWidth, viewportHeight, renderScale);
    StartWindow(now);
}

void PerfLog::ReleaseGl() {
    if (stampsMade_) services_.gpu->Delete(static_cast<int>(stampNames_.size()), stampNames_.data());
    stampNames_.fill(0);
    stampsMade_ = false;
    pending_.fill(false);
}

// A marker in the first candidate folder that has one decides the folder; "FX_PERF" alone
// writes to the first candidate, or to the current directory when there is none.
bool PerfLog::EvaluateSwitch(double nowSec) {
    nextCheckSec_ = nowSec + kSwitchCheckIntervalSec;
    const bool forced = services_.getEnv("FX_PERF") != nullptr;
    logFolder_.clear();
    const std::vector<std::string>& candidates = services_.candidateFolders();
    for (const std::string& folder : candidates) {
        pathScratch_.assign(folder).append("perf_on");
        if (FileExists(pathScratch_)) {
            logFolder_ = folder;
            break;
        }
    }
    if (logFolder_.empty()) {
        if (!forced) {
            on_ = false;
            return false;
        }
        if (!candidates.empty()) logFolder_ = candidates.front();
    }
    if (!on_) StartWindow(nowSec);
    on_ = true;
    return true;
}

void PerfLog::StartWindow(double nowSec) {
    windowStartSec_ = nowSec;
    nextReportSec_ = nowSec + kReportIntervalSec;
    cpuSumMs_ = cpuMaxMs_ = gpuSumMs_ = gpuMaxMs_ = 0.0;
    frameCount_ = gpuSampleCount_ = 0;
}

// Results come in the window in which they are read, up to four frames after their frame.
void PerfLog::ReadArrivedStamps() {
    GpuQueries& gpu = *services_.gpu;
    for (int s = 0; s < kSlotCount; ++s) {
        if (!pending_[s] || !gpu.ResultAvailable(stampNames_[2 * s + 1])) continue;
        const std::uint64_t startNs = gpu.ResultNs(stampNames_[2 * s]);
        const std::uint64_t endNs = gpu.ResultNs(stampNames_[2 * s + 1]);
        pending_[s] = false;
        if (startNs >= endNs) continue;  // no usable interval: the driver gave nothing sensible
        const double ms = static_cast<double>(endNs - startNs) / 1e6;
        gpuSumMs_ += ms;
        gpuMaxMs_ = std::max(gpuMaxMs_, ms);
        ++gpuSampleCount_;
    }
}

// A line that cannot be written is lost and measuring goes on. No folder is ever made: the log
// only appears where the user keeps one.
void PerfLog::WriteLine(double nowSec, int viewportWidth, int viewportHeight, float renderScale) {
    char when[32] = {};
    const std::time_t calendar = std::time(nullptr);
    if (const std::tm* local = std::localtime(&calendar)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", local);

    const double fps = frameCount_ / std::max(nowSec - windowStartSec_, kMinWindowSec);
    const double gpuAverageMs = gpuSampleCount_ > 0 ? gpuSumMs_ / gpuSampleCount_ : -1.0;
    const double cpuAverageMs = cpuSumMs_ / std::max(frameCount_, 1);
    const double scalePercent = renderScale * 100.0f;

    pathScratch_.assign(logFolder_).append("perf.log");
    std::FILE* file = OpenForAppend(pathScratch_);
    if (file == nullptr) return;
    std::fprintf(file,
                 "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
                 when, name_.data(), viewportWidth, viewportHeight, scalePercent, fps, gpuAverageMs, gpuMaxMs_,
                 cpuAverageMs, cpuMaxMs_);
    std::fclose(file);
}

}  // namespace perf
