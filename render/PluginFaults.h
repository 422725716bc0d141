#pragma once
// Faults a plug-in causes that its return codes do not tell: a crash, and GL
// errors it leaves behind. Both end the render with exit code 4 and a message
// that names the plug-in function under way.
//
// A crash is reported from the signal handler and the process ends there: the
// plug-in may have corrupted the heap or left the driver holding a lock, so
// nothing that allocates, takes a lock or calls GL may run afterwards
// (jumping back into the renderer to unwind would do all three). The handler
// only writes the message, removes this render's temporary files and exits
// (EmergencyExit).
#include <cstdint>
#include <string>

#include "host/HeadlessHost.h"

namespace render {

// The plugMain function code's name, e.g. "PROCESS_OPENGL".
const char* PluginCallName(uint32_t code);

// Reports SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT as a crash in the call
// the watched library has under way (or outside the plug-in when none is).
// The constructing thread gets a stack of its own for the handler, so a
// plug-in that overflows its stack is reported too: make it on the thread
// that calls the plug-in. Made before the library, so it is watched until the
// library is gone.
class CrashReport {
public:
    CrashReport();
    ~CrashReport();
    CrashReport(const CrashReport&) = delete;
    CrashReport& operator=(const CrashReport&) = delete;

    void Watch(const headless::PluginLibrary& library);
};
// The frame being rendered, for the crash message; 0 outside the frames.
void SetCrashFrame(int64_t frame);

// Clears GL errors the host itself may have left, so the next check only sees the plug-in's.
void ClearGlErrors();
// Throws RenderError(kExitGl) when the plug-in left a GL error behind in
// `call` (frame > 0: at that frame).
void CheckPluginGlErrors(uint32_t call, int64_t frame = 0);

}  // namespace render
