#pragma once
// The FFGL plug-in the element hosts, loaded and initialised once per process
// when the element's class is set up (its properties are the plug-in's
// parameters, so they must be known then), and kept until the process ends.
// Where it comes from: the file named by VYRI_COLLAGE_PLUGIN, else the
// package's installed copy. A library that cannot be used leaves `error` set
// and no parameters; the element reports it when it starts.
#include <memory>
#include <string>
#include <vector>

#include "host/HeadlessHost.h"

namespace vyrigst {

constexpr const char* kLibraryVariable = "VYRI_COLLAGE_PLUGIN";

struct EffectLibrary {
    std::string path;
    std::string error;  // empty when the library is usable
    std::unique_ptr<headless::PluginLibrary> library;
    std::vector<headless::ParameterInfo> parameters;
};

const EffectLibrary& TheEffectLibrary();

}  // namespace vyrigst
