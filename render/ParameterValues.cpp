/*
 * Matches user-typed parameter names and values against the ParameterInfo table the plug-in
 * reports, and formats that table. ResolveParameter finds a parameter by exact name, then by a
 * folded comparison. ResolveValue reads an option as a label or one of its label numbers, and any
 * other type as a number checked against min and max. Both throw usage errors that list what would
 * have been accepted. ResolveAssignments chains the two for each --set. Number writes floats in
 * their shortest exact decimal form for messages and the table.
 */
#include "ParameterValues.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "RenderError.h"

namespace render {
namespace {

// Lower case with every space turned into an underscore, so the name and the
// display name ("Motion_Sens", "Motion Sens") compare alike.
std::string Folded(const std::string& text) {
    std::string folded;
    // Example: "Motion Sens" and "motion_sens" both fold to "motion_sens". Each char passes to
    // tolower as an unsigned char, the range tolower is defined for.
    for (unsigned char c : text) folded += c == ' ' ? '_' : static_cast<char>(std::tolower(c));
    return folded;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Fewest decimals that read back as the same float: 0.6f prints "0.6", not
// "0.600000024", and 10 prints "10", not "1e+01".
std::string Number(float value) {
    char text[64];
    // Tries 0 to 9 decimals in turn and stops at the first text that reads back equal; if none
    // does, the 9-decimal text is kept. Example: 0.25f stops at 2 decimals.
    for (int decimals = 0; decimals <= 9; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

}  // namespace

bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    // errno is cleared first because strtod reports a range error only by setting it.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod flags a number too small for a double (1e-320, 1e-400) as out of
    // range too, though it returns the nearest one: that is a number, near 0.
    const bool underflow = errno == ERANGE && std::fabs(value) <= DBL_MIN;
    // Refuses trailing text, overflow to infinity, and "inf" or "nan", which strtod itself
    // accepts. Example: "0.5x" and "1e400" fail, while "1e-400" passes as a number near 0.
    return (errno == 0 || underflow) && end == text.c_str() + text.size() && std::isfinite(value);
}

namespace {

bool IsOption(const headless::ParameterInfo& p) { return p.type == ffgl::kTypeOption; }

std::string TypeName(const headless::ParameterInfo& p) {
    switch (p.type) {
        case ffgl::kTypeStandard: return "standard";
        case ffgl::kTypeOption: return "option";
        case ffgl::kTypeBoolean: return "boolean";
        case ffgl::kTypeEvent: return "event";
        case ffgl::kTypeInteger: return "integer";
        default: return "type " + std::to_string(p.type);
    }
}

float LabelValue(const headless::ParameterInfo& p, size_t label) {
    // A label with no entry in labelValues stands for its own index. Example: with labelValues
    // {0.5}, label 2 is worth 2.
    return label < p.labelValues.size() ? p.labelValues[label] : static_cast<float>(label);
}

std::string LabelList(const headless::ParameterInfo& p) {
    std::string list;
    for (size_t i = 0; i < p.labels.size(); ++i) {
        list += (i == 0 ? "" : ", ") + Number(LabelValue(p, i)) + " " + Quoted(p.labels[i]);
    }
    return list;
}

const headless::ParameterInfo* FindParameter(const std::string& name,
                                             const std::vector<headless::ParameterInfo>& parameters) {
    // An exact match wins before any folded one, so two names that fold alike can each still be
    // reached by their exact spelling.
    for (const auto& p : parameters) {
        if (p.name == name) return &p;
    }
    const std::string wanted = Folded(name);
    for (const auto& p : parameters) {
        // The first parameter in table order whose name, or whose non-empty display name, folds to
        // the same text.
        if (Folded(p.name) == wanted || (!p.displayName.empty() && Folded(p.displayName) == wanted)) return &p;
    }
    return nullptr;
}

[[noreturn]] void UnknownParameter(const std::string& name, const std::vector<headless::ParameterInfo>& parameters) {
    std::string names;
    for (const auto& p : parameters) names += (names.empty() ? "" : ", ") + p.name;
    throw RenderError(kExitUsage, "unknown parameter " + Quoted(name) + "; the parameters are: " + names);
}

float OptionValue(const headless::ParameterInfo& p, const std::string& text) {
    for (size_t i = 0; i < p.labels.size(); ++i) {
        // Labels are tried before numbers, so a label spelled like a number is read as that label.
        if (Folded(p.labels[i]) == Folded(text)) return LabelValue(p, i);
    }
    double number = 0.0;
    if (ParseNumber(text, number)) {
        for (size_t i = 0; i < p.labels.size(); ++i) {
            // A number counts only when, as a float, it equals some label's value. Example: "1"
            // matches a label worth 1.0f, while "1.5" matches none and fails.
            if (static_cast<float>(number) == LabelValue(p, i)) return LabelValue(p, i);
        }
    }
    throw RenderError(kExitUsage, p.name + " has no option " + Quoted(text) + "; its options are: " + LabelList(p));
}

float StandardValue(const headless::ParameterInfo& p, const std::string& text) {
    const std::string range = Number(p.min) + " to " + Number(p.max);
    double number = 0.0;
    if (!ParseNumber(text, number)) {
        throw RenderError(kExitUsage, p.name + " takes a number from " + range + ", not " + Quoted(text));
    }
    // Compared as floats, the plug-in's own precision: "0.99" is exactly the maximum 0.99f.
    const float value = static_cast<float>(number);
    // Both bounds are inclusive.
    if (value < p.min || value > p.max) {
        throw RenderError(kExitUsage,
                          p.name + " = " + text + " is out of range; " + p.name + " takes a number from " + range);
    }
    return value;
}

}  // namespace

const headless::ParameterInfo& ResolveParameter(const std::string& name,
                                                const std::vector<headless::ParameterInfo>& parameters) {
    const headless::ParameterInfo* p = FindParameter(name, parameters);
    if (p == nullptr) UnknownParameter(name, parameters);
    return *p;
}

float ResolveValue(const headless::ParameterInfo& p, const std::string& text) {
    return IsOption(p) ? OptionValue(p, text) : StandardValue(p, text);
}

bool StepsBetweenKeys(const headless::ParameterInfo& p) {
    // Numbers on a continuous scale blend; choices, switches, events and whole numbers step.
    const bool continuous = p.type == ffgl::kTypeStandard || (p.type >= ffgl::kTypeRed && p.type <= ffgl::kTypeY) ||
                            (p.type >= ffgl::kTypeHue && p.type <= ffgl::kTypeAlpha);
    return !continuous;
}

std::vector<ParameterAssignment> ResolveAssignments(const std::vector<std::string>& settings,
                                                    const std::vector<headless::ParameterInfo>& parameters) {
    std::vector<ParameterAssignment> assignments;
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        if (equals == std::string::npos) {
            throw RenderError(kExitUsage, "--set takes NAME=VALUE, not " + Quoted(setting));
        }
        // Spaces and tabs around the name and the value are trimmed. Only the first '=' splits, so
        // the value may itself contain '='.
        const std::string name = Trimmed(setting.substr(0, equals));
        const std::string text = Trimmed(setting.substr(equals + 1));
        const headless::ParameterInfo& p = ResolveParameter(name, parameters);
        // Repeated --set of one parameter is not refused here; each one is kept, in order.
        assignments.push_back({p.index, ResolveValue(p, text)});
    }
    return assignments;
}

std::string FormatParameterTable(const std::vector<headless::ParameterInfo>& parameters) {
    // Starts at 4, the width of the "name" heading, so the column never gets narrower than its
    // title.
    size_t nameWidth = 4;
    for (const auto& p : parameters) nameWidth = std::max(nameWidth, p.name.size());
    char row[512];
    std::snprintf(row, sizeof row, "%5s  %-*s  %-8s  %-6s  %-20s  %s\n", "index", static_cast<int>(nameWidth), "name",
                  "type", "keys", "default", "range or options");
    std::string table = row;
    for (const auto& p : parameters) {
        std::string defaultText = Number(p.defaultValue);
        std::string rangeText = Number(p.min) + " .. " + Number(p.max);
        if (IsOption(p)) {
            for (size_t i = 0; i < p.labels.size(); ++i) {
                // For an option, each label whose value equals the default is quoted after the
                // default number.
                if (LabelValue(p, i) == p.defaultValue) defaultText += " " + Quoted(p.labels[i]);
            }
            rangeText = LabelList(p);
        }
        std::snprintf(row, sizeof row, "%5u  %-*s  %-8s  %-6s  %-20s  ", p.index, static_cast<int>(nameWidth),
                      p.name.c_str(), TypeName(p).c_str(), StepsBetweenKeys(p) ? "steps" : "linear",
                      defaultText.c_str());
        // The range column is appended after the fixed-size buffer is formatted, so a long label
        // list is never cut by it.
        table += row + rangeText + "\n";
    }
    return table;
}

}  // namespace render
