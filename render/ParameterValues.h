#pragma once
// Turns the user's "--set NAME=VALUE" texts into parameter values, checked
// against the table the plug-in reports, and prints that table. Needs no GL:
// the plug-in answers its metadata without an instance, so a bad value is
// reported before any shader is compiled.
#include <string>
#include <vector>

#include "host/HeadlessHost.h"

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

// The parameter `name` stands for, matched as above. Throws
// RenderError(kExitUsage) with the valid names.
const headless::ParameterInfo& ResolveParameter(const std::string& name,
                                                const std::vector<headless::ParameterInfo>& parameters);
// `text` as a value of `p`, checked as above. Throws RenderError(kExitUsage).
float ResolveValue(const headless::ParameterInfo& p, const std::string& text);
// True when keyframes of `p` hold each value up to the next key rather than
// blend: every parameter but a standard (continuous) one.
bool StepsBetweenKeys(const headless::ParameterInfo& p);

// A whole decimal number, finite; one too small for a double is a number
// too (near 0). False for anything else.
bool ParseNumber(const std::string& text, double& value);

// One row per parameter: index, name, type, how keyframes change it
// ("linear" or "steps"), default, range or labels.
std::string FormatParameterTable(const std::vector<headless::ParameterInfo>& parameters);

}  // namespace render
