#pragma once
// The one error type of the renderer: a message for the user and the exit code
// that classifies it. Thrown where a fault is found, caught once in main.
#include <stdexcept>
#include <string>

namespace render {

// Process exit codes, listed in --help: scripts tell the failure classes apart.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,          // bad command line, unknown parameter, bad value
    kExitInput = 2,          // missing, unreadable or undecodable input
    kExitOutput = 3,         // output exists, cannot be written, or encoding failed
    kExitGl = 4,             // plug-in not loadable, no GL context, a frame failed
    kExitInterrupted = 130,  // SIGINT/SIGTERM: the shell convention 128 + 2
};

class RenderError : public std::runtime_error {
public:
    RenderError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ExitCode Code() const noexcept { return code_; }

private:
    ExitCode code_;
};

// A name or value from the user or the file system as every message shows
// it: in double quotes, so spaces and empty names stay visible.
inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace render
