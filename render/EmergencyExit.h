#pragma once
// Ending the render at once, without unwinding: after a crash (the process
// state cannot be trusted) or when a thread stays stuck after Ctrl-C. The
// other threads are parked first, so none writes another temporary file
// while this render's are removed; then the message goes out and the process
// exits. Only system calls, so it may run in a signal handler.
#include <string>

namespace render {

// Installs the handler that parks a thread. Call once, before the input is
// opened; PrepareEmergencyRemoval names the output's folder later.
void InstallEmergencyExit();

// Parks every other thread, removes this render's temporary files, writes
// `message` to standard error and exits with `code`.
[[noreturn]] void EmergencyExit(const char* message, int code);

}  // namespace render
