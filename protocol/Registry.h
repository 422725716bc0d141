#pragma once
// The process-wide identity record of the plug-in, registered by the plug-in's
// static initialisation before the host's first request.
#include <cstdint>

#include "protocol/FfglAbi.h"

namespace protocol {

class PluginInstance;

struct PluginIdentity {
    uint32_t apiMajor = 2, apiMinor = 1;
    const char* uniqueId = "";  // at most 4 characters are used
    const char* name = "";      // at most 16 characters are used
    uint32_t type = ffgl::kEffect;
    uint32_t versionMajor = 1, versionMinor = 0;
    const char* description = "";
    const char* about = "";
    uint32_t minInputs = 1, maxInputs = 1;
    bool supportsSetTime = true;
    // Constructs a new instance into *slot; returns ffgl::kSuccess or kFailure.
    uint32_t (*factory)(PluginInstance** slot) = nullptr;
};

// Keeps a copy of the identity and builds the info records from it.
void RegisterPlugin(const PluginIdentity& identity);
const PluginIdentity* RegisteredPlugin();
const ffgl::PluginInfoStruct& PluginInfoRecord();
const ffgl::PluginExtendedInfoStruct& PluginExtendedInfoRecord();

}  // namespace protocol
