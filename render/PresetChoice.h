#pragma once
// --preset and --list-presets: a render starts from a preset of the GStreamer
// element, read from the element's preset files (host/PresetFile.h), so a
// look saved live renders the same offline. --set and --key win over it.
#include <string>
#include <vector>

#include "Keyframes.h"
#include "ParameterValues.h"
#include "host/PresetFile.h"

namespace render {

// The preset `nameOrFile` names: a file holding one preset, or a preset's
// name in the element's preset folders. Throws RenderError(kExitUsage) with
// the names there are, or with what is wrong in the preset.
std::vector<ParameterAssignment> ResolvePreset(const std::string& nameOrFile,
                                               const std::vector<headless::ParameterInfo>& parameters);

// The preset's values for the parameters neither set nor keyed, then the set ones.
std::vector<ParameterAssignment> MergePreset(const std::vector<ParameterAssignment>& preset,
                                             const std::vector<ParameterAssignment>& settings,
                                             const std::vector<ParameterTrack>& tracks);

// One line per preset: its name and the file it comes from.
std::string FormatPresetList(const std::vector<headless::Preset>& presets, const std::vector<std::string>& folders);

}  // namespace render
