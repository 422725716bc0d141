#pragma once
// The collage effect's own parameters, registered before the framework's. With
// the framework's table they are all the plug-in shows a host, in this order;
// the shader validation and the tests read both tables.
#include <cstddef>
#include <iterator>

#include "pipeline/ParameterTable.h"

namespace collage {

inline constexpr params::Row kParameters[] = {
    params::Standard(params::kHue, 0.0f),        params::Standard(params::kPaper, 0.6f),
    params::Standard(params::kTear, 0.5f),       params::Standard(params::kScale, 0.78f, 0.3f, 1.0f),
    params::Standard(params::kBackground, 0.0f), params::Standard(params::kVolume3D, 0.0f),
    params::Standard(params::kMix, 1.0f),
};

// The collage registers every framework parameter: it leaves motion to the
// framework and has the 3D look.
constexpr std::size_t kParameterCount = std::size(kParameters) + std::size(params::kFramework);

}  // namespace collage
