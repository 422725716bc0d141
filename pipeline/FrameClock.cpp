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

float NextFrameInterval(double hostTime, double& lastHostTime) {
    float interval = 1.0f / 60.0f;
    // A time that is not a finite number is no usable time: nominal step, and
    // the next frame starts over as if it were the first.
    if (!std::isfinite(hostTime)) {
        lastHostTime = -1.0;
        return interval;
    }
    // A clock that stands still or runs backwards gives the nominal step.
    if (lastHostTime >= 0.0 && lastHostTime < hostTime) {
        const double d = hostTime - lastHostTime;
        if (d < 1.0 / 240.0)
            interval = 1.0f / 240.0f;
        else if (d > 1.0 / 15.0)
            interval = 1.0f / 15.0f;
        else
            interval = static_cast<float>(d);
    }
    lastHostTime = hostTime;
    return interval;
}

}  // namespace pipeline
