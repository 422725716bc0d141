#pragma once
// Turns the user's "--set NAME=VALUE" texts into parameter values, checked
// against the table the plug-in reports, and prints that table. Needs no GL:
// the plug-in answers its metadata without an instance, so a bad value is
// reported before any shader is compiled.
#include <string>
#include <vector>

#include "tools/headless/HeadlessHost.h"

namespace render {

struct ParameterAssignment {
    uint32_t index = 0;
    float value = 0.0f;
};

// NAME is matched exactly first, then ignoring case with spaces and
// underscores alike ("motion sens" finds Motion_Sens). VALUE is a number, or
// for an option parameter one of its labels (ignoring case) or its number.
// Throws RenderError(kExitUsage) with the valid names, the range or the labels.
std::vector<ParameterAssignment> ResolveAssignments(const std::vector<std::string>& settings,
                                                    const std::vector<headless::ParameterInfo>& parameters);

// One row per parameter: index, name, type, default, range or labels.
std::string FormatParameterTable(const std::vector<headless::ParameterInfo>& parameters);

}  // namespace render
