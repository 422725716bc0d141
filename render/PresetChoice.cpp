/*
 * Turns a --preset argument into parameter assignments and merges them under the command line's
 * own settings and keyframe tracks. FindPreset tries the argument as a file path first, then as a
 * preset name across the preset folders. ResolvePreset converts the chosen preset's settings
 * through the same assignment path the command line uses, and MergePreset lets set and keyed
 * parameters override the preset.
 */
#include "PresetChoice.h"

#include <algorithm>
#include <filesystem>

#include "RenderError.h"

namespace render {
namespace {

// Joins the quoted names with commas; no presets give an empty string.
std::string Names(const std::vector<headless::Preset>& presets) {
    std::string names;
    for (const auto& p : presets) names += (names.empty() ? "" : ", ") + Quoted(p.name);
    return names;
}

headless::Preset FindPreset(const std::string& nameOrFile) {
    std::error_code ignored;
    // An existing regular file wins over a preset of the same name, and a filesystem error counts
    // as no file.
    if (std::filesystem::is_regular_file(nameOrFile, ignored)) {
        std::vector<headless::Preset> presets;
        std::string error;
        if (!headless::ReadPresetFile(nameOrFile, presets, error)) throw RenderError(kExitUsage, error);
        if (presets.size() > 1) {
            throw RenderError(kExitUsage, nameOrFile + " holds several presets (" + Names(presets) +
                                              "): put its folder in GST_PRESET_PATH and give --preset a name");
        }
        return presets.front();
    }
    const std::vector<std::string> folders = headless::PresetFolders();
    const std::vector<headless::Preset> presets = headless::FindPresets(folders);
    // When several folders hold the same name, the first in the order FindPresets returns is
    // taken.
    for (const auto& p : presets) {
        if (p.name == nameOrFile) return p;
    }
    // The two errors tell "no presets anywhere" apart from "not among these names".
    if (presets.empty()) {
        throw RenderError(kExitUsage, "no preset " + Quoted(nameOrFile) + ": no file or preset of that name, and no " +
                                          headless::kPresetFileName + " in the preset folders");
    }
    throw RenderError(kExitUsage, "no preset " + Quoted(nameOrFile) + "; the presets are: " + Names(presets));
}

}  // namespace

std::vector<ParameterAssignment> ResolvePreset(const std::string& nameOrFile,
                                               const std::vector<headless::ParameterInfo>& parameters) {
    const headless::Preset preset = FindPreset(nameOrFile);
    std::vector<std::string> settings;
    std::string error;
    if (!headless::PresetSettings(preset, parameters, settings, error)) throw RenderError(kExitUsage, error);
    try {
        return ResolveAssignments(settings, parameters);
    } catch (const RenderError& e) {
        // Rethrown with the same exit code, prefixed by the preset's name and file so the user
        // knows which preset held the bad value.
        throw RenderError(e.Code(), "preset " + Quoted(preset.name) + " (" + preset.file + "): " + e.what());
    }
}

std::vector<ParameterAssignment> MergePreset(const std::vector<ParameterAssignment>& preset,
                                             const std::vector<ParameterAssignment>& settings,
                                             const std::vector<ParameterTrack>& tracks) {
    std::vector<ParameterAssignment> merged;
    // If the preset sets parameters 0, 1 and 2 while --set gives 1 and --key gives 2, only the
    // preset's 0 is kept, then the set 1 is appended; keyed parameters are left out of the result.
    for (const ParameterAssignment& p : preset) {
        const auto sameIndex = [&](const auto& other) { return other.index == p.index; };
        if (std::none_of(settings.begin(), settings.end(), sameIndex) &&
            std::none_of(tracks.begin(), tracks.end(), sameIndex)) {
            merged.push_back(p);
        }
    }
    merged.insert(merged.end(), settings.begin(), settings.end());
    return merged;
}

std::string FormatPresetList(const std::vector<headless::Preset>& presets, const std::vector<std::string>& folders) {
    std::string text;
    if (presets.empty()) {
        text = std::string("No presets: none of these folders holds ") + headless::kPresetFileName + ":\n";
        for (const auto& folder : folders) text += "  " + folder + "\n";
        return text;
    }
    // Width is at least 4 and grows to the longest name plus 2, so names "a" and "long" give 6.
    // Every name is padded to width + 2 columns, and the files start in one column.
    size_t width = 4;
    for (const auto& p : presets) width = std::max(width, p.name.size() + 2);
    for (const auto& p : presets) {
        const std::string name = Quoted(p.name);
        text += name + std::string(width - name.size() + 2, ' ') + p.file + "\n";
    }
    return text;
}

}  // namespace render
