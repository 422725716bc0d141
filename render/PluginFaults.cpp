/*
 * Installs one signal handler for five fault signals and turns both crashes and leftover GL errors
 * into exit code 4 with the plug-in call named. The handler reads only file-scope state: the
 * watched library, set by CrashReport::Watch and cleared by its destructor, and the current frame
 * from SetCrashFrame. It formats into a fixed buffer and hands off to EmergencyExit. The GL side
 * is a drain of old errors before a plug-in call, then a check after it.
 */
#include "PluginFaults.h"

#include <GL/glew.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "EmergencyExit.h"
#include "RenderError.h"

namespace render {
namespace {

// Read from the signal handler, so it is volatile; null means no plug-in call can be under way.
const headless::PluginLibrary* volatile gWatched = nullptr;
// Stored with relaxed order by SetCrashFrame and only read by the handler.
std::atomic<int64_t> gCrashFrame{0};

// A stack for the handler, so it still runs when the plug-in overflowed its own.
alignas(16) char gHandlerStack[64 * 1024];

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "a signal";
    }
}

// Appends to a fixed buffer without allocating: the handler's only formatting.
struct Message {
    char text[256] = {};
    size_t length = 0;

    // Stops one byte short of the buffer, so at most 255 characters are kept and the zeroed last
    // byte ends the text.
    void Add(const char* part) {
        while (*part != '\0' && length + 1 < sizeof text) text[length++] = *part++;
    }
    // Negative numbers print as 0. Digits come out least significant first and are copied back in
    // reverse: 1234 is gathered as 4, 3, 2, 1 and appended as "1234".
    void Add(int64_t number) {
        char digits[24];
        int count = 0;
        uint64_t value = number < 0 ? 0 : static_cast<uint64_t>(number);
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (count > 0 && length + 1 < sizeof text) text[length++] = digits[--count];
    }
};

// Chooses between a plug-in crash and an internal one by whether the watched library reports a
// call under way.
extern "C" void OnCrash(int signal) {
    const uint32_t call = gWatched != nullptr ? gWatched->CallInProgress() : headless::PluginLibrary::kNoCall;
    Message m;
    m.Add("vyri-render: ");
    if (call != headless::PluginLibrary::kNoCall) {
        m.Add("the plug-in crashed (");
        m.Add(SignalName(signal));
        m.Add(") in ");
        m.Add(PluginCallName(call));
        const int64_t frame = gCrashFrame.load(std::memory_order_relaxed);
        // Frame 0 means no frame is being rendered, so the frame is left out of the message.
        if (frame > 0) {
            m.Add(" at frame ");
            m.Add(frame);
        }
    } else {
        m.Add("crashed (");
        m.Add(SignalName(signal));
        m.Add(") outside the plug-in: an internal error");
    }
    m.Add("; no output was written\n");
    EmergencyExit(m.text, kExitGl);
}

const char* GlErrorName(GLenum error) {
    switch (error) {
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        default: return "a GL error";
    }
}

}  // namespace

// Codes not listed here get a generic name rather than a number, so the caller always receives a
// string.
const char* PluginCallName(uint32_t code) {
    switch (code) {
        case ffgl::kGetInfo: return "GET_INFO";
        case ffgl::kInitialiseV2: return "INITIALISE_V2";
        case ffgl::kDeinitialise: return "DEINITIALISE";
        case ffgl::kGetNumParameters: return "GET_NUM_PARAMETERS";
        case ffgl::kGetParameterName: return "GET_PARAMETER_NAME";
        case ffgl::kGetParameterDefault: return "GET_PARAMETER_DEFAULT";
        case ffgl::kGetParameterDisplay: return "GET_PARAMETER_DISPLAY";
        case ffgl::kSetParameter: return "SET_PARAMETER";
        case ffgl::kGetParameter: return "GET_PARAMETER";
        case ffgl::kGetExtendedInfo: return "GET_EXTENDED_INFO";
        case ffgl::kGetParameterType: return "GET_PARAMETER_TYPE";
        case ffgl::kProcessOpenGL: return "PROCESS_OPENGL";
        case ffgl::kInstantiateGL: return "INSTANTIATE_GL";
        case ffgl::kDeinstantiateGL: return "DEINSTANTIATE_GL";
        case ffgl::kSetTime: return "SET_TIME";
        case ffgl::kResize: return "RESIZE";
        case ffgl::kGetNumParameterElements: return "GET_NUM_PARAMETER_ELEMENTS";
        case ffgl::kGetParameterElementName: return "GET_PARAMETER_ELEMENT_NAME";
        case ffgl::kGetParameterElementValue: return "GET_PARAMETER_ELEMENT_VALUE";
        case ffgl::kSetBeatInfo: return "SET_BEATINFO";
        case ffgl::kGetRange: return "GET_RANGE";
        case ffgl::kGetParamDisplayName: return "GET_PARAM_DISPLAY_NAME";
        default: return "a plugMain call";
    }
}

// Clearing the pointer stops the handler reading a library that may no longer exist.
CrashReport::~CrashReport() { gWatched = nullptr; }

void CrashReport::Watch(const headless::PluginLibrary& library) { gWatched = &library; }

// The alternate stack is registered for the constructing thread only; the handler itself applies
// process-wide.
CrashReport::CrashReport() {
    stack_t stack = {};
    stack.ss_sp = gHandlerStack;
    stack.ss_size = sizeof gHandlerStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    // A fault inside the handler itself ends the process the ordinary way.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
}

void SetCrashFrame(int64_t frame) { gCrashFrame.store(frame, std::memory_order_relaxed); }

void ClearGlErrors() {
    // At most 16 reads, so the loop ends even if the context keeps reporting errors.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {}
}

void CheckPluginGlErrors(uint32_t call, int64_t frame) {
    // Only the first error is named; the rest are drained below so the next check starts clean.
    // GL_INVALID_ENUM prints as 0x0500.
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    ClearGlErrors();
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", error);
    throw RenderError(kExitGl, std::string("the plug-in raised ") + GlErrorName(error) + " (" + code + ") in " +
                                   PluginCallName(call) +
                                   (frame > 0 ? " at frame " + std::to_string(frame) : std::string()));
}

}  // namespace render
