#pragma once
// The host's log. The callback a host installs with SetLogCallback is the
// process's one (hosts install it before the first instance); each instance
// keeps a FailureLog that sends a line the first time a cause of failure
// shows, so a frame refused again and again is said once, never once per
// frame, and nothing is said while all is well.
#include <bitset>
#include <string>

#include "protocol/FfglAbi.h"

namespace protocol {

void SetHostLogCallback(ffgl::LogCallback callback);
// One line to the host's log, after the plug-in's name; nothing without a callback.
void LogToHost(const std::string& line);

enum class FailureCause {
    ShaderBuild,    // the driver refused a shader or a program
    TargetRefused,  // a render target beyond the context's limits or refused by the driver
    NoInput,        // a frame without an input texture
    InputWithoutSize,
    InputNotTexture,  // a name that is not (or no longer) a texture
    OtherContext,     // a frame called with another GL context current
    kCount
};

class FailureLog {
public:
    // True the first time a cause is reported, false ever after.
    bool FirstTime(FailureCause cause);

private:
    std::bitset<static_cast<size_t>(FailureCause::kCount)> reported_;
};

}  // namespace protocol
