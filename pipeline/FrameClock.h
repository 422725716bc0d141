#pragma once
// The clock behind the main program's `time` and `deltaTime`. Live hosts get
// the wall clock (seconds since GL instantiation), so animation keeps running
// whatever the host does with its own time. Offline hosts set FX_HOST_CLOCK
// (any value, even empty) in the environment before instantiating: then the
// clock follows the host's set-time value, so two renders of a clip agree bit
// for bit and the animation runs at the speed of the video.
#include <chrono>

namespace pipeline {

// Whether FX_HOST_CLOCK is set now; read at each GL instantiation.
bool HostClockRequested();

class FrameClock {
public:
    struct Tick {
        float time = 0.0f;   // seconds
        float delta = 0.0f;  // seconds since the previous frame's time
    };

    // Starts at 0 (wall clock: now; host clock: before the first set-time value).
    void Start(bool followHost);
    // Once per frame. On the host clock a host time that is not a number, or
    // that single precision cannot hold, keeps the previous time.
    Tick Advance(double hostTime);
    bool FollowsHost() const { return followHost_; }

private:
    bool followHost_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    float time_ = 0.0f;
};

// The step the analysis passes and the debris advance by, from the host time:
// the difference clamped to 1/240 .. 1/15 s, or 1/60 s when there is no usable
// previous time. Updates `lastHostTime`; a host time that is not finite gives
// 1/60 s and forgets the previous time (-1). Unlike the effect clock above it
// always follows the host, whatever FX_HOST_CLOCK says.
float NextFrameInterval(double hostTime, double& lastHostTime);

}  // namespace pipeline
