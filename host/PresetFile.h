#pragma once
// The GStreamer element's presets, read without GStreamer: its preset files
// are key files (`[Name]` sections of `property=value` lines) in GStreamer's
// folders, the user's before the system's. The renderer starts a render from
// one, so that a look saved in a live pipeline renders the same offline.
#include <string>
#include <utility>
#include <vector>

#include "HeadlessHost.h"

namespace headless {

// The file GStreamer keeps the element's presets in (named after its type).
constexpr const char* kPresetFileName = "GstVyriCollage.prs";

struct Preset {
    std::string name;
    std::string file;
    std::vector<std::pair<std::string, std::string>> values;  // property name, value text
};

// GStreamer's preset folders in its order: the user's
// ($XDG_DATA_HOME/gstreamer-1.0/presets, by default under ~/.local/share),
// those in GST_PRESET_PATH, then the system's.
std::vector<std::string> PresetFolders();

// Every preset of one file, in file order; false with the reason in `error`
// when the file cannot be read or holds no preset.
bool ReadPresetFile(const std::string& path, std::vector<Preset>& presets, std::string& error);

// The presets of every folder; a name found earlier hides the same name later,
// as a user's preset hides a factory one.
std::vector<Preset> FindPresets(const std::vector<std::string>& folders = PresetFolders());

// A preset's values as parameter settings, NAME=VALUE as the renderer's --set
// takes them: `motion-decay` is `Motion_Decay`, an option's short name
// (`leaf-paper`) becomes its label. False, with the reason, for a property
// the plug-in has no parameter for.
bool PresetSettings(const Preset& preset, const std::vector<ParameterInfo>& parameters,
                    std::vector<std::string>& settings, std::string& error);

}  // namespace headless
