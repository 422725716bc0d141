/*
 * Reads GStreamer preset key files without GStreamer: PresetFolders lists where to look,
 * ReadPresetFile parses one file, FindPresets merges folders with the first name winning, and
 * PresetSettings maps a preset's values back to plug-in parameter names and option labels.
 */
#include "PresetFile.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "ParameterNames.h"

namespace headless {
namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// An unset variable reads as empty, so callers test emptiness alone.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::vector<std::string> PresetFolders() {
    std::vector<std::string> folders;
    std::string userData = Environment("XDG_DATA_HOME");
    // HOME is used only when XDG_DATA_HOME is unset or empty; with neither, no user folder is
    // listed.
    if (userData.empty() && !Environment("HOME").empty()) userData = Environment("HOME") + "/.local/share";
    if (!userData.empty()) folders.push_back(userData + "/gstreamer-1.0/presets");
    const std::string extra = Environment("GST_PRESET_PATH");
    // Splits on colons; start <= size lets the last piece be taken, and empty pieces such as those
    // in "a::b" are skipped, so an empty variable adds nothing.
    for (size_t start = 0; start <= extra.size();) {
        const size_t colon = std::min(extra.find(':', start), extra.size());
        if (colon > start) folders.push_back(extra.substr(start, colon - start));
        start = colon + 1;
    }
    folders.push_back("/usr/share/gstreamer-1.0/presets");
    return folders;
}

bool ReadPresetFile(const std::string& path, std::vector<Preset>& presets, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read the preset file " + path;
        return false;
    }
    // Presets the caller already holds must not count as found in this file.
    const size_t before = presets.size();
    bool inPreset = false;
    std::string line;
    while (std::getline(file, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        // Lines before the first header, or under _presets_, are dropped by the inPreset test
        // below.
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = line.substr(1, line.size() - 2);
            // GStreamer's own section: the file's version and element, no values.
            inPreset = name != "_presets_";
            if (inPreset) presets.push_back(Preset{name, path, {}});
            continue;
        }
        const size_t equals = line.find('=');
        // inPreset is true only after this file pushed a preset, so presets.back() is the current
        // section.
        if (!inPreset || equals == std::string::npos) continue;
        presets.back().values.emplace_back(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
    }
    if (presets.size() == before) {
        error = path + " holds no preset";
        return false;
    }
    return true;
}

std::vector<Preset> FindPresets(const std::vector<std::string>& folders) {
    std::vector<Preset> found;
    std::set<std::string> names;
    for (const std::string& folder : folders) {
        std::vector<Preset> presets;
        std::string ignored;  // a folder without the file is the common case
        if (!ReadPresetFile(folder + "/" + kPresetFileName, presets, ignored)) continue;
        for (Preset& preset : presets) {
            // insert returns false for a name already seen, so the earlier folder's preset wins.
            if (names.insert(preset.name).second) found.push_back(std::move(preset));
        }
    }
    return found;
}

bool PresetSettings(const Preset& preset, const std::vector<ParameterInfo>& parameters,
                    std::vector<std::string>& settings, std::string& error) {
    for (const auto& [property, text] : preset.values) {
        const ParameterInfo* parameter = nullptr;
        for (const ParameterInfo& p : parameters) {
            // The search does not stop at a match, so if two parameters map to one property name
            // the last wins.
            if (PropertyName(p.name) == property) parameter = &p;
        }
        if (parameter == nullptr) {
            error = "preset \"" + preset.name + "\" (" + preset.file + ") sets \"" + property +
                    "\", which is no parameter of the plug-in";
            return false;
        }
        std::string value = text;
        // Text equal to a label's nick becomes that label, so leaf-paper becomes Leaf Paper; other
        // text passes through unchanged.
        for (const std::string& label : parameter->labels) {
            if (LabelNick(label) == text) value = label;
        }
        settings.push_back(parameter->name + "=" + value);
    }
    return true;
}

}  // namespace headless
