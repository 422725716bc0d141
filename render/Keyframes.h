#pragma once
// Parameters that change over a render: "--key NAME=T:V[,T:V...]", times in
// seconds of output time (0 at the first frame written). A standard parameter
// moves linearly from key to key, every other kind (an option's labels) holds
// each key's value until the next key; before the first key and after the
// last one the value holds. Everything is checked against the plug-in's table
// before the first frame, so a mistyped key fails at once.
#include <cstdint>
#include <string>
#include <vector>

#include "ParameterValues.h"
#include "host/HeadlessHost.h"

namespace render {

struct Keyframe {
    double timeSec = 0.0;
    float value = 0.0f;
};

struct ParameterTrack {
    uint32_t index = 0;
    bool steps = false;
    std::vector<Keyframe> keys;  // at least one, times strictly increasing

    // The value at output time `timeSec`.
    float ValueAt(double timeSec) const;
};

// One track per --key. Throws RenderError(kExitUsage) naming --key and what
// is wrong: the syntax, an unknown name, a time that is not a number from 0
// on or does not increase, a value out of range, or a parameter that --set or
// another --key already sets.
std::vector<ParameterTrack> ResolveKeyframes(const std::vector<std::string>& keys,
                                             const std::vector<headless::ParameterInfo>& parameters,
                                             const std::vector<ParameterAssignment>& settings);

}  // namespace render
