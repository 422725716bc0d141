#include "pipeline/FrameClock.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace pipeline {

bool HostClockRequested() { return std::getenv("FX_HOST_CLOCK") != nullptr; }

void FrameClock::Start(bool followHost) {
    followHost_ = followHost;
    start_ = std::chrono::steady_clock::now();
    time_ = 0.0f;
}

FrameClock::Tick FrameClock::Advance(double hostTime) {
    float now = time_;
    if (!followHost_) {
        now = std::chrono::duration<float>(std::chrono::steady_clock::now() - start_).count();
    } else if (std::isfinite(hostTime) && std::fabs(hostTime) <= std::numeric_limits<float>::max()) {
        now = static_cast<float>(hostTime);
    }
    Tick tick;
    tick.time = now;
    tick.delta = now - time_;
    time_ = now;
    return tick;
}

}  // namespace pipeline
