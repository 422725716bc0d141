/*
 * Checks NextFrameInterval, which turns successive host times into a frame step and stores the new
 * time as the previous one. The step is the difference from the previous time clamped between
 * 1/240 and 1/15 s, or the nominal 1/60 s when there is no usable previous time.
 */
#include "pipeline/FrameClock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct IntervalCase {
    const char* name;
    double last, now;
    float expect;
};
constexpr IntervalCase kIntervals[] = {
    {"no previous time", -1.0, 5.0, 1.0f / 60.0f},
    {"repeated time (paused clip)", 2.0, 2.0, 1.0f / 60.0f},
    {"backwards", 3.0, 2.0, 1.0f / 60.0f},
    {"0.1 s step clamps to 1/15", 1.0, 1.1, 1.0f / 15.0f},
    {"tiny step clamps to 1/240", 1.0, 1.001, 1.0f / 240.0f},
    {"30 fps", 1.0, 1.0 + 1.0 / 30.0, static_cast<float>(1.0 / 30.0)},
};

TEST(FrameClockTest, FrameIntervalClampsTheHostTimeDifference) {
    for (const auto& c : kIntervals) {
        SCOPED_TRACE(c.name);
        double last = c.last;
        EXPECT_FLOAT_EQ(pipeline::NextFrameInterval(c.now, last), c.expect);
        // Every case, including those that fall back to 1/60, must leave the new time stored as
        // the previous one.
        EXPECT_EQ(last, c.now);
    }
}

TEST(FrameClockTest, FrameIntervalPoisonedHostTimesGiveTheNominalStepAndStartOver) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double poison : {nan, inf, -inf}) {
        SCOPED_TRACE(poison);
        double last = 2.0;
        EXPECT_FLOAT_EQ(pipeline::NextFrameInterval(poison, last), 1.0f / 60.0f);
        // A non-finite time resets the previous time to -1, so the next clean time starts over
        // instead of being measured from the poison.
        EXPECT_EQ(last, -1.0);
        EXPECT_FLOAT_EQ(pipeline::NextFrameInterval(2.5, last), 1.0f / 60.0f) << "the first clean time";
        EXPECT_FLOAT_EQ(pipeline::NextFrameInterval(2.5 + 1.0 / 30.0, last), static_cast<float>(1.0 / 30.0));
    }
    double last = 1e30;  // a huge step backwards, then a huge one forwards
    EXPECT_FLOAT_EQ(pipeline::NextFrameInterval(-1e30, last), 1.0f / 60.0f);
    last = -0.5;  // a negative time counts as no previous time
    EXPECT_FLOAT_EQ(pipeline::NextFrameInterval(1e30, last), 1.0f / 60.0f);
    // The call before stored 1e30 as the previous time, so 1e300 gives a huge forward step that
    // clamps to 1/15.
    EXPECT_FLOAT_EQ(pipeline::NextFrameInterval(1e300, last), 1.0f / 15.0f);
}

}  // namespace
